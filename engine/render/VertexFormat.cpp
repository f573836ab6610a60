/*
 * Turns script calls into vertex layouts and keeps the finished ones in a map by id. One layout at
 * a time is open in g_formats: begin creates it, each add appends an element at the next packed
 * offset with the next single-bit mark, and end numbers it, derives its device inputs and moves it
 * into the map. Lookups go through VertexFormat_Find, which remembers its last answer, so code
 * that adds or removes a layout has to drop that answer too.
 */
#include "render/VertexFormat.h"

#include "core/RValue.h"
#include "core/RefArray.h"
#include "core/Struct.h"
#include "core/ZZObjectBase.h"
#include "render/GR_Batch.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"
#include "script/Script_Error.h"

#include <map>
#include <memory>
#include <string>

namespace {

void VertexFormat_AddElement(VertexFormat* format, int32_t type, int32_t usage, uint32_t bit);

struct FormatState {
    std::map<uint32_t, std::unique_ptr<VertexFormat>> registry;
    // Id of the last lookup, with 0 standing for an empty cache; cached holds its result, which is
    // null for an id that was not found.
    uint32_t cachedId = 0;
    const VertexFormat* cached = nullptr;
    std::unique_ptr<VertexFormat> building;
    // The mark for the next element: 1 after begin, doubled by each add. After the 32nd element
    // the shift leaves 0, which Add reads as a full format.
    uint32_t nextBit = 0;
    uint32_t counter = 0;
};

FormatState g_formats;

struct TypeRow {
    uint32_t size;
    uint32_t components;
    GfxFormat device;
};

const TypeRow kTypes[7] = {
    {0, 0, GfxFormat::R32G32B32A32_FLOAT},    {4, 1, GfxFormat::R32_FLOAT},
    {8, 2, GfxFormat::R32G32_FLOAT},          {12, 3, GfxFormat::R32G32B32_FLOAT},
    {16, 4, GfxFormat::R32G32B32A32_FLOAT},   {4, 1, GfxFormat::R8G8B8A8_UNORM},
    {4, 1, GfxFormat::R8G8B8A8_UINT},
};

// Types outside 1 to 6 get row 0, whose size and component count are 0, so the public size queries
// answer 0 for them instead of reading past the table.
const TypeRow& Type(int32_t type)
{
    return type >= 1 && type <= 6 ? kTypes[type] : kTypes[0];
}

// The named additions: (name, type, usage).
struct Addition {
    const char* name;
    int32_t type;
    int32_t usage;
};

// F_AddNamed<A> picks its row by index, so the order here has to match the template arguments in
// kRows. The spellings color and texcoord share rows 2 and 4 and therefore report errors under the
// names written here.
const Addition kAdditions[] = {
    {"vertex_format_add_position", 2, 1},  {"vertex_format_add_position_3d", 3, 1},
    {"vertex_format_add_colour", 5, 2},    {"vertex_format_add_normal", 3, 3},
    {"vertex_format_add_textcoord", 2, 4},
};

// An element appended to the format being built; false after the addition's own message.
bool Add(const char* name, int32_t type, int32_t usage)
{
    if (!g_formats.building) {
        Runtime_Error("%s(): haven't started a new format.", name);
        return false;
    }
    if (g_formats.nextBit == 0) {
        Runtime_Error("%s(): Too many elements", name);
        return false;
    }
    VertexFormat_AddElement(g_formats.building.get(), type, usage, g_formats.nextBit);
    g_formats.nextBit <<= 1;
    return true;
}

template <size_t A>
void F_AddNamed(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Add(kAdditions[A].name, kAdditions[A].type, kAdditions[A].usage);
}

// No format being built or a full one reports as the named additions do.
void F_AddCustom(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const int32_t type = ZZGI32(args, 0), usage = ZZGI32(args, 1);
    if (type < 1 || type > 6) {
        Runtime_Error("vertex_format_add_custom(): illegal types");
        return;
    }
    if (usage < 1 || usage > 14) {
        Runtime_Error("vertex_format_add_custom(): illegal usage");
        return;
    }
    // Usages 5 and 6 are stored as usage 4, so a custom element of usage 5 that follows one
    // vertex_format_add_textcoord becomes the second usage 4 element and gets input index 1.
    Add("vertex_format_add_custom", type, usage == 5 || usage == 6 ? 4 : usage);
}

void F_Begin(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue*)
{
    // The result is -1 on success as well as on failure; the id comes from vertex_format_end.
    RValue_InitReal(&result, -1);
    if (argc != 0) {
        Runtime_Error("vertex_format_begin(): Illegal argument count");
        return;
    }
    if (g_formats.building) {
        Runtime_Error("vertex_format_begin(): Can't start a new format, still creating another one.");
        return;
    }
    g_formats.building = std::make_unique<VertexFormat>();
    *g_formats.building = {};
    g_formats.nextBit = 1;
}

// Runs once the element list is complete. An element's index is the number of earlier elements
// with the same usage: for position, texture coordinate, texture coordinate the indices are 0, 0
// and 1.
void BuildInputs(VertexFormat* format)
{
    for (size_t i = 0; i < format->elements.size(); ++i) {
        const VertexFormatElement& element = format->elements[i];
        uint32_t index = 0;
        for (size_t j = 0; j < i; ++j)
            index += format->elements[j].usage == element.usage ? 1 : 0;
        format->inputs.push_back(
            {std::to_string(element.usage), index, Type(element.type).device, uint32_t(element.offset)});
    }
}

void F_End(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    if (!g_formats.building) {
        Runtime_Error("vertex_format_end(): Can't end format, you haven't started one yet.");
        return;
    }
    std::unique_ptr<VertexFormat> format = std::move(g_formats.building);
    format->id = int32_t(kVertexFormatIdBit | g_formats.counter++);
    BuildInputs(format.get());
    const uint32_t id = uint32_t(format->id);
    g_formats.registry[id] = std::move(format);
    // An id can be looked up before it exists, and that miss is remembered as null. Without this
    // reset, a miss on 0x1000000 just before the first format is finished would keep hiding it.
    g_formats.cachedId = 0;
    g_formats.cached = nullptr;
    g_formats.nextBit = 0;
    RValue_InitUnset(&result);
    result.kind = VALUE_REF;
    // The reference kind fills the upper 32 bits and the id the lower ones: the first format gives
    // 0x0800000301000000.
    result.v64 = (int64_t(kRefVertexFormat) << 32) | id;
}

void F_Delete(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const uint32_t id = ZZGU32(args, 0);
    // The flush comes before the erase, so that batched vertices are dealt with while their format
    // still exists.
    GR_Batch_Flush();
    auto found = g_formats.registry.find(id);
    if (found == g_formats.registry.end())
        return;
    if (g_formats.cached == found->second.get() || g_formats.cachedId == id) {
        g_formats.cached = nullptr;
        g_formats.cachedId = 0;
    }
    g_formats.registry.erase(found);
}

void F_Exists(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    RValue_InitBool(&result, g_formats.registry.count(ZZGU32(args, 0)) ? 1 : 0);
}

void F_GetInfo(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const int32_t id = Arg_GetRefChecked(args, 0, kRefVertexFormat, nullptr, false, false);
    const VertexFormat* format = VertexFormat_Find(uint32_t(id));
    if (!format)
        return;
    ZZObjectBase* info = ZZObjectBase_Alloc(4);
    Struct_InitObject(info);
    RValue_InitObject(&result, info);
    info->AddReal("stride", double(format->stride), 7);
    info->AddReal("num_elements", double(format->elements.size()), 7);
    RValue elements;
    Array_FromReals(&elements, 0);
    for (const VertexFormatElement& element : format->elements) {
        ZZObjectBase* row = ZZObjectBase_Alloc(4);
        Struct_InitObject(row);
        row->AddReal("usage", element.usage, 7);
        row->AddReal("type", element.type, 7);
        row->AddReal("size", Type(element.type).size, 7);
        row->AddReal("offset", element.offset, 7);
        RValue item;
        RValue_InitObject(&item, row);
        Array_AppendValue(&elements, &item);
    }
    info->AddValue("elements", &elements, 7);
    RValue_Free(&elements);
}

const BuiltinFunction kRows[] = {
    {"vertex_format_begin", F_Begin, 0},
    {"vertex_format_add_position", F_AddNamed<0>, 0},
    {"vertex_format_add_position_3d", F_AddNamed<1>, 0},
    {"vertex_format_add_colour", F_AddNamed<2>, 0},
    {"vertex_format_add_color", F_AddNamed<2>, 0},
    {"vertex_format_add_normal", F_AddNamed<3>, 0},
    {"vertex_format_add_textcoord", F_AddNamed<4>, 0},
    {"vertex_format_add_texcoord", F_AddNamed<4>, 0},
    {"vertex_format_add_custom", F_AddCustom, 2},
    {"vertex_format_end", F_End, 0},
    {"vertex_format_delete", F_Delete, 1},
    {"vertex_format_exists", F_Exists, 1},
    {"vertex_format_get_info", F_GetInfo, 1},
};

} // namespace

