/*
 * Keeps the table of texture pages, where a page's id is its row's index, and turns pixels,
 * encoded images or empty sizes into GPU records attached to rows. GR_Texture_Get is the way in
 * for drawing: it returns a row that owns its texture at once, otherwise GR_Texture_Fetch makes a
 * request in the load manager, and until that succeeds the row may borrow another page's texture.
 * Loading ends in GR_Texture_Attach, and GR_Texture_Unload frees the texture and, for pages made
 * at run time, the row. The table has no lock of its own; only lookups in the manager's request
 * lists are locked here. TexturePages_InstallHooks hands these functions to the renderer.
 */
#include "assets/TexturePages.h"

#include "assets/BuiltinImages.h"
#include "assets/EmbeddedTextures.h"
#include "assets/Graphics_Bitmap32.h"
#include "assets/Image_Formats.h"
#include "assets/TextureGroups.h"
#include "assets/TextureLoadManager.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "render/GR_D3D.h"
#include "render/GR_D3D_Texture.h"
#include "render/GR_Surface.h"

#include <memory>
#include <vector>

namespace {

// Declared early because AddRecord and GR_Texture_FreeAll use them before their definitions
// further down.
void GR_Texture_ResetTable();
int32_t GR_Texture_AllocRow();

// Makes GR_Texture_Create take the bytes as raw pixels even when their count does not match the
// size and format.
constexpr uint32_t kRawCopy = 0x80;
constexpr uint32_t kAllBits = 0xFFFFFFFFu;

// Rows are allocated one by one so that a row never moves while the table grows.
struct PageTable {
    // Rows that are not in use stay in the vector and are handed out again, so the vector shrinks
    // only when the whole table is reset.
    std::vector<std::unique_ptr<TexturePage>> rows;
    // 0 logs nothing, 1 logs pages that belong to a group, and above 1 logs pages of no group as
    // well.
    int32_t debugLevel = 0;
    TextureSpriteHooks sprites;
    TextureFontHooks fonts;
    TextureTilesetHooks tilesets;
    TextureOverlayHooks overlay;
};

PageTable g_table;

// A borrowed texture belongs to another row, so it counts neither as loaded nor as something this
// row may free.
bool OwnTexture(const TexturePage* row)
{
    return row->texture && !row->borrowed;
}

void SetTexelSizes(TexturePage* row, int32_t width, int32_t height)
{
    // A size of 0 or less is taken as 1 to avoid dividing by zero; a width of 256 gives
    // 0.00390625.
    row->texelWidth = 1.0f / float(width > 0 ? width : 1);
    row->texelHeight = 1.0f / float(height > 0 ? height : 1);
}

// A new row holding the texture record: sizes as asked, texel sizes and texture size from the record.
int32_t AddRecord(GPUTexture* texture, int32_t width, int32_t height)
{
    const int32_t id = GR_Texture_AllocRow();
    TexturePage* row = g_table.rows[size_t(id)].get();
    texture->pageId = id;
    row->texture = texture;
    row->inUse = 1;
    row->borrowed = 0;
    row->width = int16_t(width);
    row->height = int16_t(height);
    row->textureWidth = int16_t(texture->width);
    row->textureHeight = int16_t(texture->height);
    SetTexelSizes(row, texture->width, texture->height);
    return id;
}

// A new row for a record sized from its image's header (all sizes from the header).
int32_t AddImageRecord(GPUTexture* texture, const GR_PageInfo& info)
{
    const int32_t id = AddRecord(texture, info.width, info.height);
    TexturePage* row = g_table.rows[size_t(id)].get();
    // Replaces what AddRecord took from the record, so that texel sizes follow the image header
    // even where the record has another size.
    row->textureWidth = int16_t(info.width);
    row->textureHeight = int16_t(info.height);
    SetTexelSizes(row, info.width, info.height);
    return id;
}

// Rows that borrowed a texture borrow nothing once it is freed.
void ForgetBorrowed(const GPUTexture* texture)
{
    for (const std::unique_ptr<TexturePage>& row : g_table.rows) {
        // The texture is already freed here; its address is compared but never read through.
        if (row->borrowed && row->texture == texture) {
            row->texture = nullptr;
            row->borrowed = 0;
        }
    }
}

// Frees the row's own texture; false when the renderer refused (a texture still bound as a target).
bool FreeOwnTexture(TexturePage* row)
{
    GPUTexture* texture = row->texture;
    // Freed before the row is changed, so that a refusal leaves the row still owning its texture.
    if (!GR_D3D_FreeTexture(texture))
        return false;
    row->texture = nullptr;
    ForgetBorrowed(texture);
    return true;
}

// Lets a missing row draw with another page's texture. The caller must come with a row that owns
// nothing, because the pointer is overwritten without freeing.
bool Substitute(TexturePage* row, int32_t page, bool assumeReady, bool force)
{
    if (page < 0 || !GR_Texture_Fetch(page, assumeReady, force, false, false))
        return false;
    const TexturePage* other = GR_Texture_GetRow(page);
    // The fetch can answer true for a page that is still loading, so ownership is checked again.
    // This also stops chains of borrowing, and a missing page from standing in for itself.
    if (!other || !OwnTexture(other))
        return false;
    row->texture = other->texture;
    row->borrowed = 1;
    return true;
}

// Fetch steps 4 and 5: the group request, or the page request, made and run unless one is queued.
bool FetchGroup(TextureLoadManager* manager, const TexturePage* row, bool assumeReady, bool synchronous)
{
    // Not checked for null: GR_Texture_Fetch calls this only after finding the group.
    const TextureGroup* group = TextureGroup_Get(row->group);
    if (group->loaded)
        return true;
    {
        Mutex& lock = manager->lock;
        // Held for the lookup alone. A request already queued is not repeated, and even a
        // synchronous caller returns without waiting for it.
        lock.Lock();
        const bool queued = manager->FindGroupRequest(row->group, true) >= 0;
        lock.Unlock();
        if (queued)
            return assumeReady;
    }
    const bool async = !synchronous && manager->async;
    TextureGroupRequest* request = manager->NewGroupRequest(row->group, true);
    manager->ProcessGroupRequest(request, async);
    // A synchronous request has run to its end and was never queued, so it is freed here; an
    // asynchronous one is in the manager's list and must not be deleted.
    if (!async)
        delete request;
    // After a synchronous run this tells whether the page really arrived. After an asynchronous
    // first step it is normally false, which sends GR_Texture_Get to a substitute.
    return assumeReady || OwnTexture(row);
}

bool FetchPage(TextureLoadManager* manager, int32_t id, const TexturePage* row, bool assumeReady, bool synchronous)
{
    {
        Mutex& lock = manager->lock;
        lock.Lock();
        // Only a queued request with the prefetch flag counts; one without it does not stop a new
        // request from being made.
        const bool queued = manager->HasPrefetchingPageRequest(id);
        lock.Unlock();
        if (queued)
            return assumeReady;
    }
    const bool async = !synchronous && manager->async;
    TexturePageRequest* request = manager->NewPageRequest(id, true);
    manager->StepRequest(request, async);
    if (!async)
        delete request;
    return assumeReady || OwnTexture(row);
}

void LogMemory(GPUTexture* texture, const char* what)
{
    if (!texture || texture->pageId < 0 || g_table.debugLevel == 0)
        return;
    if (const TextureGroup* group = TextureGroup_FindByPage(texture->pageId)) {
        g_ReleaseConsole.Output("Texture %s - Group: \"%s\", Texture ID: %d, Width: %d, Height %d\n", what,
                                group->name.c_str(), texture->pageId, texture->width, texture->height);
    } else if (g_table.debugLevel > 1) {
        g_ReleaseConsole.Output("Texture %s - Group: None, Texture ID: %d, Width: %d, Height %d\n", what,
                                texture->pageId, texture->width, texture->height);
    }
}

// --- the renderer's calls

int32_t CreatePixels(int32_t width, int32_t height, const void* pixels, uint32_t bytes, uint32_t format,
                     uint32_t flags)
{
    return GR_Texture_Create(width, height, pixels, bytes, format, flags);
}

// Looks without loading: a missing or borrowing page gives null and no request is made.
GPUTexture* PageTexture(int32_t id)
{
    const TexturePage* row = GR_Texture_GetRow(id);
    return row && OwnTexture(row) ? row->texture : nullptr;
}

bool DrawFetch(int32_t id)
{
    // Also true when the page only borrowed a substitute, since the row can then be drawn.
    return GR_Texture_Get(id, false, false, false, true) != nullptr;
}

GR_PageRecord* DrawRecord(int32_t id)
{
    return GR_Texture_Get(id, false, false, false, true);
}

int32_t CreateEmptyPage(int32_t width, int32_t height, bool renderTarget, uint32_t format)
{
    return GR_Texture_CreateEmpty(width, height, renderTarget, false, format);
}

GR_ImageHeader ReadHeader(const uint8_t* image, uint32_t size)
{
    ImageHeader header;
    const bool read = Image_ReadHeader(image, size, &header);
    // The first field is false for IMAGE_NONE and IMAGE_ASTC, while the second still reports
    // whether the header was read.
    return {header.kind != IMAGE_NONE && header.kind != IMAGE_ASTC, read, header.width, header.height, header.format,
            header.mipCount};
}

GR_DecodedImage Decode(const uint8_t* image, uint32_t size, bool scale)
{
    GR_BuiltinImage_Prepare(image);
    const ImagePixels pixels = Image_Decode(image, size, scale, true);
    return {pixels.pixels, pixels.width, pixels.height, pixels.owned};
}

bool IsShared(const uint8_t* image)
{
    const uint8_t* data = GameData_Image();
    // The end is exclusive: with the data file at 1000 and 500 bytes long, 1499 is inside and 1500
    // is not.
    const bool inDataFile = data && image >= data && image < data + GameData_ImageSize();
    return inDataFile || GR_BuiltinImage_Contains(image);
}

// A page whose image would not decode is marked failed: the next fetch frees the broken record.
void DecodeFailed(int32_t id)
{
    if (TexturePage* row = GR_Texture_GetRow(id)) {
        // Only a mark is set here; the record stays attached until GR_Texture_Fetch frees it, and
        // the mark then keeps the page from being requested again.
        row->failed = kAllBits;
        TextureGroup_UpdateState(row->group);
    }
}

} // namespace

