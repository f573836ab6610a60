// Room start and end as a fixture game sees them: the end of the game asked for in the first room's Create, a
// persistent instance meeting its placed twin, room changes asked for in Room End and in the new room's start,
// a restart, and game_end called twice.
#include "FrameGame.h"

#include "objects/CInstance.h"
#include "rooms/CRoom.h"
#include "rooms/Room_Builtins.h"
#include "script/Variable_RunState.h"
#include "shell/Run_Room.h"
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using framegame::Object;
using framegame::Placed;
using framegame::Room;
using framegame::Row;
using Log = std::vector<std::string>;

// Start already runs the first room's start, so the log holds its Create entries before a frame is
// stepped. An entry is a row's name, an @ and the id of the instance it ran for, as in
// create@100001.
class RoomChanges : public testing::Test {
protected:
    void SetUp() override { framegame::Reset(); }

    bool Start(const framegame::Game& game) { return m_engine.Start(framegame::Build(game)); }

    static bool Logged(const std::string& entry)
    {
        const Log& log = framegame::g_log;
        return std::find(log.begin(), log.end(), entry) != log.end();
    }

    // The active instances of the current room; -1 for no room keeps that case apart from an empty
    // room's 0.
    static int32_t RoomCount()
    {
        CRoom* room = Room_GetCurrent();
        return room ? room->m_Active.m_count : -1;
    }

    EngineHarness m_engine{framegame::Link};
};

TEST_F(RoomChanges, GameEndInAFirstRoomCreateSkipsTheLaterInstancesCodeAndTheStartEventsAndStopsAfterOneFrame)
{
    framegame::Game game;
    // An event is its type, its subtype and the row to run: 0, 0 is Create, 7, 2 Game Start and 7,
    // 4 Room Start. Placed takes the object's index in this list, then the instance id.
    game.objects = {
        Object("obj_ender", {{0, 0, Row("create", [](ZZObjectBase*) { Compiled_GameEnd(0, nullptr); })},
                             {7, 2, Row("gamestart")},
                             {7, 4, Row("roomstart")}}),
        Object("obj_later", {{0, 0, Row("lcreate")}}),
    };
    // Placement order is creation order, so 100001 ends the game before 100002 is reached; the
    // third argument gives 100002 creation code that would log lcode.
    game.rooms = {Room("rm_only", {Placed(0, 100001), Placed(1, 100002, Row("lcode"))})};
    ASSERT_TRUE(Start(game)) << m_engine.Log();
    // The later instance's Create is refused by the dispatch while the end is pending, its creation code skipped here.
    EXPECT_EQ(framegame::g_log, Log{"create@100001"});
    // StepFrames returns how many frames ran: five are asked for and the pending end stops the run
    // after the first.
    EXPECT_EQ(EngineHarness::StepFrames(5), 1);
    EXPECT_FALSE(g_RunState.running);
    EXPECT_NE(m_engine.Log().find("###game_end###0\n"), std::string::npos);
}

TEST_F(RoomChanges, APersistentInstanceKeepsItsStateUnderItsPlacedTwinAndAChangeAskedInRoomEndIsLost)
{
    framegame::Game game;
    game.objects = {
        Object("obj_traveller",
               {{0, 0, Row("create")},
                {3, 0, Row("step",
                           [](ZZObjectBase* self) {
                               // The traveller goes on stepping in rm_b, where without this return
                               // it would ask for room 1 again in every Step.
                               if (g_VariableRunState.currentRoom != 0)
                                   return;
                               // Position 77 is set only here, so finding it in rm_b shows that
                               // the instance was carried over and not built from the placement
                               // there.
                               static_cast<CInstance*>(self)->SetPosition(77, 5);
                               Room_RequestChange(1);
                           })},
                {7, 5, Row("roomend", [](ZZObjectBase*) { Room_RequestChange(2); })}},
               true),
        Object("obj_local", {{0, 0, Row("local")}, {12, 0, Row("cleanup")}}),
    };
    game.rooms = {Room("rm_a", {Placed(0, 100001), Placed(1, 100003)}),
                  Room("rm_b", {Placed(0, 100001), Placed(1, 100002)}), Room("rm_c", {})};
    ASSERT_TRUE(Start(game)) << m_engine.Log();
    // Drops the first room's Create entries; a create found after the frame could then only come
    // from the twin in rm_b.
    framegame::g_log.clear();
    EngineHarness::StepFrames(1);
    EXPECT_EQ(g_VariableRunState.currentRoom, 1);
    EXPECT_EQ(framegame::Only({"create", "local", "cleanup", "roomend"}),
              (Log{"roomend@100001", "cleanup@100003", "local@100002"}))
        << "the traveller gets no second Create; the local instance of the room left gets its Clean Up";
    CInstance* traveller = Instance_FindById(100001);
    ASSERT_NE(traveller, nullptr);
    EXPECT_FLOAT_EQ(traveller->i_x, 77);
    // The traveller and 100002; a twin created beside it would make three.
    EXPECT_EQ(RoomCount(), 2);
    EngineHarness::StepFrames(2);
    EXPECT_EQ(g_VariableRunState.currentRoom, 1) << "the change asked for in Room End is lost";
}

