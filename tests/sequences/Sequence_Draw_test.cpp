// Sequence elements drawn by their layers in the running engine, headless, read back from the frame: the sequence's
// origin, nested sequences, where a graphic track lands, the frame a graphic key shows, clip masks, and the state
// drawing leaves behind.
#include "FrameGame.h"
#include "SequenceDrawGame.h"
#include "SequenceElements.h"

#include "core/Property.h"
#include "core/RValue_Local.h"
#include "render/GPU_Builtins.h"
#include "render/RenderStateManager.h"
#include "render/StateManagerM.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Manager.h"
#include "script/Event_Numbers.h"
#include "sequences/Sequence_Manager.h"
#include "support/BuiltinCaller.h"
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using namespace seqdraw;

constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kWhite = 0xFFFFFF, kBlack = 0;

using seqtest::InstanceOf;

class SequenceDraw : public testing::Test {
protected:
    void Start(const Game& game) { ASSERT_TRUE(m_engine.Start(Build(game))) << m_engine.Log(); }

    EngineHarness m_engine;
};

TEST_F(SequenceDraw, TheOriginShiftsOnlyTheOuterSequence)
{
    Game game;
    datafile::SequenceRecord origin = Sequence("seq_origin", {Graphic(0)});
    origin.xorigin = origin.yorigin = 16;
    game.sequences = {origin, Sequence("seq_nest", {Track(7, {Key(0, 60, {Index(0)})})})};
    game.placed = {Placed(0, 40, 40), Placed(1, 100, 40)};
    Start(game);
    EngineHarness::StepFrames(2);
    EXPECT_EQ(Pixel(24, 24), kRed);
    EXPECT_EQ(Pixel(31, 31), kRed);
    EXPECT_EQ(Pixel(40, 40), kBlack) << "the element's place less the origin";
    EXPECT_EQ(Pixel(100, 40), kRed) << "nested: the inner origin is not applied";
    EXPECT_EQ(Pixel(107, 47), kRed);
    EXPECT_EQ(Pixel(84, 24), kBlack);
}

TEST_F(SequenceDraw, AGraphicKeyWrapsItsFrameIntoTheSprite)
{
    Game game;
    game.sequences = {Sequence("seq_back", {Graphic(1)}), Sequence("seq_fwd", {Graphic(0)}),
                      Sequence("seq_end", {Graphic(0, 4)})};
    game.placed = {Placed(0, 10, 70), Placed(1, 30, 70), Placed(2, 50, 70)};
    Start(game);
    EngineHarness::StepFrames(1);
    InstanceOf(0)->m_headPosition = 1;
    InstanceOf(1)->m_headPosition = 5;
    InstanceOf(2)->m_headPosition = 10;
    EngineHarness::StepFrames(1);
    EXPECT_EQ(Pixel(12, 72), kWhite) << "position -1 of 4 frames is frame 3";
    EXPECT_EQ(Pixel(32, 72), kGreen) << "position 5 of 4 frames is frame 1";
    EXPECT_EQ(Pixel(52, 72), kBlack) << "no key at the head";
}

