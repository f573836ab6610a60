// The struct form of flexpanel nodes: reading descriptions (FlexNode_ApplyStruct) and writing nodes back
// (FlexNode_ToStruct). One table serves both: its rows are in the writer's order, each naming the key, how its
// value is read and which style field it sets.
#include "ui/FlexNode.h"

#include "core/Code_Variable.h"
#include "core/Console.h"
#include "core/GC.h"
#include "core/Nursery.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "core/Struct.h"
#include "core/ZZObjectBase.h"
#include "data/Json_Value.h"
#include "script/Builtin_Args.h"


#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace {

// A name table ends with a row whose text is null. Reading matches the text, so several texts may
// share a value; writing takes the first row with the value, so row order decides which spelling
// comes back.
struct FlexName {
    const char* text;
    int32_t value;
};

// Value 4 has two rows: a description may say "stretch" or "initial", but "stretch" is the one
// written back because it stands first.
const FlexName kAlignNames[] = {{"auto", 0},          {"stretch", 4},       {"center", 2},
                                {"flex-start", 1},    {"flex-end", 3},      {"space-between", 6},
                                {"space-around", 7},  {"space-evenly", 8},  {"initial", 4},
                                {nullptr, 0}};
const FlexName kWrapNames[] = {{"initial", 0}, {"no-wrap", 0}, {"wrap", 1}, {"wrap-reverse", 2}, {nullptr, 0}};
const FlexName kDisplayNames[] = {{"flex", 0}, {"none", 1}, {nullptr, 0}};
const FlexName kDirectionNames[] = {{"row", 2}, {"row-reverse", 3}, {"column", 0}, {"column-reverse", 1},
                                    {nullptr, 0}};
const FlexName kJustifyNames[] = {{"flex-start", 0},    {"flex-end", 2},     {"center", 1}, {"space-between", 3},
                                  {"space-around", 4}, {"space-evenly", 5}, {nullptr, 0}};
const FlexName kLayoutDirectionNames[] = {{"ltr", 1}, {"rtl", 2}, {"inherit", 0}, {nullptr, 0}};
const FlexName kPositionTypeNames[] = {{"static", 0}, {"relative", 1}, {"absolute", 2}, {nullptr, 0}};

// The form settles whether ApplyKey and WriteKey cast the row's untyped field pointer to int8_t,
// float or FlexValue. A form that does not fit its field would touch the wrong bytes with no
// compile error.
enum class Form : uint8_t {
    Name,       // byte field, through the row's name table
    Number,     // float field
    LengthAuto, // FlexValue field; "auto" sets auto
    Length,     // FlexValue field; "auto" reads as 0 points
    Position,   // reads the position type; writes the all-edges inset
};

using FieldOf = void* (*)(FlexStyle& style);
// The lambda captures nothing, so it converts to a plain function pointer, and one constant table
// can reach the field in whichever style is passed in.
#define FIELD(expr) [](FlexStyle& s) -> void* { return &s.expr; }

struct StyleKey {
    const char* name;
    Form form;
    FieldOf field;
    const FlexName* names = nullptr;
    int32_t nameDefault = 0;   // names: written when the value differs
    // NAN as the default means the key has none: any number that is set is written, 0 included.
    float numberDefault = NAN; // numbers: an unset value reads as this; written when it differs
    bool written = true;
    FieldOf second = nullptr; // marginInline's right edge
};

// Makes nine rows per prefix: index 0 is left, 1 top, 2 right, 3 bottom, 4 start, 5 end, 6
// horizontal, 7 vertical and 8 the bare prefix. The rows keep the writer's order, so the indices
// do not run in sequence.
#define EDGE_KEYS(prefix, member, form)                                                                              \
    {prefix "Left", form, FIELD(member[0])}, {prefix "Right", form, FIELD(member[2])},                             \
        {prefix "Bottom", form, FIELD(member[3])}, {prefix "Top", form, FIELD(member[1])},                         \
        {prefix "Start", form, FIELD(member[4])}, {prefix "End", form, FIELD(member[5])},                          \
        {prefix "Horizontal", form, FIELD(member[6])}, {prefix "Vertical", form, FIELD(member[7])},                \
    {                                                                                                               \
        prefix, form, FIELD(member[8])                                                                              \
    }

