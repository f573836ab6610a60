// The style getters and setters of flexpanel nodes: each reads its node, its edge or gutter and its value and unit,
// and reads or writes one style field as stored (never a value resolved by layout).
#include "ui/FlexPanel_Builtins.h"

#include "core/GC.h"
#include "core/Runtime_Error.h"
#include "core/Struct.h"
#include "core/ZZObjectBase.h"
#include "script/Builtin_Args.h"
#include "ui/FlexNode.h"

#include <iterator>
#include <vector>

namespace {

// --- enum properties: the number passes unchanged
struct EnumProperty {
    // Script name of the reading builtin; kRows copies these pointers, so this table has to be
    // defined above kRows.
    const char* getter;
    const char* setter;
    // A pointer to member lets one getter and one setter template serve the whole table. The field
    // is a signed 8-bit number, so the setter narrows what the script passes.
    int8_t FlexStyle::*field;
};
const EnumProperty kEnums[] = {
    {"flexpanel_node_style_get_align_content", "flexpanel_node_style_set_align_content", &FlexStyle::alignContent},
    {"flexpanel_node_style_get_align_items", "flexpanel_node_style_set_align_items", &FlexStyle::alignItems},
    {"flexpanel_node_style_get_align_self", "flexpanel_node_style_set_align_self", &FlexStyle::alignSelf},
    {"flexpanel_node_style_get_display", "flexpanel_node_style_set_display", &FlexStyle::display},
    {"flexpanel_node_style_get_flex_direction", "flexpanel_node_style_set_flex_direction", &FlexStyle::flexDirection},
    {"flexpanel_node_style_get_flex_wrap", "flexpanel_node_style_set_flex_wrap", &FlexStyle::flexWrap},
    {"flexpanel_node_style_get_justify_content", "flexpanel_node_style_set_justify_content",
     &FlexStyle::justifyContent},
    {"flexpanel_node_style_get_direction", "flexpanel_node_style_set_direction", &FlexStyle::direction},
    {"flexpanel_node_style_get_position_type", "flexpanel_node_style_set_position_type", &FlexStyle::positionType},
};
// Index of the display row in kEnums, counted from 0: align_content 0, align_items 1, align_self
// 2, display 3. F_SetEnum<3> is the one instance that goes on to change visibility.
constexpr int kDisplay = 3;

template <int I>
void F_GetEnum(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // Without a node the result is not written, so the caller's initial value stands.
    if (FlexBox* node = FlexPanel_ArgNode(args, 0))
        result = double(node->Style().*kEnums[I].field);
}

template <int I>
void F_SetEnum(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    FlexBox* node = FlexPanel_ArgNode(args, 0);
    if (!node)
        return;
    int32_t value = ZZGI32(args, 1);
    node->EditStyle().*kEnums[I].field = int8_t(value);
    if (I != kDisplay)
        return;
    // Display none hides the run-time objects of the node's panel and the panels below it.
    const FlexOwnerHooks& hooks = FlexNode_OwnerHooks();
    // A node without an owner, or a time when no setVisible hook is installed, still keeps the
    // stored display value. FLEX_DISPLAY_NONE passes false to the hook, any other number passes
    // true.
    if (UILayerContainer* owner = FlexNode_GetOwner(node); owner && hooks.setVisible)
        hooks.setVisible(owner, value != FLEX_DISPLAY_NONE);
}

// --- number properties; an unset value reads as the row's default
struct NumberProperty {
    const char* getter;
    const char* setter;
    float FlexStyle::*field;
    // What the getter reports while the field holds NaN, the mark for unset: NaN itself for aspect
    // ratio and flex, 0 for grow and shrink.
    float unsetValue;
};
const NumberProperty kNumbers[] = {
    {"flexpanel_node_style_get_aspect_ratio", "flexpanel_node_style_set_aspect_ratio", &FlexStyle::aspectRatio, NAN},
    {"flexpanel_node_style_get_flex", "flexpanel_node_style_set_flex", &FlexStyle::flex, NAN},
    {"flexpanel_node_style_get_flex_grow", "flexpanel_node_style_set_flex_grow", &FlexStyle::flexGrow, 0.0f},
    {"flexpanel_node_style_get_flex_shrink", "flexpanel_node_style_set_flex_shrink", &FlexStyle::flexShrink, 0.0f},
};

template <int I>
void F_GetNumber(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (FlexBox* node = FlexPanel_ArgNode(args, 0)) {
        // NaN compares unequal to everything, itself included, so the test needs isnan. An unset
        // flexGrow thus reads as 0, while a stored 2.5 reads as 2.5.
        float v = node->Style().*kNumbers[I].field;
        result = double(std::isnan(v) ? kNumbers[I].unsetValue : v);
    }
}

template <int I>
void F_SetNumber(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // The number is stored without a range check. Writing NaN amounts to unsetting the property:
    // flex_grow then reads back as 0 through F_GetNumber.
    if (FlexBox* node = FlexPanel_ArgNode(args, 0))
        node->EditStyle().*kNumbers[I].field = ZZGF(args, 1);
}

// --- lengths
void LengthStruct(RValue& result, const FlexValue& v)
{
    // Each call builds a new struct, so a script that changes the returned value or unit does not
    // change the node's style.
    ZZObjectBase* out = ZZObjectBase_Alloc(2);
    Struct_InitObject(out);
    RValue_InitObject(&result, out);
    out->AddReal("value", v.value, 0);
    out->AddReal("unit", v.unit, 0);
}

// A default-constructed length, returned by F_GetEdgeLength for an edge outside the range, so the
// script gets a struct with value and unit in that case too.
const FlexValue kNoLength;

// The length of a property without edge (flex basis, sizes, min and max).
enum LengthRule {
    LENGTH_BASIS,  // 1 points, 2 percent, 3 auto, others nothing
    LENGTH_SIZE,   // 1 points, 2 percent, others auto
    LENGTH_BOUND,  // undefined unit argument or unit 0: undefined; 1 points, 2 percent, others nothing
};
struct LengthProperty {
    const char* getter;
    const char* setter;
    // A function rather than a pointer to member, because a pointer to member cannot name a single
    // array element such as minDimensions[0].
    FlexValue* (*field)(FlexStyle& style);
    LengthRule rule;
    // Matters most for LENGTH_BOUND, where an undefined unit ends the setter early: max height has
    // converted its value argument by then, the other three bounds have not touched theirs.
    bool valueFirst; // reads the value before looking at the unit
};
// The lambda captures nothing, which is what allows it to convert to the plain function pointer in
// LengthProperty.
#define FIELD(expr) [](FlexStyle& s) { return &s.expr; }
const LengthProperty kLengths[] = {
    {"flexpanel_node_style_get_flex_basis", "flexpanel_node_style_set_flex_basis", FIELD(flexBasis), LENGTH_BASIS,
     true},
    {"flexpanel_node_style_get_min_width", "flexpanel_node_style_set_min_width", FIELD(minDimensions[0]),
     LENGTH_BOUND, false},
    {"flexpanel_node_style_get_max_width", "flexpanel_node_style_set_max_width", FIELD(maxDimensions[0]),
     LENGTH_BOUND, false},
    {"flexpanel_node_style_get_min_height", "flexpanel_node_style_set_min_height", FIELD(minDimensions[1]),
     LENGTH_BOUND, false},
    {"flexpanel_node_style_get_max_height", "flexpanel_node_style_set_max_height", FIELD(maxDimensions[1]),
     LENGTH_BOUND, true},
    {"flexpanel_node_style_get_width", "flexpanel_node_style_set_width", FIELD(dimensions[0]), LENGTH_SIZE, true},
    {"flexpanel_node_style_get_height", "flexpanel_node_style_set_height", FIELD(dimensions[1]), LENGTH_SIZE, true},
};
#undef FIELD

template <int I>
void F_GetLength(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // The cast is there only because the accessor takes a mutable style, being shared with
    // F_SetLength; here the length is read and nothing is written through the pointer.
    if (FlexBox* node = FlexPanel_ArgNode(args, 0))
        LengthStruct(result, *kLengths[I].field(const_cast<FlexStyle&>(node->Style())));
}

// Points or percent for units 1 and 2; false for other units.
bool PointsOrPercent(int32_t unit, float value, FlexValue* out)
{
    if (unit == FLEX_UNIT_POINT)
        *out = FlexValue_Points(value);
    else if (unit == FLEX_UNIT_PERCENT)
        *out = FlexValue_Percent(value);
    // On false, out has not been written, so the caller must decide what the unit means: auto,
    // undefined, an error or no change.
    return unit == FLEX_UNIT_POINT || unit == FLEX_UNIT_PERCENT;
}

// Script arguments are node, value, unit. For example set_width(node, 50, 2) stores 50 percent,
// set_width(node, 50, 3) stores auto and drops the 50, and set_flex_basis(node, 50, 0) leaves the
// old basis in place.
template <int I>
void F_SetLength(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const LengthProperty& p = kLengths[I];
    FlexBox* node = FlexPanel_ArgNode(args, 0);
    if (!node)
        return;
    FlexValue* field = p.field(node->EditStyle());
    // The NaN is only a placeholder: when valueFirst is false, either the undefined unit returns
    // before value is used or the real number replaces it below.
    float value = p.valueFirst ? float(p.rule == LENGTH_BASIS ? ZZGF(args, 1) : ZZGR(args, 1)) : NAN;
    // The kind is tested before ZZGI32 reads the argument, because undefined is an accepted unit
    // for the bounds and means no limit is stored.
    if (p.rule == LENGTH_BOUND && args[2].Kind() == VALUE_UNDEFINED) {
        *field = FlexValue_Undefined();
        return;
    }
    if (!p.valueFirst)
        value = float(ZZGR(args, 1));
    int32_t unit = ZZGI32(args, 2);
    FlexValue length;
    // Units that no branch accepts fall through and keep the stored length, such as 3 (auto) for a
    // minimum or maximum. A size has no such case, since whatever is not points or percent becomes
    // auto.
    if (PointsOrPercent(unit, value, &length))
        *field = length;
    else if (p.rule == LENGTH_SIZE || (p.rule == LENGTH_BASIS && unit == FLEX_UNIT_AUTO))
        *field = FlexValue_Auto();
    else if (p.rule == LENGTH_BOUND && unit == FLEX_UNIT_UNDEFINED)
        *field = FlexValue_Undefined();
}

// --- edges and gutters
bool EdgeInRange(int32_t edge)
{
    // Guards the fixed style arrays: a negative edge and FLEX_EDGE_COUNT itself are both refused,
    // the last valid index being FLEX_EDGE_COUNT - 1.
    return edge >= 0 && edge < FLEX_EDGE_COUNT;
}

// The array is a template argument, so position, margin and padding each get their own plain
// function that fits a kRows entry.
template <FlexValue (FlexStyle::*Edges)[FLEX_EDGE_COUNT]>
void F_GetEdgeLength(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (FlexBox* node = FlexPanel_ArgNode(args, 0)) {
        int32_t edge = ZZGI32(args, 1);
        LengthStruct(result, EdgeInRange(edge) ? (node->Style().*Edges)[edge] : kNoLength);
    }
}

// Border widths by edge and gaps by gutter: numbers, NaN when unset or outside the range.
template <int N, float (FlexStyle::*Values)[N]>
void F_GetIndexed(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (FlexBox* node = FlexPanel_ArgNode(args, 0)) {
        int32_t index = ZZGI32(args, 1);
        // The index is tested before the array is touched. An unset entry and a bad index both
        // give NaN, so a script cannot tell them apart.
        result = double(index >= 0 && index < N ? (node->Style().*Values)[index] : NAN);
    }
}

template <int N, float (FlexStyle::*Values)[N]>
void F_SetIndexed(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    FlexBox* node = FlexPanel_ArgNode(args, 0);
    if (!node)
        return;
    int32_t index = ZZGI32(args, 1);
    float value = ZZGF(args, 2);
    // Both arguments are already converted here, whatever the index. A bad index is then ignored
    // without an error, unlike in SetBoxEdge, and the style is not opened for editing.
    if (index >= 0 && index < N)
        (node->EditStyle().*Values)[index] = value;
}

// Margin and padding: edge and unit checked; a missing fourth argument means points.
void SetBoxEdge(const char* name, int argc, RValue* args, bool autoAllowed)
{
    FlexBox* node = FlexPanel_ArgNode(args, 0);
    if (!node)
        return;
    int32_t edge = ZZGI32(args, 1);
    float value = ZZGF(args, 2);
    // With three arguments args[3] does not exist, so argc has to be checked before it is read.
    int32_t unit = argc < 4 ? FLEX_UNIT_POINT : ZZGI32(args, 3);
    if (!EdgeInRange(edge)) {
        Runtime_Error("%s() - invalid edge parameter value", name);
        return;
    }
    FlexValue length;
    if (!PointsOrPercent(unit, value, &length)) {
        // Auto is unit 3 and is accepted for margins only, with the value argument ignored. Unit 0
        // is an error for both margin and padding, so neither can be set back to undefined this
        // way.
        if (!autoAllowed || unit != FLEX_UNIT_AUTO) {
            Runtime_Error("%s() - invalid unit parameter value", name);
            return;
        }
        length = FlexValue_Auto();
    }
    // The style is opened only after edge and unit have passed, so a call that raises an error
    // leaves the node as it was. The flag that permits auto also selects the target: true writes
    // the margin, false the padding.
    FlexStyle& style = node->EditStyle();
    (autoAllowed ? style.margin : style.padding)[edge] = length;
}

void F_SetMargin(RValue&, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    SetBoxEdge("flexpanel_node_style_set_margin", argc, args, true);
}

void F_SetPadding(RValue&, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    SetBoxEdge("flexpanel_node_style_set_padding", argc, args, false);
}

void F_SetPosition(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    FlexBox* node = FlexPanel_ArgNode(args, 0);
    if (!node)
        return;
    int32_t edge = ZZGI32(args, 1);
    // A bad edge is dropped silently here, while margin and padding raise an error for it.
    if (!EdgeInRange(edge))
        return;
    FlexValue& field = node->EditStyle().position[edge];
    // An undefined unit clears the edge without looking at the value argument, so that one may be
    // anything.
    if (args[3].Kind() == VALUE_UNDEFINED) {
        field = FlexValue_Undefined();
        return;
    }
    int32_t unit = ZZGI32(args, 3);
    FlexValue length;
    // Evaluating the call converts the value for every unit, even when it goes unused. Unit 0 then
    // clears the edge, and others, auto included, leave it unchanged.
    if (PointsOrPercent(unit, ZZGF(args, 2), &length))
        field = length;
    else if (unit == FLEX_UNIT_UNDEFINED)
        field = FlexValue_Undefined();
}

// The 25 getters, then the 25 setters, in the registration order.
const BuiltinFunction kRows[] = {
    {kEnums[0].getter, F_GetEnum<0>, 1},
    {kEnums[1].getter, F_GetEnum<1>, 1},
    {kEnums[2].getter, F_GetEnum<2>, 1},
    {kNumbers[0].getter, F_GetNumber<0>, 1},
    {kEnums[3].getter, F_GetEnum<3>, 1},
    {kNumbers[1].getter, F_GetNumber<1>, 1},
    {kNumbers[2].getter, F_GetNumber<2>, 1},
    {kNumbers[3].getter, F_GetNumber<3>, 1},
    {kLengths[0].getter, F_GetLength<0>, 1},
    {kEnums[4].getter, F_GetEnum<4>, 1},
    {kEnums[5].getter, F_GetEnum<5>, 1},
    {"flexpanel_node_style_get_gap", F_GetIndexed<FLEX_GUTTER_COUNT, &FlexStyle::gap>, 2},
    {"flexpanel_node_style_get_position", F_GetEdgeLength<&FlexStyle::position>, 2},
    {kEnums[6].getter, F_GetEnum<6>, 1},
    {kEnums[7].getter, F_GetEnum<7>, 1},
    {"flexpanel_node_style_get_margin", F_GetEdgeLength<&FlexStyle::margin>, 2},
    {"flexpanel_node_style_get_padding", F_GetEdgeLength<&FlexStyle::padding>, 2},
    {"flexpanel_node_style_get_border", F_GetIndexed<FLEX_EDGE_COUNT, &FlexStyle::border>, 2},
    {kEnums[8].getter, F_GetEnum<8>, 1},
    {kLengths[1].getter, F_GetLength<1>, 1},
    {kLengths[2].getter, F_GetLength<2>, 1},
    {kLengths[3].getter, F_GetLength<3>, 1},
    {kLengths[4].getter, F_GetLength<4>, 1},
    {kLengths[5].getter, F_GetLength<5>, 1},
    {kLengths[6].getter, F_GetLength<6>, 1},
    {kEnums[0].setter, F_SetEnum<0>, 2},
    {kEnums[1].setter, F_SetEnum<1>, 2},
    {kEnums[2].setter, F_SetEnum<2>, 2},
    {kNumbers[0].setter, F_SetNumber<0>, 2},
    {kEnums[3].setter, F_SetEnum<3>, 2},
    {kNumbers[1].setter, F_SetNumber<1>, 2},
    {kNumbers[2].setter, F_SetNumber<2>, 2},
    {kNumbers[3].setter, F_SetNumber<3>, 2},
    {kLengths[0].setter, F_SetLength<0>, 3},
    {kEnums[4].setter, F_SetEnum<4>, 2},
    {kEnums[5].setter, F_SetEnum<5>, 2},
    {"flexpanel_node_style_set_gap", F_SetIndexed<FLEX_GUTTER_COUNT, &FlexStyle::gap>, 3},
    {"flexpanel_node_style_set_position", F_SetPosition, 4},
    {kEnums[6].setter, F_SetEnum<6>, 2},
    {kEnums[7].setter, F_SetEnum<7>, 2},
    {"flexpanel_node_style_set_margin", F_SetMargin, 3},
    {"flexpanel_node_style_set_padding", F_SetPadding, 3},
    {"flexpanel_node_style_set_border", F_SetIndexed<FLEX_EDGE_COUNT, &FlexStyle::border>, 3},
    {kEnums[8].setter, F_SetEnum<8>, 2},
    {kLengths[1].setter, F_SetLength<1>, 3},
    {kLengths[2].setter, F_SetLength<2>, 3},
    {kLengths[3].setter, F_SetLength<3>, 3},
    {kLengths[4].setter, F_SetLength<4>, 3},
    {kLengths[5].setter, F_SetLength<5>, 3},
    {kLengths[6].setter, F_SetLength<6>, 3},
};

} // namespace

// Hands out the static table itself, so the caller must not free it and the pointer stays valid
// for the whole run. The count is 50: 9 enum, 4 number, 7 length and 5 edge or gutter properties,
// each with a getter and a setter.
const BuiltinFunction* FlexPanel_StyleRows(size_t* count)
{
    *count = std::size(kRows);
    return kRows;
}
