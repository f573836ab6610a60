/*
 * Draws tilemaps and single tiles of a tile set, and manages the cell memory of tilemap elements.
 * A draw first has Resolve find the tile set's place on its texture page, which settles between
 * quads written straight into the batch and one part draw per tile. Each cell word is then masked,
 * turned into an image tile for the current frame, and placed with its mirror, flip and rotate
 * bits. Cells still lying in the game data are not drawn, so Tilemap_OwnCells has to run on an
 * element before Tilemap_Draw shows it.
 */
#include "rooms/Tilemap.h"

#include "core/GameData_Chunk.h"
#include "core/MemoryManager.h"
#include "render/GPU_Builtins.h"
#include "render/GR_Batch.h"
#include "render/GR_DrawState.h"
#include "render/GR_TexturePage.h"
#include "rooms/CBackground.h"
#include "rooms/CLayer.h"
#include "rooms/Layer_Manager.h"
#include "rooms/Tilemap_Cells.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kTriangleList = 4;
// Colour only, with no alpha bits; alpha is passed beside it.
constexpr uint32_t kWhite = 0xFFFFFF;

// Where a tile set's tiles lie on its image, and how they are drawn: fast mode writes quads straight into the
// batch on the page's texture; part mode draws each tile through the tile set's part drawer.
struct TileImage {
    bool drawable = false;
    bool fast = false;
    GPUTexture* texture = nullptr;
    // Texture coordinates: the stride runs from one tile to the next with both borders, the origin
    // skips the first border, and the size is the tile alone.
    float uStride = 0, uOrigin = 0, uSize = 0;
    float vStride = 0, vOrigin = 0, vSize = 0;
    float sx = 1, sy = 1; // the image's scale on its page (part mode)
};

// Has three outcomes: not drawable, part mode, or fast mode. Fast mode needs a fetched page and,
// where there is a page entry, an untrimmed image.
TileImage Resolve(const CBackground& t)
{
    TileImage image;
    const TexturePageEntry* entry = t.pageEntry;
    const int32_t page = t.TexturePage();
    const bool usable = page >= 0 && GR_Page_Fetch(page);
    const GR_PageRecord* record = usable ? GR_Page_Record(page) : nullptr;
    if (!entry) {
        if (!record)
            return image; // not loaded yet: nothing this time
        image = {true, true, record->texture};
        // A tile 32 wide with a border of 2 has a stride of 36 texels and an origin of 2, so
        // column 3 starts at texel 3 * 36 + 2 = 110.
        image.uStride = float(2 * t.tile_border_x + t.tile_width) * record->texelWidth;
        image.uOrigin = float(t.tile_border_x) * record->texelWidth;
        image.uSize = float(t.tile_width) * record->texelWidth;
        image.vStride = float(2 * t.tile_border_y + t.tile_height) * record->texelHeight;
        image.vOrigin = float(t.tile_border_y) * record->texelHeight;
        image.vSize = float(t.tile_height) * record->texelHeight;
        return image;
    }
    image.drawable = true;
    if (!record)
        return image; // part mode at scale 1
    // An image 512 wide stored 256 wide on its page has a scale of 0.5. An original size of 0
    // falls back to 1 instead of dividing by zero.
    image.sx = entry->originalWidth ? float(entry->width) / float(entry->originalWidth) : 1;
    image.sy = entry->originalHeight ? float(entry->height) / float(entry->originalHeight) : 1;
    // The fast coordinates assume that the image's top-left corner lies exactly at the entry's x
    // and y. A trimmed image breaks that, so it stays in part mode.
    const bool whole = entry->xOffset == 0 && entry->yOffset == 0 && entry->originalWidth == entry->cropWidth &&
                       entry->originalHeight == entry->cropHeight;
    if (!whole)
        return image;
    image.fast = true;
    image.texture = record->texture;
    // Texture units per original image pixel: at scale 0.5 a tile 32 wide covers 16 texels of the
    // page.
    const float tu = record->texelWidth * image.sx, tv = record->texelHeight * image.sy;
    const float borderU = float(t.tile_border_x) * tu, borderV = float(t.tile_border_y) * tv;
    image.uSize = float(t.tile_width) * tu;
    image.vSize = float(t.tile_height) * tv;
    image.uStride = 2 * borderU + image.uSize;
    image.vStride = 2 * borderV + image.vSize;
    // The entry's position is already in page texels and takes no scale, while the border is in
    // image pixels and does.
    image.uOrigin = float(entry->x) * record->texelWidth + borderU;
    image.vOrigin = float(entry->y) * record->texelHeight + borderV;
    return image;
}

