// Tilemaps as collision targets, on a 4 x 4 map of 16-pixel tiles at (32, 16) (its own position plus its layer's
// offset) whose tile set's collision image is precise: a solid tile, a triangle set on and below its diagonal, an
// animated tile blank in its first frame, a mirrored triangle, an index past the tile set. The map's edges, the
// precise shapes in a tile, the global mask, the tile-set error of every test, an instance placed on the map and put
// back, and the corners of a tile in the image under mirror, flip and rotate.
#include "rooms/Tilemap_Collision.h"

#include "assets/Assets_Startup.h"
#include "assets/CSprite.h"
#include "assets/Sprite_Table.h"
#include "core/MemoryManager.h"
#include "data/CDS_List.h"
#include "datafile/Chunk_BGND.h"
#include "datafile/Chunk_STRG.h"
#include "objects/Instance_Hooks.h"
#include "rooms/CBackground.h"
#include "rooms/Layer_Manager.h"
#include "rooms/Layer_Pools.h"
#include "rooms/Tilemap.h"
#include "support/ChunkFixture.h"
#include "support/MaskSprites.h"
#include "support/RoomTest.h"
#include "support/ScriptErrors.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace {

// The three bits sit above the tile index in a cell value. kLeft is the map's x of 16 plus the
// layer's offset of 16; the layer has no vertical offset, so kTop is the map's y alone.
constexpr uint32_t kMirror = 0x10000000, kFlip = 0x20000000, kRotate = 0x40000000;
constexpr float kLeft = 32, kTop = 16, kTile = 16;

// The set holds four tiles, 0 to 3, so 4 is the first index outside it.
enum Tile : uint32_t { SOLID = 1, TRIANGLE = 2, ANIMATED = 3, PAST_THE_SET = 4 };

// The cells, row by row.
const uint32_t kCells[16] = {
    SOLID, TRIANGLE, 0, ANIMATED,       //
    TRIANGLE | kMirror, PAST_THE_SET, 0, 0, //
    0, 0, 0, 0,                         //
    0, 0, 0, SOLID,                     //
};

// The fixture builds one tile set, one layer and the 4 x 4 map from kCells, and the tests pass
// m_id to the collision functions. The map covers x 32 to 96 and y 16 to 80 in the room.
class TilemapCollision : public RoomTest {
protected:
    void SetUp() override
    {
        RoomTest::SetUp();
        Layer_InitSystem();
        // The hooks are global; the ones in place are kept so that TearDown can put them back.
        m_savedSprites = Instance_SpriteHooks();
        Sprite_InstallHooks();
        m_image = MaskFromRows(TileStripRows());
        const int32_t image = Sprite_Create("spr_tiles");
        ShapeSprite(Sprite_Data(image), TileStripRows(), &m_image, 1);
        datafile::BackgroundRecord tiles;
        tiles.name = "ts_walls";
        tiles.tileWidth = tiles.tileHeight = 16;
        tiles.framesPerTile = 2;
        tiles.tileCount = 4;
        // With two frames per tile, the pairs belong to tiles 0, 1, 2 and 3. Tile 3 shows tile 0,
        // which is blank, in frame 0 and the solid tile 1 in frame 1; the other tiles do not
        // change.
        tiles.frames = {0, 0, 1, 1, 2, 2, 0, 1};
        tiles.sprite = image;
        datafile::Writer w;
        datafile::WriteBGND(w, {tiles});
        datafile::WriteSTRG(w);
        m_file = w.Finish();
        ASSERT_TRUE(Background_LoadChunk(ChunkOf(m_file, "BGND")));
        CLayer* layer = Layer_Create(&m_room, 0, "tiles", LAYER_SPACE_ROOM);
        layer->xoffset = 16;
        m_map = static_cast<CLayerTilemapElement*>(LayerElementPool_New(ELEMENT_TILEMAP));
        m_map->tileset_index = 0;
        m_map->x = 16;
        m_map->y = 16;
        m_map->width = m_map->height = 4;
        // Sixteen cells of four bytes, 64 bytes in all, to match the width and height set above.
        m_map->tiles = static_cast<uint32_t*>(MemoryManager::Alloc(sizeof kCells, __FILE__, __LINE__, true));
        std::copy(std::begin(kCells), std::end(kCells), m_map->tiles);
        m_id = Layer_AddElement(&m_room, layer, m_map, false);
    }

