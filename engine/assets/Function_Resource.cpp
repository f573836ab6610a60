/*
 * Answers questions about assets by name, type or index, and registers the resource built-ins of
 * many subsystems. Lookups go through g_tables, one set of function pointers per asset type, which
 * Asset_SetTable fills; the asset_get functions and the hooks for value conversion and reference
 * checks all end in those tables. Registration is separate: Resource_RegisterBuiltins joins the
 * names in kOrder with handlers offered by the families and by g_providedRows. Asset_InstallHooks
 * has to run before objects, sprites, scripts or shaders can be found through their tables, and
 * Resource_ProvideHandlers before registration, which reads the provided rows only while it runs.
 */
#include "assets/Function_Resource.h"

#include "assets/Font_Builtins.h"
#include "assets/NineSlice.h"
#include "assets/Sprite_Builtins.h"
#include "assets/Sprite_Table.h"
#include "assets/TagManager.h"
#include "assets/Texture_Builtins.h"
#include "core/RefArray.h"
#include "objects/CObject.h"
#include "objects/Object_Builtins.h"
#include "render/Shader.h"
#include "script/Builtin_Args.h"
#include "script/Ref_Validity.h"
#include "script/Script_Main.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

constexpr int32_t kAny = -1;

// Indexed by AssetType, so the order must match the enum. The array size is fixed by
// ASSET_TYPE_COUNT: a name left out would shift the later ones and leave a null at the end.
const char* const kTypeNames[ASSET_TYPE_COUNT] = {
    "object", "sprite",   "sound",          "room",            "path",    "script", "font",
    "timeline", "shader", "sequence", "animation curve", "particle system", "unknown", "tile set",
};

// The lookup order by name; the built-in functions come right after the scripts.
const int32_t kLookupOrder[] = {ASSET_OBJECT,   ASSET_SPRITE, ASSET_SOUND,    ASSET_TILESET,   ASSET_PATH,
                                ASSET_FONT,     ASSET_TIMELINE, ASSET_SCRIPT, ASSET_ROOM,      ASSET_SHADER,
                                ASSET_SEQUENCE, ASSET_ANIMCURVE, ASSET_PARTICLE_SYSTEM};

// The pointers are null until an owner sets its table, so readers test a pointer before calling
// through it. Slot 12 stays empty, because Asset_SetTable refuses it.
AssetTable g_tables[ASSET_TYPE_COUNT];

// Guards the indexing of g_tables, since the type can come straight from a script argument, as in
// asset_get_ids.
bool HasTable(int32_t type)
{
    return type >= 0 && type < ASSET_TYPE_COUNT && type != ASSET_TILEMAP;
}

// The built-in function row of that name; names beginning with "@@" are internal and never found.
int32_t FindBuiltinFunction(const char* name)
{
    return std::strncmp(name, "@@", 2) == 0 ? -1 : Function_FindBuiltinRow(name);
}

// --- the tables this layer sees

bool ScriptExists(int32_t index)
{
    // One index space holds both kinds: from FUNCTION_ID_SCRIPT (100000) up it is a script id,
    // below that a row of the built-in function table. So 100003 is asked of the scripts, while 12
    // exists if there are more than 12 built-ins.
    return index >= FUNCTION_ID_SCRIPT ? Script_IsValid(index) : index >= 0 && index < Function_Count();
}

const char* ScriptName(int32_t index)
{
    // Splits the index at the same point as ScriptExists; the two must agree, because
    // Asset_GetName asks for existence first and then for the name.
    if (index >= FUNCTION_ID_SCRIPT)
        return Script_GetName(index);
    const BuiltinFunction* row = Function_GetRow(index);
    return row ? row->name : nullptr;
}

// Adapts the argument order for the hooks, which pass the type first. Both arguments are int32_t,
// so the compiler would not notice a swap.
const char* NameForRef(int32_t type, int32_t index)
{
    return Asset_GetName(index, type);
}

