// Tilemaps: the tile data words, the cells read and written whole and checked by their masked index, pixels mapped
// to cells at the map's edges, resizing, cells of the data file expanded when first read, the layer built-ins, and a
// map drawn headless with mirrored, flipped, rotated, empty, masked and animated cells.
#include "rooms/Tilemap.h"

#include "LayerTarget.h"

#include "assets/TexturePages.h"
#include "datafile/Chunk_BGND.h"
#include "datafile/Chunk_ROOM_Layers.h"
#include "datafile/Chunk_STRG.h"
#include "rooms/CBackground.h"
#include "rooms/CLayer.h"
#include "rooms/Layer_Manager.h"
#include "rooms/Room_Hooks.h"
#include "support/ChunkFixture.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

namespace {

// The drawing tests compare these with the top byte masked off, so only red, green and blue count
// there.
constexpr uint32_t kMapRed = RenderRgba(255, 0, 0), kMapGreen = RenderRgba(0, 255, 0), kMapBlue = RenderRgba(0, 0, 255),
                   kMapWhite = RenderRgba(255, 255, 255), kMapYellow = RenderRgba(255, 255, 0);
constexpr int32_t kMapTile = 8;

// Kept at namespace level so the hook lambda in SetUp, which captures nothing, can read it.
double g_mapFps = 2;

// Tile set 0: four tiles of 8 x 8 side by side on one page, two frames per tile. Image tile 1 is red, 2 has the
// quadrants red, green (top) and blue, white (bottom), 3 yellow. Tile 1 shows image tile 1, tile 2 image tile 2, tile
// 3 alternates 1 and 3. Frame time 0.5 s: at 2 frames per second one frame per step.
datafile::BackgroundRecord TileSet()
{
    datafile::BackgroundRecord b;
    b.name = "ts_test";
    b.tileWidth = b.tileHeight = kMapTile;
    b.columns = 4;
    b.framesPerTile = 2;
    b.tileCount = 4;
    b.frameLength = 500000;
    // Frame f of tile t is entry t * framesPerTile + f. Tile 3 has entries 6 and 7, so it shows
    // image tile 1 in frame 0 and image tile 3 in frame 1.
    b.frames = {0, 0, 1, 1, 2, 2, 1, 3};
    return b;
}

// Builds the picture as one 32 x 8 block, row after row, with the four image tiles next to each
// other. Image tile 0 stays all zero.
std::vector<uint32_t> TileSetImage()
{
    std::vector<uint32_t> pixels(size_t(4 * kMapTile * kMapTile));
    for (int32_t y = 0; y < kMapTile; ++y) {
        for (int32_t x = 0; x < 4 * kMapTile; ++x) {
            const int32_t tile = x / kMapTile, tx = x % kMapTile;
            const uint32_t quadrants[4] = {kMapRed, kMapGreen, kMapBlue, kMapWhite};
            // The lower half adds 2 and the right half adds 1. At x = 21, y = 1 the tile is 2 and
            // tx is 5, which gives quadrant 1, green.
            const uint32_t quadrant = quadrants[(y >= kMapTile / 2) * 2 + (tx >= kMapTile / 2)];
            const uint32_t colours[4] = {0, kMapRed, quadrant, kMapYellow};
            pixels[size_t(y * 4 * kMapTile + x)] = colours[tile];
        }
    }
    return pixels;
}

// Gives each test tile set 0, read back from a data file built in memory, and one layer named
// "ground". No texture is made here, since these tests only read and write cells; TilemapDraw adds
// one.
class Tilemaps : public LayerTargetTest {
protected:
    void SetUp() override
    {
        LayerTargetTest::SetUp();
        RoomShellHooks hooks;
        hooks.framesPerSecond = [] { return g_mapFps; };
        Room_SetShellHooks(hooks);
        datafile::Writer w;
        datafile::WriteBGND(w, {TileSet()});
        datafile::WriteSTRG(w);
        m_file = w.Finish();
        // A fatal failure here leaves SetUp before the layer exists. The test body is then
        // skipped, but TearDown still runs, so it can't count on the tile set being there.
        ASSERT_TRUE(Background_LoadChunk(ChunkOf(m_file, "BGND")));
        m_layer = Layer_Create(&m_room, 0, "ground", LAYER_SPACE_ROOM);
    }
    void TearDown() override
    {
        // The tile set may already be gone, as one test deletes it. The texture is released while
        // its record still exists, before Background_Reset and before the base class tears down.
        if (CBackground* t = Background_Get(0))
            t->UnloadTexture();
        Background_Reset();
        Room_SetShellHooks({});
        LayerTargetTest::TearDown();
    }