// The tile set has frame tables the frame indexes; else no cell shows anything at that frame.
bool FrameUsable(const CBackground& t, int32_t frame)
{
    return t.frames && t.frame_count > 0 && frame >= 0 && frame < t.frame_count;
}

// The image tile a cell shows at a usable frame; 0 for nothing (an empty index, an index past the tile set).
uint32_t FrameEntryOf(const CBackground& t, uint32_t word, int32_t frame)
{
    // The flip and rotate bits are masked off before the index is compared with the tile count.
    const uint32_t index = word & TILE_INDEX_MASK;
    if (index == 0 || index >= uint32_t(t.tile_count))
        return 0;
    return t.FrameEntry(index, frame);
}

// Six vertices of one tile quad at (left, top).
void WriteQuad(VertexTCP* v, const TileImage& image, const CBackground& t, uint32_t word, uint32_t entry, float left,
               float top, float depth, const uint32_t colours[4])
{
    // At least 1, so the division and remainder below cannot divide by zero. With 8 columns, entry
    // 13 is column 5 of row 1.
    const uint32_t columns = uint32_t(std::max(1, t.tile_columns));
    float uLeft = float(entry % columns) * image.uStride + image.uOrigin, uRight = uLeft + image.uSize;
    float vTop = float(entry / columns) * image.vStride + image.vOrigin, vBottom = vTop + image.vSize;
    if (word & TILE_MIRROR)
        std::swap(uLeft, uRight);
    if (word & TILE_FLIP)
        std::swap(vTop, vBottom);
    const float right = left + float(t.tile_width), bottom = top + float(t.tile_height);
    struct Corner {
        float u, v;
    };
    // Top-left, top-right, bottom-right, bottom-left.
    Corner uv[4] = {{uLeft, vTop}, {uRight, vTop}, {uRight, vBottom}, {uLeft, vBottom}};
    // Applied after the mirror and flip swaps, so the turn acts on the already flipped image. It
    // is a quarter turn clockwise: the image's bottom-left corner lands at the quad's top-left,
    // and its top-left at the top-right.
    if (word & TILE_ROTATE) {
        uv[0] = {uLeft, vBottom};
        uv[1] = {uLeft, vTop};
        uv[2] = {uRight, vTop};
        uv[3] = {uRight, vBottom};
    }
    const float xy[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    // Two triangles that share the diagonal from top-right to bottom-left.
    const int order[6] = {0, 1, 3, 3, 1, 2};
    for (int i = 0; i < 6; ++i) {
        const int c = order[i];
        v[i] = {uv[c].u, uv[c].v, colours[c], xy[c][0], xy[c][1], depth};
    }
}

// The part-mode draw of one tile at the cell's top-left (x, y).
void DrawPart(const CBackground& t, const TileImage& image, uint32_t word, uint32_t entry, float x, float y,
              const uint32_t colours[4], float alpha)
{
    const uint32_t columns = uint32_t(std::max(1, t.tile_columns));
    const float tw = float(t.tile_width), th = float(t.tile_height);
    // The source position is measured in scaled pixels. With scale 0.5, tile width 32 and border
    // 2, column 3 starts at (2 + 16) * 3 + 1 = 55, half of the unscaled 110.
    const float left = (2 * float(t.tile_border_x) * image.sx + tw * image.sx) * float(entry % columns) +
                       float(t.tile_border_x) * image.sx;
    const float top = (2 * float(t.tile_border_y) * image.sy + th * image.sy) * float(entry / columns) +
                      float(t.tile_border_y) * image.sy;
    const bool mirror = word & TILE_MIRROR, flip = word & TILE_FLIP, rotate = word & TILE_ROTATE;
    // A negative scale draws back from the origin, so the origin moves to the far edge to keep the
    // tile in its cell.
    float ox = mirror ? tw : 0, oy = flip ? th : 0;
    // After the quarter turn the tile's height runs across and its width runs down, hence the
    // exchanged offsets. A 32 x 16 tile with only the rotate bit starts at x + 16.
    if (rotate) {
        ox = flip ? 0 : th;
        oy = mirror ? tw : 0;
    }
    // Dividing by the page scale undoes it, so the tile appears at its full tile_width by
    // tile_height.
    t.Draw(left, top, tw * image.sx, th * image.sy, x + ox, y + oy, (mirror ? -1.0f : 1.0f) / image.sx,
           (flip ? -1.0f : 1.0f) / image.sy, rotate ? -90.0f : 0.0f, colours, alpha);
}

struct CellRange {
    int32_t firstColumn, endColumn, firstRow, endRow;
};

// End values are exclusive. With the map at 0, tiles 32 wide and a rectangle from 100 to 200, the
// first column is 3 and the end is int(232 / 32) = 7, so columns 3 to 6 are drawn.
CellRange VisibleRange(const GR_CullRectangle& rect, const CLayerTilemapElement& m, const CBackground& t, float x,
                       float y)
{
    // The whole map is also the answer for a tile size of 0 or less, which the divisions below
    // could not take.
    if (GR_SpriteCullOff() || t.tile_width <= 0 || t.tile_height <= 0)
        return {0, m.width, 0, m.height};
    const auto ix = float(int32_t(x)), iy = float(int32_t(y));
    const float tw = float(t.tile_width), th = float(t.tile_height);
    return {std::max(0, int32_t((rect.left - ix) / tw)), std::min(m.width, int32_t((rect.right - ix + tw) / tw)),
            std::max(0, int32_t((rect.top - iy) / th)), std::min(m.height, int32_t((rect.bottom - iy + th) / th))};
}

void DrawFast(const GR_CullRectangle& rect, const CLayerTilemapElement& m, const CBackground& t,
              const TileImage& image, float x, float y, float depth, uint32_t mask)
{
    const CellRange r = VisibleRange(rect, m, t, x, y);
    const int32_t frame = int32_t(m.frame);
    // A rectangle beside the map gives an end at or before the first cell, and nothing is reserved
    // for it.
    if (r.firstColumn >= r.endColumn || r.firstRow >= r.endRow || !FrameUsable(t, frame))
        return;
    const uint32_t* colours = GR_Quad_CornerColours(kWhite, 1.0f);
    uint32_t corners[4];
    std::memcpy(corners, colours, sizeof corners);
    const int32_t maxQuads = GR_Batch_MaxVertices() / 6;
    // Counts the cells from the current one to the end of the range, empty ones included, and so
    // bounds the quads that can still be needed.
    int64_t unvisited = int64_t(r.endColumn - r.firstColumn) * (r.endRow - r.firstRow);
    VertexTCP* block = nullptr;
    int32_t freeQuads = 0;
    for (int32_t row = r.firstRow; row < r.endRow; ++row) {
        for (int32_t column = r.firstColumn; column < r.endColumn; ++column, --unvisited) {
            const uint32_t word = m.tiles[size_t(row) * size_t(m.width) + size_t(column)] & mask;
            const uint32_t entry = FrameEntryOf(t, word, frame);
            if (entry == 0)
                continue;
            if (freeQuads == 0) {
                // Reserved only when a visible tile turns up, and never more than one batch holds.
                // With 2000 cells left and room for 1000 quads, it takes 1000 now and the next
                // block later.
                freeQuads = int32_t(std::min<int64_t>(unvisited, maxQuads));
                block = static_cast<VertexTCP*>(GR_Batch_Alloc(kTriangleList, image.texture, kFormatTCP, freeQuads * 6));
                // Earlier blocks are full whenever a new one is asked for, so nothing has to be
                // given back here.
                if (!block)
                    return;
            }
            WriteQuad(block, image, t, word, entry, x + float(column * t.tile_width), y + float(row * t.tile_height),
                      depth, corners);
            block += 6;
            --freeQuads;
        }
    }
    // Returns the vertices that empty cells left unwritten, which the batch would otherwise still
    // count: 300 quads reserved and 120 written gives back 180 * 6 = 1080 vertices.
    if (freeQuads > 0)
        GR_Batch_Unreserve(freeQuads * 6);
}

// Visits the whole map and takes no cull rectangle, unlike DrawFast.
void DrawParts(const CLayerTilemapElement& m, const CBackground& t, const TileImage& image, float x, float y,
               uint32_t mask)
{
    const int32_t frame = int32_t(m.frame);
    if (!FrameUsable(t, frame))
        return;
    const uint32_t white[4] = {kWhite, kWhite, kWhite, kWhite};
    for (int32_t row = 0; row < m.height; ++row) {
        for (int32_t column = 0; column < m.width; ++column) {
            const uint32_t word = m.tiles[size_t(row) * size_t(m.width) + size_t(column)] & mask;
            if (const uint32_t entry = FrameEntryOf(t, word, frame))
                DrawPart(t, image, word, entry, x + float(column * t.tile_width), y + float(row * t.tile_height),
                         white, 1);
        }
    }
}

} // namespace