TEST_F(SequenceDraw, AGraphicTrackLandsWhereItsPositionAndTheElementsPlacementPutIt)
{
    Game game;
    game.sequences = {Sequence("seq_placed", {Graphic(0, 60, {Position(8, 0)})})};
    game.placed = {Placed(0, 40, 40)};
    Start(game);
    CLayerSequenceElement* element = seqtest::ElementOf(0);
    ASSERT_NE(element, nullptr);
    ASSERT_NE(element->layer, nullptr);
    // The red 8 x 8 frame covers [left, right) x [top, bottom).
    const struct {
        const char* name;
        float x, y, angle, xScale, yScale, layerX;
        int32_t left, top, right, bottom;
    } cases[] = {
        {"moved by its position", 40, 40, 0, 1, 1, 0, 48, 40, 56, 48},
        {"scaled with the element", 40, 40, 0, 2, 2, 0, 56, 40, 72, 56},
        {"stretched across with the element", 40, 40, 0, 2, 1, 0, 56, 40, 72, 48},
        {"stretched down with the element", 40, 40, 0, 1, 3, 0, 48, 40, 56, 64},
        {"turned with the element", 40, 40, 90, 1, 1, 0, 40, 24, 48, 32},
        {"turned and stretched with the element", 40, 40, 90, 2, 1, 0, 40, 8, 48, 24},
        // Out of view where the layer's offset alone puts it: the cull must see where the element takes it.
        {"brought into view by the element", -260, 40, 0, 1, 1, 300, 48, 40, 56, 48},
    };
    for (const auto& c : cases) {
        element->x = c.x;
        element->y = c.y;
        element->image_angle = c.angle;
        element->image_xscale = c.xScale;
        element->image_yscale = c.yScale;
        element->layer->xoffset = c.layerX;
        EngineHarness::StepFrames(1);
        EXPECT_EQ(Pixel(c.left, c.top), kRed) << c.name;
        EXPECT_EQ(Pixel(c.right - 1, c.bottom - 1), kRed) << c.name;
        EXPECT_EQ(Pixel(c.left - 1, c.top), kBlack) << c.name;
        EXPECT_EQ(Pixel(c.right, c.bottom - 1), kBlack) << c.name;
        EXPECT_EQ(Pixel(c.left, c.top - 1), kBlack) << c.name;
        EXPECT_EQ(Pixel(c.right - 1, c.bottom), kBlack) << c.name;
    }
}

// A track whose position holds at every head keeps its values from frame to frame; when its key shows another sprite,
// it moves by that sprite's origin and its sub-track, placed from its origin, stays where it was.
TEST_F(SequenceDraw, AKeyShowingASpriteOfAnotherOriginMovesItsTrackButNotItsSubTrack)
{
    Game game;
    datafile::SpriteEntry moved = FramesSprite("spr_moved", 1, {0});
    moved.xOrigin = moved.yOrigin = 4;
    game.extraSprites = {FramesSprite("spr_red", 1, {0}), moved};
    const datafile::SequenceTrackRecord parent =
        Track(1, {Key(0, 4, {Index(2)}), Key(4, 56, {Index(3)})}, {Position(0, 0), Graphic(2, 60, {Position(16, 0)})});
    game.sequences = {Sequence("seq_switch", {parent}, 60)};
    game.placed = {Placed(0, 40, 40)};
    Start(game);
    // Its square's corner: (40, 40) under the first key, up and left by the origin under the second.
    for (int32_t frame = 0; frame < 6; ++frame) {
        EngineHarness::StepFrames(1);
        const float head = InstanceOf(0)->m_headPosition;
        const int32_t corner = head < 4 ? 40 : 36;
        EXPECT_EQ(Pixel(corner, corner), kRed) << head;
        EXPECT_EQ(Pixel(corner + kSquare - 1, corner + kSquare - 1), kRed) << head;
        EXPECT_EQ(Pixel(corner - 1, corner), kBlack) << head;
        EXPECT_EQ(Pixel(corner + kSquare, corner + kSquare - 1), kBlack) << head;
        EXPECT_EQ(Pixel(56, 40), kRed) << head;
        EXPECT_EQ(Pixel(55, 40), kBlack) << head;
        EXPECT_EQ(Pixel(56 + kSquare, 40), kBlack) << head;
    }
}

// A graphic track under a graphic track is drawn too, placed under its parent; parameter tracks alone below a
// sprite give it nothing more to draw.
TEST_F(SequenceDraw, AGraphicTrackBelowAGraphicTrackDrawsUnderItsParentsPlacement)
{
    Game game;
    const datafile::SequenceTrackRecord child = Graphic(0, 60, {Position(0, 16)});
    game.sequences = {Sequence("seq_nested_graphic", {Graphic(0, 60, {Position(8, 0), child})})};
    game.placed = {Placed(0, 40, 40)};
    Start(game);
    EngineHarness::StepFrames(1);
    EXPECT_EQ(Pixel(48, 40), kRed) << "the parent, moved by its position";
    EXPECT_EQ(Pixel(55, 47), kRed);
    EXPECT_EQ(Pixel(48, 56), kRed) << "the child, moved by its own position under its parent's";
    EXPECT_EQ(Pixel(55, 63), kRed);
    EXPECT_EQ(Pixel(48, 50), kBlack) << "between them";
}