    // A tilemap of the tile set made by script; its id.
    int32_t Create(int32_t width, int32_t height, float x = 0, float y = 0)
    {
        // The arguments after the layer are x, y, tile set 0, then width and height in cells.
        const RValue& ref = Call("layer_tilemap_create", {Num(m_layer->id), Num(x), Num(y), Num(0), Num(width),
                                                           Num(height)});
        EXPECT_EQ(ref.Kind(), VALUE_REF);
        // The low 32 bits of the reference are the element's id, which the tilemap built-ins also
        // take as a plain number.
        return int32_t(ref.v64);
    }
    // The cast isn't checked, so pass only the id of a tilemap. The caller must also know that the
    // element still exists.
    CLayerTilemapElement* Map(int32_t id)
    {
        return static_cast<CLayerTilemapElement*>(Layer_GetElement(&m_room, id));
    }
    // Gives the whole stored word, flags included, or -1 for a cell outside the map.
    double Get(int32_t id, int32_t cx, int32_t cy) { return Number(Call("tilemap_get", {Num(id), Num(cx), Num(cy)})); }

    CLayer* m_layer = nullptr;
    std::vector<uint8_t> m_file;
};

TEST_F(Tilemaps, TileDataWordsKeepTheirOtherBits)
{
    // A negative arg marks a built-in that takes the data word alone; the loop then makes the call
    // with one argument.
    struct Case {
        const char* builtin;
        double data, arg, result;
    };
    // Mirror is bit 28, flip bit 29 and rotate bit 30, with the index in the low bits. Setting one
    // part must leave the others: emptying 0x30000005 clears the 5 and keeps mirror and flip.
    const Case cases[] = {
        {"tile_set_empty", 0x30000005, -1, 0x30000000},
        {"tile_set_index", 0x10000005, 7, 0x10000007},
        {"tile_set_index", 0, 0x80001, 0x80001}, // spills into the bits above the index
        {"tile_set_mirror", 5, 1, 0x10000005},
        {"tile_set_flip", 0x20000005, 0.4, 5}, // a flag is set only above 0.5
        {"tile_set_rotate", 5, 0.6, 0x40000005},
        {"tile_set_empty", -2147483643.0, -1, -2147483648.0}, // bit 31 reads as a negative number
        {"tile_get_empty", 0x10000000, -1, 1},
        {"tile_get_index", 0x70000009, -1, 9},
        {"tile_get_mirror", 0x10000000, -1, 1},
        {"tile_get_flip", 0x10000000, -1, 0},
        {"tile_get_rotate", 0x40000000, -1, 1},
    };
    for (const Case& c : cases) {
        const RValue& r = c.arg < 0 ? Call(c.builtin, {Num(c.data)}) : Call(c.builtin, {Num(c.data), Num(c.arg)});
        EXPECT_EQ(Number(r), c.result) << c.builtin << " " << c.data;
    }
    Call("tile_get_flip", {});
    EXPECT_EQ(error, "tilemap_tile_get_flip() - wrong number of arguments");
}

TEST_F(Tilemaps, CellsAreStoredWholeButCheckedByTheirMaskedIndex)
{
    const int32_t id = Create(3, 2);
    // Must exist before the calls whose messages are looked up in it further down.
    ConsoleCapture console;
    // Without bit 31 and the mirror flag the index is 3, the last one that a set of four tiles
    // allows. The word itself is kept whole: 0x90000003 is 2415919107.
    EXPECT_TRUE(IsTrue(Call("tilemap_set", {Num(id), Num(0x90000003), Num(2), Num(1)})));
    EXPECT_EQ(Get(id, 2, 1), 2415919107.0) << "bit 31 kept, read unsigned";
    EXPECT_TRUE(IsFalse(Call("tilemap_set", {Num(id), Num(4), Num(0), Num(0)})));
    EXPECT_NE(console.Text().find("tilemap_set() - tile index outside tile set size"), std::string::npos);
    EXPECT_TRUE(IsFalse(Call("tilemap_set", {Num(id), Num(1), Num(3), Num(0)}))) << "outside the map";
    EXPECT_EQ(Get(id, 3, 0), -1);

    // The check uses the word after masking, so under mask 0 the 4 refused above counts as index 0
    // and passes.
    Call("tilemap_set_mask", {Num(id), Num(0)});
    EXPECT_TRUE(IsTrue(Call("tilemap_set", {Num(id), Num(4), Num(0), Num(0)}))) << "index 0 under mask 0";
    EXPECT_EQ(Get(id, 0, 0), 4) << "the stored word is unmasked";
    EXPECT_EQ(Number(Call("tilemap_get_mask", {Num(id)})), 0);

    // Fills the map with one word; the cell read next was never set on its own.
    Call("tilemap_clear", {Num(id), Num(2)});
    EXPECT_EQ(Get(id, 1, 1), 2);
    // With the tile set deleted there is no tile count to compare an index with.
    Background_Delete(0);
    EXPECT_TRUE(IsTrue(Call("tilemap_set", {Num(id), Num(99), Num(0), Num(0)}))) << "no tile set: any index";
    Call("tilemap_set", {Num(id), Num(1), Num(0)});
    EXPECT_EQ(error, "tilemap_set() - wrong number of arguments\n");
    Call("tilemap_get", {Num(id + 50), Num(0), Num(0)});
    EXPECT_NE(console.Text().find("tilemap_get() - couldn't find specified tilemap\n"), std::string::npos);
}

TEST_F(Tilemaps, PixelsMapToCellsUpToTheMapsLastPixel)
{
    // The layer offset adds to the map's own x, so the left edge is at 10 + 5 = 15. Four by two
    // cells of 8 pixels then cover x from 15 up to 47 and y from 20 up to 36, both ends exclusive.
    const int32_t id = Create(4, 2, 10, 20);
    m_layer->xoffset = 5;
    // Marks the last cell, so that reading its word proves which cell a pixel reached.
    Call("tilemap_set", {Num(id), Num(3), Num(3), Num(1)});
    struct Case {
        double x, y, column, row, word;
    };
    // At x = 46.99 the column is 31.99 / 8, cut to 3, and at y = 35.99 the row is 15.99 / 8, cut
    // to 1. A pixel outside on one axis gives -1 for column, row and word alike.
    const Case cases[] = {
        {15, 20, 0, 0, 0},
        // the last pixel: the last cell, not the next row
        {15 + 4 * kMapTile - 0.01, 20 + 2 * kMapTile - 0.01, 3, 1, 3},
        {15 + 4 * kMapTile, 20, -1, -1, -1},
        {20, 19, -1, -1, -1}, // x inside, y above
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Number(Call("tilemap_get_cell_x_at_pixel", {Num(id), Num(c.x), Num(c.y)})), c.column) << c.x;
        EXPECT_EQ(Number(Call("tilemap_get_cell_y_at_pixel", {Num(id), Num(c.x), Num(c.y)})), c.row) << c.y;
        EXPECT_EQ(Number(Call("tilemap_get_at_pixel", {Num(id), Num(c.x), Num(c.y)})), c.word) << c.x;
    }
    EXPECT_TRUE(IsTrue(Call("tilemap_set_at_pixel", {Num(id), Num(2), Num(16), Num(21)})));
    EXPECT_EQ(Get(id, 0, 0), 2);
    // Tile set 5 doesn't exist, so there is no tile size to divide the pixel position by, and the
    // call raises an error.
    Call("tilemap_tileset", {Num(id), Num(5)});
    Call("tilemap_get_at_pixel", {Num(id), Num(16), Num(21)});
    EXPECT_EQ(error, "tilemap_get_at_pixel() - could not find tileset for this map");
}