int32_t GR_Texture_Count()
{
    // Counts free rows too, so this is the upper bound for ids and not the number of live pages.
    return int32_t(g_table.rows.size());
}

namespace {

// A fresh row: cleared, no group, data-file index -1.
int32_t GR_Texture_AllocRow()
{
    size_t id = 0;
    // The lowest free row wins: with rows 0 and 2 in use, the new id is 1. An id can therefore
    // come to mean a different page after an unload.
    while (id < g_table.rows.size() && g_table.rows[id]->inUse)
        ++id;
    if (id == g_table.rows.size())
        g_table.rows.push_back(std::make_unique<TexturePage>());
    // The row is returned with inUse still clear. The caller has to set it before another row is
    // allocated, or the same id is handed out twice.
    TexturePage* row = g_table.rows[id].get();
    *row = TexturePage{};
    row->group = -1;
    // Marks a page made at run time, whose row GR_Texture_Unload may release.
    row->dataFileIndex = -1;
    return int32_t(id);
}

} // namespace

TexturePage* GR_Texture_GetRow(int32_t id)
{
    if (id < 0 || size_t(id) >= g_table.rows.size() || !g_table.rows[size_t(id)]->inUse)
        return nullptr;
    return g_table.rows[size_t(id)].get();
}

// Always returns an id. Without a texture the row is a 1 by 1 placeholder; it is marked failed
// only if there was data that could not be used, so a page created with null data can still be
// loaded later.
int32_t GR_Texture_CreateFromData(const uint8_t* data, uint32_t length, bool scalable)
{
    GR_PageInfo info{};
    GPUTexture* texture = data ? GR_D3D_CreateTextureFromImage(data, length, &info, scalable) : nullptr;
    if (texture)
        return AddImageRecord(texture, info);
    const int32_t id = GR_Texture_AllocRow();
    TexturePage* row = g_table.rows[size_t(id)].get();
    row->inUse = 1;
    row->width = row->height = row->textureWidth = row->textureHeight = 1;
    row->texelWidth = row->texelHeight = 1.0f;
    if (data)
        row->failed = kAllBits;
    return id;
}

