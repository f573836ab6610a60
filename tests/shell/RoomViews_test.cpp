// Rooms run whole by the engine: a room change asked by an event, two views of a room, one whose camera follows a
// moving instance that draws a rectangle, read back from the window; and a persistent room that keeps its instances,
// layers and view cameras between visits.
#include "FrameGame.h"

#include "objects/CInstance.h"
#include "render/GR_D3D.h"
#include "render/GR_DrawState.h"
#include "render/GR_Primitives.h"
#include "rooms/CCameraManager.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Manager.h"
#include "script/Code_Function.h"
#include "script/Variable_RunState.h"
#include "support/EngineHarness.h"
#include "support/RenderFrame.h"

#include <gtest/gtest.h>

namespace {

using framegame::Row;

// The values index game.objects, so each test must list its objects in this order for Placed and
// View to name the right one.
enum Objects { OBJ_SWITCH, OBJ_MOVER, OBJ_KEPT };

constexpr int32_t kWindowWidth = 320;
constexpr int32_t kWindowHeight = 240;
constexpr int32_t kMoverId = 100010;

CInstance* Self(ZZObjectBase* self)
{
    return static_cast<CInstance*>(self);
}

// room_goto as compiled code calls it.
void Goto(ZZObjectBase* self, int32_t room)
{
    int32_t row = -1;
    // A failed ASSERT returns from Goto alone, not from the test, which goes on to its own check
    // of the current room.
    ASSERT_TRUE(Function_Find("room_goto", &row));
    RValue target;
    RValue_InitReal(&target, room);
    RValue* args[] = {&target};
    RValue result;
    RValue_InitUnset(&result);
    Function_CallByIndex(self, self, &result, 1, row, args);
}

// The ids must be those of instances placed in the same room; the layer's own id is what m_layerId
// reads after the room starts.
datafile::RoomLayerRecord InstancesLayer(int32_t id, std::vector<int32_t> instances)
{
    datafile::RoomLayerRecord layer;
    layer.id = id;
    layer.name = "Instances";
    layer.type = datafile::ROOM_LAYER_INSTANCES;
    layer.instances = std::move(instances);
    return layer;
}

// Half the window wide, with its port at portX; object is the index in game.objects to follow, or
// -1 for a camera that stays put. The border is 80, and 2 x 80 is the view's 160.
datafile::RoomView View(int32_t portX, int32_t object)
{
    datafile::RoomView view;
    view.enabled = true;
    view.viewWidth = kWindowWidth / 2;
    view.viewHeight = kWindowHeight;
    view.portX = portX;
    view.portWidth = kWindowWidth / 2;
    view.portHeight = kWindowHeight;
    view.borderX = kWindowWidth / 4; // twice the border covers the view: the camera centres on the instance
    view.object = object;
    return view;
}

class RoomViews : public testing::Test {
protected:
    void SetUp() override { framegame::Reset(); }

    bool Start(const framegame::Game& game)
    {
        std::vector<uint8_t> file = framegame::Build(game);
        return m_engine.Start(file);
    }