    void TearDown() override
    {
        // One test changes the global mask, which would otherwise carry over into later tests. The
        // layers are freed while the tile set and the sprites they refer to still exist.
        Layer_SetGlobalTileMask(TILEMAP_DEFAULT_MASK);
        m_room.FreeLayers();
        PendingLayerList_FreeAll();
        Background_Reset();
        Instance_SetSpriteHooks(m_savedSprites);
        Sprite_FreeAll();
        RoomTest::TearDown();
    }

    // The room position of a pixel of a cell.
    static float X(int32_t column, float pixel) { return kLeft + kTile * float(column) + pixel; }
    // For example, Y(3, 8) is 16 + 48 + 8 = 72, and Y(4, 0) is 80, the map's bottom edge.
    static float Y(int32_t row, float pixel) { return kTop + kTile * float(row) + pixel; }

    // A 1 x 1 rectangle over the pixel (x, y) of the cell: its centre is the one sample.
    bool PixelHit(int32_t column, int32_t row, float x, float y)
    {
        // Pixel (3, 5) of the cell in column 1, row 0 becomes the rectangle from (51, 21) to (52,
        // 22), sampled at (51.5, 21.5).
        return Tilemap_CollisionRect(X(column, x), Y(row, y), X(column, x + 1), Y(row, y + 1), m_id, nullptr, true);
    }

    // An instance with an 8 x 8 solid mask of the collision kind, at (x, y).
    CInstance* Square(float x, float y, int32_t kind = 0)
    {
        const std::vector<std::string> rows(8, std::string(8, '#'));
        // The mask is kept in a deque because adding to its end leaves references to earlier
        // elements valid; in a vector, a second square could move the first one's mask.
        const std::vector<uint8_t>& mask = m_masks.emplace_back(MaskFromRows(rows));
        const int32_t sprite = Sprite_Create(nullptr);
        ShapeSprite(Sprite_Data(sprite), rows, &mask, kind);
        // The id comes from the number of masks made so far, so each square in a test gets its
        // own.
        CInstance* instance = NewInstance(100000 + int32_t(m_masks.size()), testroom::OBJ_PLAYER);
        instance->SetMaskIndex(sprite);
        instance->SetPosition(x, y);
        // The box is worked out now, so a test can copy it and compare it later.
        instance->EnsureBoundingBox();
        return instance;
    }

    InstanceSpriteHooks m_savedSprites{};
    std::vector<uint8_t> m_image;
    std::deque<std::vector<uint8_t>> m_masks;
    std::vector<uint8_t> m_file;
    CLayerTilemapElement* m_map = nullptr;
    int32_t m_id = -1;
};

// A cell owns its left and top edges but not its right and bottom ones, so neighbouring cells
// never both claim a point. The last column ends at X(4, 0) = 96: a point at 95.9 is inside and
// one at 96 is outside.
TEST_F(TilemapCollision, PointsOnTheLeftAndTopEdgesHitThoseOnTheRightAndBottomEdgesMiss)
{
    const struct {
        float x, y;
        bool hit;
    } cases[] = {
        {kLeft, kTop, true},          // the first cell's corner
        {kLeft - 0.01f, kTop, false}, // left of the map
        {X(3, 15.9f), Y(3, 8), true}, // inside the last cell
        {X(4, 0), Y(3, 8), false},    // on the map's right edge
        {X(3, 8), Y(4, 0), false},    // on its bottom edge
        {X(2, 8), Y(0, 8), false},    // an empty cell
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tilemap_PointPlace(c.x, c.y, m_id, nullptr), c.hit) << c.x << ", " << c.y;
}

// A hit and a miss share one list. The miss must add nothing, so the size stays at 1.
TEST_F(TilemapCollision, AHitIsAddedToTheListAsTheTilemapsReference)
{
    CDS_List list;
    EXPECT_TRUE(Tilemap_PointPlace(kLeft, kTop, m_id, &list));
    EXPECT_FALSE(Tilemap_CollisionRect(X(2, 0), Y(2, 0), X(2, 8), Y(2, 8), m_id, &list, false));
    ASSERT_EQ(list.Size(), 1);
    EXPECT_EQ(list.GetValue(0)->Kind(), VALUE_REF);
    // The reference holds 0x100000C in its upper 32 bits and the tilemap element's id in the lower
    // 32.
    EXPECT_EQ(uint64_t(list.GetValue(0)->v64), uint64_t(0x100000C) << 32 | uint32_t(m_id));
}