// In the writer's order; rows that are never written sit beside the key they share a field with.
const StyleKey kKeys[] = {
    {"alignContent", Form::Name, FIELD(alignContent), kAlignNames, 1},
    {"alignItems", Form::Name, FIELD(alignItems), kAlignNames, 4},
    {"alignSelf", Form::Name, FIELD(alignSelf), kAlignNames, 0},
    {"aspectRatio", Form::Number, FIELD(aspectRatio)},
    {"display", Form::Name, FIELD(display), kDisplayNames, 0},
    {"flex", Form::Number, FIELD(flex)},
    {"flexGrow", Form::Number, FIELD(flexGrow), nullptr, 0, 0.0f},
    {"flexShrink", Form::Number, FIELD(flexShrink), nullptr, 0, 0.0f},
    {"flexBasis", Form::LengthAuto, FIELD(flexBasis)},
    {"flexDirection", Form::Name, FIELD(flexDirection), kDirectionNames, 0},
    {"flexWrap", Form::Name, FIELD(flexWrap), kWrapNames, 0},
    {"gapColumn", Form::Number, FIELD(gap[0])},
    {"gapRow", Form::Number, FIELD(gap[1])},
    {"rowGap", Form::Number, FIELD(gap[1]), nullptr, 0, NAN, false},
    {"gap", Form::Number, FIELD(gap[2])},
    {"justifyContent", Form::Name, FIELD(justifyContent), kJustifyNames, 0},
    {"direction", Form::Name, FIELD(direction), kLayoutDirectionNames, 0},
    EDGE_KEYS("margin", margin, Form::Length),
    {"marginInline", Form::Length, FIELD(margin[0]), nullptr, 0, NAN, false, FIELD(margin[2])},
    EDGE_KEYS("padding", padding, Form::Length),
    {"left", Form::Length, FIELD(position[0])},
    {"right", Form::Length, FIELD(position[2])},
    {"bottom", Form::Length, FIELD(position[3])},
    {"top", Form::Length, FIELD(position[1])},
    {"start", Form::Length, FIELD(position[4])},
    {"end", Form::Length, FIELD(position[5])},
    {"horizontal", Form::Length, FIELD(position[6])},
    {"vertical", Form::Length, FIELD(position[7])},
    {"position", Form::Position, FIELD(positionType), kPositionTypeNames},
    EDGE_KEYS("border", border, Form::Number),
    {"borderWidth", Form::Number, FIELD(border[8]), nullptr, 0, NAN, false},
    {"positionType", Form::Name, FIELD(positionType), kPositionTypeNames, 1},
    {"minWidth", Form::Length, FIELD(minDimensions[0])},
    {"maxWidth", Form::Length, FIELD(maxDimensions[0])},
    {"minHeight", Form::Length, FIELD(minDimensions[1])},
    {"maxHeight", Form::Length, FIELD(maxDimensions[1])},
    {"width", Form::LengthAuto, FIELD(dimensions[0])},
    {"height", Form::LengthAuto, FIELD(dimensions[1])},
};

#undef EDGE_KEYS
#undef FIELD

// The key ids, resolved with the first node of a game.
struct Keys {
    bool resolved = false;
    // The values point into kKeys, which has static storage, so they stay valid for as long as the
    // map does.
    std::unordered_map<int32_t, const StyleKey*> style;
    int32_t nodes, name, data, layerElements, clipContent;
};
Keys g_keys;
// Each unknown key replaces the text, so after a description with two of them it names the one met
// last.
const char* g_lastError = "";

void ResolveKeys()
{
    // Variable ids are looked up once, so applying a description compares integers instead of
    // names. ApplyDescription must call this before it compares any id.
    if (g_keys.resolved)
        return;
    for (const StyleKey& key : kKeys)
        g_keys.style[Variable_FindOrAddSlot(key.name)] = &key;
    g_keys.nodes = Variable_FindOrAddSlot("nodes");
    g_keys.name = Variable_FindOrAddSlot("name");
    g_keys.data = Variable_FindOrAddSlot("data");
    g_keys.layerElements = Variable_FindOrAddSlot("layerElements");
    g_keys.clipContent = Variable_FindOrAddSlot("clipContent");
    g_keys.resolved = true;
}

const char* TextOf(const RValue* value)
{
    return ZZGS(const_cast<RValue*>(value), 0);
}

