// tileset_get_name and tileset_get_info: a tile set's name and a struct describing its grid and animated tiles.
#include "core/RValue.h"
#include "core/RefArray.h"
#include "core/Struct.h"
#include "core/ZZObjectBase.h"
#include "rooms/CBackground.h"
#include "rooms/Layer_Builtins.h"
#include "script/Builtin_Args.h"
#include "script/Variable_BuiltIn_Rows.h"

#include <iterator>
#include <string>

namespace {

// Passed with each key of both structs built here, the info struct and the one under "frames".
constexpr uint32_t kKeyAttributes = 7;

void AddInt(ZZObjectBase* object, const char* key, int32_t value)
{
    RValue v;
    RValue_InitInt32(&v, value);
    object->AddValue(key, &v, kKeyAttributes);
}

// Stores the value and lets go of the caller's reference.
void AddTaken(ZZObjectBase* object, const char* key, RValue* value)
{
    object->AddValue(key, value, kKeyAttributes);
    RValue_Free(value);
}

// The entries of a tile's row before its first 0; static when all of them are the tile itself.
struct TileRow {
    // Ends as the index of the first 0 entry, or as frame_count when the row holds no 0.
    int32_t length = 0;
    // Stays true for a row of length 0, as no entry has been compared.
    bool isStatic = true;

    // Tile 5 with the row 5, 6, 5, 0 gets length 3 and is not static; with the row 5, 5, 0 it gets
    // length 2 and is static.
    TileRow(const CBackground& b, int32_t tile)
    {
        // The bound is tested before the entry is read, so no frame at or past frame_count is
        // asked for.
        while (length < b.frame_count && b.FrameEntry(uint32_t(tile), length) != 0) {
            isStatic = isStatic && b.FrameEntry(uint32_t(tile), length) == uint32_t(tile);
            ++length;
        }
    }
};

// Under the key of each tile whose row is animated: the row's entries up to its first 0.
ZZObjectBase* AnimatedFrames(const CBackground& b)
{
    ZZObjectBase* frames = Struct_New();
    // A tile set without a frame table or without frames skips the loop and yields an empty
    // struct, so "frames" is a struct in either case.
    for (int32_t t = 0; b.frames && b.frame_count > 0 && t < b.tile_count; ++t) {
        const TileRow row(b, t);
        // Such a tile gets no key at all: a script has to test for the key before it reads the
        // row.
        if (row.length == 0 || row.isStatic)
            continue;
        RValue list;
        RValue_InitUndefined(&list);
        Array_FromReals(&list, 0);
        for (int32_t i = 0; i < row.length; ++i) {
            RValue entry;
            RValue_InitInt32(&entry, int32_t(b.FrameEntry(uint32_t(t), i)));
            Array_AppendValue(&list, &entry);
        }
        // The key is the decimal tile index, "12" for tile 12; the temporary string lives until
        // the call has returned.
        AddTaken(frames, std::to_string(t).c_str(), &list);
    }
    return frames;
}

void F_GetName(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    BuiltinResult_String(&result, Background_GetName(ZZGI32(args, 0)));
}

// The result is undefined from the start, so an id without a tile set returns undefined rather
// than an empty struct.
void F_GetInfo(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    BuiltinResult_Undefined(&result);
    const CBackground* b = Background_Get(ZZGI32(args, 0));
    if (!b)
        return;
    ZZObjectBase* info = Struct_New();
    const std::pair<const char*, int32_t> ints[] = {
        {"width", b->width},
        {"height", b->height},
        {"texture", b->TexturePage()},
        {"tile_width", b->tile_width},
        {"tile_height", b->tile_height},
        {"tile_horizontal_separator", b->tile_horizontal_separator},
        {"tile_vertical_separator", b->tile_vertical_separator},
        {"tile_border_x", b->tile_border_x},
        {"tile_border_y", b->tile_border_y},
        {"tile_columns", b->tile_columns},
        {"tile_count", b->tile_count},
        {"frame_count", b->frame_count},
    };
    for (const auto& [key, value] : ints)
        AddInt(info, key, value);
    // Stored at a thousand times the reported value: 50000 is reported as 50.0, and the division
    // in double keeps the fraction.
    info->AddReal("frame_length_ms", double(b->frame_length) / 1000.0, kKeyAttributes);
    RValue frames;
    RValue_InitObject(&frames, AnimatedFrames(*b));
    info->AddValue("frames", &frames, kKeyAttributes);
    AddInt(info, "sprite_index", b->sprite_index);
    // Releases what the result holds before the struct takes its place, and only once the struct
    // is complete.
    RValue_Free(&result);
    RValue_InitObject(&result, info);
}

const BuiltinFunction kRows[] = {
    {"tileset_get_name", F_GetName, 1},
    {"tileset_get_info", F_GetInfo, 1},
};

} // namespace

// The rows are static data, so the returned pointer stays valid; count is written without a test
// and must not be null.
const BuiltinFunction* Tileset_BuiltinRows(size_t* count)
{
    *count = std::size(kRows);
    return kRows;
}
