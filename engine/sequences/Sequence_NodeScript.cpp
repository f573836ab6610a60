// The script view of evaluated nodes ("SequenceEvalNode"): a write stores the value and sets its parameter's bit in
// the node's value mask (the evaluation reads it); transform writes rebuild the node's matrix at once; text values
// apply to text tracks' nodes only (elsewhere they read their defaults and writes are ignored).
#include "sequences/Sequence_NodeScript.h"

#include "core/RefArray.h"
#include "script/Variable_BuiltIn_Rows.h"
#include "sequences/Sequence_Evaluate.h"
#include "sequences/Sequence_ScriptView.h"

#include <iterator>
#include <vector>

namespace {

// This fills the upper half of the reference that GetInstanceId packs.
constexpr int32_t kRefInstance = REFTYPE_INSTANCE;

// The cast is unchecked. It holds because the functions below reach scripts through kNodeRows,
// which TrackEvalNode_SetupScriptClass installs on evaluated nodes.
TrackEvalNode* NodeSelf(ZZObjectBase* self)
{
    return static_cast<TrackEvalNode*>(self);
}

// A node without a track matches no type, so the typed properties fall back to their defaults for
// it.
bool IsType(const TrackEvalNode& node, int32_t type)
{
    return node.track && node.track->m_type == type;
}

// Takes parameter ids, not bits, and ORs them in, so marks from earlier writes stay set.
void Mark(TrackEvalNode& node, std::initializer_list<int32_t> ids)
{
    for (int32_t id : ids)
        node.valueMask |= Parameter_Bit(id);
}

// Replaces the whole matrix from the seven transform values. Elements a script wrote through the
// "matrix" property are therefore lost at the next write to position, scale, rotation or origin.
void RebuildMatrix(TrackEvalNode& node)
{
    node.matrix = TrackEvalNode::LocalMatrix(node.posx, node.posy, node.scalex, node.scaley, node.rotation,
                                             node.xorigin, node.yorigin);
}

// --- plain values

struct FloatRow {
    // Returns the address of the value, so one accessor serves both reading and writing.
    float* (*field)(TrackEvalNode& node);
    // The parameter id handed to Mark. Rows may share one: posx and posy both mark PARAM_POSITION,
    // so writing either marks the pair.
    int32_t mark;
    uint8_t flag;      // node flags set by a write
    bool rebuild;      // a transform value: the matrix follows
    bool textOnly;     // text tracks' nodes only
    float fallback;    // what other nodes read when text-only
};

// The position in this table is the template argument Row, and kNodeRows names it by number:
// "gain" is row 7, "frameSizeX" row 14. A row inserted in the middle shifts all later numbers, so
// the FLOAT_ROW entries must be renumbered with it.
const FloatRow kFloatRows[] = {
    {[](TrackEvalNode& n) { return &n.posx; }, PARAM_POSITION, 0, true, false, 0},
    {[](TrackEvalNode& n) { return &n.posy; }, PARAM_POSITION, 0, true, false, 0},
    {[](TrackEvalNode& n) { return &n.rotation; }, PARAM_ROTATION, 0, true, false, 0},
    {[](TrackEvalNode& n) { return &n.scalex; }, PARAM_SCALE, 0, true, false, 0},
    {[](TrackEvalNode& n) { return &n.scaley; }, PARAM_SCALE, 0, true, false, 0},
    {[](TrackEvalNode& n) { return &n.xorigin; }, PARAM_ORIGIN, EVALNODE_XORIGIN_SET, true, false, 0},
    {[](TrackEvalNode& n) { return &n.yorigin; }, PARAM_ORIGIN, EVALNODE_YORIGIN_SET, true, false, 0},
    {[](TrackEvalNode& n) { return &n.gain; }, PARAM_GAIN, 0, false, false, 0},
    {[](TrackEvalNode& n) { return &n.pitch; }, PARAM_PITCH, 0, false, false, 0},
    {[](TrackEvalNode& n) { return &n.falloff[0]; }, PARAM_FALLOFF, 0, false, false, 0},
    {[](TrackEvalNode& n) { return &n.falloff[1]; }, PARAM_FALLOFF, 0, false, false, 0},
    {[](TrackEvalNode& n) { return &n.falloff[2]; }, PARAM_FALLOFF, 0, false, false, 0},
    {[](TrackEvalNode& n) { return &n.imageindex; }, PARAM_IMAGE_INDEX, EVALNODE_IMAGE_INDEX, false, false, 0},
    {[](TrackEvalNode& n) { return &n.imagespeed; }, PARAM_IMAGE_SPEED, EVALNODE_IMAGE_SPEED, false, false, 0},
    {[](TrackEvalNode& n) { return &n.frameSizeX; }, PARAM_FRAME_SIZE, 0, false, true, -1},
    {[](TrackEvalNode& n) { return &n.frameSizeY; }, PARAM_FRAME_SIZE, 0, false, true, -1},
    {[](TrackEvalNode& n) { return &n.characterSpacing; }, PARAM_CHARACTER_SPACING, 0, false, true, -1},
    {[](TrackEvalNode& n) { return &n.lineSpacing; }, PARAM_LINE_SPACING, 0, false, true, -1},
    {[](TrackEvalNode& n) { return &n.paragraphSpacing; }, PARAM_PARAGRAPH_SPACING, 0, false, true, -1},
    {[](TrackEvalNode& n) { return &n.textEffects.thickness; }, PARAM_TEXT_THICKNESS, 0, false, true, 0},
    {[](TrackEvalNode& n) { return &n.textEffects.glowStart; }, PARAM_TEXT_GLOW_START, 0, false, true, 0},
    {[](TrackEvalNode& n) { return &n.textEffects.glowEnd; }, PARAM_TEXT_GLOW_END, 0, false, true, 0},
    {[](TrackEvalNode& n) { return &n.textEffects.outlineDist; }, PARAM_TEXT_OUTLINE_DIST, 0, false, true, 0},
    {[](TrackEvalNode& n) { return &n.textEffects.shadowSoftness; }, PARAM_TEXT_SHADOW_SOFTNESS, 0, false, true, 0},
    {[](TrackEvalNode& n) { return &n.textEffects.shadowOffsetX; }, PARAM_TEXT_SHADOW_OFFSET, 0, false, true, 0},
    {[](TrackEvalNode& n) { return &n.textEffects.shadowOffsetY; }, PARAM_TEXT_SHADOW_OFFSET, 0, false, true, 0},
};

// Row is a template argument because the property table takes plain function pointers that carry
// no data. Each number thus makes its own function.
template <int Row>
RValue* GetFloat(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    // When Whole refuses the index, result goes back as it came in.
    if (!Whole(GetterIndex(args)))
        return result;
    const FloatRow& row = kFloatRows[Row];
    TrackEvalNode& node = *NodeSelf(self);
    // A text-only row on another track's node answers its fallback without reading the field, for
    // example -1 for lineSpacing and 0 for thickness.
    const bool applies = !row.textOnly || IsType(node, TRACK_TEXT);
    BuiltinResult_Number(result, applies ? *row.field(node) : row.fallback);
    return result;
}

template <int Row>
RValue* SetFloat(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    if (!Whole(SetterIndex(argc, args)))
        return result;
    const FloatRow& row = kFloatRows[Row];
    TrackEvalNode& node = *NodeSelf(self);
    // Left before anything is stored, so an ignored write leaves the value, the flags and the
    // value mask untouched.
    if (row.textOnly && !IsType(node, TRACK_TEXT))
        return result;
    *row.field(node) = float(RValue_ToReal(args[0]));
    // The two origin rows share one mask bit, so their separate flags are what records whether x
    // or y was written. For rows with flag 0 this changes nothing.
    node.flags |= row.flag;
    // Must follow the store above, because the matrix is worked out from the node's fields.
    if (row.rebuild)
        RebuildMatrix(node);
    Mark(node, {row.mark});
    return result;
}

// --- text-effect flags

struct FlagRow {
    // A pointer to member, so that one getter and one setter template serve all four flags.
    uint8_t TextEffectRecord::*field;
};
// The order is fixed by kNodeRows: GetEffectFlag<0> is "effectsEnabled" and GetEffectFlag<3> is
// "dropShadowEnabled".
const FlagRow kFlagRows[] = {{&TextEffectRecord::effectsEnabled},
                             {&TextEffectRecord::glowEnabled},
                             {&TextEffectRecord::outlineEnabled},
                             {&TextEffectRecord::dropShadowEnabled}};

template <int Row>
RValue* GetEffectFlag(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    if (!Whole(GetterIndex(args)))
        return result;
    TrackEvalNode& node = *NodeSelf(self);
    // The member access binds tighter than the and, so the flag is read for text nodes alone. Any
    // nonzero byte reads as 1 and other nodes read 0.
    BuiltinResult_Number(result, IsType(node, TRACK_TEXT) && node.textEffects.*kFlagRows[Row].field ? 1 : 0);
    return result;
}

template <int Row>
RValue* SetEffectFlag(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    TrackEvalNode& node = *NodeSelf(self);
    // The index is checked first, then the track type. The stored byte is normalised to 0 or 1.
    if (Whole(SetterIndex(argc, args)) && IsType(node, TRACK_TEXT))
        node.textEffects.*kFlagRows[Row].field = RValue_ToBool(args[0]) ? 1 : 0;
    return result;
}

// --- arrays: the matrix, colour multiply and add, text-effect colours

bool ElementIndex(int32_t index, int32_t count, bool write)
{
    // INDEX_WHOLE_VALUE must be handled by the caller before this test, which knows element
    // positions from 0 to count - 1 and reports everything else.
    if (index >= 0 && index < count)
        return true;
    // The read and write messages differ in their first letter. Both take the index first and the
    // element count second.
    Runtime_Error(write ? "Trying to access index %d from an array with %d elements"
                        : "trying to access index %d from an array with %d elements",
                  index, count);
    return false;
}

RValue* GetMatrix(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    const float* m = NodeSelf(self)->matrix.m;
    const int32_t index = GetterIndex(args);
    // The whole matrix is copied into a list of sixteen doubles before it is handed on; a single
    // index reads the stored float directly.
    if (index == INDEX_WHOLE_VALUE)
        SetNumberArray(result, std::vector<double>(m, m + 16));
    else if (ElementIndex(index, 16, false))
        BuiltinResult_Number(result, m[index]);
    return result;
}

// Writes the matrix directly and leaves posx, scalex and the other transform fields as they were,
// so those fields need not agree with the matrix afterwards.
RValue* SetMatrix(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    TrackEvalNode& node = *NodeSelf(self);
    const int32_t index = SetterIndex(argc, args);
    if (index != INDEX_WHOLE_VALUE) {
        if (!ElementIndex(index, 16, true))
            return result;
        node.matrix.m[index] = float(RValue_ToReal(args[0]));
    } else {
        // A value that is not an array becomes null here, so it takes the same error path as an
        // array of the wrong length.
        const RefArray* array = args[0]->Kind() == VALUE_ARRAY ? args[0]->arr : nullptr;
        // The array is checked in full before the first element is stored, so a refused one leaves
        // the matrix and the mask unchanged.
        if (!array || array->length != 16 || !array->items) {
            Runtime_Error("Invalid array passed to matrix property");
            return result;
        }
        for (int i = 0; i < 16; ++i)
            node.matrix.m[i] = float(RValue_ToReal(&array->items[i]));
    }
    // A matrix carries rotation, position and scale together, so even a single element marks all
    // three. The origin is not marked.
    Mark(node, {PARAM_ROTATION, PARAM_POSITION, PARAM_SCALE});
    return result;
}

// Colour multiply and add: four floats red, green, blue, alpha; scripts see [alpha, red, green, blue].
constexpr int kScriptToStored[4] = {3, 0, 1, 2};

// Add picks the array at compile time. The returned pointer is into the node, so writes through it
// change the node.
template <bool Add>
float* ColourOf(TrackEvalNode& node)
{
    return Add ? node.colourAdd : node.colourMultiply;
}

template <bool Add>
RValue* GetNodeColour(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    const float* c = ColourOf<Add>(*NodeSelf(self));
    const int32_t index = GetterIndex(args);
    // Storage is red, green, blue, alpha, so alpha is moved to the front. Script index 1 is red
    // and reads c[0] through kScriptToStored, in agreement with the whole list.
    if (index == INDEX_WHOLE_VALUE)
        SetNumberArray(result, {c[3], c[0], c[1], c[2]});
    else if (ElementIndex(index, 4, false))
        BuiltinResult_Number(result, c[kScriptToStored[index]]);
    return result;
}

// Accepts three forms: one element by index, an array of four channels, or one packed colour
// number. The first two store the numbers without a range limit; the packed form yields channels
// from 0 to 1.
template <bool Add>
RValue* SetNodeColour(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    TrackEvalNode& node = *NodeSelf(self);
    float* c = ColourOf<Add>(node);
    const int32_t index = SetterIndex(argc, args);
    if (index != INDEX_WHOLE_VALUE) {
        if (!ElementIndex(index, 4, true))
            return result;
        c[kScriptToStored[index]] = float(RValue_ToReal(args[0]));
    } else if (args[0]->Kind() == VALUE_ARRAY) {
        const RefArray* array = args[0]->arr;
        // Checked before the first store, so a refused array changes no channel.
        if (!array || array->length != 4 || !array->items) {
            Runtime_Error(Add ? "Invalid array passed to colorAdd property" : "Invalid array passed to colorMultiply property");
            return result;
        }
        for (int i = 0; i < 4; ++i)
            c[kScriptToStored[i]] = float(RValue_ToReal(&array->items[i]));
    } else {
        // The packed form has alpha in the top byte, then red, green and blue. For example
        // 0x80FF4000 gives alpha 128/255 = 0.502, red 1.0, green 64/255 = 0.251 and blue 0.
        const uint32_t argb = uint32_t(RValue_ToInt32(args[0]));
        c[3] = float((argb >> 24) & 0xFF) / 255.0f;
        c[0] = float((argb >> 16) & 0xFF) / 255.0f;
        c[1] = float((argb >> 8) & 0xFF) / 255.0f;
        c[2] = float(argb & 0xFF) / 255.0f;
    }
    // One bit stands for all four channels, so writing just one of them marks the whole colour.
    Mark(node, {Add ? PARAM_COLOUR_ADD : PARAM_COLOUR_MULTIPLY});
    return result;
}

// One text-effect colour is kept in two places: three colour bytes in an integer and alpha in a
// float of its own.
struct EffectColourRow {
    // Red is in the low byte, green in the next and blue in the third, the reverse of the packed
    // number a script passes in.
    uint32_t TextEffectRecord::*colour;
    float TextEffectRecord::*alpha;
    // The parameter id marked by a write to the colour or to its alpha.
    int32_t mark;
};
// The index is the template argument of GetEffectColour and SetEffectColour in kNodeRows: 0 core,
// 1 glow, 2 outline, 3 shadow.
const EffectColourRow kEffectColours[] = {
    {&TextEffectRecord::coreColour, &TextEffectRecord::coreAlpha, PARAM_TEXT_CORE_COLOUR},
    {&TextEffectRecord::glowColour, &TextEffectRecord::glowAlpha, PARAM_TEXT_GLOW_COLOUR},
    {&TextEffectRecord::outlineColour, &TextEffectRecord::outlineAlpha, PARAM_TEXT_OUTLINE_COLOUR},
    {&TextEffectRecord::shadowColour, &TextEffectRecord::shadowAlpha, PARAM_TEXT_SHADOW_COLOUR},
};

// Script element i (0 alpha, 1 red, 2 green, 3 blue) of a text-effect colour.
double EffectChannel(const TextEffectRecord& e, const EffectColourRow& row, int i)
{
    // Alpha comes from its own float; the top byte of the colour integer is not consulted.
    if (i == 0)
        return e.*row.alpha;
    // Element i sits 8 * (i - 1) bits up. For colour 0x004080FF red is 0xFF or 1.0, green 0x80 or
    // 0.502, and blue 0x40 or 0.251.
    return double(float(((e.*row.colour) >> (8 * (i - 1))) & 0xFF) / 255.0f);
}

void SetEffectChannel(TextEffectRecord& e, const EffectColourRow& row, int i, double value)
{
    if (i == 0) {
        e.*row.alpha = float(value);
        return;
    }
    // The product is truncated, not rounded: 0.5 becomes 127.5, is stored as 127 and reads back as
    // 0.498. The mask keeps the result to one byte, so 2.0 becomes 510 and is stored as 254.
    const uint32_t byte = uint32_t(int64_t(value * 255.0)) & 0xFF;
    const int shift = 8 * (i - 1);
    // The old byte is cleared before the new one is merged, which leaves the other channels and
    // the top byte alone. Green, for example, has shift 8 and replaces bits 8 to 15.
    e.*row.colour = (e.*row.colour & ~(0xFFu << shift)) | (byte << shift);
}

template <int Row>
RValue* GetEffectColour(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    TrackEvalNode& node = *NodeSelf(self);
    const int32_t index = GetterIndex(args);
    const bool applies = IsType(node, TRACK_TEXT);
    // Guards each channel read, so a node of another track type yields four zeros for the whole
    // value.
    auto channel = [&](int i) { return applies ? EffectChannel(node.textEffects, kEffectColours[Row], i) : 0.0; };
    if (index == INDEX_WHOLE_VALUE)
        SetNumberArray(result, {channel(0), channel(1), channel(2), channel(3)});
    else if (!applies)
        BuiltinResult_Number(result, 0);
    else if (ElementIndex(index, 4, false))
        BuiltinResult_Number(result, channel(index));
    return result;
}

template <int Row>
RValue* SetEffectColour(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    TrackEvalNode& node = *NodeSelf(self);
    // Tested before the index and the value, so a write to another track's node is dropped
    // silently even when its arguments are bad.
    if (!IsType(node, TRACK_TEXT))
        return result;
    const EffectColourRow& row = kEffectColours[Row];
    TextEffectRecord& e = node.textEffects;
    const int32_t index = SetterIndex(argc, args);
    if (index != INDEX_WHOLE_VALUE) {
        if (!ElementIndex(index, 4, true))
            return result;
        SetEffectChannel(e, row, index, RValue_ToReal(args[0]));
    } else if (args[0]->Kind() == VALUE_ARRAY) {
        const RefArray* array = args[0]->arr;
        // The whole array is refused before a channel is changed. This message names colorMultiply
        // for all four effect colours.
        if (!array || array->length != 4 || !array->items) {
            Runtime_Error("Invalid array passed to colorMultiply property");
            return result;
        }
        // EffectChannel numbering already matches the script order, so no index mapping is needed
        // here, unlike in SetNodeColour.
        for (int i = 0; i < 4; ++i)
            SetEffectChannel(e, row, i, RValue_ToReal(&array->items[i]));
    } else {
        const uint32_t argb = uint32_t(RValue_ToInt32(args[0]));
        e.*row.alpha = float((argb >> 24) & 0xFF) / 255.0f;
        // Swaps red and blue to get from the script's order to the stored one: 0xFF102030 has red
        // 0x10, green 0x20 and blue 0x30, and becomes 0x302010.
        const uint32_t rgb = ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16);
        // The top byte is kept as it was, because the alpha of the packed number went into the
        // float above.
        e.*row.colour = (e.*row.colour & 0xFF000000u) | rgb;
    }
    Mark(node, {row.mark});
    return result;
}

