// Tile sets: the backgrounds of the data file's BGND chunk, an image (a texture page entry) cut into a grid of tiles
// with a table of animated tiles, and the process-wide table that holds them.
//
// BGND chunk (little-endian, positions absolute in the data file, 0 none): u32 count N, N u32 record positions (0 an
// empty slot). Record: @0x00 name, @0x04 transparent, @0x08 smooth, @0x0C preload (non-zero true), @0x10 texture page
// entry position (its i16 at 16 and 18 the bounding width and height), @0x14 record version; from version 2:
// @0x18 tile width, tile height, horizontal separator, vertical separator, border x, border y, columns, frames per
// tile, tile count (u32 each), @0x3C i32 sprite index, @0x40 i64 frame length in microseconds, @0x48 tile count x
// frames per tile u32 frame entries (the frames of tile t in row t). Every position and count is checked against the
// file before it is used; a bad one fails the load naming the chunk, the offset and what was expected.
//
// A background read from the file points into it (name, page entry, frame table) and frees none of them. A table of
// the data file's backgrounds is kept beside the current one, so that a slot can get its data-file background back.
// Main thread only.
#pragma once

#include "core/GameData_Chunk.h"

#include <cstdint>
#include <vector>

class CBitmap32;
struct TexturePageEntry;

class CBackground {
public:
    CBackground() = default;
    ~CBackground() { Clear(); }
    CBackground(const CBackground&) = delete;
    CBackground& operator=(const CBackground&) = delete;

    // The record at body offset `at` of the chunk; false (reported) when it does not fit the file.
    bool Load(const GameDataChunk& chunk, uint32_t at);
    // Back to a background without image or tiles; an owned entry freed, an own texture unloaded.
    void Clear();
    // The own texture made again from `bitmap` (-1 without one), made resident with preload.
    void CreateTexture();
    // A file entry is kept; otherwise an owned entry over the whole bitmap (none without a bitmap).
    void MakePageEntry();
    void UnloadTexture();
    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    // The page the image lies on: the entry's, else the own texture (-1 none).
    int32_t TexturePage() const;
    // A part of the image, the angle in degrees, four corner colours.
    void Draw(float left, float top, float partWidth, float partHeight, float x, float y, float xScale, float yScale,
              float angle, const uint32_t colours[4], float alpha) const;
    // The frame entry of tile `index` at `frame` (both in range): the image tile to show.
    uint32_t FrameEntry(uint32_t index, int32_t frame) const
    {
        return GameData_U32(frames + 4 * (uint64_t(index) * uint64_t(frame_count) + uint64_t(frame)));
    }

    int32_t width = 0, height = 0;
    uint8_t transparent = 0, smooth = 0, preload = 0;
    int32_t texture = -1;
    CBitmap32* bitmap = nullptr; // owned
    TexturePageEntry* pageEntry = nullptr;
    uint8_t ownsPageEntry = 0;
    int32_t tile_width = 0, tile_height = 0;
    int32_t tile_horizontal_separator = 0, tile_vertical_separator = 0;
    int32_t tile_border_x = 0, tile_border_y = 0;
    int32_t tile_columns = 0;
    int32_t frame_count = 0;
    int32_t tile_count = 0;
    int32_t sprite_index = -1;
    int64_t frame_length = 0;
    // tile_count x frame_count u32 entries in the data file image, at any alignment
    const uint8_t* frames = nullptr;
};

// --- the table
// Reads the BGND chunk into slots 0 .. N - 1 (the earlier table is dropped first).
bool Background_LoadChunk(const GameDataChunk& chunk);
// Null outside the table or for an empty slot.
CBackground* Background_Get(int32_t index);
bool Background_Exists(int32_t index);
// "<undefined>" outside the table or for an empty slot.
const char* Background_GetName(int32_t index);
// The first existing background of exactly that name; -1 when none.
int32_t Background_FindByName(const char* name);
// Appends the indices of existing backgrounds, ascending.
void Background_ListExisting(std::vector<int32_t>& indices);
int32_t Background_Count();
// False outside or for an empty slot; else the background deleted, its slot emptied and its name forgotten.
bool Background_Delete(int32_t index);
// Below the data-file count the slot gets the data file's background back; nothing otherwise.
void Background_Restore(int32_t index);
// Before a data file is read: every background deleted, the tables emptied.
void Background_Reset();
// Hands the texture pages the tile sets: a tile set's texture for the texture built-ins, and the tile sets of a
// deleted texture group given back (below the data-file count) or deleted.
void Background_InstallHooks();