TEST_F(SequenceDraw, ASpriteHalfOutOfViewShowsItsHalfWhicheverWayTheViewIsTurned)
{
    // A square room seen whole by a square view: turned by right angles, the view shows the same area.
    constexpr int32_t kSide = 96, kHalf = kSquare / 2, kMiddle = kSide / 2 - kHalf;
    Game game;
    game.width = game.height = kSide;
    datafile::RoomView view;
    view.enabled = true;
    view.viewWidth = view.viewHeight = view.portWidth = view.portHeight = kSide;
    game.views = {view};
    game.sequences = {Sequence("seq_edge", {Graphic(0)})};
    // Half over each edge, and one wholly beyond the right edge.
    game.placed = {Placed(0, -kHalf, kMiddle), Placed(0, kSide - kHalf, kMiddle), Placed(0, kMiddle, -kHalf),
                   Placed(0, kMiddle, kSide - kHalf), Placed(0, kSide + 1, kMiddle)};
    Start(game);
    BuiltinCaller call;
    const double camera = call.Call("view_get_camera", {0});
    for (double angle : {0.0, 90.0, 180.0, 270.0, 45.0}) {
        call.Call("camera_set_view_angle", {camera, angle});
        EngineHarness::StepFrames(1);
        const std::vector<uint32_t> frame = ReadFrame(0, 0, kSide, kSide);
        const auto lit = std::count_if(frame.begin(), frame.end(), [](uint32_t p) { return Rgb(p) != kBlack; });
        // Turned by 45 degrees, the view's corners reach beyond the room: each half square shows in part.
        if (angle == 45.0)
            EXPECT_GT(lit, 0) << angle;
        else
            EXPECT_EQ(lit, 4 * kSquare * kHalf) << angle;
    }
}

TEST_F(SequenceDraw, AClipMaskShowsItsSubjectOnlyInsideTheMaskAndLeavesTheStatesAsTheyWere)
{
    Game game;
    datafile::SequenceTrackRecord mask = Track(9, {}, {Graphic(0, 60, {Position(4, 4)})});
    datafile::SequenceTrackRecord subject = Track(10, {}, {Graphic(0)});
    game.sequences = {Sequence("seq_clip", {Track(8, {}, {mask, subject})}), Sequence("seq_after", {Graphic(0)})};
    game.placed = {Placed(0, 60, 70), Placed(1, 100, 70)};
    Start(game);
    const int32_t depth = RenderStateManager::StackDepth();
    EngineHarness::StepFrames(2);
    EXPECT_EQ(Pixel(65, 75), kRed) << "subject where the mask drew";
    EXPECT_EQ(Pixel(67, 77), kRed);
    EXPECT_EQ(Pixel(61, 71), kBlack) << "subject outside the mask";
    EXPECT_EQ(Pixel(70, 80), kBlack) << "the mask itself draws no colour";
    EXPECT_EQ(Pixel(101, 71), kRed) << "later elements draw with colour writes and no stencil";
    EXPECT_EQ(RenderStateManager::StackDepth(), depth);
    EXPECT_EQ(RenderStateManager::GetRenderState(kRS_StencilEnable), 0u);
    Matrix4 world;
    GR_Matrix_Get(kMatrixWorld, &world);
    const Matrix4 identity = Matrix_Identity();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(world.m[i], identity.m[i]) << i;
}

