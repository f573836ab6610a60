// Sprite elements: their built-ins (defaults, fixed answers of a missing element, the index as given, the UI item
// that takes a moved position) and their drawing read back headless: at their position plus the layer offset with
// the sprite's origin, and tiled over their area without their angle.
#include "rooms/Layer_Sprite.h"

#include "LayerTarget.h"

#include "rooms/CLayer.h"
#include "rooms/Layer_Manager.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kSpriteRed = RenderRgba(255, 0, 0);

// One room layer at depth 0 serves the whole test, and elements are made on it through the
// built-ins and addressed by id.
class LayerSprite : public LayerTargetTest {
protected:
    void SetUp() override
    {
        LayerTargetTest::SetUp();
        m_layer = Layer_Create(&m_room, 0, "assets", LAYER_SPACE_ROOM);
    }
    void TearDown() override
    {
        // The hook is held outside the fixture, so it is cleared to keep one test's function from
        // being called in another.
        LayerSprite_SetUIHook(nullptr);
        LayerTargetTest::TearDown();
    }

    int32_t Create(float x, float y, int32_t sprite)
    {
        return int32_t(Number(Call("layer_sprite_create", {Num(m_layer->id), Num(x), Num(y), Num(sprite)})));
    }
    CLayerSpriteElement* Element(int32_t id)
    {
        // The cast is not checked: the id must belong to a sprite element.
        return static_cast<CLayerSpriteElement*>(Layer_GetElement(&m_room, id));
    }

    CLayer* m_layer = nullptr;
};

TEST_F(LayerSprite, GettersGiveTheFieldsOrTheFixedAnswersOfAMissingElement)
{
    const int32_t id = Create(3, 4, 9);
    struct Case {
        const char* getter;
        double found, missing;
    };
    // The missing answers are not simply zero: both scales answer 1, and the sprite and index
    // answer -1. Blend is read as an unsigned number, so a full 32-bit white is 4294967295 and not
    // -1.
    const Case cases[] = {
        {"layer_sprite_get_sprite", 9, -1}, {"layer_sprite_get_index", 0, -1},
        {"layer_sprite_get_speed", 1, 0},   {"layer_sprite_get_xscale", 1, 1},
        {"layer_sprite_get_yscale", 1, 1},  {"layer_sprite_get_angle", 0, 0},
        {"layer_sprite_get_blend", 4294967295.0, 0}, {"layer_sprite_get_alpha", 1, 0},
        {"layer_sprite_get_x", 3, 0},       {"layer_sprite_get_y", 4, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Number(Call(c.getter, {Num(id)})), c.found) << c.getter;
        // An id 100 above the one just made belongs to no element.
        EXPECT_EQ(Number(Call(c.getter, {Num(id + 100)})), c.missing) << c.getter;
    }
    EXPECT_EQ(Call("layer_sprite_get_sprite", {Num(id)}).Kind(), VALUE_NUMBER) << "a plain number, no reference";
    Call("layer_sprite_get_alpha", {});
    EXPECT_EQ(error, "layer_sprite_get_alpha() - wrong number of arguments");
    Call("layer_sprite_create", {Str("nowhere"), Num(0), Num(0), Num(0)});
    EXPECT_EQ(error, "layer_sprite_create() - could not find specified layer in current room\n");
}

TEST_F(LayerSprite, SettersStoreTheirFieldsAndTheIndexIsKeptAsGiven)
{
    // Four colours make four frames. The index 7.25 set below lies past the last of them and must
    // still read back as 7.25, not wrapped to 3.25.
    const int32_t id = Create(0, 0, SolidSprite("spr_four", 2, 2, {kSpriteRed, kSpriteRed, kSpriteRed, kSpriteRed}));
    // Each row holds the setter, the value, the setter's own result and the getter. Index, x and y
    // answer 0, the others -1.
    const std::tuple<const char*, double, double, const char*> cases[] = {
        {"layer_sprite_index", 7.25, 0, "layer_sprite_get_index"},
        {"layer_sprite_speed", 2, -1, "layer_sprite_get_speed"},
        {"layer_sprite_xscale", -1, -1, "layer_sprite_get_xscale"},
        {"layer_sprite_yscale", 3, -1, "layer_sprite_get_yscale"},
        {"layer_sprite_angle", 90, -1, "layer_sprite_get_angle"},
        {"layer_sprite_blend", 0xFF00, -1, "layer_sprite_get_blend"},
        {"layer_sprite_alpha", -0.5, -1, "layer_sprite_get_alpha"},
        {"layer_sprite_x", 12, 0, "layer_sprite_get_x"},
        {"layer_sprite_y", 13, 0, "layer_sprite_get_y"},
        {"layer_sprite_change", 5, -1, "layer_sprite_get_sprite"},
    };
    for (const auto& [setter, value, result, getter] : cases) {
        EXPECT_EQ(Number(Call(setter, {Num(id), Num(value)})), result) << setter;
        EXPECT_EQ(Number(Call(getter, {Num(id)})), value) << setter;
    }
    Call("layer_sprite_x", {Num(id)});
    EXPECT_EQ(error.find("wrong number"), std::string::npos) << "layer_sprite_x checks no count: " << error;
}