    EngineHarness m_engine{framegame::Link};
};

TEST_F(RoomViews, AFollowingCameraKeepsTheMovingInstanceInItsViewWhileTheOtherViewShowsItPass)
{
    int32_t leave = Row("leave", [](ZZObjectBase* self) { Goto(self, 1); });
    int32_t step = Row("step", [](ZZObjectBase* self) { Self(self)->SetPosition(Self(self)->i_x + 10, 100); });
    // The view's port cleared before the layers draw: the application surface keeps what earlier frames drew.
    int32_t begin = Row("begin", [](ZZObjectBase*) { GR_Draw_Clear(0); });
    int32_t draw = Row("draw", [](ZZObjectBase* self) {
        float x = Self(self)->i_x, y = Self(self)->i_y;
        // Colours here have red in the low byte, so 0x0000FF is the red that the pixel checks look
        // for.
        GR_Draw_SetColour(0x0000FF);
        GR_Draw_Rectangle(x - 4, y - 4, x + 3, y + 3, false);
    });
    framegame::Game game;
    game.objects = {framegame::Object("obj_switch", {{3, 0, leave}}),
                    framegame::Object("obj_mover", {{3, 0, step}, {8, 0, draw}, {8, 72, begin}})};
    datafile::RoomRecord first = framegame::Room("rm_first", {framegame::Placed(OBJ_SWITCH, 100001)});
    datafile::RoomRecord street = framegame::Room("rm_street", {framegame::Placed(OBJ_MOVER, kMoverId)});
    street.width = 1000;
    street.height = kWindowHeight;
    street.viewsEnabled = true;
    street.views = {View(0, OBJ_MOVER), View(kWindowWidth / 2, -1)};
    street.layers = {InstancesLayer(1, {kMoverId})};
    street.instances[0].x = 40;
    street.instances[0].y = 100;
    game.rooms = {first, street};
    game.windowWidth = kWindowWidth;
    game.windowHeight = kWindowHeight;
    ASSERT_TRUE(Start(game)) << m_engine.Log();
    g_Display.keepAspect = false;
    // This frame is still rm_first's: the switch's Step asks for the street, whose mover has not
    // stepped when the frame ends.
    EngineHarness::StepFrames(1);
    EXPECT_EQ(g_VariableRunState.currentRoom, 1) << "the Step event's room_goto took effect at the frame's end";
    // The mover steps 10 a frame from 40: after 8 frames in the street it stands at 120.
    EngineHarness::StepFrames(8);
    CInstance* mover = Instance_FindById(kMoverId);
    ASSERT_NE(mover, nullptr);
    ASSERT_EQ(mover->i_x, 120);
    const CRoom* room = Room_GetCurrent();
    EXPECT_EQ(mover->m_layerId, 1) << "on the instances layer of the file";
    CCamera* follower = g_CameraManager.GetCamera(room->m_views[0].cameraId);
    ASSERT_NE(follower, nullptr);
    // Half the view is 80, so the camera's left edge is 120 - 80 = 40.
    EXPECT_EQ(follower->x, 40) << "centred on the instance";
    const uint32_t red = RenderRgba(255, 0, 0);
    std::vector<uint32_t> row = ReadFrame(0, 100, kWindowWidth, 1);
    ASSERT_EQ(row.size(), size_t(kWindowWidth));
    // The first view shows room x minus 40, so 120 lands in column 80; the second starts at room x
    // 0 and column 160, so 120 lands in 280.
    EXPECT_EQ(row[80], red) << "the followed instance in the middle of the first view";
    EXPECT_EQ(row[160 + 120], red) << "and where it stands in the second, still view";
    EXPECT_NE(row[120], red) << "the first view does not show it at its room position";
    // Column 240 is room x 80, where the mover stood four frames earlier, so a trail left
    // uncleared would show up here.
    EXPECT_NE(row[160 + 80], red);
}

TEST_F(RoomViews, APersistentRoomKeepsItsInstancesLayersAndViewCamerasBetweenVisits)
{
    framegame::Game game;
    // Objects with no events, listed in full so that OBJ_KEPT is index 2.
    game.objects = {framegame::Object("obj_switch", {}), framegame::Object("obj_mover", {}),
                    framegame::Object("obj_kept", {})};
    datafile::RoomRecord kept = framegame::Room("rm_kept", {framegame::Placed(OBJ_KEPT, 100001)});
    kept.persistent = true;
    kept.viewsEnabled = true;
    kept.views = {View(0, -1)};
    kept.layers = {InstancesLayer(7, {100001})};
    game.rooms = {kept, framegame::Room("rm_other", {})};
    ASSERT_TRUE(Start(game)) << m_engine.Log();
    EngineHarness::StepFrames(1);
    CInstance* instance = Instance_FindById(100001);
    ASSERT_NE(instance, nullptr);
    // A position set only at run time, so an instance rebuilt from the record on return would give
    // itself away.
    instance->SetPosition(55, 66);
    int32_t camera = Room_GetCurrent()->m_views[0].cameraId;
    int32_t layerCount = Room_GetCurrent()->m_layerCount;
    // Called outside any event, this only files the request; the next StepFrames leaves the room.
    Goto(instance, 1);
    EngineHarness::StepFrames(1);
    ASSERT_EQ(g_VariableRunState.currentRoom, 1);
    // Only the look-up by id fails: the instance object itself lives on, and its pointer is
    // compared on return.
    EXPECT_EQ(Instance_FindById(100001), nullptr) << "out of the id table while the room is left";
    EXPECT_NE(g_CameraManager.GetCamera(camera), nullptr) << "the kept room's camera survives its end";
    Goto(nullptr, 0);
    EngineHarness::StepFrames(1);
    ASSERT_EQ(g_VariableRunState.currentRoom, 0);
    CInstance* again = Instance_FindById(100001);
    // The saved pointer is not null, so this also stops the test before again is read when the
    // look-up fails.
    ASSERT_EQ(again, instance) << "the same instance, not a new one from the record";
    EXPECT_EQ(again->i_x, 55);
    EXPECT_EQ(again->m_layerId, 7);
    // An equal id here and an equal count below mean the return neither made a second camera for
    // the view nor added the file's layers again.
    EXPECT_EQ(Room_GetCurrent()->m_views[0].cameraId, camera);
    EXPECT_EQ(Room_GetCurrent()->m_layerCount, layerCount);
}

} // namespace