// --- what the node's track plays, and the tree

template <int32_t Type, int32_t TrackEvalNode::*Field>
RValue* GetPlayed(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    // No setter exists for the values read through this template; their rows in kNodeRows hold
    // nullptr instead.
    if (!Whole(GetterIndex(args)))
        return result;
    const TrackEvalNode& node = *NodeSelf(self);
    // The field is read for a matching track type alone, so a node of another type answers -1
    // whatever the field holds.
    BuiltinResult_Number(result, IsType(node, Type) ? node.*Field : -1);
    return result;
}

RValue* GetInstanceId(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    if (!Whole(GetterIndex(args)))
        return result;
    const TrackEvalNode& node = *NodeSelf(self);
    // A node that is not on an instance track still answers a reference, with -4 as its id, rather
    // than a plain number.
    const int32_t id = IsType(node, TRACK_INSTANCE) ? node.instanceID : -4;
    // The old value must be let go before its fields are overwritten by hand below.
    RValue_Free(result);
    RValue_InitUnset(result);
    // The type goes in the upper 32 bits and the id in the lower. Casting the id to uint32_t first
    // matters for -4, which becomes 0xFFFFFFFC; widened with its sign it would overwrite the type
    // half.
    result->v64 = int64_t((uint64_t(uint32_t(kRefInstance)) << 32) | uint32_t(id));
    result->kind = VALUE_REF;
    return result;
}