bool IsStruct(const RValue* value)
{
    // Methods and instances are VALUE_OBJECT too, hence the extra tests. The null test has to come
    // before the two that look inside the object.
    return value->Kind() == VALUE_OBJECT && value->obj && !value->obj->IsMethod() &&
           value->obj->m_kind != OBJECT_KIND_INSTANCE;
}

FlexValue ReadLength(const RValue* value, bool autoAllowed)
{
    // Anything but a string is converted to a number and taken as points; a percentage can only be
    // given as text.
    if (value->Kind() != VALUE_STRING)
        return FlexValue_Points(float(RValue_ToReal(value)));
    const char* text = TextOf(value);
    if (autoAllowed && std::strncmp(text, "auto", 4) == 0)
        return FlexValue_Auto();
    // strtod leaves end at the first character it cannot use. "50%" gives 50 percent, "12px" gives
    // 12 points, and "50 %" gives 50 points because end is at the space. "auto" in a row that does
    // not allow it converts nothing, so it gives 0 points.
    char* end = nullptr;
    float number = float(std::strtod(text, &end));
    return *end == '%' ? FlexValue_Percent(number) : FlexValue_Points(number);
}

// The match is exact and case-sensitive. Without a match *out is left alone.
bool ReadName(const FlexName* names, const RValue* value, int32_t* out)
{
    const char* text = TextOf(value);
    for (const FlexName* n = names; n->text; ++n) {
        if (std::strcmp(n->text, text) == 0) {
            *out = n->value;
            return true;
        }
    }
    return false;
}

// Applies one style key; true when it set display none.
bool ApplyKey(FlexStyle& style, const StyleKey& key, const RValue* value)
{
    switch (key.form) {
    case Form::Name:
    case Form::Position: {
        int32_t number = 0;
        // An unknown name leaves the field as it was and, unlike an unknown key, does not make the
        // description fail.
        if (!ReadName(key.names, value, &number))
            return false;
        *static_cast<int8_t*>(key.field(style)) = int8_t(number);
        // The table's address identifies the display row, the only one that uses kDisplayNames.
        return key.names == kDisplayNames && number == FLEX_DISPLAY_NONE;
    }
    case Form::Number:
        *static_cast<float*>(key.field(style)) =
            float(value->Kind() == VALUE_NUMBER ? value->val : RValue_ToReal(value));
        return false;
    case Form::LengthAuto:
    case Form::Length: {
        FlexValue length = ReadLength(value, key.form == Form::LengthAuto);
        *static_cast<FlexValue*>(key.field(style)) = length;
        if (key.second)
            *static_cast<FlexValue*>(key.second(style)) = length;
        return false;
    }
    }
    return false;
}

void UnknownKey(int32_t id)
{
    const char* name = Variable_GetName(id);
    static const char kPrefix[] = "unknown flexpanel style key ";
    // sizeof counts the prefix's terminating zero, so the size is exact: 29 bytes for the prefix
    // plus 3 for a key "foo" makes 32.
    size_t size = sizeof(kPrefix) + std::strlen(name);
    char* text = static_cast<char*>(Nursery_Alloc(size));
    if (text) {
        std::snprintf(text, size, "%s%s", kPrefix, name);
        g_lastError = text;
    }
    g_DebugConsole.Output("%s\n", text ? text : kPrefix);
}

// Where a description is being applied: the level of its node below the tree's root, and whether a description
// nested too deep (or holding itself) has stopped the whole application.
struct Applying {
    int32_t depth;
    bool stopped;
};

// Declared ahead because it and ApplyChildren call each other, one round per level of nesting.
bool ApplyDescription(FlexBox* node, const RValue* description, Applying* at);