void Tilemap_OwnCells(CLayerTilemapElement* tilemap)
{
    // Expanding moves the pointer out of the game data, so a second call finds nothing to do. The
    // element's width and height must still describe the stored cells.
    if (tilemap->tiles && GameData_ContainsPointer(tilemap->tiles))
        tilemap->tiles = Tilemap_ExpandFromImage(tilemap->tiles, tilemap->width * tilemap->height);
}

bool Tilemap_Resize(CLayerTilemapElement* m, int32_t width, int32_t height)
{
    if (width == m->width && height == m->height)
        return true;
    // A size below 1 becomes 1, so a resized map has at least one cell.
    width = std::max(1, width);
    height = std::max(1, height);
    // Compared in 64 bits and before anything is changed, so a refused size leaves the element as
    // it was.
    if (int64_t(width) * height > TILEMAP_MAX_CELLS)
        return false;
    // Must come before the copy and the free: the copy needs plain cells at the old size, and
    // memory inside the game data must not go to Free.
    Tilemap_OwnCells(m);
    auto* cells = static_cast<uint32_t*>(
        MemoryManager::Alloc(sizeof(uint32_t) * uint64_t(width) * uint64_t(height), __FILE__, __LINE__, true));
    const int32_t rows = std::min(height, m->height), columns = std::min(width, m->width);
    // Copied row by row because the row length changes. From 4 x 3 to 6 x 2, two rows of 4 cells
    // survive, and row 1 moves from index 4 to index 6.
    for (int32_t row = 0; m->tiles && row < rows; ++row)
        std::memcpy(cells + size_t(row) * size_t(width), m->tiles + size_t(row) * size_t(m->width),
                    sizeof(uint32_t) * size_t(std::max(0, columns)));
    MemoryManager::Free(m->tiles);
    m->tiles = cells;
    m->width = width;
    m->height = height;
    return true;
}

