// Asset lookup by name and type, and the resource group's registrar.
//
// Every kind of asset lives in its own table, owned by its subsystem; each owner hands this module its row of
// lookups (Asset_SetTable) when its table is made. A table that no owner has handed over answers "not found".
// Asset references are ref values whose payload holds the index in its low 32 bits and 0x1000000 + the asset type in
// its high 32 bits.
//
// Lookup by name compares the whole name byte for byte and asks the tables in a fixed order, the first hit winning:
// objects, sprites, sounds, tile sets, paths, fonts, timelines, scripts (by script id, 100000 + index), then, for
// a name not beginning with "@@", the built-in functions (type script, the row index), rooms, shaders, sequences,
// animation curves, particle systems.
//
// Resource_RegisterBuiltins registers the resource built-ins of several subsystems from one table of 193 names in
// a fixed order (the order fixes each name's function id): each family known here offers its handlers, and a name
// whose family is not in this runner yet is not registered. Rows a family offers beyond the table follow it in
// their own order. Main thread only.
#pragma once

#include "core/RValue.h"
#include "script/Code_Function.h"

#include <cstddef>
#include <cstdint>
#include <vector>

enum AssetType : int32_t {
    ASSET_OBJECT = 0,
    ASSET_SPRITE = 1,
    ASSET_SOUND = 2,
    ASSET_ROOM = 3,
    ASSET_PATH = 4,
    ASSET_SCRIPT = 5,
    ASSET_FONT = 6,
    ASSET_TIMELINE = 7,
    ASSET_SHADER = 8,
    ASSET_SEQUENCE = 9,
    ASSET_ANIMCURVE = 10,
    ASSET_PARTICLE_SYSTEM = 11,
    ASSET_TILEMAP = 12, // only the type of tile-map references: no table
    ASSET_TILESET = 13,
    ASSET_TYPE_COUNT = 14,
};

// An owner's lookups: its index by name (-1 none), whether an index names an asset, the asset's name, and the
// indices of its assets in the order asset_get_ids lists them.
struct AssetTable {
    int32_t (*find)(const char* name) = nullptr;
    bool (*exists)(int32_t index) = nullptr;
    const char* (*name)(int32_t index) = nullptr;
    void (*ids)(std::vector<int32_t>& ids) = nullptr;
};
void Asset_SetTable(int32_t type, const AssetTable& table);

// The index of the first asset of that name, its type written; -1 (type untouched) when no table knows it.
int32_t Asset_FindByName(const char* name, int32_t* type);
// Null for a negative index, a type outside 0..13 or 12, or an asset that does not exist.
const char* Asset_GetName(int32_t index, int32_t type);
// "object", "sprite", ... "tile set"; "unknown" for 12 and anything outside the table.
const char* Asset_GetTypeName(int32_t type);
// For an asset reference, its index with the type written; -1 (type untouched) for any other value.
int32_t Asset_IndexFromRef(const RValue* value, int32_t* type);
// The result becomes a reference to the asset.
void Asset_SetRefResult(RValue* result, int32_t type, int32_t index);
// The result (released first) becomes a reference to the first asset of that name, else the number -1.
void Asset_GetRefByName(const char* name, RValue* result);
// The tables this layer owns or sees (objects, sprites, scripts, shaders), and the lookups the value conversions
// and the reference checks ask.
void Asset_InstallHooks();

// --- the resource group
void Resource_RegisterBuiltins();
// The rows of subsystems above this one (the rooms', the platform stubs'), handed over before the registry is filled:
// the order table takes their handlers by name like the families' own; a name handed over again takes the later row.
void Resource_ProvideHandlers(const BuiltinFunction* rows, size_t count);
// The order table: names and argument counts (-1 any).
const BuiltinFunction* Resource_OrderTable(size_t* count);