// Drops the type, so for a name shared by several kinds the caller gets the index from the first
// table in lookup order.
int32_t IndexByName(const char* name)
{
    int32_t type = -1;
    return Asset_FindByName(name, &type);
}

// --- built-ins

void F_AssetGetIndex(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // The answer for a reference that isn't an asset; the other paths overwrite it.
    RValue_InitReal(&result, -1);
    // A reference gives back its index as a plain number, whereas a name gives back a reference.
    if (args[0].Kind() == VALUE_REF) {
        // The high half of the payload is the type code, the low half the index:
        // 0x0100000100000005 has code 0x1000001 and index 5.
        const int32_t code = int32_t(uint64_t(args[0].v64) >> 32);
        if (code & REFTYPE_ASSET)
            RValue_InitReal(&result, double(args[0].v32));
        return;
    }
    Asset_GetRefByName(ZZGS(args, 0), &result);
}

void F_AssetGetType(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    RValue_InitReal(&result, -1);
    if (args[0].Kind() == VALUE_REF) {
        // The low byte of the code is the asset type, so a sprite reference with code 0x1000001
        // gives 1.
        const int32_t code = int32_t(uint64_t(args[0].v64) >> 32);
        if (code & REFTYPE_ASSET)
            RValue_InitReal(&result, double(code & 0xFF));
        return;
    }
    // Asset_FindByName leaves the type alone on a miss, so this -1 is what a script sees for an
    // unknown name.
    int32_t type = -1;
    Asset_FindByName(ZZGS(args, 0), &type);
    RValue_InitReal(&result, double(type));
}

void F_AssetGetIds(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const int32_t type = ZZGI32(args, 0);
    std::vector<int32_t> ids;
    // A type without a table, or a table without a listing function, ends in an empty array and
    // not in an error.
    if (HasTable(type) && g_tables[type].ids)
        g_tables[type].ids(ids);
    Array_FromReals(&result, 0);
    for (int32_t id : ids) {
        RValue element;
        // Asset_SetRefResult releases the value before writing it, so the element needs a defined
        // state first.
        RValue_InitUnset(&element);
        Asset_SetRefResult(&element, type, id);
        Array_AppendValue(&result, &element);
    }
}

// The argument counts used at registration come from kOrder for names found there, not from these
// rows.
const BuiltinFunction kAssetRows[] = {
    {"asset_get_index", F_AssetGetIndex, 1},
    {"asset_get_type", F_AssetGetType, 1},
    {"asset_get_ids", F_AssetGetIds, 1},
};

// --- the registration order

