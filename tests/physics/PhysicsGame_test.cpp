// A room with physics in the running engine, headless: placed instances get bodies from their objects' settings when
// the room starts, fall onto the ground through the world's step and rest there, and an instance carried into a room
// without a world keeps no body.
#include "datafile/Chunk_GEN8.h"
#include "datafile/Chunk_OBJT.h"
#include "datafile/Chunk_ROOM.h"
#include "datafile/Chunk_SPRT.h"
#include "datafile/Chunk_STRG.h"
#include "objects/CInstance.h"
#include "physics/CPhysicsObject.h"
#include "physics/CPhysicsWorld.h"
#include "render/GR_Batch.h"
#include "render/GR_DrawState.h"
#include "rooms/CRoom.h"
#include "support/BuiltinCaller.h"
#include "support/EngineHarness.h"
#include "support/PhysicsObjects.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int32_t kBoxId = 100001, kGroundId = 100002;
enum { OBJ_BOX, OBJ_GROUND };

// A box above a ground in a room with a world (scale 0.1, gravity 10), and a second room without one.
std::vector<uint8_t> FallingBoxGame()
{
    datafile::Writer w;
    datafile::Gen8 header;
    header.projectName = "Physics";
    header.windowWidth = 320;
    header.windowHeight = 240;
    header.gameSpeed = 60;
    header.roomOrder = {0, 1};
    datafile::WriteGEN8(w, header);
    datafile::SpriteEntry sprite;
    sprite.name = "spr_block";
    sprite.width = sprite.height = 16;
    datafile::WriteSPRT(w, {sprite});
    datafile::ObjectRecord box = PhysicsBoxObject("obj_box", 8, 8, 0.5f);
    box.persistent = true;
    box.events = {datafile::ObjectEvent{4, OBJ_GROUND, -1}};
    datafile::ObjectRecord ground = PhysicsBoxObject("obj_ground", 100, 8, 0);
    datafile::WriteOBJT(w, 17, {box, ground});
    datafile::RoomRecord physics;
    physics.name = "rm_physics";
    physics.width = 320;
    physics.height = 240;
    physics.speed = 60;
    physics.physicsWorld = true;
    physics.instances = {datafile::RoomInstance{.x = 100, .y = 50, .object = OBJ_BOX, .id = kBoxId},
                         datafile::RoomInstance{.x = 100, .y = 200, .object = OBJ_GROUND, .id = kGroundId}};
    datafile::RoomRecord plain;
    plain.name = "rm_plain";
    datafile::WriteROOM(w, {physics, plain});
    datafile::WriteSTRG(w);
    return w.Finish();
}

class PhysicsGame : public testing::Test, public BuiltinCaller {
protected:
    void SetUp() override { ASSERT_TRUE(m_engine.Start(FallingBoxGame())) << m_engine.Log(); }

    EngineHarness m_engine;
};

} // namespace

TEST_F(PhysicsGame, ABoxFallsOntoTheGroundAndLeavesItsBodyBehindInARoomWithoutAWorld)
{
    EngineHarness::StepFrames(1);
    CInstance* box = Instance_FindById(kBoxId);
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->m_pPhysics, nullptr) << m_engine.Log();
    ASSERT_NE(Room_GetCurrent()->m_pPhysicsWorld, nullptr);
    EngineHarness::StepFrames(180);
    EXPECT_NEAR(box->i_y, 200 - 16, 1.0f) << "resting on the ground";
    EXPECT_NEAR(box->i_x, 100, 0.5f);

    Call("room_goto", {1});
    EngineHarness::StepFrames(2);
    box = Instance_FindById(kBoxId);
    ASSERT_NE(box, nullptr) << "persistent: carried into the next room";
    EXPECT_EQ(Room_GetCurrent()->m_pPhysicsWorld, nullptr);
    EXPECT_EQ(box->m_pPhysics, nullptr);
    const float y = box->i_y;
    EngineHarness::StepFrames(10);
    EXPECT_EQ(box->i_y, y) << "nothing moves it there";
}

// Debug drawing asks the renderer for shapes with flag 1 and for joints with flag 2; other flags alone draw nothing,
// and the script's draw colour is the same afterwards.
TEST_F(PhysicsGame, DebugDrawingDrawsWhatItsFlagsAskFor)
{
    EngineHarness::StepFrames(1);
    auto requests = [] { return GR_Batch_Counters().requests; };
    const uint32_t colour = GR_Draw_GetColour();
    const int32_t before = requests();
    Call("physics_world_draw_debug", {16 + 32});
    EXPECT_EQ(requests(), before);
    Call("physics_world_draw_debug", {2});
    EXPECT_EQ(requests(), before) << "no joint yet";
    Call("physics_world_draw_debug", {1});
    const int32_t shapes = requests();
    EXPECT_GT(shapes, before);
    Call("physics_joint_revolute_create", {kBoxId, kGroundId, 100, 100, 0, 0, 0, 0, 0, 0, 0});
    Call("physics_world_draw_debug", {2});
    EXPECT_GT(requests(), shapes);
    EXPECT_EQ(GR_Draw_GetColour(), colour);
}