TEST_F(LayerSprite, APositionSetOnAUIItemMovesTheItemAndLeavesTheElementToTheNextLayout)
{
    // Static storage lets the hook reach the array without a capture, as a plain function needs.
    // The sums must then be cleared by hand.
    static float s_moved[2];
    s_moved[0] = s_moved[1] = 0;
    LayerSprite_SetUIHook([](CLayerSpriteElement*, int32_t axis, float delta) { s_moved[axis] += delta; });
    const int32_t id = Create(10, 20, -1);
    CLayerSpriteElement* e = Element(id);
    int item = 0;
    // The item's address merely marks the element as owned by a UI item; this hook never looks at
    // it.
    e->uiItem = &item;
    Call("layer_sprite_x", {Num(id), Num(15)});
    EXPECT_EQ(e->x, 15) << "a room layer's element takes it itself";
    // The same layer becomes a UI layer, so from now on the hook gets the distance to the new
    // position: 25 - 15 = 10 on axis 0 and 5 - 20 = -15 on axis 1. The element's own x stays 15.
    m_layer->space = LAYER_SPACE_VIEW;
    Call("layer_sprite_x", {Num(id), Num(25)});
    Call("layer_sprite_y", {Num(id), Num(5)});
    EXPECT_EQ(s_moved[0], 10);
    EXPECT_EQ(s_moved[1], -15);
    EXPECT_EQ(Number(Call("layer_sprite_get_x", {Num(id)})), 15);
    // The item is a local variable and the element outlives it, so the pointer is dropped first.
    e->uiItem = nullptr;
}

TEST_F(LayerSprite, DrawnAtItsPositionPlusTheLayerOffsetAboutTheSpritesOrigin)
{
    Create(20, 30, SolidSprite("spr_block", 8, 8, {kSpriteRed}, 4, 4));
    m_layer->xoffset = 2;
    const TargetPixels p = DrawLayers();
    // The left edge is 20 + 2 - 4 = 18 and the top edge 30 - 4 = 26, so the 8 x 8 block covers 18
    // to 25 across and 26 to 33 down. The first two points are its opposite corners, and the last
    // two lie just outside it.
    EXPECT_EQ(p.Rgb(18, 26), kSpriteRed & 0xFFFFFF);
    EXPECT_EQ(p.Rgb(25, 33), kSpriteRed & 0xFFFFFF);
    EXPECT_EQ(p.Rgb(17, 26), 0u);
    EXPECT_EQ(p.Rgb(26, 34), 0u);
}

TEST_F(LayerSprite, ATiledElementCoversItsAreaWithoutItsAngle)
{
    const int32_t id = Create(0, 0, SolidSprite("spr_tile", 8, 8, {kSpriteRed}));
    CLayerSpriteElement* e = Element(id);
    // Tiling runs across only, so a single row of tiles appears, from y 40 to 47 over the full
    // width of 64. Were the angle of 45 applied, pixels above and below that band would be lit.
    e->htiled = 1;
    e->image_angle = 45;
    e->y = 40;
    const float area[4] = {0, 0, 64, 64};
    std::copy(area, area + 4, e->tiling_area);
    const TargetPixels p = DrawLayers();
    EXPECT_EQ(p.Rgb(0, 40), kSpriteRed & 0xFFFFFF);
    EXPECT_EQ(p.Rgb(63, 47), kSpriteRed & 0xFFFFFF);
    EXPECT_EQ(p.Rgb(30, 39), 0u) << "square, not turned";
    EXPECT_EQ(p.Rgb(30, 48), 0u);
}

} // namespace