const BuiltinFunction kOrder[] = {
    // sprites
    {"sprite_exists", nullptr, 1},
    {"sprite_get_name", nullptr, 1},
    {"sprite_get_number", nullptr, 1},
    {"sprite_get_width", nullptr, 1},
    {"sprite_get_height", nullptr, 1},
    {"sprite_get_xoffset", nullptr, 1},
    {"sprite_get_yoffset", nullptr, 1},
    {"sprite_get_bbox_mode", nullptr, 1},
    {"sprite_get_bbox_left", nullptr, 1},
    {"sprite_get_bbox_right", nullptr, 1},
    {"sprite_get_bbox_top", nullptr, 1},
    {"sprite_get_bbox_bottom", nullptr, 1},
    {"sprite_collision_mask", nullptr, 9},
    {"sprite_set_cache_size", nullptr, 2},
    {"sprite_set_cache_size_ext", nullptr, 3},
    {"sprite_get_tpe", nullptr, 2},
    {"sprite_set_offset", nullptr, 3},
    {"sprite_set_bbox_mode", nullptr, 2},
    {"sprite_set_bbox", nullptr, 5},
    {"sprite_set_alpha_from_sprite", nullptr, 2},
    {"sprite_add", nullptr, 6},
    {"sprite_add_ext", nullptr, 5},
    {"sprite_create_from_surface", nullptr, 9},
    {"sprite_add_from_surface", nullptr, 8},
    {"sprite_replace", nullptr, 7},
    {"sprite_save_strip", nullptr, 2},
    {"sprite_delete", nullptr, 1},
    {"sprite_duplicate", nullptr, 1},
    {"sprite_assign", nullptr, 2},
    {"sprite_merge", nullptr, 2},
    {"sprite_save", nullptr, 3},
    {"sprite_prefetch", nullptr, 1},
    {"sprite_prefetch_multi", nullptr, 1},
    {"sprite_flush", nullptr, 1},
    {"sprite_flush_multi", nullptr, 1},
    {"sprite_set_speed", nullptr, 3},
    {"sprite_get_speed_type", nullptr, 1},
    {"sprite_get_speed", nullptr, 1},
    // nine-slice
    {"sprite_get_nineslice", nullptr, 1},
    {"sprite_set_nineslice", nullptr, 2},
    {"sprite_nineslice_create", nullptr, 0},
    // fonts
    {"font_set_cache_size", nullptr, 2},
    {"font_exists", nullptr, 1},
    {"font_get_name", nullptr, 1},
    {"font_get_fontname", nullptr, 1},
    {"font_get_size", nullptr, 1},
    {"font_get_bold", nullptr, 1},
    {"font_get_italic", nullptr, 1},
    {"font_get_first", nullptr, 1},
    {"font_get_last", nullptr, 1},
    {"font_add_enable_aa", nullptr, 1},
    {"font_add_get_enable_aa", nullptr, 0},
    {"font_add", nullptr, 6},
    {"font_add_sprite", nullptr, 4},
    {"font_add_sprite_ext", nullptr, 4},
    {"font_replace_sprite", nullptr, 5},
    {"font_replace_sprite_ext", nullptr, 5},
    {"font_delete", nullptr, 1},
    // textures and texture groups
    {"texture_is_ready", nullptr, 1},
    {"texture_prefetch", nullptr, 1},
    {"texture_flush", nullptr, 1},
    {"texturegroup_get_textures", nullptr, 1},
    {"texturegroup_get_sprites", nullptr, 1},
    {"texturegroup_get_fonts", nullptr, 1},
    {"texturegroup_get_tilesets", nullptr, 1},
    {"texturegroup_get_names", nullptr, 0},
    {"texturegroup_load", nullptr, kAny},
    {"texturegroup_unload", nullptr, 1},
    {"texturegroup_get_status", nullptr, 1},
    {"texturegroup_set_mode", nullptr, kAny},
    {"texturegroup_exists", nullptr, 1},
    {"texture_debug_messages", nullptr, 1},
    // asset lookup
    {"asset_get_index", nullptr, 1},
    {"asset_get_type", nullptr, 1},
    {"asset_get_ids", nullptr, 1},
    // tags
    {"tag_get_asset_ids", nullptr, 2},
    {"tag_get_assets", nullptr, 1},
    {"asset_get_tags", nullptr, 1},
    {"asset_add_tags", nullptr, 2},
    {"asset_remove_tags", nullptr, 2},
    {"asset_has_tags", nullptr, 2},
    {"asset_has_any_tag", nullptr, 2},
    {"asset_clear_tags", nullptr, 1},
    // scripts
    {"script_exists", nullptr, 1},
    {"script_get_name", nullptr, 1},
    {"script_execute", nullptr, kAny},
    {"script_execute_ext", nullptr, kAny},
    // paths
    {"path_exists", nullptr, 1},
    {"path_get_name", nullptr, 1},
    {"path_get_length", nullptr, 1},
    {"path_get_kind", nullptr, 1},
    {"path_get_closed", nullptr, 1},
    {"path_get_precision", nullptr, 1},
    {"path_get_number", nullptr, 1},
    {"path_get_point_x", nullptr, 2},
    {"path_get_point_y", nullptr, 2},
    {"path_get_point_speed", nullptr, 2},
    {"path_get_x", nullptr, 2},
    {"path_get_y", nullptr, 2},
    {"path_get_speed", nullptr, 2},
    {"path_set_kind", nullptr, 2},
    {"path_set_closed", nullptr, 2},
    {"path_set_precision", nullptr, 2},
    {"path_add", nullptr, 0},
    {"path_duplicate", nullptr, 1},
    {"path_assign", nullptr, 2},
    {"path_append", nullptr, 2},
    {"path_delete", nullptr, 1},
    {"path_add_point", nullptr, 4},
    {"path_insert_point", nullptr, 5},
    {"path_change_point", nullptr, 5},
    {"path_delete_point", nullptr, 2},
    {"path_clear_points", nullptr, 1},
    {"path_reverse", nullptr, 1},
    {"path_mirror", nullptr, 1},
    {"path_flip", nullptr, 1},
    {"path_rotate", nullptr, 2},
    {"path_rescale", nullptr, 3},
    {"path_shift", nullptr, 3},
    // timelines
    {"timeline_exists", nullptr, 1},
    {"timeline_get_name", nullptr, 1},
    {"timeline_add", nullptr, 0},
    {"timeline_delete", nullptr, 1},
    {"timeline_moment_clear", nullptr, 2},
    {"timeline_clear", nullptr, 1},
    {"timeline_moment_add_script", nullptr, 3},
    {"timeline_size", nullptr, 1},
    {"timeline_max_moment", nullptr, 1},
    // objects
    {"object_exists", nullptr, 1},
    {"object_get_name", nullptr, 1},
    {"object_get_sprite", nullptr, 1},
    {"object_get_solid", nullptr, 1},
    {"object_get_visible", nullptr, 1},
    {"object_get_persistent", nullptr, 1},
    {"object_get_mask", nullptr, 1},
    {"object_get_parent", nullptr, 1},
    {"object_get_physics", nullptr, 1},
    {"object_is_ancestor", nullptr, 2},
    {"object_set_sprite", nullptr, 2},
    {"object_set_solid", nullptr, 2},
    {"object_set_visible", nullptr, 2},
    {"object_set_persistent", nullptr, 2},
    {"object_set_mask", nullptr, 2},
    // rooms
    {"room_exists", nullptr, 1},
    {"room_get_name", nullptr, 1},
    {"room_get_info", nullptr, 1},
    {"room_set_width", nullptr, 2},
    {"room_set_height", nullptr, 2},
    {"room_set_persistent", nullptr, 2},
    {"room_set_background_color", nullptr, 3},
    {"room_set_background_colour", nullptr, 3},
    {"room_set_viewport", nullptr, 7},
    {"room_get_viewport", nullptr, 2},
    {"room_set_view_enabled", nullptr, 2},
    {"room_add", nullptr, 0},
    {"room_duplicate", nullptr, 1},
    {"room_assign", nullptr, 2},
    {"room_instance_add", nullptr, 4},
    {"room_instance_clear", nullptr, 1},
    {"room_get_camera", nullptr, 2},
    {"room_set_camera", nullptr, 3},
    // animation curves and sequences
    {"animcurve_get", nullptr, 1},
    {"animcurve_get_channel", nullptr, 2},
    {"animcurve_get_channel_index", nullptr, 2},
    {"animcurve_channel_evaluate", nullptr, 2},
    {"sequence_create", nullptr, 0},
    {"sequence_destroy", nullptr, 1},
    {"sequence_get", nullptr, 1},
    {"sequence_exists", nullptr, 1},
    {"animcurve_create", nullptr, 0},
    {"animcurve_destroy", nullptr, 1},
    {"animcurve_exists", nullptr, 1},
    {"animcurve_channel_new", nullptr, 0},
    {"animcurve_point_new", nullptr, 0},
    {"sequence_keyframe_new", nullptr, 1},
    {"sequence_keyframedata_new", nullptr, 1},
    {"sequence_track_new", nullptr, 1},
    {"sequence_get_objects", nullptr, 1},
    {"sequence_instance_override_object", nullptr, 3},
    // effects
    {"fx_create", nullptr, 1},
    {"fx_get_name", nullptr, 1},
    {"fx_get_parameter_names", nullptr, 1},
    {"fx_get_parameter", nullptr, 2},
    {"fx_get_parameters", nullptr, 1},
    {"fx_get_single_layer", nullptr, 1},
    {"fx_set_parameter", nullptr, kAny},
    {"fx_set_parameters", nullptr, 2},
    {"fx_set_single_layer", nullptr, 2},
    {"layer_set_fx", nullptr, 2},
    {"layer_get_fx", nullptr, 1},
    {"layer_clear_fx", nullptr, 1},
    {"layer_enable_fx", nullptr, 2},
    {"layer_fx_is_enabled", nullptr, 1},
};
// Makes an added or dropped row a compile error. Ids follow this order, so a row put in the middle
// can move the ids of the names after it.
static_assert(std::size(kOrder) == 193);