TEST_F(RoomChanges, AChangeAskedDuringARoomsStartEndsTheNextFramesStepAfterBeginStep)
{
    framegame::Game game;
    game.objects = {
        Object("obj_goer", {{3, 1, Row("begin")}, {3, 0, Row("step", [](ZZObjectBase*) { Room_RequestChange(1); })},
                            {8, 0, Row("draw")}}),
        Object("obj_bouncer", {{0, 0, Row("create", [](ZZObjectBase*) { Room_RequestChange(2); })},
                               {3, 1, Row("bbegin")},
                               {3, 0, Row("bstep")},
                               {8, 0, Row("bdraw")}}),
    };
    game.rooms = {Room("rm_a", {Placed(0, 100001)}), Room("rm_b", {Placed(1, 100002)}), Room("rm_c", {})};
    ASSERT_TRUE(Start(game)) << m_engine.Log();
    EngineHarness::StepFrames(1);
    // Still 1 after this frame: the request made in the bouncer's Create waits and is not chained
    // onto the change that created it.
    ASSERT_EQ(g_VariableRunState.currentRoom, 1);
    framegame::g_log.clear();
    EngineHarness::StepFrames(1);
    // An empty log rules out bbegin and bdraw as well as bstep, yet the frame still ends in room
    // 2.
    EXPECT_EQ(framegame::g_log, Log{}) << "a non-persistent instance gets no step event while the change is pending";
    EXPECT_EQ(g_VariableRunState.currentRoom, 2);
}

TEST_F(RoomChanges, GameRestartDropsPersistentInstancesAndStartsTheFirstRoomWithGameStartAgain)
{
    framegame::Game game;
    game.objects = {
        Object("obj_keeper", {{0, 0, Row("create")}, {7, 2, Row("gamestart")}, {7, 3, Row("gameend")}}, true),
        Object("obj_plain", {{0, 0, Row("create")},
                             {7, 3, Row("gameend")},
                             {3, 0, Row("step", [](ZZObjectBase*) { Run_RequestGameRestart(); })}}),
    };
    game.rooms = {Room("rm_first", {Placed(0, 100001), Placed(1, 100002)}), Room("rm_second", {})};
    ASSERT_TRUE(Start(game)) << m_engine.Log();
    EXPECT_EQ(framegame::Only({"create", "gamestart"}), (Log{"create@100001", "create@100002", "gamestart@100001"}));
    framegame::g_log.clear();
    // One frame only, as obj_plain asks for a restart in its Step and a second frame would log the
    // whole sequence again.
    EngineHarness::StepFrames(1);
    EXPECT_EQ(framegame::Only({"create", "gamestart", "gameend"}),
              (Log{"gameend@100001", "gameend@100002", "create@100001", "create@100002", "gamestart@100001"}));
    EXPECT_EQ(g_VariableRunState.currentRoom, 0);
    EXPECT_EQ(RoomCount(), 2) << "the persistent instance of before is gone, not beside its new self";
    EXPECT_TRUE(g_RunState.running);
}

TEST_F(RoomChanges, GameEndTwiceRunsTheGameEndCodeOnce)
{
    framegame::Game game;
    game.objects = {Object("obj_quitter", {{3, 0, Row("step", [](ZZObjectBase*) {
                                                // Both calls sit in one Step, so the second comes
                                                // while the first end is still pending.
                                                Compiled_GameEnd(0, nullptr);
                                                Compiled_GameEnd(0, nullptr);
                                            })}})};
    game.rooms = {Room("rm_only", {Placed(0, 100001)})};
    // Code of the game itself, run for no instance, hence the -1 in its log entry.
    game.gameEnd = {Row("endcode")};
    ASSERT_TRUE(Start(game)) << m_engine.Log();
    EXPECT_EQ(EngineHarness::StepFrames(3), 1);
    EXPECT_EQ(framegame::Only({"endcode"}), Log{"endcode@-1"});
    EXPECT_FALSE(g_RunState.running);
}

} // namespace
