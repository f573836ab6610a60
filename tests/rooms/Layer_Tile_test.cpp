// Tile elements: their built-ins (quoted names in the count errors, visibility by a number not 0, existence of any
// kind by one argument, the region as an array) and their drawing read back headless, culled where they are drawn.
#include "rooms/Layer_Tile.h"

#include "LayerTarget.h"

#include "rooms/CLayer.h"
#include "rooms/Layer_Manager.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

namespace {

// Two colours, one for each frame of the test sprite, so a tile drawn from the wrong frame shows
// as blue. Pixels are compared through 0xFFFFFF, which leaves the alpha byte out.
constexpr uint32_t kTileRed = RenderRgba(255, 0, 0), kTileBlue = RenderRgba(0, 0, 255);

class LayerTile : public LayerTargetTest {
protected:
    void SetUp() override
    {
        LayerTargetTest::SetUp();
        m_layer = Layer_Create(&m_room, 0, "tiles", LAYER_SPACE_ROOM);
    }
    // A 4 x 4 region (left, top) of the sprite at (x, y).
    int32_t Create(float x, float y, int32_t sprite, int32_t left = 0, int32_t top = 0)
    {
        const RValue& id = Call("layer_tile_create", {Num(m_layer->id), Num(x), Num(y), Num(sprite), Num(left),
                                                      Num(top), Num(4), Num(4)});
        EXPECT_EQ(id.Kind(), VALUE_NUMBER) << "a plain number";
        return int32_t(Number(id));
    }

    // Made afresh for each test. Create passes only its id to the built-in, while the drawing test
    // moves the layer by writing its offset directly.
    CLayer* m_layer = nullptr;
};

TEST_F(LayerTile, PropertiesStoreAndReadWithQuotedNamesInTheirCountErrors)
{
    // Left 1 and top 2 differ, so the region read further down tells the two apart: item 1 has to
    // be the top.
    const int32_t id = Create(3, 4, 7, 1, 2);
    EXPECT_EQ(Number(Call("layer_tile_get_visible", {Num(id)})), 1);
    Call("layer_tile_visible", {Num(id), Num(0)});
    EXPECT_EQ(Number(Call("layer_tile_get_visible", {Num(id)})), 0);
    // A fraction between 0 and 1 catches a conversion to a whole number, which would turn 0.3 into
    // 0 and hide the tile.
    Call("layer_tile_visible", {Num(id), Num(0.3)});
    EXPECT_EQ(Number(Call("layer_tile_get_visible", {Num(id)})), 1) << "only exactly 0 hides";
    EXPECT_EQ(Number(Call("layer_tile_get_sprite", {Num(id)})), 7);
    // The untouched blend is 0xFFFFFFFF read as unsigned. Read as signed it would be -1, the same
    // answer a missing element gives.
    EXPECT_EQ(Number(Call("layer_tile_get_blend", {Num(id)})), 4294967295.0);
    Call("layer_tile_xscale", {Num(id), Num(-2)});
    EXPECT_EQ(Number(Call("layer_tile_get_xscale", {Num(id)})), -2);

    const RValue& region = Call("layer_tile_get_region", {Num(id)});
    ASSERT_EQ(region.Kind(), VALUE_ARRAY);
    ASSERT_EQ(region.arr->length, 4);
    EXPECT_EQ(RValue_ToReal(&region.arr->items[1]), 2);
    // No element has the id plus 50, so both getters answer -1, even the one that otherwise
    // returns an array.
    EXPECT_EQ(Number(Call("layer_tile_get_region", {Num(id + 50)})), -1) << "not an array";
    EXPECT_EQ(Number(Call("layer_tile_get_x", {Num(id + 50)})), -1);

    Call("layer_tile_x", {Num(id)});
    EXPECT_EQ(error, "\"layer_tile_x\"() - wrong number of arguments");
    Call("layer_tile_region", {Num(id)});
    EXPECT_EQ(error, "layer_tile_region() - wrong number of arguments");
    Call("layer_tile_exists", {});
    EXPECT_EQ(error, "layer_tile_exists() - takes one or two parameters");
    ConsoleCapture console;
    EXPECT_EQ(Number(Call("layer_tile_create", {Str("nowhere"), Num(0), Num(0), Num(0), Num(0), Num(0), Num(1),
                                                Num(1)})),
              -1);
    // The text of the count error before it was still in `error`, so an empty string also shows
    // that this call set it afresh.
    EXPECT_EQ(error, "") << "a warning, not an error";
    EXPECT_NE(console.Text().find("layer_tile_create() - could not find specified layer in current room"),
              std::string::npos);
}

TEST_F(LayerTile, ExistsByOneArgumentIsAnyKindAndDestroyTakesAnyKind)
{
    auto* sprite = LayerElementPool_NewSprite();
    const int32_t spriteId = Layer_AddElement(&m_room, m_layer, sprite, false);
    EXPECT_EQ(Number(Call("layer_tile_exists", {Num(spriteId)})), 1);
    // With a layer given, the element has to be a tile: this one is on "tiles" yet the answer is
    // 0, because it is a sprite element.
    EXPECT_EQ(Number(Call("layer_tile_exists", {Str("tiles"), Num(spriteId)})), 0);
    EXPECT_EQ(Number(Call("layer_tile_exists", {Str("other"), Num(spriteId)})), 0);
    Call("layer_tile_destroy", {Num(spriteId)});
    // Destroying only marks the element, so the pointer can still be read here. It is not used
    // again once the pending removals are applied.
    EXPECT_EQ(sprite->type, ELEMENT_SPRITE | ELEMENT_PENDING_REMOVAL) << "the current room: after the event pass";
    Layer_ApplyPendingRemovals();
    EXPECT_EQ(Layer_GetElement(&m_room, spriteId), nullptr);
}

TEST_F(LayerTile, ARegionOfTheFirstFrameIsDrawnWhereTheLayerPutsItAndCulledThere)
{
    const int32_t sprite = SolidSprite("spr_tiles", 8, 8, {kTileRed, kTileBlue});
    // Four pixels at scale -2 reach from 20 back to 12, and the layer offset of 4 moves that to 16
    // .. 24. Column 17 is therefore red and column 25 empty; without mirroring, the tile would
    // cover 24 .. 32 and the two would swap.
    const int32_t mirrored = Create(20, 10, sprite);
    Call("layer_tile_xscale", {Num(mirrored), Num(-2)});
    m_layer->xoffset = 4;
    TargetPixels p = DrawLayers();
    EXPECT_EQ(p.Rgb(17, 12), kTileRed & 0xFFFFFF) << "frame 0, extending left of x";
    EXPECT_EQ(p.Rgb(25, 12), 0u);

    m_layer->xoffset = 34;
    Call("layer_tile_x", {Num(mirrored), Num(32)}); // drawn over 58 .. 66: only its mirrored rectangle meets the view
    // Without the offset this tile would lie at -10 .. -6, left of the view, so a cull that forgot
    // the offset would drop it.
    Create(-10, 40, sprite);                        // drawn over 24 .. 28
    p = DrawLayers();
    EXPECT_EQ(p.Rgb(60, 12), kTileRed & 0xFFFFFF) << "culled by the mirrored rectangle, not the unmirrored one";
    EXPECT_EQ(p.Rgb(25, 41), kTileRed & 0xFFFFFF) << "culled where the layer offset puts it";
}

} // namespace