template <ZZObjectBase* (*Read)(TrackEvalNode& node)>
RValue* GetObject(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    if (!Whole(GetterIndex(args)))
        return result;
    // A null object reads as the number -1, for example the parent of a node that has none.
    if (ZZObjectBase* object = Read(*NodeSelf(self)))
        SetObject(result, object);
    else
        BuiltinResult_Number(result, -1);
    return result;
}

ZZObjectBase* NestedOf(TrackEvalNode& n)
{
    // Other track types answer null even if the node has a sequence pointer, so scripts read -1
    // there.
    return IsType(n, TRACK_SEQUENCE) ? n.sequence : nullptr;
}
ZZObjectBase* TrackOf(TrackEvalNode& n)
{
    return n.track;
}
ZZObjectBase* ParentOf(TrackEvalNode& n)
{
    return n.parent;
}

RValue* GetChildren(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    std::vector<ZZObjectBase*> children;
    // Direct children alone are listed, in list order; grandchildren are reached through each
    // child's own "activeTracks".
    for (TrackEvalNode* c = NodeSelf(self)->firstChild; c; c = c->next)
        children.push_back(c);
    ReadObjectList(result, children, GetterIndex(args));
    return result;
}

// The name and the row number are not checked against each other, so a wrong number silently ties
// the property to another field.
#define FLOAT_ROW(name, row) {name, GetFloat<row>, Edit<SetFloat<row>>}