TEST_F(Tilemaps, ResizingKeepsTheTopLeftCellsNeverGoesBelowOneAndRefusesAbsurdSizes)
{
    // The three marks show what a resize keeps: (0, 0) and (0, 1) lie in the column that survives,
    // (2, 0) in one that is cut off.
    const int32_t id = Create(3, 2);
    Call("tilemap_set", {Num(id), Num(1), Num(0), Num(0)});
    Call("tilemap_set", {Num(id), Num(2), Num(0), Num(1)});
    Call("tilemap_set", {Num(id), Num(3), Num(2), Num(0)});
    // Width 0 becomes 1. The mark in the second row must still be found there although the rows
    // got shorter.
    Call("tilemap_set_width", {Num(id), Num(0)});
    EXPECT_EQ(Number(Call("tilemap_get_width", {Num(id)})), 1);
    EXPECT_EQ(Get(id, 0, 1), 2);
    // Growing again doesn't bring back the 3 that was cut off: cell (2, 0) reads 0.
    Call("tilemap_set_width", {Num(id), Num(3)});
    Call("tilemap_set_height", {Num(id), Num(3)});
    EXPECT_EQ(Get(id, 0, 0), 1);
    EXPECT_EQ(Get(id, 2, 0), 0) << "padded with empty cells";
    EXPECT_EQ(Get(id, 0, 2), 0);
    EXPECT_EQ(Number(Call("tilemap_get_height", {Num(id + 50)})), -1);

    // The width is 3 here, so 8388608 rows would need 25165824 cells, above the limit of 16777216.
    Call("tilemap_set_height", {Num(id), Num(1 << 23)});
    EXPECT_EQ(error, "tilemap_set_height() - a tilemap holds at most 16777216 cells, asked for 8388608");
    EXPECT_EQ(Number(Call("tilemap_get_height", {Num(id)})), 3) << "refused before allocating";
    // The product is 10000000000 cells, more than 32 bits can hold. The refused call returns the
    // id -1.
    const RValue& huge = Call("layer_tilemap_create", {Num(m_layer->id), Num(0), Num(0), Num(0), Num(100000),
                                                       Num(100000)});
    EXPECT_EQ(int32_t(huge.v64), -1);
    EXPECT_EQ(error, "layer_tilemap_create() - a tilemap holds at most 16777216 cells, asked for 100000 by 100000");
}

