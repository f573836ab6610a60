/*
 * Loads tile sets into a process-wide table and gives them textures. Background_LoadChunk fills
 * two parallel tables: dataFile owns the loaded backgrounds, and current, which the lookups read,
 * holds the same pointers. Deleting a slot whose pointer is the data file's only empties its
 * current entry, so Background_Restore can bring it back. Tileset_InitTextures makes the texture
 * before the page entry, because the entry stores the texture number.
 */
#include "rooms/CBackground.h"

#include "assets/Graphics_Bitmap32.h"
#include "assets/TexturePages.h"
#include "render/GR_TexturePage.h"
#include "render/GR_TexturedQuads.h"
#include "rooms/Room_Startup.h"

#include <cstring>
#include <numbers>
#include <string>

namespace {

constexpr uint32_t kRecordV1Bytes = 0x18;
constexpr uint32_t kRecordV2Bytes = 0x48;

// The same pointer can stand in current and dataFile, so deletes go through DeleteUnlessDataFile
// or DeleteAll, or it would be freed twice. names changes along with current.
struct BackgroundTables {
    std::vector<CBackground*> current;
    std::vector<CBackground*> dataFile; // owns the data file's backgrounds
    std::vector<std::string> names;
    std::vector<std::string> dataFileNames;
};

BackgroundTables g_backgrounds;

bool InTable(int32_t index)
{
    return index >= 0 && size_t(index) < g_backgrounds.current.size();
}

// A background that is not one of the data file's: those stay with the data-file table for Background_Restore.
void DeleteUnlessDataFile(int32_t index)
{
    CBackground* background = g_backgrounds.current[size_t(index)];
    bool fromFile = size_t(index) < g_backgrounds.dataFile.size() && g_backgrounds.dataFile[size_t(index)] == background;
    if (!fromFile)
        delete background;
    g_backgrounds.current[size_t(index)] = nullptr;
}

// The first pass frees what only current holds, the second the data file's backgrounds, including
// those whose current slot was emptied earlier.
void DeleteAll()
{
    for (size_t i = 0; i < g_backgrounds.current.size(); ++i)
        DeleteUnlessDataFile(int32_t(i));
    for (CBackground* background : g_backgrounds.dataFile)
        delete background;
    g_backgrounds = {};
}

// The page entry at an absolute position: 22 bytes at an even position inside the image.
bool PageEntryAt(const GameDataChunk& chunk, uint32_t recordAt, uint32_t position, TexturePageEntry** entry)
{
    if (!TexturePageEntry_PositionValid(chunk, uint64_t(chunk.offset) + recordAt + 0x10, position))
        return false;
    *entry = position ? reinterpret_cast<TexturePageEntry*>(GameData_Image() + position) : nullptr;
    return true;
}

} // namespace

// Checks everything before it sets a field, so a false return leaves the background as Clear made
// it. Below version 2 the tile fields stay 0 and sprite_index -1.
bool CBackground::Load(const GameDataChunk& chunk, uint32_t at)
{
    Clear();
    GameDataReader r{chunk};
    if (!r.Holds(at, kRecordV1Bytes, "a background record of 24 bytes"))
        return false;
    TexturePageEntry* entry = nullptr;
    if (!PageEntryAt(chunk, at, r.U32(at + 0x10), &entry))
        return false;
    const uint32_t version = r.U32(at + 0x14);
    if (version >= 2 && !r.Holds(at, kRecordV2Bytes, "a background record of version 2 of 72 bytes"))
        return false;
    if (version >= 2) {
        // Both counts end up in int32_t fields, and the limit also keeps the byte size below from
        // overflowing: two factors under 2^31 times 4 stay under 2^64. For 3 frames and 256 tiles
        // it is 768 cells, 3072 bytes.
        for (uint32_t countAt : {at + 0x34, at + 0x38}) {
            if (r.U32(countAt) > INT32_MAX) {
                GameData_LoadError(chunk, uint64_t(chunk.offset) + countAt, "a tile count below 2^31, found %u",
                                   r.U32(countAt));
                return false;
            }
        }
        const uint64_t cells = uint64_t(r.U32(at + 0x34)) * r.U32(at + 0x38);
        if (!r.Holds(at + kRecordV2Bytes, cells * 4, "the frames of every tile of a background"))
            return false;
    }
    pageEntry = entry;
    width = entry ? entry->originalWidth : 0;
    height = entry ? entry->originalHeight : 0;
    transparent = r.U32(at + 0x04) != 0;
    smooth = r.U32(at + 0x08) != 0;
    preload = r.U32(at + 0x0C) != 0;
    if (version < 2)
        return true;
    // The order is that of the record: entry i is read from 0x18 + 4 * i, so frame_count (i = 7)
    // comes from 0x34 and sprite_index (i = 9) from 0x3C.
    int32_t* const tileFields[] = {&tile_width,    &tile_height,   &tile_horizontal_separator,
                                   &tile_vertical_separator,       &tile_border_x,
                                   &tile_border_y, &tile_columns,  &frame_count,
                                   &tile_count,    &sprite_index};
    for (size_t i = 0; i < std::size(tileFields); ++i)
        *tileFields[i] = r.I32(at + 0x18 + uint32_t(4 * i));
    frame_length = int64_t(GameData_U64(chunk.body + at + 0x40));
    frames = chunk.body + at + kRecordV2Bytes;
    return true;
}

