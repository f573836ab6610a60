/*
 * Implements the script functions for textures, tile set textures and texture groups. A texture
 * argument is turned into a page id, and an entry if it has one, by Texture_PageOfValue; a string
 * argument is looked up as a group name by NamedGroup. The handlers then act on the page table,
 * the GPU texture records or the load manager, and several set a result of -1 or 0 first so that
 * an early return leaves a defined answer. Tile sets, sprites and the debug overlay are reached
 * through hooks that may be null. Two tables at the end bind script names to handlers and are
 * given out in different ways.
 */
#include "assets/Texture_Builtins.h"

#include "assets/Image_Formats.h"
#include "assets/SpriteDef.h"
#include "assets/TextureGroups.h"
#include "assets/TextureLoadManager.h"
#include "assets/TexturePages.h"
#include "core/Console.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "render/GR_D3D_Texture.h"
#include "render/Graphics_Builtins.h"
#include "script/Builtin_Args.h"

#include <iterator>
#include <vector>

namespace {

// Declared early because the width and height handlers call them, while their definitions stand
// near the end of the code in a reopened unnamed namespace.
double GR_Texture_GetUVWidth(const void* value);
double GR_Texture_GetUVHeight(const void* value);

// Asset type numbers that GroupList puts in the top byte of an asset reference.
constexpr uint32_t kAssetSprite = 1, kAssetFont = 6, kAssetTileset = 13;

// --- arguments and results

struct TextureArg {
    // A page id, or -1 when the value names no page.
    int32_t page;
    // Null when the script passed a plain page id, which has no rectangle of its own.
    const TexturePageEntry* entry;
};

TextureArg ReadTexture(RValue* args, int n)
{
    const TexturePageEntry* entry = nullptr;
    const int32_t page = Texture_PageOfValue(Arg_GetPtr(args, n), &entry);
    return {page, entry};
}

bool IsText(const RValue& value)
{
    return value.Kind() == VALUE_STRING;
}

// Makes the result an empty array first, then grows it, so callers can write to its items
// directly.
void NewArray(RValue& result, int32_t length)
{
    Array_FromReals(&result, 0);
    Array_SetLength(result.arr, length);
}

void SetReals(RValue& result, const double* values, int32_t count)
{
    NewArray(result, count);
    for (int32_t i = 0; i < count; ++i)
        RValue_InitReal(&result.arr->items[i], values[i]);
}

// The eight texture coordinates of an entry whose page can be had, else of the whole texture.
void EntryUVs(RValue& result, const TexturePageEntry* entry)
{
    // A missing page queues its whole group here. Its row keeps its own sizes even when it borrows
    // a texture, so the coordinates come out the same before and after loading.
    const TexturePage* row = entry ? GR_Texture_Get(entry->page, false, false, false, true) : nullptr;
    // Also covers a null entry and a size of zero, which could not be divided by.
    if (!row || row->textureWidth == 0 || row->textureHeight == 0) {
        const double whole[8] = {0, 0, 1, 1, 0, 0, 1, 1};
        SetReals(result, whole, 8);
        return;
    }
    const float tw = 1.0f / float(row->textureWidth), th = 1.0f / float(row->textureHeight);
    // Left, top, right and bottom as fractions of the texture, then the trim offsets in pixels,
    // then the share of the original size that was kept. An entry at x 256, 64 wide, on a 1024
    // wide page runs from 0.25 to 0.3125; a crop width of 48 from an original 64 gives 0.75. An
    // original size of 0 gives 1.
    const double uvs[8] = {
        float(entry->x) * tw,
        float(entry->y) * th,
        float(entry->x + entry->width) * tw,
        float(entry->y + entry->height) * th,
        double(entry->xOffset),
        double(entry->yOffset),
        entry->originalWidth ? double(entry->cropWidth) / double(entry->originalWidth) : 1.0,
        entry->originalHeight ? double(entry->cropHeight) / double(entry->originalHeight) : 1.0,
    };
    SetReals(result, uvs, 8);
}

// The named group, or null after the built-in's "not found" line.
TextureGroup* NamedGroup(RValue* args, const char* format, int32_t* id)
{
    // Callers test the argument with IsText first, so only strings are looked up as names.
    const char* name = ZZGS(args, 0);
    TextureGroup* group = TextureGroup_FindByName(name, id);
    // A null format keeps the lookup silent, for callers to whom an unknown name is an ordinary
    // answer.
    if (!group && format)
        g_DebugConsole.Output(format, name);
    return group;
}

// --- textures

void F_TextureGetWidth(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    RValue_InitReal(&result, GR_Texture_GetUVWidth(Arg_GetPtr(args, 0)));
}

void F_TextureGetHeight(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    RValue_InitReal(&result, GR_Texture_GetUVHeight(Arg_GetPtr(args, 0)));
}

void F_TextureGetUVs(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // A plain page id has no entry, so it yields the coordinates of the whole texture.
    EntryUVs(result, ReadTexture(args, 0).entry);
}

void F_TextureGlobalScale(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // A refused scale is reported as a script error instead of being ignored.
    if (!Image_SetGlobalScale(ZZGI32(args, 0)))
        Runtime_Error("texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
}

void F_TexturePreload(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    GR_Texture_Preload(ReadTexture(args, 0).page);
}

void F_TextureSetPriority(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    GR_Texture_SetPriority(ReadTexture(args, 0).page, ZZGI32(args, 1));
}

// A borrowed pointer is another page's texture. Without this test, flushing or prefetching a
// missing page would act on the page it borrows from, and the missing page could count as ready.
bool OwnGPU(const TexturePage* row)
{
    return row && row->texture && !row->borrowed;
}

void F_TextureFlush(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // The result is -1 on every path, so a script cannot tell from it whether anything was
    // flushed.
    RValue_InitReal(&result, -1);
    TextureLoadManager* manager = TextureLoadManager_Get();
    if (IsText(args[0])) {
        int32_t id = -1;
        const TextureGroup* group = NamedGroup(args, "texture_flush(): Texture group %s not found\n", &id);
        if (!group)
            return;
        // Pending requests are cancelled before the flush, so that a load still waiting does not
        // bring the textures straight back. Without a manager the flush still runs.
        if (manager)
            manager->CancelGroupRequests(id, true);
        for (int32_t page : group->textures) {
            // Only the GPU texture is flushed; the row keeps its record, and pages that are
            // missing or borrowing are passed over.
            if (const TexturePage* row = GR_Texture_GetRow(page); OwnGPU(row))
                GR_D3D_FlushTexture(row->texture);
        }
        return;
    }
    const int32_t page = ReadTexture(args, 0).page;
    if (manager)
        manager->CancelPageRequests(page, true);
    if (const TexturePage* row = GR_Texture_GetRow(page); OwnGPU(row))
        GR_D3D_FlushTexture(row->texture);
}

// Owning a record is not enough: it may still hold just the encoded image, so the flag for GPU
// memory is tested as well.
bool HasGPUMemory(const TexturePage* row)
{
    return OwnGPU(row) && (row->texture->flags & kTexGPUMemory);
}

void F_TextureIsReady(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    RValue_InitReal(&result, 0);
    if (IsText(args[0])) {
        const TextureGroup* group = NamedGroup(args, "texture_is_ready(): Texture group %s not found\n", nullptr);
        if (!group)
            return;
        // All pages of the group must have GPU memory; a group with no pages counts as ready.
        // GR_Texture_GetRow fetches nothing, so asking does not start a load.
        bool ready = true;
        for (int32_t page : group->textures)
            ready = ready && HasGPUMemory(GR_Texture_GetRow(page));
        RValue_InitReal(&result, ready ? 1 : 0);
        return;
    }
    RValue_InitReal(&result, HasGPUMemory(GR_Texture_GetRow(ReadTexture(args, 0).page)) ? 1 : 0);
}

void PrefetchPage(int32_t page)
{
    // Forced, so the page is loaded even in explicit mode, and by itself, not with its group. When
    // the load is only queued, the row has no texture of its own yet and the GPU step is skipped.
    const TexturePage* row = GR_Texture_Get(page, true, true, false, false);
    if (OwnGPU(row))
        GR_D3D_PrefetchTexture(row->texture);
}

void F_TexturePrefetch(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    RValue_InitReal(&result, -1);
    if (IsText(args[0])) {
        int32_t id = -1;
        const TextureGroup* group = NamedGroup(args, "texture_prefetch(): Texture group %s not found\n", &id);
        if (!group)
            return;
        // Walks a copy of the list, so the loop stays valid should loading a page change the
        // group.
        for (int32_t page : std::vector<int32_t>(group->textures))
            PrefetchPage(page);
        // The group's state is recomputed once, after all its pages were handled.
        TextureGroup_UpdateState(id);
        return;
    }
    const int32_t page = ReadTexture(args, 0).page;
    PrefetchPage(page);
    // One page can complete its group or not, so the group's state is recomputed here as well.
    GR_Texture_UpdateGroupState(page);
}

void F_TextureDebugMessages(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Texture_SetDebugLevel(ZZGI32(args, 0));
    RValue_InitReal(&result, -1);
}

// --- tile sets

const TexturePageEntry* TilesetEntry(RValue* args, bool* exists)
{
    // Existence and entry are answered separately: a tile set without a texture exists but gives a
    // null entry. Without an installed hook, every tile set counts as missing and raises the
    // script error.
    const TextureTilesetHooks& tilesets = Texture_TilesetHooks();
    const TexturePageEntry* entry = nullptr;
    *exists = tilesets.texture && tilesets.texture(ZZGI32(args, 0), &entry);
    if (!*exists)
        Runtime_Error("Trying to get texture from non-existing tileset.");
    return entry;
}

void F_TilesetGetUVs(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    bool exists = false;
    const TexturePageEntry* entry = TilesetEntry(args, &exists);
    // For a missing tile set the error was already raised and the result is left alone. A tile set
    // without a texture gets the whole-texture coordinates.
    if (exists)
        EntryUVs(result, entry);
}

void F_TilesetGetTexture(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    bool exists = false;
    const TexturePageEntry* entry = TilesetEntry(args, &exists);
    if (!exists)
        return;
    result.kind = VALUE_PTR;
    // A tile set without a texture gives the pointer value -1. Passed back to a texture function,
    // it reads as no page.
    result.ptr = entry ? const_cast<TexturePageEntry*>(entry) : reinterpret_cast<void*>(intptr_t(-1));
}

// --- groups

void F_TexturegroupExists(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // The type test comes first, so an argument that is not a string answers false without a
    // lookup.
    RValue_InitBool(&result, IsText(args[0]) && NamedGroup(args, nullptr, nullptr) != nullptr);
}

void F_TexturegroupGetNames(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    // Holds pointers into the groups' own name strings, so no group may be changed or deleted
    // before the second loop has copied them out.
    std::vector<const char*> names;
    for (int32_t id = 0; id < TextureGroup_Count(); ++id) {
        // Ids without a group are skipped, so a name's position in the array need not equal its
        // group id.
        if (const TextureGroup* group = TextureGroup_Get(id))
            names.push_back(group->name.c_str());
    }
    NewArray(result, int32_t(names.size()));
    for (size_t i = 0; i < names.size(); ++i)
        RValue_InitString(&result.arr->items[i], names[i]);
}

// One of the group's lists as an array: page ids as pointers, assets as references of the asset type.
void GroupList(RValue& result, int argc, RValue* args, const char* error, std::vector<int32_t> TextureGroup::*list,
               uint32_t assetType)
{
    // This -1 survives only when the argument count is wrong. An unknown name, or an argument that
    // is not a string, gives an empty array without a message.
    RValue_InitReal(&result, -1);
    if (argc != 1) {
        Runtime_Error("%s", error);
        return;
    }
    const TextureGroup* group = IsText(args[0]) ? NamedGroup(args, nullptr, nullptr) : nullptr;
    // A named local because items may refer to it until the end of the function.
    const std::vector<int32_t> empty;
    const std::vector<int32_t>& items = group ? group->*list : empty;
    NewArray(result, int32_t(items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
        RValue& item = result.arr->items[i];
        // Type 0 stands for the page list. Page ids go out as pointer values, which
        // Texture_PageOfValue reads back when the script passes one to a texture function.
        if (assetType == 0) {
            item.kind = VALUE_PTR;
            item.ptr = reinterpret_cast<void*>(intptr_t(items[i]));
        } else {
            // The type sits above 24 bits of index: font 5 becomes 0x06000005. The mask keeps a
            // negative index from spilling into the type byte.
            RValue_InitAssetRef(&item, assetType << 24 | (uint32_t(items[i]) & 0xFFFFFF));
        }
    }
}

void F_TexturegroupGetTextures(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    GroupList(result, argc, args, "texturegroup_get_textures() - needs the name of the texture group",
              &TextureGroup::textures, 0);
}

void F_TexturegroupGetSprites(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    GroupList(result, argc, args, "texturegroup_get_sprites() - needs the name of the texture group",
              &TextureGroup::sprites, kAssetSprite);
}

void F_TexturegroupGetFonts(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    GroupList(result, argc, args, "texturegroup_get_fonts() - needs the name of the texture group",
              &TextureGroup::fonts, kAssetFont);
}

void F_TexturegroupGetTilesets(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    GroupList(result, argc, args, "texturegroup_get_tilesets() - needs the name of the texture group",
              &TextureGroup::tilesets, kAssetTileset);
}

void F_TexturegroupGetStatus(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // A result of -1 can mean a bad argument, an unknown group or a status that cannot be
    // determined; the last two differ by their console line.
    RValue_InitReal(&result, -1);
    int32_t id = -1;
    if (!IsText(args[0]) ||
        !NamedGroup(args, "texturegroup_get_status(): Texture group \"%s\" not found\n", &id))
        return;
    const int32_t status = TextureGroup_GetStatus(id);
    if (status < 0)
        g_DebugConsole.Output("texturegroup_get_status(): status of texture group \"%s\" can't be determined\n",
                              ZZGS(args, 0));
    RValue_InitReal(&result, status);
}

void F_TexturegroupLoad(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    RValue_InitReal(&result, -1);
    if (argc < 1 || !IsText(args[0]))
        return;
    int32_t id = -1;
    if (!NamedGroup(args, "texturegroup_load(): Texture group \"%s\" not found\n", &id))
        return;
    // Prefetching is the default when the second argument is left out.
    const bool prefetch = argc < 2 || ZZGB(args, 1);
    TextureLoadManager* manager = TextureLoadManager_Get();
    // The manager's async setting decides whether the load is queued or run at once. The result is
    // 0 when LoadGroup accepts the request; otherwise, as without a manager, it stays -1.
    if (manager && manager->LoadGroup(id, prefetch, manager->async))
        RValue_InitReal(&result, 0);
}

void F_TexturegroupUnload(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    RValue_InitReal(&result, -1);
    int32_t id = -1;
    if (!IsText(args[0]) || !NamedGroup(args, "texturegroup_unload(): Texture group \"%s\" not found\n", &id))
        return;
    TextureLoadManager* manager = TextureLoadManager_Get();
    // As for loading, 0 reports success and -1 an unknown group, a missing manager or a refusal.
    if (manager && manager->UnloadGroup(id))
        RValue_InitReal(&result, 0);
}

void F_TexturegroupSetMode(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    RValue_InitReal(&result, -1);
    TextureLoadManager* manager = TextureLoadManager_Get();
    if (!manager || argc < 1)
        return;
    // The script passes true for explicit mode, which is the opposite of autoload.
    manager->autoload = !ZZGB(args, 0);
    const auto showGroupWindow = Texture_OverlayHooks().showGroupWindow;
    if (argc >= 2 && showGroupWindow)
        showGroupWindow(ZZGB(args, 1));
    // With fewer than three arguments the default sprite set earlier stays in force.
    if (argc < 3)
        return;
    int32_t sprite = ZZGI32(args, 2);
    const auto spriteExists = Texture_SpriteHooks().exists;
    // Without a sprite hook no sprite can be confirmed, so the default goes back to -1 just as for
    // a sprite that does not exist.
    if (!(spriteExists && spriteExists(sprite))) {
        g_DebugConsole.Output("texturegroup_mode: Specified sprite %d does not exist, switching back to default\n",
                              sprite);
        sprite = -1;
    }
    manager->defaultSprite = sprite;
}

void F_TexturegroupAdd(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // The arguments go on unread, and this handler sets no result itself.
    TextureGroup_AddFromDefinitions(args);
}

void F_TexturegroupDelete(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    int32_t id = -1;
    // Each step runs only if the one before succeeded: a string, then a known group, then the
    // deletion, whose answer becomes the script's result.
    const bool deleted = IsText(args[0]) && NamedGroup(args, nullptr, &id) && TextureGroup_Delete(id);
    RValue_InitBool(&result, deleted);
}

// The last column is the argument count. Rows with -1 have optional arguments, so their handlers
// test argc before reading them.
const BuiltinFunction kResourceRows[] = {
    {"texture_is_ready", F_TextureIsReady, 1},
    {"texture_prefetch", F_TexturePrefetch, 1},
    {"texture_flush", F_TextureFlush, 1},
    {"texturegroup_get_textures", F_TexturegroupGetTextures, 1},
    {"texturegroup_get_sprites", F_TexturegroupGetSprites, 1},
    {"texturegroup_get_fonts", F_TexturegroupGetFonts, 1},
    {"texturegroup_get_tilesets", F_TexturegroupGetTilesets, 1},
    {"texturegroup_get_names", F_TexturegroupGetNames, 0},
    {"texturegroup_load", F_TexturegroupLoad, -1},
    {"texturegroup_unload", F_TexturegroupUnload, 1},
    {"texturegroup_get_status", F_TexturegroupGetStatus, 1},
    {"texturegroup_set_mode", F_TexturegroupSetMode, -1},
    {"texturegroup_exists", F_TexturegroupExists, 1},
    {"texture_debug_messages", F_TextureDebugMessages, 1},
    {"tileset_get_uvs", F_TilesetGetUVs, 1},
    {"tileset_get_texture", F_TilesetGetTexture, 1},
};

// Handlers for names on the graphics side, handed over by Texture_ProvideGraphicsHandlers instead
// of being returned like the table above.
const BuiltinFunction kGraphicsRows[] = {
    {"texture_get_width", F_TextureGetWidth, 1},
    {"texture_get_height", F_TextureGetHeight, 1},
    {"texture_preload", F_TexturePreload, 1},
    {"texture_set_priority", F_TextureSetPriority, 2},
    {"texture_global_scale", F_TextureGlobalScale, 1},
    {"texture_get_uvs", F_TextureGetUVs, 1},
    {"texturegroup_add", F_TexturegroupAdd, 3},
    {"texturegroup_delete", F_TexturegroupDelete, 1},
};

// Returns 1 when the value names no page or no row can be had. Otherwise it multiplies the image
// size by the texel size: a width of 300 with a texelWidth of 1/512 gives about 0.586.
double UVSize(const void* value, bool width)
{
    const TexturePageEntry* entry = nullptr;
    const int32_t page = Texture_PageOfValue(value, &entry);
    if (page < 0)
        return 1;
    // Assumes the page is ready, since only the row's numbers are needed; in implicit mode a
    // missing page still gets its group queued.
    const TexturePage* row = GR_Texture_Get(page, true, false, false, true);
    if (!row)
        return 1;
    return width ? double(row->width * row->texelWidth) : double(row->height * row->texelHeight);
}

} // namespace

// Registered entries are looked up first, and only a value that is none is taken as a page number.
// The entry is written on every path, null when there is none, so callers can test it without
// checking the page.
int32_t Texture_PageOfValue(const void* value, const TexturePageEntry** entry)
{
    *entry = GR_TPE_Find(value);
    if (*entry)
        return (*entry)->page;
    // A page id travels inside the pointer value itself and is not an address to follow; a
    // negative one means no page.
    const intptr_t number = reinterpret_cast<intptr_t>(value);
    return number >= 0 && number <= GR_Texture_Count() ? int32_t(number) : -1;
}

namespace {

// The fraction of the page's GPU texture its image fills (1 for ordinary pages and for no page).
double GR_Texture_GetUVWidth(const void* value)
{
    return UVSize(value, true);
}

double GR_Texture_GetUVHeight(const void* value)
{
    return UVSize(value, false);
}

} // namespace

// Returns the static table itself with its length, so the caller has nothing to free.
const BuiltinFunction* Texture_ResourceRows(size_t* count)
{
    *count = std::size(kResourceRows);
    return kResourceRows;
}

void Texture_ProvideGraphicsHandlers()
{
    Graphics_ProvideHandlers(kGraphicsRows, std::size(kGraphicsRows));
}