TEST_F(Tilemaps, CellsOfTheDataFileAreExpandedWhenFirstRead)
{
    std::vector<uint8_t> image = datafile::TilemapCells_Encode({1, 1, 1, 1, 1, 2});
    // Rounds the size up to a multiple of four and adds four zero bytes: 5 bytes would become 12.
    image.resize((image.size() + 3) / 4 * 4 + 4);
    // Registers the bytes as the data file's image, which is how a pointer into it can be told
    // from an owned one.
    GameData_SetImage(image.data(), uint32_t(image.size()));
    auto* m = static_cast<CLayerTilemapElement*>(LayerElementPool_New(ELEMENT_TILEMAP));
    m->width = 3;
    m->height = 2;
    m->tileset_index = 0;
    // These are still encoded bytes, not cells. The pointer must not be indexed until the first
    // read has replaced it with the expanded copy.
    m->tiles = reinterpret_cast<uint32_t*>(image.data());
    const int32_t id = Layer_AddElement(&m_room, m_layer, m, false);
    EXPECT_EQ(Get(id, 2, 1), 2);
    EXPECT_FALSE(GameData_ContainsPointer(m->tiles)) << "an owned copy";
    Call("tilemap_set", {Num(id), Num(3), Num(0), Num(0)});
    EXPECT_EQ(Get(id, 0, 0), 3);
    // The element goes first, while the image is still registered, and the image is unregistered
    // before the vector frees its bytes.
    Layer_DeleteElement(&m_room, id, false, false, true);
    GameData_SetImage(nullptr, 0);
}

