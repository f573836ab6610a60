// Background elements: their built-ins (defaults, fixed answers of a missing element, the frame wrap of
// layer_background_index, the layer's background found by name or else the last one, removal of any kind) and their
// drawing read back headless: tiled from the layer offset whatever the sprite's origin, the frame truncated,
// stretched over the room, and a colour fill of the whole target without a sprite.
#include "LayerTarget.h"

#include "render/GR_TexturedQuads.h"
#include "rooms/CCameraManager.h"
#include "rooms/CLayer.h"
#include "rooms/Layer_Manager.h"
#include "rooms/Layer_Pools.h"
#include "render/Matrix4.h"
#include "render/StateManagerM.h"

#include <gtest/gtest.h>

namespace {

// Masked with 0xFFFFFF wherever it is compared with a pixel, since the colours read back carry
// nothing above their low 24 bits.
constexpr uint32_t kRed = RenderRgba(255, 0, 0), kBlue = RenderRgba(0, 0, 255);

// Gives each test a single room layer, "back" at depth 0, so the built-ins can be called with
// either its id or its name.
class LayerBackground : public LayerTargetTest {
protected:
    void SetUp() override
    {
        LayerTargetTest::SetUp();
        m_layer = Layer_Create(&m_room, 0, "back", LAYER_SPACE_ROOM);
    }

    // Goes through the built-in itself, so creation is exercised as a game would do it. A sprite
    // of -1 makes a background without a sprite, which draws as a colour fill.
    int32_t Create(int32_t sprite)
    {
        return int32_t(Number(Call("layer_background_create", {Num(m_layer->id), Num(sprite)})));
    }
    // Neither the lookup nor the cast is checked: the id must belong to a background element that
    // is still in the room. The lookup gives null once an element has been removed.
    CLayerBackgroundData* Data(int32_t id)
    {
        return static_cast<CLayerBackgroundElement*>(Layer_GetElement(&m_room, id))->data;
    }

