// The texture page table: every image the game draws lives on a page, one GPU texture record and its bookkeeping
// row; a page id is its row index. Sprites, fonts, tile sets, particles and the overlay hold texture page entries
// (render/GR_TexturePage.h) that name a rectangle on a page, or plain page ids.
//
// Rows are allocated one by one and never move; a new page takes the first row not in use (the table grows by one
// row when none is free). A page is resident when its row holds its own GPU texture record; the record may hold only
// the encoded image, decoded on first use. A row without its own texture may borrow another page's (the default
// sprite's page or the fallback texture) while it is missing; its own sizes stay, so the substitute is sampled with
// the missing page's coordinates.
//
// Data-file pages come from the TXTR chunk (TexturePages_Load, below) and stay until the game ends; pages made at
// run time (data-file index -1) free their row when unloaded. Missing pages are loaded through the texture load
// manager (TextureLoadManager.h): on demand when drawn (implicit mode), or only when their group is loaded
// (explicit mode; pages of "__ZZ__" groups load on demand even then).
//
// A page whose image could not be loaded or decoded is marked failed for as long as its row lives: drawing it
// substitutes as for a missing page, and drawing never queues it for loading again (loading its group does).
//
// Main thread only; the load manager's lock guards only its request lists.
#pragma once

#include "core/GameData_Chunk.h"
#include "render/GR_TexturePage.h"

#include <cstdint>

class CBitmap32;
struct GPUTexture;

struct TexturePage : GR_PageRecord {
    uint32_t mipLevels;     // extra mip levels from the TXTR record
    int32_t dataFileIndex;  // the TXTR record; -1 made at run time; -2 a page of a group added at run time
    uint32_t indexInGroup;  // the number in its group's file names
    int32_t group;          // -1: none
    uint32_t failed;        // all bits set once loading or decoding its image failed
    uint8_t inUse;
    uint8_t borrowed;       // the texture pointer is another page's
    uint8_t engineGroup;    // its group's name begins with "__ZZ__"
};

// --- Rows
int32_t GR_Texture_Count();
// The row of a page in use; null otherwise. Nothing is fetched.
TexturePage* GR_Texture_GetRow(int32_t id);

// --- Creating pages (the id, or -1)
// An encoded image handed to a page is the page's: a MemoryManager block freed with its texture record, unless it
// lies in the data file or the built-in images.
// With data: a record of the encoded image sized from its header (scalable: the global texture scale may halve it
// when decoded); without: a 1 x 1 placeholder without texture. Data of no known kind gives a placeholder marked
// failed.
int32_t GR_Texture_CreateFromData(const uint8_t* data, uint32_t length, bool scalable);
// Raw pixels when the length is width x height x the format's bytes per pixel or flag 0x80 is given, else an
// encoded image (never scaled).
int32_t GR_Texture_Create(int32_t width, int32_t height, const void* pixels, uint32_t byteLength, uint32_t format,
                          uint32_t flags);
// A page without pixels: a render target (with or without depth), or a depth page (formats 7 and 8).
int32_t GR_Texture_CreateEmpty(int32_t width, int32_t height, bool renderTarget, bool depth, uint32_t format);
int32_t GR_Texture_CreateFromBitmap32(const CBitmap32* bitmap);
// An encoded image, decoded when first used, never scaled.
int32_t GR_Texture_CreateFromImage(const uint8_t* data, uint32_t length);
// A white page with one alpha byte per pixel.
int32_t GR_Texture_CreateFromAlpha(int32_t width, int32_t height, const uint8_t* alpha);