TEST_F(Tilemaps, TheLayersTilemapIsTheOneNamedLikeItElseTheFirstCreatedAndDestroyIsDeferred)
{
    const int32_t first = Create(1, 1);
    const int32_t second = Create(1, 1);
    // Neither map is named like the layer yet, so the older one is the answer.
    EXPECT_EQ(int32_t(Call("layer_tilemap_get_id", {Str("ground")}).v64), first);
    // The name matches in spite of its upper case, and a match wins over the order of creation.
    Map(second)->name = "GROUND";
    EXPECT_EQ(int32_t(Call("layer_tilemap_get_id", {Num(m_layer->id)}).v64), second);
    EXPECT_EQ(Number(Call("layer_tilemap_exists", {Str("ground"), Num(first)})), 1);
    Room_SetCurrent(&m_room);
    // Destroying only marks the map. Scripts lose sight of it at once, while the element stays on
    // the layer until Layer_ApplyPendingRemovals runs.
    Call("layer_tilemap_destroy", {Num(first)});
    EXPECT_EQ(Number(Call("layer_tilemap_exists", {Str("ground"), Num(first)})), 0);
    EXPECT_EQ(Number(Call("tilemap_get_width", {Num(first)})), -1) << "the built-ins no longer find it";
    EXPECT_NE(Layer_GetElement(&m_room, first), nullptr) << "still on the layer until the pass ends";
    Layer_ApplyPendingRemovals();
    EXPECT_EQ(Layer_GetElement(&m_room, first), nullptr);
    EXPECT_EQ(int32_t(Call("tilemap_get_tileset", {Num(first)}).v64), -1);
    EXPECT_EQ(int32_t(Call("tilemap_get_tileset", {Num(second)}).v64), 0);
}

// Adds the picture as the texture of tile set 0, so cells can really be drawn. The inherited
// TearDown unloads it.
class TilemapDraw : public Tilemaps {
protected:
    void SetUp() override
    {
        Tilemaps::SetUp();
        const std::vector<uint32_t> pixels = TileSetImage();
        Background_Get(0)->texture =
            GR_Texture_Create(4 * kMapTile, kMapTile, pixels.data(), uint32_t(pixels.size() * 4), 6, 0);
        ASSERT_GE(Background_Get(0)->texture, 0);
    }
    // The colour at the centre of each quadrant of the cell (column, row): TL, TR, BL, BR.
    static std::array<uint32_t, 4> Quadrants(const TargetPixels& p, int32_t column, int32_t row)
    {
        // Samples two pixels in from the quadrant's edge, with the next quadrant 4 pixels on. Cell
        // (1, 0) is read at x 10 and 14, y 2 and 6.
        const int32_t x = column * kMapTile + 2, y = row * kMapTile + 2;
        return {p.Rgb(x, y), p.Rgb(x + 4, y), p.Rgb(x, y + 4), p.Rgb(x + 4, y + 4)};
    }
};