// The families of this runner that offer resource rows, in the order their extra rows follow the table.
using RowSource = const BuiltinFunction* (*)(size_t* count);

const BuiltinFunction* AssetRows(size_t* count)
{
    *count = std::size(kAssetRows);
    return kAssetRows;
}

// The order also settles clashes: when two families offer the same name, the earlier one supplies
// the handler for the order table, and a provided row never displaces a family's.
const RowSource kFamilies[] = {Sprite_ResourceRows, NineSlice_BuiltinRows, Font_ResourceRows, Texture_ResourceRows,
                               AssetRows,           Tag_BuiltinRows,       Script_BuiltinRows, Object_ResourceRows};

// The rows handed over by the subsystems above this one, after the families'.
std::vector<BuiltinFunction> g_providedRows;

// Registration walks the rows twice and keeps pointers to them from the first walk, so a family
// must return rows that stay in place, and g_providedRows must not change in between.
template <typename Visit>
void ForEachOfferedRow(Visit visit)
{
    for (RowSource family : kFamilies) {
        size_t count = 0;
        const BuiltinFunction* rows = family(&count);
        for (size_t i = 0; i < count; ++i)
            visit(rows[i]);
    }
    for (const BuiltinFunction& row : g_providedRows)
        visit(row);
}

} // namespace