int32_t GR_Texture_Create(int32_t width, int32_t height, const void* pixels, uint32_t byteLength, uint32_t format,
                          uint32_t flags)
{
    if (width <= 0 || height <= 0)
        return -1;
    // Computed in 64 bits so that large sizes do not wrap. The result decides how the bytes are
    // read: 64 by 64 in format 6 is 16384 bytes, so exactly that length means raw pixels, and any
    // other length means an encoded image unless kRawCopy is set.
    const uint64_t rawBytes = uint64_t(width) * uint64_t(height) * GR_SurfaceFormat_BytesPerPixel(format);
    GR_PageInfo info{};
    GPUTexture* texture =
        rawBytes == byteLength || (flags & kRawCopy)
            ? GR_D3D_CreateTextureFromPixels(pixels, byteLength, width, height, &info, format, flags)
            : GR_D3D_CreateTextureFromImage(static_cast<const uint8_t*>(pixels), byteLength, &info, false);
    return texture ? AddRecord(texture, width, height) : -1;
}

int32_t GR_Texture_CreateEmpty(int32_t width, int32_t height, bool renderTarget, bool depth, uint32_t format)
{
    if (width <= 0 || height <= 0)
        return -1;
    // 10 is the target flag 2 plus 8. Asking for depth without a render target changes nothing
    // here.
    uint32_t flags = renderTarget ? (depth ? 10u : 2u) : 0u;
    if (format == 7 || format == 8)
        flags |= kCreateDepth;
    GPUTexture* texture = GR_D3D_CreateTexture(width, height, 0, flags, format);
    if (renderTarget)
        texture->flags |= kTexNeedsClear;
    return AddRecord(texture, width, height);
}