TEST_F(TilemapDraw, CellsDrawTurnedByTheirFlagsAndEmptyOrMaskedOnesNot)
{
    const int32_t id = Create(6, 1);
    // Image tile 2 has four different corners, so each turn gives its own pattern. The fifth word
    // has all three flags but index 0, and the last has bit 31 on top of index 1.
    const uint32_t words[6] = {2, 2 | 0x10000000, 2 | 0x20000000, 2 | 0x40000000, 0x70000000, 0x80000001};
    for (int32_t i = 0; i < 6; ++i)
        Call("tilemap_set", {Num(id), Num(double(words[i])), Num(i), Num(0)});
    const uint32_t r = kMapRed & 0xFFFFFF, g = kMapGreen & 0xFFFFFF, b = kMapBlue & 0xFFFFFF, w = kMapWhite & 0xFFFFFF;
    const TargetPixels p = DrawLayers();
    EXPECT_EQ(Quadrants(p, 0, 0), (std::array<uint32_t, 4>{r, g, b, w}));
    EXPECT_EQ(Quadrants(p, 1, 0), (std::array<uint32_t, 4>{g, r, w, b})) << "mirrored";
    EXPECT_EQ(Quadrants(p, 2, 0), (std::array<uint32_t, 4>{b, w, r, g})) << "flipped";
    // A clockwise turn moves bottom left to top left, top left to top right, top right to bottom
    // right and bottom right to bottom left.
    EXPECT_EQ(Quadrants(p, 3, 0), (std::array<uint32_t, 4>{b, r, w, g})) << "turned clockwise";
    EXPECT_EQ(Quadrants(p, 4, 0), (std::array<uint32_t, 4>{0, 0, 0, 0})) << "index 0 with flags";
    EXPECT_EQ(Quadrants(p, 5, 0), (std::array<uint32_t, 4>{r, r, r, r})) << "bit 31 masked away";
    Call("tilemap_set_mask", {Num(id), Num(0)});
    EXPECT_EQ(DrawLayers().Rgb(2, 2), 0u) << "mask 0 draws every cell empty";
}

TEST_F(TilemapDraw, AnimatedTilesStepWithTheLayerAnimationAndTheMapFollowsTheLayerOffset)
{
    // With the layer offset set below, the cell covers x 8 to 15 and y 16 to 23. Pixel (10, 18) is
    // inside only if both the map's position and the layer's offset are applied.
    const int32_t id = Create(1, 1, 8, 0);
    Call("tilemap_set", {Num(id), Num(3), Num(0), Num(0)});
    m_layer->yoffset = 16;
    EXPECT_EQ(DrawLayers().Rgb(10, 18), kMapRed & 0xFFFFFF);
    // One step at 2 frames per second lasts 0.5 s, exactly one tile frame, so tile 3 goes from red
    // to yellow.
    m_room.UpdateLayerAnimation();
    EXPECT_EQ(Number(Call("tilemap_get_frame", {Num(id)})), 1);
    EXPECT_EQ(DrawLayers().Rgb(10, 18), kMapYellow & 0xFFFFFF);
    m_room.UpdateLayerAnimation();
    EXPECT_EQ(DrawLayers().Rgb(10, 18), kMapRed & 0xFFFFFF) << "wrapped to frame 0";
}

TEST_F(TilemapDraw, DrawTileUsesTheRemainderOfItsFrame)
{
    // Opaque white, so the draw colour can't tint the pixels compared below.
    GR_GetDrawState().colour = 0xFFFFFFFF;
    GR_GetDrawState().alpha = 255;
    const TargetPixels p = DrawLayers([&] {
        Call("draw_tile", {Num(0), Num(3), Num(-1), Num(0), Num(0)}); // -1 % 2 = -1: entry 3 x 2 - 1 = image tile 1
        Call("draw_tile", {Num(0), Num(3), Num(5), Num(16), Num(0)}); // 5 % 2 = 1: image tile 3
        // Tile 4 lies past the set's last tile, 3, so nothing is drawn and the pixel stays 0.
        Call("draw_tile", {Num(0), Num(4), Num(0), Num(32), Num(0)});
    });
    EXPECT_EQ(p.Rgb(2, 2), kMapRed & 0xFFFFFF);
    EXPECT_EQ(p.Rgb(18, 2), kMapYellow & 0xFFFFFF);
    EXPECT_EQ(p.Rgb(34, 2), 0u);
}

} // namespace