// In the triangle a pixel is set when x is not greater than y: (3, 5) is set and (12, 5) is clear.
// Mirroring reads pixel 15 - x, so 12 reads 3 and hits, while 3 reads 12 and misses. In the top
// row only pixel 0 is set, which is why the line has to start there to hit. The steep line keeps x
// above 14 while y gets no further than 12, so it stays on the clear side.
TEST_F(TilemapCollision, PreciseShapesReadTheTileMaskAndMirroredTilesTheirMirroredPixels)
{
    const struct {
        const char* what;
        bool hit;
        std::function<bool()> test;
    } cases[] = {
        {"a point below the diagonal", true, [this] { return Tilemap_PointPlace(X(1, 2), Y(0, 10), m_id, nullptr); }},
        {"a point above it", false, [this] { return Tilemap_PointPlace(X(1, 10), Y(0, 2), m_id, nullptr); }},
        {"the pixel (3, 5): set in the tile", true, [this] { return PixelHit(1, 0, 3, 5); }},
        {"the pixel (12, 5): clear in the tile", false, [this] { return PixelHit(1, 0, 12, 5); }},
        {"(12, 5) of the mirrored tile", true, [this] { return PixelHit(0, 1, 12, 5); }},
        {"(3, 5) of the mirrored tile", false, [this] { return PixelHit(0, 1, 3, 5); }},
        {"an ellipse in the clear corner", false,
         [this] { return Tilemap_CollisionEllipse(X(1, 9), Y(0, 0), X(1, 15), Y(0, 6), m_id, nullptr, true); }},
        {"an ellipse in the set corner", true,
         [this] { return Tilemap_CollisionEllipse(X(1, 0), Y(0, 9), X(1, 6), Y(0, 15), m_id, nullptr, true); }},
        {"a line along the top row, off its first pixel", false,
         [this] { return Tilemap_CollisionLine(X(1, 2), Y(0, 0.5f), X(1, 15), Y(0, 0.5f), m_id, nullptr, true); }},
        {"the same line from the first pixel", true,
         [this] { return Tilemap_CollisionLine(X(1, 0), Y(0, 0.5f), X(1, 15), Y(0, 0.5f), m_id, nullptr, true); }},
        {"a steep line down the clear side", false,
         [this] { return Tilemap_CollisionLine(X(1, 15.5f), Y(0, 0), X(1, 14.5f), Y(0, 12), m_id, nullptr, true); }},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.test(), c.hit) << c.what;
    // Without precision a tile is its whole cell.
    EXPECT_TRUE(Tilemap_CollisionEllipse(X(1, 9), Y(0, 0), X(1, 15), Y(0, 6), m_id, nullptr, false));
    // This line and the ellipse above miss in the table; with the last argument false they hit,
    // because the triangle's clear pixels no longer count.
    EXPECT_TRUE(Tilemap_CollisionLine(X(1, 2), Y(0, 0.5f), X(1, 15), Y(0, 0.5f), m_id, nullptr, false));
}

// The rectangle's right side lies exactly on the map's left edge at x = 32. Compared as plain
// boxes, touching edges count as meeting; compared by pixels, the last column in the rectangle is
// 31, which is outside the map. At 31.99 the boxes no longer touch either.
TEST_F(TilemapCollision, ARectangleEndingOnATilesLeftEdgeMeetsItUnlessPrecise)
{
    EXPECT_TRUE(Tilemap_CollisionRect(0, kTop + 2, kLeft, kTop + 4, m_id, nullptr, false));
    EXPECT_FALSE(Tilemap_CollisionRect(0, kTop + 2, kLeft, kTop + 4, m_id, nullptr, true)) << "no pixel in common";
    EXPECT_TRUE(Tilemap_CollisionRect(kLeft, kTop + 4, 0, kTop + 2, m_id, nullptr, false)) << "corners in any order";
    EXPECT_FALSE(Tilemap_CollisionRect(0, kTop + 2, kLeft - 0.01f, kTop + 4, m_id, nullptr, false));
}