// A type without a slot is ignored silently. A second call for the same type replaces all four
// functions, including any the new table leaves null.
void Asset_SetTable(int32_t type, const AssetTable& table)
{
    if (HasTable(type))
        g_tables[type] = table;
}

int32_t Asset_FindByName(const char* name, int32_t* type)
{
    if (!name)
        return -1;
    // The candidates are all valid slots, so no range check is needed. A table without a find
    // function counts as a miss and the search goes on.
    for (int32_t candidate : kLookupOrder) {
        const AssetTable& table = g_tables[candidate];
        const int32_t index = table.find ? table.find(name) : -1;
        if (index >= 0) {
            *type = candidate;
            return index;
        }
        // Built-ins are tried once the script table has missed, even if that table was never set.
        // A script therefore hides a built-in of the same name, and a built-in hides a room,
        // shader or later kind.
        if (candidate == ASSET_SCRIPT) {
            const int32_t row = FindBuiltinFunction(name);
            if (row >= 0) {
                *type = ASSET_SCRIPT;
                return row;
            }
        }
    }
    return -1;
}

const char* Asset_GetName(int32_t index, int32_t type)
{
    if (index < 0 || !HasTable(type))
        return nullptr;
    const AssetTable& table = g_tables[type];
    // Existence is asked first, so an owner's name function is not called with an index its table
    // denies.
    if (!table.exists || !table.name || !table.exists(index))
        return nullptr;
    return table.name(index);
}

const char* Asset_GetTypeName(int32_t type)
{
    return type >= 0 && type < ASSET_TYPE_COUNT ? kTypeNames[type] : "unknown";
}

int32_t Asset_IndexFromRef(const RValue* value, int32_t* type)
{
    if (value->Kind() != VALUE_REF)
        return -1;
    const int32_t code = int32_t(uint64_t(value->v64) >> 32);
    // Accepts the codes 0x1000000 to 0x100000D, tile maps included. A code with its top bit set
    // turns negative in the signed cast and fails the first test.
    if (code < REFTYPE_ASSET || code > int32_t(REFTYPE_ASSET) + int32_t(ASSET_TILESET))
        return -1;
    *type = code - REFTYPE_ASSET;
    return value->v32;
}