bool ApplyChildren(FlexBox* node, const RValue* nodesValue, Applying* at)
{
    if (nodesValue->Kind() != VALUE_ARRAY || !nodesValue->arr) {
        Runtime_Error("'nodes' property in flexpanel data must be an array");
        // True, although an error was raised: false is kept for unknown keys, for which
        // F_CreateNode raises FlexLastError itself.
        return true;
    }
    // The array replaces the present children instead of adding to them. This comes before the
    // depth check, so a description that is too deep still leaves the node without children.
    FlexBox_RemoveAllChildren(node);
    RefArray* children = nodesValue->arr;
    // An empty array is accepted at the deepest level; only real children would exceed the limit.
    // This check is also what ends the recursion for a struct that contains itself.
    if (children->length > 0 && at->depth >= kFlexMaxDepth) {
        Runtime_Error("flexpanel data nests nodes deeper than %d levels", kFlexMaxDepth);
        at->stopped = true;
        return true;
    }
    bool result = true;
    // All siblings share this state, so a stop inside one child's subtree ends the loop before the
    // next child is created.
    Applying below{at->depth + 1, false};
    for (int32_t i = 0; i < children->length && !below.stopped; ++i) {
        FlexBox* child = FlexNode_Create(nullptr);
        if (!child)
            break;
        FlexBox_InsertChild(node, child, i);
        // The call stands left of && so that an earlier sibling's unknown key does not keep this
        // child from being applied.
        result = ApplyDescription(child, &children->items[i], &below) && result;
    }
    // Handing the stop to the caller's state ends the loops of all the levels above as well.
    at->stopped = below.stopped;
    return result;
}

bool ApplyDescription(FlexBox* node, const RValue* description, Applying* at)
{
    // An entry that is no struct leaves its node with the style it was created with and counts as
    // success.
    if (!IsStruct(description) || !description->obj->m_pVariables)
        return true;
    ResolveKeys();
    bool result = true;
    // The children, panel elements, clipping and hiding are only noted in the loop and acted on
    // after it, so the result does not depend on the order in which the map yields the keys.
    const RValue* nodesValue = nullptr;
    const RValue* elementsValue = nullptr;
    bool clip = false, hide = false;
    for (auto [id, cell] : *description->obj->m_pVariables) {
        // Tested before the id, so an unset variable with an unknown name is not reported.
        if (cell->Kind() == VALUE_UNSET)
            continue;
        if (id == g_keys.nodes) {
            nodesValue = cell;
        } else if (id == g_keys.layerElements) {
            elementsValue = cell;
        } else if (id == g_keys.clipContent) {
            clip = ZZGB(cell, 0);
        } else if (id == g_keys.name) {
            FlexNode_SetName(node, TextOf(cell));
        } else if (id == g_keys.data) {
            if (!IsStruct(cell)) {
                Runtime_Error("flexpanel data must be a struct");
                return result;
            }
            FlexNode_SetData(node, cell->obj);
        } else if (auto key = g_keys.style.find(id); key != g_keys.style.end()) {
            // ApplyKey stands first in the || so that it still runs for the keys that follow
            // display none.
            hide = ApplyKey(node->EditStyle(), *key->second, cell) || hide;
        } else {
            UnknownKey(id);
            // The remaining keys and the children are still applied; the failure only shows in the
            // return value.
            result = false;
        }
    }
    const FlexOwnerHooks& hooks = FlexNode_OwnerHooks();
    if (elementsValue) {
        if (elementsValue->Kind() != VALUE_ARRAY) {
            Runtime_Error("'layerElements' property in flexpanel data must be an array");
            return result;
        }
        if (hooks.newPanel)
            FlexNode_SetOwner(node, hooks.newPanel(node, elementsValue, clip));
    } else if (clip && hooks.newPanel) {
        // Clipping needs a panel even when the node has no elements.
        FlexNode_SetOwner(node, hooks.newPanel(node, nullptr, true));
    }
    // Comes after the panel is made, since otherwise a new node would have no owner to hide. Other
    // display values leave visibility alone here.
    if (hide && FlexNode_GetOwner(node) && hooks.setVisible)
        hooks.setVisible(FlexNode_GetOwner(node), false);
    if (nodesValue)
        result = ApplyChildren(node, nodesValue, at) && result;
    return result;
}

// --- writing

void WriteLength(ZZObjectBase* out, int32_t id, const FlexValue& v)
{
    // NaN marks an unset length, which gets no key at all.
    if (std::isnan(v.value))
        return;
    if (v.unit != FLEX_UNIT_PERCENT) {
        out->AddRealById(id, v.value, 0);
        return;
    }
    // Whole percentages are written without decimals and others with two: 50 becomes "50%" and
    // 33.333 becomes "33.33%", which ReadLength reads back as 33.33.
    char text[64];
    if (v.value == std::floor(v.value))
        std::snprintf(text, sizeof text, "%.0f%%", double(v.value));
    else
        std::snprintf(text, sizeof text, "%.2f%%", double(v.value));
    out->AddStringById(id, text, 0);
}