// A cell goes through the tile mask, the tile set's range and the animation frame, and each of
// these can leave it with nothing to hit.
TEST_F(TilemapCollision, CellsThatShowNoTileNeverCollide)
{
    const float animatedX = X(3, 8), animatedY = Y(0, 8);
    EXPECT_FALSE(Tilemap_PointPlace(animatedX, animatedY, m_id, nullptr)) << "frame 0 of the animated tile is 0";
    EXPECT_FALSE(Tilemap_CollisionRect(animatedX, animatedY, animatedX + 1, animatedY + 1, m_id, nullptr, false));
    // In frame 1 the animated tile shows the solid tile, so the point that missed above now hits.
    m_map->frame = 1;
    EXPECT_TRUE(Tilemap_PointPlace(animatedX, animatedY, m_id, nullptr));

    EXPECT_FALSE(Tilemap_PointPlace(X(1, 8), Y(1, 8), m_id, nullptr)) << "an index past the tile set";
    EXPECT_FALSE(Tilemap_CollisionRect(X(1, 0), Y(1, 0), X(1, 15), Y(1, 15), m_id, nullptr, false));

    EXPECT_TRUE(Tilemap_PointPlace(X(1, 2), Y(0, 10), m_id, nullptr));
    // Clearing bit 2 turns the triangle's index 2 into 0, the blank tile, while the solid tile's
    // index 1 has no such bit and stays as it is.
    Layer_SetGlobalTileMask(TILEMAP_DEFAULT_MASK & ~2u);
    EXPECT_FALSE(Tilemap_PointPlace(X(1, 2), Y(0, 10), m_id, nullptr)) << "the triangle's index loses its bit";
    EXPECT_TRUE(Tilemap_PointPlace(X(0, 2), Y(0, 10), m_id, nullptr)) << "the solid tile keeps its own";
}

// A tile width of 0 leaves no cells to divide the map into, and a collision image narrower than
// one tile has no whole tile in it. Both must give a plain miss.
TEST_F(TilemapCollision, TilesWithoutSizeOrAnImageNarrowerThanATileHoldNothing)
{
    CBackground* tileset = Background_Get(0);
    tileset->tile_width = 0;
    EXPECT_FALSE(Tilemap_PointPlace(kLeft, kTop, m_id, nullptr));
    EXPECT_FALSE(Tilemap_CollisionRect(0, 0, 200, 200, m_id, nullptr, false));
    // The width is put back so that the second half tests the narrow image alone.
    tileset->tile_width = 16;
    const std::vector<std::string> narrow(16, std::string(8, '#'));
    const std::vector<uint8_t>& mask = m_masks.emplace_back(MaskFromRows(narrow));
    // The map is given a collision image of its own, 8 pixels wide against tiles of 16.
    m_map->colmask = Sprite_Create("spr_narrow");
    ShapeSprite(Sprite_Data(m_map->colmask), narrow, &mask, 1);
    EXPECT_FALSE(Tilemap_CollisionLine(0, 20, 200, 20, m_id, nullptr, true));
    EXPECT_FALSE(Tilemap_InstancePlace(Square(0, 0), kLeft, kTop, m_id, nullptr, false));
}