int32_t GR_Texture_CreateFromBitmap32(const CBitmap32* bitmap)
{
    if (!bitmap || !bitmap->IsValid())
        return -1;
    const CBitmap32::PixelBlock block = bitmap->GetPixelBlock();
    // Passes no kRawCopy, so the block must be exactly width * height * bytes per pixel to be
    // taken as pixels.
    return GR_Texture_Create(bitmap->GetWidth(), bitmap->GetHeight(), block.pixels, uint32_t(block.byteSize),
                             kFormatRGBA8, 0);
}

int32_t GR_Texture_CreateFromImage(const uint8_t* data, uint32_t length)
{
    GR_PageInfo info{};
    GPUTexture* texture = GR_D3D_CreateTextureFromImage(data, length, &info, false);
    // Unlike GR_Texture_CreateFromData, a failure uses up no row and returns -1.
    return texture ? AddImageRecord(texture, info) : -1;
}

int32_t GR_Texture_CreateFromAlpha(int32_t width, int32_t height, const uint8_t* alpha)
{
    if (width <= 0 || height <= 0 || !alpha)
        return -1;
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(pixels * 4, __FILE__, __LINE__, false));
    if (!block)
        return -1;
    for (uint64_t i = 0; i < pixels; ++i) {
        // Colour is white and only alpha varies, so an input byte 0x80 becomes FF FF FF 80.
        block[i * 4] = block[i * 4 + 1] = block[i * 4 + 2] = 0xFF;
        block[i * 4 + 3] = alpha[i];
    }
    GPUTexture* texture = GR_D3D_CreateTexture(width, height, 0, 0, kFormatRGBA8);
    const int32_t id = AddRecord(texture, width, height);
    // The row was just given its own texture, so this returns at once without any request.
    const TexturePage* row = GR_Texture_Get(id, false, true, true, true);
    const bool copied =
        row && Graphics_CopySurface(row->texture, width, height, block, uint32_t(pixels * 4), kFormatRGBA8);
    MemoryManager::Free(block);
    if (copied)
        return id;
    // Frees the texture and, as the data file index is -1, releases the row too.
    GR_Texture_Unload(id);
    return -1;
}

// Answers whether the page's texture is there, starting a load if it is not. With assumeReady an
// existing page answers true even while it is missing. force loads even when autoload is off,
// synchronous finishes a new request before returning, and wholeGroup lets a dynamic group load as
// one.
bool GR_Texture_Fetch(int32_t id, bool assumeReady, bool force, bool synchronous, bool wholeGroup)
{
    TexturePage* row = GR_Texture_GetRow(id);
    if (!row)
        return false;
    // An image that would not decode: its record goes, and the page is drawn as a missing one.
    if (row->failed && OwnTexture(row))
        FreeOwnTexture(row);
    // Read after the attempt to free a failed record. If the renderer refused, the page still
    // counts as resident; if it was freed, the failed mark ends the fetch on the next test.
    const bool resident = OwnTexture(row);
    TextureLoadManager* manager = TextureLoadManager_Get();
    if (resident || row->failed || !manager)
        return assumeReady || resident;
    // With autoload off, only forced fetches and engine group pages start a load.
    if (!force && !row->engineGroup && !manager->autoload)
        return assumeReady;
    const TextureGroup* group = TextureGroup_Get(row->group);
    if (wholeGroup && group && group->type == TEXTUREGROUP_DYNAMIC)
        return FetchGroup(manager, row, assumeReady, synchronous);
    return FetchPage(manager, id, row, assumeReady, synchronous);
}