void CBackground::Clear()
{
    delete bitmap;
    bitmap = nullptr;
    width = height = 0;
    transparent = smooth = preload = 0;
    sprite_index = -1;
    // An entry from the data file lies inside the file image and was not allocated here, so only
    // an owned one is freed.
    if (ownsPageEntry)
        delete pageEntry;
    pageEntry = nullptr;
    ownsPageEntry = 0;
    UnloadTexture();
    tile_width = tile_height = tile_horizontal_separator = tile_vertical_separator = 0;
    tile_border_x = tile_border_y = tile_columns = 0;
    frame_count = tile_count = 0;
    frame_length = 0;
    frames = nullptr;
}

// The earlier texture is unloaded first, while its number is still known.
void CBackground::CreateTexture()
{
    UnloadTexture();
    texture = bitmap ? GR_Texture_CreateFromBitmap32(bitmap) : -1;
    if (texture >= 0 && preload)
        GR_Texture_Preload(texture);
}

// Run it after CreateTexture: the entry copies the texture number as its page and does not follow
// a later change. An owned entry is replaced, so earlier pointers to it become invalid.
void CBackground::MakePageEntry()
{
    if (pageEntry && !ownsPageEntry)
        return;
    if (ownsPageEntry)
        delete pageEntry;
    pageEntry = nullptr;
    ownsPageEntry = 0;
    if (!bitmap)
        return; // nothing to measure: no entry
    const auto w = int16_t(bitmap->GetWidth()), h = int16_t(bitmap->GetHeight());
    pageEntry = new TexturePageEntry{0, 0, w, h, 0, 0, int16_t(width), int16_t(height), w, h, int16_t(texture)};
    ownsPageEntry = 1;
}

// Setting -1 makes a second call do nothing, as when the destructor runs after Background_FreeAll
// has already unloaded the texture.
void CBackground::UnloadTexture()
{
    if (texture >= 0)
        GR_Texture_Unload(texture);
    texture = -1;
}

int32_t CBackground::TexturePage() const
{
    return pageEntry ? pageEntry->page : texture;
}

void CBackground::Draw(float left, float top, float partWidth, float partHeight, float x, float y, float xScale,
                       float yScale, float angle, const uint32_t colours[4], float alpha) const
{
    // Both draw calls are given radians; 90 degrees become about 1.571.
    const float radians = angle * std::numbers::pi_v<float> / 180.0f;
    if (pageEntry)
        GR_Texture_DrawGeneralTPE(pageEntry, left, top, partWidth, partHeight, x, y, xScale, yScale, radians, colours,
                                  alpha);
    else
        GR_Texture_DrawGeneral(texture, left, top, partWidth, partHeight, x, y, xScale, yScale, radians, colours,
                               alpha);
}