void Asset_GetRefByName(const char* name, RValue* result)
{
    int32_t type = -1;
    const int32_t index = Asset_FindByName(name, &type);
    // Asset_SetRefResult releases the old value itself, so only the miss path below has to do so.
    if (index >= 0) {
        Asset_SetRefResult(result, type, index);
        return;
    }
    RValue_Free(result);
    RValue_InitReal(result, -1);
}

// Does not check that the asset exists; any index is packed as given. The result must already be
// initialised, because its old value is released first.
void Asset_SetRefResult(RValue* result, int32_t type, int32_t index)
{
    RValue_Free(result);
    RValue_InitUnset(result);
    // Sprite 5 becomes 0x1000001 in the high half and 5 in the low half. Casting the index to
    // uint32_t prevents sign extension, which for a negative index would overwrite the type code
    // with ones.
    result->v64 = int64_t((uint64_t(uint32_t(REFTYPE_ASSET + type)) << 32) | uint32_t(index));
    result->kind = VALUE_REF;
}

void Asset_InstallHooks()
{
    Asset_SetTable(ASSET_OBJECT, {Object_FindByName, Object_Exists, Object_GetName, Object_GetIndices});
    Asset_SetTable(ASSET_SPRITE, {Sprite_Find, Sprite_Exists, Sprite_GetName, Sprite_GetIds});
    // Uses the local ScriptExists and ScriptName because a script-type index may also be a
    // built-in function row, which Asset_FindByName can return.
    Asset_SetTable(ASSET_SCRIPT, {Script_FindByName, ScriptExists, ScriptName, Script_ListIds});
    Asset_SetTable(ASSET_SHADER, {Shader_Find, Shader_Exists, Shader_GetName, Shader_GetIds});
    RValue_SetAssetNameLookup(NameForRef);
    Ref_SetAssetLookups(NameForRef, IndexByName);
}

void Resource_RegisterBuiltins()
{
    // Keys and values point into the offered rows; nothing is copied.
    std::unordered_map<std::string_view, const BuiltinFunction*> offered;
    // emplace keeps the first row of a name, which gives earlier families precedence.
    ForEachOfferedRow([&offered](const BuiltinFunction& row) { offered.emplace(row.name, &row); });
    for (const BuiltinFunction& row : kOrder) {
        auto found = offered.find(row.name);
        // A name nobody offers is skipped without a placeholder.
        if (found == offered.end())
            continue;
        // The name and argument count come from the order table, and only the handler from the
        // offered row.
        Function_Add(row.name, found->second->handler, row.argc, 0);
        // Erasing what has been registered leaves just the extra rows in the map, which is how the
        // second walk tells them apart.
        offered.erase(found);
    }
    // Walks the sources again, not the map, because an unordered_map has no stable order and the
    // extra rows need one. Here the argument count is the row's own.
    ForEachOfferedRow([&offered](const BuiltinFunction& row) {
        if (offered.count(row.name))
            Function_Add(row.name, row.handler, row.argc, 0);
    });
}

// Copies the rows but not the text of their names, so those strings must outlive the list. Rows
// provided after registration have no effect on it.
void Resource_ProvideHandlers(const BuiltinFunction* rows, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        // Compares the text of the names, not the pointers. A replaced row keeps its old position,
        // so the order of the extra rows follows the first time each name was provided.
        auto same = std::find_if(g_providedRows.begin(), g_providedRows.end(), [&](const BuiltinFunction& row) {
            return std::string_view(row.name) == rows[i].name;
        });
        if (same != g_providedRows.end())
            *same = rows[i];
        else
            g_providedRows.push_back(rows[i]);
    }
}

// The rows carry null handlers, so they serve for names and argument counts and must not be called
// through.
const BuiltinFunction* Resource_OrderTable(size_t* count)
{
    *count = std::size(kOrder);
    return kOrder;
}