const char* NameOf(const FlexName* names, int32_t value)
{
    for (const FlexName* n = names; n->text; ++n) {
        if (n->value == value)
            return n->text;
    }
    return "";
}

void WriteKey(ZZObjectBase* out, const FlexStyle& style, const StyleKey& key)
{
    // The field accessors serve the writers too; here the fields are only read.
    FlexStyle& fields = const_cast<FlexStyle&>(style);
    int32_t id = Variable_FindOrAddSlot(key.name);
    switch (key.form) {
    case Form::Name: {
        int32_t value = *static_cast<const int8_t*>(key.field(fields));
        // A default is left out, so with flexDirection 0 no key appears, while 2 is written as
        // "row".
        if (value != key.nameDefault)
            out->AddStringById(id, NameOf(key.names, value), 0);
        break;
    }
    case Form::Number: {
        float value = *static_cast<const float*>(key.field(fields));
        if (std::isnan(value))
            value = key.numberDefault;
        // A comparison with NaN using != is true even for NaN itself, so rows without a default
        // need their own test. An unset flexGrow becomes 0 and is left out; an unset gap stays NaN
        // and is left out; a gap of 0 is written.
        bool differs = std::isnan(key.numberDefault) ? !std::isnan(value) : value != key.numberDefault;
        if (differs)
            out->AddRealById(id, value, 0);
        break;
    }
    case Form::LengthAuto:
    case Form::Length: WriteLength(out, id, *static_cast<const FlexValue*>(key.field(fields))); break;
    case Form::Position: WriteLength(out, id, style.position[FLEX_EDGE_ALL]); break;
    }
}

} // namespace

bool FlexNode_ApplyStruct(FlexBox* node, const RValue* description)
{
    // Starts from the node's depth in its own tree, so the levels above it count towards the limit
    // too.
    Applying at{FlexNode_Depth(node), false};
    return ApplyDescription(node, description, &at);
}

bool FlexNode_ParseJson(const char* text, RValue* out)
{
    return Json_ParseTextOrRaise(text, out);
}

const char* FlexLastError()
{
    return g_lastError;
}

void FlexNode_ToStruct(FlexBox* node, RValue* out)
{
    ZZObjectBase* object = Struct_New();
    RValue_Free(out);
    RValue_InitObject(out, object);
    // The calls below allocate, so the object is kept as a root until the whole subtree has been
    // written.
    GCRootScope root(object);
    const FlexNodeRecord* record = FlexNode_Record(node);
    if (record->hasName)
        object->AddString("name", record->name.c_str(), 0);
    if (record->data)
        object->AddObject("data", record->data, 0);
    for (const StyleKey& key : kKeys) {
        // Skips rowGap, marginInline and borderWidth, whose fields are already covered by gapRow,
        // marginLeft with marginRight, and border.
        if (key.written)
            WriteKey(object, node->Style(), key);
    }
    if (!node->children.empty()) {
        RValue children;
        RValue_InitUnset(&children);
        children.kind = VALUE_ARRAY;
        children.arr = Array_Create();
        object->AddValue("nodes", &children, 0);
        RValue_Free(&children);
        // The array is put into the object first and then filled through the object's own slot, so
        // it hangs from the rooted object while the recursion allocates.
        RValue* stored = object->GetOwnVarSlotByName("nodes");
        for (FlexBox* child : node->children) {
            RValue item;
            RValue_InitUnset(&item);
            FlexNode_ToStruct(child, &item);
            Array_AppendValue(stored, &item);
            RValue_Free(&item);
        }
    }
    const FlexOwnerHooks& hooks = FlexNode_OwnerHooks();
    // The owner writes last, into an object that already holds the node's style and children.
    if (record->owner && hooks.writeStruct)
        hooks.writeStruct(record->owner, object);
}

void FlexNode_ToStructById(int32_t id, RValue* out)
{
    // With an id that has no node, out ends up unset rather than keeping its old value.
    RValue_Free(out);
    RValue_InitUnset(out);
    if (FlexBox* node = FlexNode_FromId(id))
        FlexNode_ToStruct(node, out);
}

void FlexNode_ForgetKeys()
{
    // Clears resolved along with the map, so the next description looks all the ids up again.
    g_keys = Keys{};
}