// Both spellings of a colour name share the same functions and so the same storage. Rows with
// nullptr in the last place have no setter.
const BuiltinClassProperty kNodeRows[] = {
    FLOAT_ROW("posx", 0),
    FLOAT_ROW("posy", 1),
    FLOAT_ROW("rotation", 2),
    FLOAT_ROW("scalex", 3),
    FLOAT_ROW("scaley", 4),
    FLOAT_ROW("xorigin", 5),
    FLOAT_ROW("yorigin", 6),
    FLOAT_ROW("gain", 7),
    FLOAT_ROW("pitch", 8),
    FLOAT_ROW("falloffRef", 9),
    FLOAT_ROW("falloffMax", 10),
    FLOAT_ROW("falloffFactor", 11),
    FLOAT_ROW("imageindex", 12),
    FLOAT_ROW("imagespeed", 13),
    {"matrix", GetMatrix, Edit<SetMatrix>},
    {"colormultiply", GetNodeColour<false>, Edit<SetNodeColour<false>>},
    {"colourmultiply", GetNodeColour<false>, Edit<SetNodeColour<false>>},
    {"coloradd", GetNodeColour<true>, Edit<SetNodeColour<true>>},
    {"colouradd", GetNodeColour<true>, Edit<SetNodeColour<true>>},
    {"spriteIndex", GetPlayed<TRACK_GRAPHIC, &TrackEvalNode::spriteIndex>, nullptr},
    {"emitterIndex", GetPlayed<TRACK_AUDIO, &TrackEvalNode::emitterIndex>, nullptr},
    {"soundIndex", GetPlayed<TRACK_AUDIO, &TrackEvalNode::soundIndex>, nullptr},
    {"instanceID", GetInstanceId, nullptr},
    {"particleSystemID", GetPlayed<TRACK_PARTICLE, &TrackEvalNode::particleSystemID>, nullptr},
    {"sequenceID", GetPlayed<TRACK_SEQUENCE, &TrackEvalNode::sequenceID>, nullptr},
    {"sequence", GetObject<NestedOf>, nullptr},
    FLOAT_ROW("frameSizeX", 14),
    FLOAT_ROW("frameSizeY", 15),
    FLOAT_ROW("characterSpacing", 16),
    FLOAT_ROW("lineSpacing", 17),
    FLOAT_ROW("paragraphSpacing", 18),
    FLOAT_ROW("thickness", 19),
    {"coreColor", GetEffectColour<0>, Edit<SetEffectColour<0>>},
    {"coreColour", GetEffectColour<0>, Edit<SetEffectColour<0>>},
    FLOAT_ROW("glowStart", 20),
    FLOAT_ROW("glowEnd", 21),
    {"glowColor", GetEffectColour<1>, Edit<SetEffectColour<1>>},
    {"glowColour", GetEffectColour<1>, Edit<SetEffectColour<1>>},
    FLOAT_ROW("outlineDist", 22),
    {"outlineColor", GetEffectColour<2>, Edit<SetEffectColour<2>>},
    {"outlineColour", GetEffectColour<2>, Edit<SetEffectColour<2>>},
    FLOAT_ROW("shadowSoftness", 23),
    FLOAT_ROW("shadowOffsetX", 24),
    FLOAT_ROW("shadowOffsetY", 25),
    {"shadowColor", GetEffectColour<3>, Edit<SetEffectColour<3>>},
    {"shadowColour", GetEffectColour<3>, Edit<SetEffectColour<3>>},
    {"effectsEnabled", GetEffectFlag<0>, Edit<SetEffectFlag<0>>},
    {"glowEnabled", GetEffectFlag<1>, Edit<SetEffectFlag<1>>},
    {"outlineEnabled", GetEffectFlag<2>, Edit<SetEffectFlag<2>>},
    {"dropShadowEnabled", GetEffectFlag<3>, Edit<SetEffectFlag<3>>},
    {"track", GetObject<TrackOf>, nullptr},
    {"parent", GetObject<ParentOf>, nullptr},
    {"activeTracks", GetChildren, nullptr},
};

// One prototype pointer is shared by all nodes, which is why its address is passed on.
ZZObjectBase* g_nodePrototype = nullptr;

} // namespace

void TrackEvalNode_SetupScriptClass(TrackEvalNode* node)
{
    // The count is taken from the table itself, so adding a row needs no second edit.
    node->SetupBuiltinClass(&g_nodePrototype, "SequenceEvalNode", "SequenceEvalNodePrototype", kNodeRows,
                            int(std::size(kNodeRows)));
}