// Tries in order the page's own texture, a fetch, the first page of the default sprite, and the
// embedded fallback, then gives null. The returned row may hold a borrowed texture, or none at all
// with assumeReady, so callers needing the page's own must test OwnTexture as GR_Texture_GetGPU
// does.
TexturePage* GR_Texture_Get(int32_t id, bool assumeReady, bool force, bool synchronous, bool wholeGroup)
{
    TexturePage* row = GR_Texture_GetRow(id);
    if (!row)
        return nullptr;
    // A page that is in memory and decoded is the case of every draw once a game runs: nothing to fetch.
    if (!row->failed && OwnTexture(row))
        return row;
    if (GR_Texture_Fetch(id, assumeReady, force, synchronous, wholeGroup))
        return row;
    const TextureLoadManager* manager = TextureLoadManager_Get();
    const TextureSpriteHooks& sprites = g_table.sprites;
    // The sprite hooks may not be set yet, so both are tested before the call.
    if (manager && manager->defaultSprite >= 0 && sprites.exists && sprites.firstPage &&
        sprites.exists(manager->defaultSprite) && Substitute(row, sprites.firstPage(manager->defaultSprite), true, true))
        return row;
    const TexturePageEntry* fallback = EmbeddedTextures_Fallback();
    if (fallback && Substitute(row, fallback->page, false, true))
        return row;
    return nullptr;
}

GPUTexture* GR_Texture_GetGPU(int32_t id)
{
    const TexturePage* row = GR_Texture_Get(id, false, false, false, true);
    return row && OwnTexture(row) ? row->texture : nullptr;
}

void GR_Texture_Preload(int32_t id)
{
    // In asynchronous mode a missing page usually stops here with its load merely queued; a later
    // call, once the page has arrived, does the prefetch.
    if (!GR_Texture_Fetch(id, false, false, false, true))
        return;
    const TexturePage* row = GR_Texture_Get(id, false, true, false, true);
    if (row && OwnTexture(row))
        GR_D3D_PrefetchTexture(row->texture);
}

// The priority is ignored; the call's one effect is to fetch the page.
void GR_Texture_SetPriority(int32_t id, int32_t)
{
    GR_Texture_Get(id, false, false, false, true);
}

void GR_Texture_Unload(int32_t id)
{
    if (id < 0 || size_t(id) >= g_table.rows.size())
        return;
    TexturePage* row = g_table.rows[size_t(id)].get();
    // A texture still bound as a target is not freed (the renderer reported it): the page stays.
    if (OwnTexture(row) && !FreeOwnTexture(row))
        return;
    // FetchGroup returns early while loaded is set, so leaving it set would keep the group from
    // reloading this page.
    if (TextureGroup* group = TextureGroup_Get(row->group))
        group->loaded = false;
    // A data file page keeps its row, so the same id can be loaded again; any other row becomes
    // free for reuse.
    if (row->dataFileIndex == -1)
        row->inUse = 0;
}

// Puts a finished texture on its row and ends any borrowing. Nothing is freed, so the row must not
// own a texture already.
void GR_Texture_Attach(TexturePage* row, int32_t id, GPUTexture* texture, int32_t width, int32_t height)
{
    texture->pageId = id;
    row->width = row->textureWidth = int16_t(width);
    row->height = row->textureHeight = int16_t(height);
    SetTexelSizes(row, width, height);
    row->texture = texture;
    row->borrowed = 0;
    // 0 leaves the record's own mip settings as they are.
    if (row->mipLevels != 0) {
        texture->flags |= kTexWantsMips;
        texture->mipCount = int32_t(row->mipLevels);
    }
}

void GR_Texture_UpdateGroupState(int32_t id)
{
    if (const TexturePage* row = GR_Texture_GetRow(id))
        TextureGroup_UpdateState(row->group);
}

void GR_Texture_FreeAll()
{
    // Surfaces are released while the page table still exists; afterwards no old id finds a row.
    GR_Surface_ReleaseAll();
    GR_Texture_ResetTable();
}