// --- Using pages
// True when the page can be drawn now. Not resident: in explicit mode (and not forced, not an engine group) the
// answer is assumeReady; otherwise the page's load, or its group's for a group loaded whole (wholeGroup), is queued
// (or run now with synchronous or the manager's async setting off) unless already queued, and the answer is
// assumeReady or whether the page is resident afterwards.
bool GR_Texture_Fetch(int32_t id, bool assumeReady, bool force, bool synchronous, bool wholeGroup);
// The row after a fetch; a page that cannot be drawn borrows the default sprite's page, else the fallback
// texture's; null when none can be had.
TexturePage* GR_Texture_Get(int32_t id, bool assumeReady, bool force, bool synchronous, bool wholeGroup);
// The page's own GPU texture after a get; null when missing or borrowed.
GPUTexture* GR_Texture_GetGPU(int32_t id);
// Makes the page's GPU memory now (loading it first when needed).
void GR_Texture_Preload(int32_t id);
// Fetches the page; the priority itself has no effect in this backend.
void GR_Texture_SetPriority(int32_t id, int32_t priority);
// Frees the page's own texture (rows that borrowed it borrow nothing); clears its group's loaded flag; a row made
// at run time becomes free. Ids outside the table are ignored.
void GR_Texture_Unload(int32_t id);
// Attaches a loaded image's record to a row (its full size from the header, the row's mip levels).
void GR_Texture_Attach(TexturePage* row, int32_t id, GPUTexture* texture, int32_t width, int32_t height);
// Recomputes the state of the page's group.
void GR_Texture_UpdateGroupState(int32_t id);
// Shutdown: surfaces, every page's texture, every row.
void GR_Texture_FreeAll();
// Bytes of a texel of a surface format (6 rgba8unorm 4, 8 4, 9 2, 10 4, 11 2, 12 1, 13 2, 14 8, 15 16, other 1).
uint32_t GR_SurfaceFormat_BytesPerPixel(uint32_t format);

// --- The data file: TPAG (entries used in place, page fields patched to page ids) and TXTR (one page per record)
// Keeps the entries' place (each is checked to lie in the file) and registers them as script texture values.
bool TexturePageEntries_Load(const GameDataChunk& chunk);
// A record's reference to a texture page entry: 0 for none, else 22 bytes at an even position inside the file. A
// reference that is neither is reported as the chunk's load error at reportAt.
bool TexturePageEntry_PositionValid(const GameDataChunk& chunk, uint64_t reportAt, uint32_t position);
// Creates one page per record (an image in the file is decoded when first drawn; a record without one takes its
// size from the record and is loaded from its group's file or "texture_%d.zztex"), then patches every TPAG page
// field naming record i to the page made for it ("what!!!!\n" on the debug console for a field naming none), and
// lets the groups turn their texture lists into page ids. Records or images outside the file fail the load.
bool TexturePages_Load(const GameDataChunk& chunk);
// The page made for TXTR record i; -1 outside.
int32_t TexturePages_PageOfRecord(int32_t record);
int32_t TexturePages_RecordCount();
bool TexturePages_RecordsRead();
// Forgets the data file's entries and records (game end).
void TexturePages_Forget();

// --- Texture debug messages (texture_debug_messages): 0 at start
void Texture_SetDebugLevel(int32_t level);
int32_t Texture_DebugLevel();

// --- What the pages ask of the sprites, fonts and tile sets that lie on them, and of the debug overlay: a table for
// each, installed whole by its provider (so that the order of start-up does not matter); a hook left null answers
// that there is none. Restoring is what a deleted group added at run time does to each of its assets: below the data
// file's count the data-file asset takes its slot back, above it the asset is deleted.
struct TextureSpriteHooks {
    bool (*exists)(int32_t sprite) = nullptr;
    // The page of the sprite's first frame, else the first page of its own list; -1 when it has none.
    int32_t (*firstPage)(int32_t sprite) = nullptr;
    void (*restore)(int32_t sprite) = nullptr;
};
void Texture_SetSpriteHooks(const TextureSpriteHooks& hooks);
const TextureSpriteHooks& Texture_SpriteHooks();

struct TextureFontHooks {
    void (*restore)(int32_t font) = nullptr;
};
void Texture_SetFontHooks(const TextureFontHooks& hooks);
const TextureFontHooks& Texture_FontHooks();

struct TextureTilesetHooks {
    void (*restore)(int32_t tileset) = nullptr;
    // The tile set's texture entry (null for a tile set without one); false when the index holds no tile set.
    bool (*texture)(int32_t tileset, const TexturePageEntry** entry) = nullptr;
};
void Texture_SetTilesetHooks(const TextureTilesetHooks& hooks);
const TextureTilesetHooks& Texture_TilesetHooks();

struct TextureOverlayHooks {
    // The debug overlay's texture-group window shown or hidden (texturegroup_set_mode).
    void (*showGroupWindow)(bool shown) = nullptr;
};
void Texture_SetOverlayHooks(const TextureOverlayHooks& hooks);
const TextureOverlayHooks& Texture_OverlayHooks();

// Hands the renderer the page calls and the image decoders (the renderer lies below the pages).
void TexturePages_InstallHooks();