// Only tile set 0 is loaded, so index 5 finds none. The points and shapes lie in the map's first
// cell, (40, 20) being 8 across and 4 down in it.
TEST_F(TilemapCollision, EveryTestNamesItselfWhenTheTileSetIsMissing)
{
    m_map->tileset_index = 5;
    const struct {
        // The lambdas capture nothing, so that they convert to plain function pointers; the
        // tilemap's id is therefore passed in.
        bool (*test)(int32_t id);
        std::string error;
    } cases[] = {
        {[](int32_t id) { return Tilemap_PointPlace(40, 20, id, nullptr); },
         "Tilemap_PointPlace() - could not find tileset for this map"},
        {[](int32_t id) { return Tilemap_CollisionRect(40, 20, 50, 30, id, nullptr, true); },
         "Tilemap_CollisionRect() - could not find tileset for this map"},
        {[](int32_t id) { return Tilemap_CollisionEllipse(40, 20, 50, 30, id, nullptr, true); },
         "Tilemap_CollisionRect() - could not find tileset for this map"},
        {[](int32_t id) { return Tilemap_CollisionLine(40, 20, 50, 30, id, nullptr, true); },
         "Tilemap_CollisionLine() - could not find tileset for this map"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScriptErrorOf([&] { c.test(m_id); }), c.error);
}

// The test moves the instance to the given place and has to undo that on every way out, including
// the one that ends in a script error. Position and box are compared exactly, and the box must not
// be left marked as out of date.
TEST_F(TilemapCollision, AnInstancePlacedOnTheMapIsPutBackAfterAHitAMissAndTheTileSetError)
{
    CInstance* square = Square(200, 200);
    const std::vector<float> box(square->i_bbox, square->i_bbox + 4);
    auto putBack = [&](const char* when) {
        EXPECT_EQ(square->i_x, 200) << when;
        EXPECT_EQ(square->i_y, 200) << when;
        EXPECT_EQ(std::vector<float>(square->i_bbox, square->i_bbox + 4), box) << when;
        EXPECT_FALSE(square->m_Instflags & INSTANCE_BBOX_DIRTY) << when;
    };
    EXPECT_TRUE(Tilemap_InstancePlace(square, kLeft + 2, kTop + 2, m_id, nullptr, true));
    putBack("a hit");
    // At (36, 52) the square covers 36 to 44 by 52 to 60, all in row 2, which has no tiles.
    EXPECT_FALSE(Tilemap_InstancePlace(square, X(0, 4), Y(2, 4), m_id, nullptr, true));
    putBack("a miss");
    // Placed at x = 24 the square ends at 32, where the map starts: touching is not a hit for an
    // instance, though it is for a rectangle that is not precise.
    EXPECT_FALSE(Tilemap_InstancePlace(square, kLeft - 8, kTop, m_id, nullptr, false)) << "touching the map's edge";
    m_map->tileset_index = 5;
    EXPECT_EQ(ScriptErrorOf([&] { Tilemap_InstancePlace(square, kLeft + 2, kTop + 2, m_id, nullptr, true); }),
              "Tilemap_InstancePlace() - could not find tileset for this map");
    putBack("the tile-set error");
}

// At (8, 0) in the tile the square covers pixels 8 to 15 across and 0 to 7 down, where x is always
// greater than y, so no set pixel lies under it. At (0, 8) the whole square lies on set pixels.
TEST_F(TilemapCollision, AnInstanceMeetsATileByItsMaskOnlyWhenPrecise)
{
    // The triangle's clear upper-right corner holds the square at (8, 0) of the tile.
    CInstance* square = Square(0, 0);
    EXPECT_TRUE(Tilemap_InstancePlace(square, X(1, 8), Y(0, 0), m_id, nullptr, false));
    EXPECT_FALSE(Tilemap_InstancePlace(square, X(1, 8), Y(0, 0), m_id, nullptr, true));
    EXPECT_TRUE(Tilemap_InstancePlace(square, X(1, 0), Y(0, 8), m_id, nullptr, true));
    // This square has collision kind 1, while the map's own image has the same pixels as before
    // but kind 0. The precise mask then has to come from the instance's side of the test.
    CInstance* precise = Square(0, 0, 1);
    m_map->colmask = Sprite_Create("spr_plain");
    const std::vector<std::string> rows = TileStripRows();
    ShapeSprite(Sprite_Data(m_map->colmask), rows, &m_image, 0);
    EXPECT_FALSE(Tilemap_InstancePlace(precise, X(1, 8), Y(0, 0), m_id, nullptr, true))
        << "a precise instance makes the test precise over a rectangle image";
}

// Each case lists the points of the image that the tile's four corners show. Mirror and flip come
// first and the quarter turn after them: under rotate alone the left-top corner shows the source's
// left-bottom, (36, 18), and with mirror added it shows (52, 18).
TEST_F(TilemapCollision, SourceCornersUnderMirrorFlipAndRotate)
{
    // Tile (row 1, column 2) of 16 x 8 tiles spaced 2 apart: x 36 .. 52, y 10 .. 18.
    CBackground* tileset = Background_Get(0);
    // The gaps take part in finding the tile: column 2 starts at 2 * (16 + 2) = 36 and row 1 at 1
    // * (8 + 2) = 10.
    tileset->tile_horizontal_separator = 2;
    tileset->tile_vertical_separator = 2;
    using C = std::vector<float>;
    const struct {
        uint32_t bits;
        C corners; // x, y of left-top, right-top, right-bottom, left-bottom
    } cases[] = {
        {0, {36, 10, 52, 10, 52, 18, 36, 18}},
        {kMirror, {52, 10, 36, 10, 36, 18, 52, 18}},
        {kFlip, {36, 18, 52, 18, 52, 10, 36, 10}},
        {kMirror | kFlip, {52, 18, 36, 18, 36, 10, 52, 10}},
        {kRotate, {36, 18, 36, 10, 52, 10, 52, 18}},
        {kRotate | kMirror, {52, 18, 52, 10, 36, 10, 36, 18}},
        {kRotate | kFlip, {36, 10, 36, 18, 52, 18, 52, 10}},
        {kRotate | kMirror | kFlip, {52, 10, 52, 18, 36, 18, 36, 10}},
    };
    for (const auto& c : cases) {
        // The index 5 in the low bits must not move the corners, since the tile's row and column
        // are given as arguments.
        const TileQuad q = Tile_SourceQuad(1, 2, 16, 8, c.bits | 5, *tileset);
        EXPECT_EQ((C{q.c[0].x, q.c[0].y, q.c[1].x, q.c[1].y, q.c[2].x, q.c[2].y, q.c[3].x, q.c[3].y}), c.corners)
            << std::hex << c.bits;
    }
}

} // namespace