uint32_t VertexFormat_ElementSize(int32_t type)
{
    return Type(type).size;
}

uint32_t VertexFormat_ElementComponents(int32_t type)
{
    return Type(type).components;
}

const VertexFormat* VertexFormat_Find(uint32_t id)
{
    if (g_formats.cachedId == id && id != 0)
        return g_formats.cached;
    auto found = g_formats.registry.find(id);
    g_formats.cachedId = id;
    g_formats.cached = found == g_formats.registry.end() ? nullptr : found->second.get();
    return g_formats.cached;
}

// Compares the element lists in order and leaves the ids out, so two formats built by the same
// sequence of adds are equal. Stride and masks need no compare, since they follow from the
// elements.
bool VertexFormat_Equal(const VertexFormat& a, const VertexFormat& b)
{
    if (a.elements.size() != b.elements.size())
        return false;
    for (size_t i = 0; i < a.elements.size(); ++i) {
        const VertexFormatElement &x = a.elements[i], &y = b.elements[i];
        if (x.offset != y.offset || x.type != y.type || x.usage != y.usage || x.bit != y.bit)
            return false;
    }
    return true;
}

namespace {

// Elements are packed without padding, each starting where the sizes before it end. Types 3, 5 and
// 2 in that order (12, 4 and 8 bytes) get offsets 0, 12 and 16 and a stride of 24; with usages 1,
// 2 and 4, usageBits becomes 0x16.
void VertexFormat_AddElement(VertexFormat* format, int32_t type, int32_t usage, uint32_t bit)
{
    int32_t offset = 0;
    for (const VertexFormatElement& element : format->elements)
        offset += int32_t(Type(element.type).size);
    format->elements.push_back({offset, type, usage, bit});
    format->elementBits |= bit;
    format->stride = uint32_t(offset) + Type(type).size;
    format->usageBits |= 1u << usage;
}

} // namespace

void VertexFormat_FreeAll()
{
    GR_Batch_Flush();
    g_formats.registry.clear();
    g_formats.cached = nullptr;
    g_formats.cachedId = 0;
    g_formats.building.reset();
    g_formats.nextBit = 0;
}

void VertexFormat_RegisterBuiltins()
{
    for (const BuiltinFunction& row : kRows)
        Function_Add(row.name, row.handler, row.argc, 0);
}