void Tilemap_Draw(const GR_CullRectangle& rect, const CLayer* layer, const CLayerTilemapElement* m, float x, float y,
                  float depth)
{
    const CBackground* t = Background_Get(m->tileset_index);
    if (!t || !m->tiles || GameData_ContainsPointer(m->tiles))
        return;
    const TileImage image = Resolve(*t);
    if (!image.drawable)
        return;
    // With a layer, the x, y and depth passed in are replaced by the layer's offset plus the
    // element's position and the current draw depth; they count only when layer is null.
    if (layer) {
        x = layer->xoffset + m->x;
        y = layer->yoffset + m->y;
        depth = GR_GetDrawDepth();
    }
    // A bit cleared in either mask is ignored for the whole draw, be it part of the index or a
    // flip or rotate bit.
    const uint32_t mask = m->data_mask & Layer_GetGlobalTileMask();
    if (image.fast)
        DrawFast(rect, *m, *t, image, x, y, depth, mask);
    else
        DrawParts(*m, *t, image, x, y, mask);
}

// The tile set is dereferenced at once, so t must not be null. Unlike a tilemap, which draws in
// plain white, the tile takes the current draw colour and alpha.
void Tilemap_DrawTile(const CBackground* t, uint32_t data, int32_t frame, float x, float y, float depth)
{
    const TileImage image = Resolve(*t);
    if (!image.drawable || t->frame_count <= 0)
        return;
    data &= Layer_GetGlobalTileMask();
    // The frame wraps round, so frame 7 of a set with 3 frames shows frame 1; the count was
    // checked above to be over 0.
    frame %= t->frame_count;
    const uint32_t index = data & TILE_INDEX_MASK;
    const int64_t at = int64_t(frame) + int64_t(index) * t->frame_count;
    if (index == 0 || index >= uint32_t(t->tile_count) || at < 0)
        return;
    const uint32_t entry = t->FrameEntry(index, frame);
    if (entry == 0)
        return;
    const GR_DrawState& state = GR_GetDrawState();
    // The draw state's alpha runs to 255, so 128 becomes about 0.5.
    const float alpha = float(state.alpha) / 255.0f;
    if (!image.fast) {
        const uint32_t colours[4] = {state.colour, state.colour, state.colour, state.colour};
        DrawPart(*t, image, data, entry, x, y, colours, alpha);
        return;
    }
    uint32_t corners[4];
    std::memcpy(corners, GR_Quad_CornerColours(state.colour, alpha), sizeof corners);
    if (auto* v = static_cast<VertexTCP*>(GR_Batch_Alloc(kTriangleList, image.texture, kFormatTCP, 6)))
        WriteQuad(v, image, *t, data, entry, x, y, depth, corners);
}