namespace {

// Every row freed (their textures too); the page count becomes 0 (the graphics device starts).
void GR_Texture_ResetTable()
{
    for (size_t id = 0; id < g_table.rows.size(); ++id) {
        // Makes data file pages look like run-time ones, so that GR_Texture_Unload releases their
        // rows as well.
        g_table.rows[id]->dataFileIndex = -1;
        GR_Texture_Unload(int32_t(id));
    }
    g_table.rows.clear();
}

} // namespace

uint32_t GR_SurfaceFormat_BytesPerPixel(uint32_t format)
{
    switch (format) {
    case 6:
    case 8:
    case 10:
        return 4;
    case 9:
    case 11:
    case 13:
        return 2;
    case 14:
        return 8;
    case 15:
        return 16;
    // Formats not listed count as one byte, so GR_Texture_Create compares their length with width
    // * height.
    default:
        return 1;
    }
}

void Texture_SetDebugLevel(int32_t level)
{
    g_table.debugLevel = level;
}

int32_t Texture_DebugLevel()
{
    return g_table.debugLevel;
}

namespace {

// The "Texture unpacked" and "Texture flushed" lines (the backend's hooks).
void GR_Texture_LogUnpacked(GPUTexture* texture)
{
    LogMemory(texture, "unpacked");
}

void GR_Texture_LogFlushed(GPUTexture* texture)
{
    LogMemory(texture, "flushed");
}

} // namespace

// The set is copied and replaces the previous one whole, so a hook left empty in the new set is
// gone.
void Texture_SetSpriteHooks(const TextureSpriteHooks& hooks)
{
    g_table.sprites = hooks;
}

const TextureSpriteHooks& Texture_SpriteHooks()
{
    return g_table.sprites;
}

void Texture_SetFontHooks(const TextureFontHooks& hooks)
{
    g_table.fonts = hooks;
}

// A reference into the live table: a later Texture_SetFontHooks shows through it. The sprite,
// tileset and overlay getters work the same way.
const TextureFontHooks& Texture_FontHooks()
{
    return g_table.fonts;
}

void Texture_SetTilesetHooks(const TextureTilesetHooks& hooks)
{
    g_table.tilesets = hooks;
}

const TextureTilesetHooks& Texture_TilesetHooks()
{
    return g_table.tilesets;
}

void Texture_SetOverlayHooks(const TextureOverlayHooks& hooks)
{
    g_table.overlay = hooks;
}

const TextureOverlayHooks& Texture_OverlayHooks()
{
    return g_table.overlay;
}

void TexturePages_InstallHooks()
{
    GR_TexturePageHooks pages;
    pages.resetTable = GR_Texture_ResetTable;
    pages.create = CreatePixels;
    pages.get = PageTexture;
    pages.unload = GR_Texture_Unload;
    // fetch and record both go through GR_Texture_Get, so a draw can start a load but does not
    // wait for it while the manager's async is on.
    pages.fetch = DrawFetch;
    pages.record = DrawRecord;
    pages.count = GR_Texture_Count;
    pages.createEmpty = CreateEmptyPage;
    GR_SetTexturePageHooks(pages);
    GR_TextureImageHooks images;
    images.readHeader = ReadHeader;
    images.decode = Decode;
    images.isShared = IsShared;
    images.logUnpacked = GR_Texture_LogUnpacked;
    images.logFlushed = GR_Texture_LogFlushed;
    images.pageMemoryChanged = GR_Texture_UpdateGroupState;
    images.decodeFailed = DecodeFailed;
    images.largestTexture = Image_SetLargestTexture;
    GR_SetTextureImageHooks(images);
}

// Position 0 is accepted as it stands. Any other must be even with all 22 bytes inside the file:
// in a file of 1000 bytes 978 passes, 979 is odd, and 980 would end at 1002.
bool TexturePageEntry_PositionValid(const GameDataChunk& chunk, uint64_t reportAt, uint32_t position)
{
    constexpr uint32_t kPageEntryBytes = 22;
    // Added in 64 bits, because 4294967290 + 22 would wrap to 16 in 32 bits and pass as inside the
    // file.
    if (position == 0 || (position % 2 == 0 && uint64_t(position) + kPageEntryBytes <= GameData_ImageSize()))
        return true;
    GameData_LoadError(chunk, reportAt, "a texture page entry of 22 bytes at an even position in the file, found %u",
                       position);
    return false;
}