    CLayer* m_layer = nullptr;
};

TEST_F(LayerBackground, GettersGiveTheFieldsOrTheFixedAnswersOfAMissingElement)
{
    const int32_t id = Create(7);
    struct Case {
        const char* getter;
        double found, missing;
    };
    // The first number is the value of a fresh element, the second the answer for an id that no
    // element has. 4294967295 is 0xFFFFFFFF, a blend with all 32 bits set and read as unsigned.
    const Case cases[] = {
        {"layer_background_get_visible", 1, 1}, {"layer_background_get_htiled", 0, 0},
        {"layer_background_get_vtiled", 0, 0},  {"layer_background_get_xscale", 1, 1},
        {"layer_background_get_yscale", 1, 1},  {"layer_background_get_stretch", 0, 0},
        {"layer_background_get_blend", 4294967295.0, 0}, {"layer_background_get_alpha", 1, 0},
        {"layer_background_get_index", 0, -1},  {"layer_background_get_speed", 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Number(Call(c.getter, {Num(id)})), c.found) << c.getter;
        EXPECT_EQ(Number(Call(c.getter, {Num(id + 100)})), c.missing) << c.getter;
    }
    const RValue& sprite = Call("layer_background_get_sprite", {Num(id + 100)});
    ASSERT_EQ(sprite.Kind(), VALUE_REF) << "a sprite reference even for a missing element";
    // The cast keeps the low 32 bits of the reference, where the sprite index sits: -1 here, 7 for
    // the element made above.
    EXPECT_EQ(int32_t(sprite.v64), -1);
    EXPECT_EQ(int32_t(Call("layer_background_get_sprite", {Num(id)}).v64), 7);
}

TEST_F(LayerBackground, SettersStoreAndTheIndexWrapsByTheSpritesFrames)
{
    const int32_t four = SolidSprite("spr_four", 2, 2, {kRed, kRed, kRed, kRed});
    const int32_t id = Create(four);
    // Each value differs from the element's default, so a setter that stored nothing would show up
    // in the fields checked below.
    const std::pair<const char*, double> setters[] = {
        {"layer_background_visible", 0}, {"layer_background_htiled", 1}, {"layer_background_vtiled", 1},
        {"layer_background_xscale", 2},  {"layer_background_yscale", 3}, {"layer_background_stretch", 1},
        {"layer_background_blend", 0x80FF00}, {"layer_background_alpha", 1.5}, {"layer_background_speed", -2},
    };
    for (const auto& [setter, value] : setters)
        EXPECT_EQ(Number(Call(setter, {Num(id), Num(value)})), -1) << setter;
    const CLayerBackgroundData& d = *Data(id);
    EXPECT_EQ(d.visible, 0);
    EXPECT_EQ(d.htiled + d.vtiled + d.stretch, 3);
    EXPECT_EQ(d.xscale, 2);
    EXPECT_EQ(d.blendColour, 0x80FF00u);
    EXPECT_EQ(d.blendAlpha, 1.5f) << "not clamped";

    // With four frames 5.5 wraps to 1.5 and -1 comes round to 3, while 2.25 is already in range
    // and keeps its fraction.
    const std::pair<double, float> wraps[] = {{5.5, 1.5f}, {-1, 3}, {2.25, 2.25f}};
    for (const auto& [given, stored] : wraps) {
        Call("layer_background_index", {Num(id), Num(given)});
        EXPECT_EQ(Data(id)->image_index, stored) << given;
    }
    // Sprite 99 does not exist, yet the change is stored. An index set afterwards has no frame
    // count to wrap by, so 13.5 stays 13.5.
    Call("layer_background_change", {Num(id), Num(99)});
    EXPECT_EQ(Data(id)->sprite_index, 99);
    Call("layer_background_index", {Num(id), Num(13.5)});
    EXPECT_EQ(Data(id)->image_index, 13.5f) << "no frames to wrap by";

    Call("layer_background_change", {Num(id)});
    EXPECT_EQ(error, "layer_background_sprite() - wrong number of arguments");
}

TEST_F(LayerBackground, TheLayersBackgroundIsTheOneNamedLikeItElseTheLastAndDestroyTakesAnyKind)
{
    const int32_t first = Create(-1);
    const int32_t second = Create(-1);
    // The upper-case name still finds the layer "back". Neither element has that name yet, so the
    // answer falls back to the last background.
    EXPECT_EQ(Number(Call("layer_background_get_id", {Str("BACK")})), first)
        << "new elements go in front, so the last in the list is the first made";
    Layer_GetElement(&m_room, second)->name = "back";
    EXPECT_EQ(Number(Call("layer_background_get_id", {Str("back")})), second);
    // Now both this sprite element and `second` are called "back". The answer `first` shows that
    // the name search stops at the sprite and does not go on to `second`; as a sprite is no
    // background, the fallback applies.
    auto* sprite = static_cast<CLayerSpriteElement*>(LayerElementPool_NewSprite());
    const int32_t spriteId = Layer_AddElement(&m_room, m_layer, sprite, true);
    sprite->name = "back";
    EXPECT_EQ(Number(Call("layer_background_get_id", {Num(m_layer->id)})), first)
        << "the element named like the layer is no background: the last background";
    // Being on the right layer is not enough: the element must also be a background.
    EXPECT_EQ(Number(Call("layer_background_exists", {Str("back"), Num(spriteId)})), 0);
    EXPECT_EQ(Number(Call("layer_background_exists", {Str("back"), Num(first)})), 1);

    Room_SetCurrent(&m_room);
    // Destroying does not look at the kind of element, so the sprite goes as well. It only queues
    // the removal: until Layer_ApplyPendingRemovals runs, the built-ins already answer as if the
    // element were missing.
    Call("layer_background_destroy", {Num(spriteId)});
    Call("layer_background_destroy", {Num(first)});
    EXPECT_EQ(Number(Call("layer_background_exists", {Str("back"), Num(first)})), 0) << "waiting for removal";
    EXPECT_EQ(Number(Call("layer_background_get_index", {Num(first)})), -1);
    Layer_ApplyPendingRemovals();
    EXPECT_EQ(Layer_GetElement(&m_room, spriteId), nullptr);
    EXPECT_EQ(Layer_GetElement(&m_room, first), nullptr);

    Call("layer_background_create", {Str("nowhere"), Num(0)});
    EXPECT_EQ(error, "layer_background_create() - could not find specified layer in current room");
}

TEST_F(LayerBackground, ATiledBackgroundStartsAtTheLayerOffsetWhateverTheOriginAndShowsTheTruncatedFrame)
{
    const int32_t sprite = SolidSprite("spr_strip", 8, 8, {kRed, kBlue}, 4, 4);
    const int32_t id = Create(sprite);
    Call("layer_background_htiled", {Num(id), Num(1)});
    // 1.9 truncates to frame 1, which is blue. Rounding would give 2, which wraps to the red frame
    // 0.
    Call("layer_background_index", {Num(id), Num(1.9)});
    // Tiles 8 wide from x 3 also start at -5 and at 59, so columns 0 and 63 are both covered. One
    // row of them fills y 10 to 17. If the origin of 4 counted, the row would begin at y 6 and
    // colour the pixel at y 9.
    m_layer->xoffset = 3;
    m_layer->yoffset = 10;
    const TargetPixels p = DrawLayers();
    EXPECT_EQ(p.Rgb(0, 10), kBlue & 0xFFFFFF) << "repeated to the left of the offset";
    EXPECT_EQ(p.Rgb(63, 17), kBlue & 0xFFFFFF) << "and across to the right";
    EXPECT_EQ(p.Rgb(20, 9), 0u) << "not shifted up by the origin";
    EXPECT_EQ(p.Rgb(20, 18), 0u) << "not tiled down";
    EXPECT_EQ(Sprite_Data(sprite)->xoffset, 4) << "the origin is put back";
}

TEST_F(LayerBackground, UnderACameraThatIsNoPlain2DCameraATiledBackgroundDrawsOnce)
{
    // Lets the renderer ask whether the current camera is 3D. The query is global, so it is set
    // back to null at the end.
    Camera_InstallRenderHooks();
    const int32_t id = Create(SolidSprite("spr_block", 8, 8, {kRed}));
    Call("layer_background_htiled", {Num(id), Num(1)});
    // The single frame covers x 16 to 23, so the pixels at 8 and 24 lie exactly where its
    // neighbours would begin if it were tiled.
    m_layer->xoffset = 16;
    CCamera* camera = g_CameraManager.Create();
    Matrix4 projection = Matrix_Identity();
    projection.m[11] = 1; // a plain 2D camera's projection has 0 there
    camera->SetProjMat(projection);
    g_CameraManager.SetCurrent(camera->id);
    const TargetPixels p = DrawLayers();
    EXPECT_EQ(p.Rgb(16, 0), kRed & 0xFFFFFF) << "the frame at the layer offset";
    EXPECT_EQ(p.Rgb(8, 0), 0u) << "not repeated to the left";
    EXPECT_EQ(p.Rgb(24, 0), 0u) << "nor to the right";
    // The camera stops being the current one before it is destroyed, so the manager is not left
    // with the id of a camera that is gone.
    g_CameraManager.SetCurrent(-1);
    g_CameraManager.Destroy(camera->id);
    GR_SetCameraIs3DQuery(nullptr);
}

TEST_F(LayerBackground, AStretchedBackgroundCoversTheRoomWhateverItsScales)
{
    m_room.m_width = 64;
    // Row 31 is the last of the room and row 32 the first below it, still inside the target.
    // Filling 64 x 32 from an 8 x 8 sprite takes scales of 8 and 4, so the xscale of 0.5 set below
    // must have no effect.
    m_room.m_height = 32;
    const int32_t id = Create(SolidSprite("spr_small", 8, 8, {kRed}));
    Call("layer_background_stretch", {Num(id), Num(1)});
    Call("layer_background_xscale", {Num(id), Num(0.5)});
    Room_SetCurrent(&m_room);
    const TargetPixels p = DrawLayers();
    EXPECT_EQ(p.Rgb(63, 31), kRed & 0xFFFFFF);
    EXPECT_EQ(p.Rgb(63, 32), 0u);
}

TEST_F(LayerBackground, WithoutASpriteTheWholeTargetTakesTheColourWhateverTheMatrices)
{
    const int32_t id = Create(-1);
    Call("layer_background_blend", {Num(0x00FF00)});
    Call("layer_background_blend", {Num(id), Num(0x00FF00)});
    Matrix4 far = Matrix_Identity();
    // Moves everything 5000 units along x. A fill drawn through these matrices would miss the
    // target altogether.
    far.m[12] = 5000;
    Matrix4 world;
    const TargetPixels p = DrawLayers([&] { GR_Matrix_SetAll(&far, &far, &far); });
    // Read after drawing: a fill that swaps in matrices of its own has to restore the caller's, or
    // whatever is drawn next would land in the wrong place.
    GR_Matrix_Get(2, &world);
    EXPECT_EQ(p.Rgb(0, 0), 0x00FF00u);
    EXPECT_EQ(p.Rgb(63, 63), 0x00FF00u);
    EXPECT_EQ(world.m[12], 5000) << "the matrices are put back";
    Call("layer_background_visible", {Num(id), Num(0)});
    EXPECT_EQ(DrawLayers().Rgb(10, 10), 0u);
}

// The fill may be made by a clear of the target only where drawing it would give the same pixels.
TEST_F(LayerBackground, AColourFillStaysInsideTheViewportAndBlendsWhenSeeThrough)
{
    const int32_t id = Create(-1);
    Call("layer_background_blend", {Num(id), Num(0x00FF00)});
    // The viewport ends at x 32, so 10 is inside and 48 outside. A clear of the whole target would
    // colour both.
    const TargetPixels narrow = DrawLayers([] { GR_SetViewport(0, 0, 32, kTargetSize); });
    EXPECT_EQ(narrow.Rgb(10, 10), 0x00FF00u);
    EXPECT_EQ(narrow.Rgb(48, 10), 0u) << "outside the viewport";
    Call("layer_background_alpha", {Num(id), Num(0.5)});
    const uint32_t half = DrawLayers().Rgb(10, 10);
    // Half of 255 over black is 127.5; the tolerance of 2 leaves room for rounding. A clear would
    // write the full 255 instead.
    EXPECT_NEAR(double(half >> 8 & 0xFF), 128, 2) << "blended over black: " << std::hex << half;
    EXPECT_EQ(half & 0xFF00FF, 0u);
}

} // namespace