// Sprites of one element's tracks go into the batch one after another; an instance track between them runs its
// instance's Draw event, which may leave the world matrix, the depth or the view changed for the sprites after it.
// Sprites of an element's tracks go into the batch one after another; an instance track between them runs its
// instance's Draw event, which may leave the draw depth changed: the sprites drawn after it take the new depth (and
// one beyond the far plane shows nothing), those before it kept theirs. Tracks draw from the last listed to the first.
TEST(SequenceDrawAroundScripts, TheSpritesAfterAnInstanceTrackTakeTheDepthItsDrawEventSet)
{
    BuiltinCaller call;
    const struct {
        const char* name;
        double depth; // set by the event; 0 leaves it
        bool afterShows;
    } cases[] = {
        {"the depth left as it was", 0, true},
        {"a depth beyond the far plane", 1.0e9, false},
    };
    for (const auto& c : cases) {
        framegame::Reset();
        const int32_t draw = framegame::Row("draw", [&](ZZObjectBase*) {
            if (c.depth != 0)
                call.Call("gpu_set_depth", {c.depth});
        });
        Game game;
        game.objects = {framegame::Object("obj_depth", {{EVENT_DRAW, 0, draw}})};
        // Drawn first: the sprite at (56, 40); then the instance; then the sprite at (40, 40).
        game.sequences = {Sequence("seq_around", {Graphic(0), Track(14, {Key(0, 60, {Index(0)})}),
                                                   Graphic(0, 60, {Position(16, 0)})})};
        game.placed = {Placed(0, 40, 40)};
        EngineHarness engine{framegame::Link};
        ASSERT_TRUE(engine.Start(Build(game))) << engine.Log();
        EngineHarness::StepFrames(1);
        EXPECT_EQ(Pixel(57, 41), kRed) << c.name;
        EXPECT_EQ(Pixel(41, 41), c.afterShows ? kRed : kBlack) << c.name;
        GR_SetDrawDepth(0);
    }
}

// A property written as a script writes it, through the object's script view.
void ScriptWrite(ZZObjectBase* object, const char* property, double number)
{
    RValueLocal value;
    RValue_InitReal(&value.v, number);
    RValue_SetSlotValue(object->FindVarSlotByName(property), &value.v, object, INDEX_WHOLE_VALUE);
}

// A Step event runs after the sequences' step and before their draw: the key, head or sprite it changes shows in
// the same frame's draw. Sprite 2 is red, 3 green; the Create event makes sprite 4, a copy of 2.
TEST(SequenceDrawAroundScripts, AKeyHeadOrSpriteAStepEventChangesShowsInThatFramesDraw)
{
    BuiltinCaller call;
    const struct {
        const char* name;
        int32_t firstSprite; // the sprite the first key (frames 0-30) shows; the second key shows 3
        std::function<void()> change;
        uint32_t shows;
    } cases[] = {
        {"the key's sprite id", 2,
         [] {
             CSequenceBaseTrack* track = CSequenceManager::GetSequenceFromID(0)->m_tracks.first;
             while (track->m_type != TRACK_GRAPHIC)
                 track = track->m_next;
             ScriptWrite(track->m_store->At(0)->GetFirstChannel(), "spriteIndex", 3);
         },
         kGreen},
        {"the head moved to the second key", 2, [] { ScriptWrite(InstanceOf(0), "headPosition", 40); }, kGreen},
        {"the sprite deleted", 4, [&] { call.Call("sprite_delete", {4}); }, kBlack},
    };
    for (const auto& c : cases) {
        framegame::Reset();
        bool armed = false;
        const int32_t create = framegame::Row("create", [&](ZZObjectBase*) { call.Call("sprite_duplicate", {2}); });
        const int32_t step = framegame::Row("step", [&](ZZObjectBase*) {
            if (armed)
                c.change();
        });
        Game game;
        game.extraSprites = {FramesSprite("spr_red", 1, {0}), FramesSprite("spr_green", 1, {1})};
        game.objects = {framegame::Object("obj_writer", {{EVENT_CREATE, 0, create}, {EVENT_STEP, STEP_NORMAL, step}})};
        game.sequences = {Sequence("seq_written", {Track(14, {Key(0, 60, {Index(0)})}),
                                                   Track(1, {Key(0, 30, {Index(c.firstSprite)}),
                                                             Key(30, 30, {Index(3)})})})};
        game.placed = {Placed(0, 40, 40)};
        EngineHarness engine{framegame::Link};
        ASSERT_TRUE(engine.Start(Build(game))) << engine.Log();
        EngineHarness::StepFrames(2);
        ASSERT_EQ(Pixel(41, 41), kRed) << c.name;
        armed = true;
        EngineHarness::StepFrames(1);
        EXPECT_EQ(Pixel(41, 41), c.shows) << c.name;
    }
}

} // namespace