bool Background_LoadChunk(const GameDataChunk& chunk)
{
    Background_Reset();
    GameDataReader r{chunk};
    if (!r.Holds(0, 4, "the background count"))
        return false;
    const uint32_t count = r.U32(0);
    if (!r.Holds(4, 4 * uint64_t(count), "the position of every background"))
        return false;
    g_backgrounds.current.assign(count, nullptr);
    g_backgrounds.dataFile.assign(count, nullptr);
    g_backgrounds.names.assign(count, {});
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t slot = 4 + 4 * i;
        // An empty slot keeps its index, so the backgrounds after it are not renumbered.
        if (r.U32(slot) == 0)
            continue;
        uint32_t at = 0;
        const char* name = nullptr;
        if (!r.Refers(slot, kRecordV1Bytes, "a background record", &at) || !GameData_ReadString(chunk, at, &name))
            return false;
        auto* background = new CBackground;
        // The data-file table takes ownership before Load runs, so a background that fails to load
        // is still freed by the next DeleteAll. current gets the pointer only on success.
        g_backgrounds.dataFile[i] = background;
        if (!background->Load(chunk, at))
            return false;
        g_backgrounds.current[i] = background;
        g_backgrounds.names[i] = name ? name : "";
    }
    g_backgrounds.dataFileNames = g_backgrounds.names;
    return true;
}

CBackground* Background_Get(int32_t index)
{
    return InTable(index) ? g_backgrounds.current[size_t(index)] : nullptr;
}

bool Background_Exists(int32_t index)
{
    return Background_Get(index) != nullptr;
}

// The pointer leads into the table's own string, so it holds only until that name changes or the
// table is reset.
const char* Background_GetName(int32_t index)
{
    return Background_Exists(index) ? g_backgrounds.names[size_t(index)].c_str() : "<undefined>";
}

int32_t Background_FindByName(const char* name)
{
    for (size_t i = 0; i < g_backgrounds.current.size(); ++i) {
        // The slot is tested first because an empty slot still has a name string, which must not
        // match.
        if (g_backgrounds.current[i] && g_backgrounds.names[i] == name)
            return int32_t(i);
    }
    return -1;
}

void Background_ListExisting(std::vector<int32_t>& indices)
{
    for (size_t i = 0; i < g_backgrounds.current.size(); ++i) {
        if (g_backgrounds.current[i])
            indices.push_back(int32_t(i));
    }
}

namespace {

int32_t Background_DataFileCount()
{
    return int32_t(g_backgrounds.dataFile.size());
}

} // namespace

// Counts slots, empty ones included: a bound for indices, not the number of existing backgrounds.
int32_t Background_Count()
{
    return int32_t(g_backgrounds.current.size());
}

bool Background_Delete(int32_t index)
{
    if (!Background_Exists(index))
        return false;
    DeleteUnlessDataFile(index);
    g_backgrounds.names[size_t(index)].clear();
    return true;
}

void Background_Restore(int32_t index)
{
    if (index < 0 || index >= Background_DataFileCount())
        return;
    // A different background in the slot is freed first. An emptied slot takes the same path,
    // where deleting null does nothing.
    if (g_backgrounds.current[size_t(index)] != g_backgrounds.dataFile[size_t(index)])
        DeleteUnlessDataFile(index);
    g_backgrounds.current[size_t(index)] = g_backgrounds.dataFile[size_t(index)];
    g_backgrounds.names[size_t(index)] = g_backgrounds.dataFileNames[size_t(index)];
}

void Background_Reset()
{
    DeleteAll();
}

void Background_InstallHooks()
{
    TextureTilesetHooks hooks;
    hooks.restore = [](int32_t index) {
        if (index < Background_DataFileCount())
            Background_Restore(index);
        else
            Background_Delete(index);
    };
    // The entry is written only when the background exists, and can then be null; the return value
    // alone tells whether the index was found.
    hooks.texture = [](int32_t index, const TexturePageEntry** entry) {
        const CBackground* background = Background_Get(index);
        if (background)
            *entry = background->pageEntry;
        return background != nullptr;
    };
    Texture_SetTilesetHooks(hooks);
}

void Background_FreeAll()
{
    for (CBackground* background : g_backgrounds.current) {
        if (background)
            background->UnloadTexture();
    }
    DeleteAll();
}

void Tileset_InitTextures()
{
    for (CBackground* background : g_backgrounds.current) {
        if (!background)
            continue;
        background->CreateTexture();
        background->MakePageEntry();
    }
}
