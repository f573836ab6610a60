// The frame's step and draw as a game sees them, traced by the events of a fixture game: the order of the passes, an
// instance made during a pass, alarms, a room change asked for in an alarm, the outside-room and boundary events,
// the animation of an instance without a sprite, and the order of the draw events.
#include "FrameGame.h"

#include "net/Network_Sockets.h"
#include "net/zzServer.h"
#include "net/zzSocket.h"
#include "objects/Instance_Create.h"
#include "rooms/CRoom.h"
#include "rooms/Room_Builtins.h"
#include "script/Variable_RunState.h"
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

namespace {

using framegame::Object;
using framegame::Placed;
using framegame::Row;
using Log = std::vector<std::string>;

// The cast is unchecked, so it holds only where self really is a CInstance, as it is for the
// object events of these games.
CInstance* Self(ZZObjectBase* self)
{
    return static_cast<CInstance*>(self);
}

// Every test links the fixture game's events into the engine, starts a small game and compares the
// tags its events wrote to the shared g_log. An entry is the tag, an @ and the id of the instance
// the event ran for.
class FrameTrace : public testing::Test {
protected:
    // The engine member is constructed before SetUp runs, so the reset falls between linking the
    // game and the test's own Start.
    void SetUp() override { framegame::Reset(); }

    // One frame's log.
    Log Frame()
    {
        // Clearing first leaves just the events of the one frame stepped below; otherwise the
        // create events that Start already logged would head the first frame's log.
        framegame::g_log.clear();
        EngineHarness::StepFrames(1);
        return framegame::g_log;
    }

    EngineHarness m_engine{framegame::Link};
};

// The newcomer is made inside the tracer's Begin Step. In frame one it therefore logs nstep and
// nend but no nbegin, and from frame two on it takes part in all three passes. It has no draw
// event, so only the tracer shows up in the draw.
TEST_F(FrameTrace, PassesRunInTheirOrderAndAnInstanceMadeInBeginStepSkipsOnlyThatPass)
{
    // These are positions in game.objects below, so the order of the two Object entries must match
    // them.
    constexpr int32_t kTracer = 0, kNewcomer = 1;
    // The begin handler holds this counter by reference and creates the newcomer only when it
    // reaches 1; a handler without it would add another instance each frame.
    int32_t frame = 0;
    framegame::Game game;
    game.objects = {
        Object("obj_tracer",
               {{0, 0, Row("create",
                           [](ZZObjectBase* self) {
                               // Three countdowns tell the cases apart: alarm 1 set to 1 fires in
                               // the first frame, alarm 0 set to 3 in the third, and alarm 2 set
                               // to 0 not at all.
                               Self(self)->SetAlarm(0, 3);
                               Self(self)->SetAlarm(1, 1);
                               Self(self)->SetAlarm(2, 0);
                           })},
                {3, 1, Row("begin", [&frame](ZZObjectBase*) {
                     if (++frame == 1)
                         Instance_CreateDepth(kNewcomer, 0, 0, 0, nullptr, nullptr);
                 })},
                {2, 0, Row("alarm0")},
                {2, 1, Row("alarm1")},
                {2, 2, Row("alarm2")},
                {3, 0, Row("step")},
                {3, 2, Row("end")},
                {8, 0, Row("draw")}}),
        Object("obj_newcomer", {{3, 1, Row("nbegin")}, {3, 0, Row("nstep")}, {3, 2, Row("nend")}}),
    };
    game.rooms = {framegame::Room("rm_trace", {Placed(kTracer, 100001)})};
    ASSERT_TRUE(m_engine.Start(framegame::Build(game))) << m_engine.Log();
    EXPECT_EQ(framegame::g_log, Log{"create@100001"});

    const std::string newcomer = "@200001";
    EXPECT_EQ(Frame(), (Log{"begin@100001", "alarm1@100001", "step@100001", "nstep" + newcomer, "end@100001",
                          "nend" + newcomer, "draw@100001"}));
    EXPECT_EQ(Frame(), (Log{"begin@100001", "nbegin" + newcomer, "step@100001", "nstep" + newcomer, "end@100001",
                            "nend" + newcomer, "draw@100001"}));
    // Frame returns a copy, which keeps the third frame's entries for the index check after the
    // filtered one.
    Log third = Frame();
    EXPECT_EQ(framegame::Only({"alarm0", "alarm1", "alarm2"}), Log{"alarm0@100001"})
        << "alarm 3 fires on the third step";
    // Index 2 follows from the two Begin Step entries in front of it, begin for the tracer and
    // nbegin for the newcomer; both step entries come after.
    EXPECT_EQ(third[2], "alarm0@100001") << "alarms come between Begin Step and Step";
    Frame();
    // The fourth frame also shows that alarms 0 and 1, once fired, do not fire again by
    // themselves.
    EXPECT_TRUE(framegame::Only({"alarm0", "alarm1", "alarm2"}).empty()) << "an alarm set to 0 never fires";
}

// The alarm is set to 2, so the first frame runs whole and gives the pattern to compare with. In
// the second, Step, End Step and Draw are missing after the alarm, while the room end and the new
// room's start still belong to that frame. The arrival's first Step waits for the third.
TEST_F(FrameTrace, ARoomChangeAskedForInAnAlarmStopsTheLaterPassesAndTheDraw)
{
    framegame::Game game;
    game.objects = {
        Object("obj_jumper", {{0, 0, Row("create", [](ZZObjectBase* self) { Self(self)->SetAlarm(0, 2); })},
                              {3, 1, Row("begin")},
                              {2, 0, Row("alarm", [](ZZObjectBase*) { Room_RequestChange(1); })},
                              {3, 0, Row("step")},
                              {3, 2, Row("end")},
                              {8, 0, Row("draw")},
                              {7, 5, Row("roomend")}}),
        Object("obj_arrival", {{7, 4, Row("arrived")}, {3, 0, Row("astep")}}),
    };
    // Room_RequestChange(1) in the alarm means the second entry of this list, and Placed(1, ...)
    // the second object.
    game.rooms = {framegame::Room("rm_first", {Placed(0, 100001)}), framegame::Room("rm_second", {Placed(1, 100002)})};
    ASSERT_TRUE(m_engine.Start(framegame::Build(game))) << m_engine.Log();
    EXPECT_EQ(Frame(), (Log{"begin@100001", "step@100001", "end@100001", "draw@100001"}));
    EXPECT_EQ(Frame(), (Log{"begin@100001", "alarm@100001", "roomend@100001", "arrived@100002"}));
    EXPECT_EQ(g_VariableRunState.currentRoom, 1);
    EXPECT_EQ(Frame(), Log{"astep@100002"});
}

// The instance has no sprite, so its position alone decides. 650 and 700 are each reached from
// 630, inside the room, and give both events; 660 is reached from outside and gives only boundary;
// 630 gives neither and arms the outside event again.
TEST_F(FrameTrace, OutsideRoomComesOncePerExitBoundaryEveryStepAndAnimationEndWithoutASprite)
{
    const float positions[] = {630, 650, 660, 630, 700};
    int32_t frame = 0;
    framegame::Game game;
    game.objects = {Object("obj_mover",
                           {{3, 0, Row("step",
                                       [&](ZZObjectBase* self) {
                                           // Each step consumes one position, so the test may run
                                           // no more frames than the array has entries.
                                           Self(self)->SetPosition(positions[frame++], 100);
                                       })},
                            {7, 0, Row("outside")},
                            {7, 1, Row("boundary")},
                            {7, 7, Row("animation")}})};
    game.rooms = {framegame::Room("rm_edges", {Placed(0, 100001)})};
    ASSERT_TRUE(m_engine.Start(framegame::Build(game))) << m_engine.Log();
    std::vector<Log> frames;
    for (size_t i = 0; i < std::size(positions); ++i) {
        Frame();
        frames.push_back(framegame::Only({"outside", "boundary"}));
        EXPECT_EQ(framegame::Only({"animation"}), Log{"animation@100001"}) << "frame " << i;
    }
    EXPECT_EQ(frames, (std::vector<Log>{{},
                                        {"outside@100001", "boundary@100001"},
                                        {"boundary@100001"},
                                        {},
                                        {"outside@100001", "boundary@100001"}}));
    CInstance* mover = Instance_FindById(100001);
    ASSERT_NE(mover, nullptr);
    // Five frames starting from 0 give 5.0, an increase of 1 per frame, even though there is no
    // sprite whose frames could be counted.
    EXPECT_FLOAT_EQ(mover->i_imageindex, 5.0f) << "image_index still grows by image_speed";
}

TEST_F(FrameTrace, DrawEventsRunFromPreDrawToDrawGUIEndAndDeeperInstancesDrawFirst)
{
    framegame::Game game;
    std::vector<datafile::ObjectEvent> events;
    // The table is in subtype order, which is not the order of running: the log expected below
    // goes 76, 72, 0, 73, 77, 74, 64, 75. Both instances finish one event before the next begins.
    for (auto [subtype, tag] : {std::pair{0, "draw"}, {64, "gui"}, {72, "begin"}, {73, "end"}, {74, "guibegin"},
                                {75, "guiend"}, {76, "pre"}, {77, "post"}})
        events.push_back({8, subtype, Row(tag)});
    game.objects = {Object("obj_painter", events)};
    datafile::RoomInstance front = Placed(0, 100001);
    datafile::RoomInstance back = Placed(0, 100002);
    game.rooms = {framegame::Room("rm_canvas", {front, back})};
    ASSERT_TRUE(m_engine.Start(framegame::Build(game))) << m_engine.Log();
    // Both instances come from the same object, so only this depth sets them apart; with 10
    // against the other's smaller depth, 100002 draws first in each of the eight events.
    Instance_FindById(100002)->i_depth = 10;
    EXPECT_EQ(Frame(), (Log{"pre@100002", "pre@100001", "begin@100002", "begin@100001", "draw@100002", "draw@100001",
                            "end@100002", "end@100001", "post@100002", "post@100001", "guibegin@100002",
                            "guibegin@100001", "gui@100002", "gui@100001", "guiend@100002", "guiend@100001"}));
}

} // namespace

// The network step comes after Begin Step and before the asynchronous results: a datagram sent in Begin Step is
// read in the same step and its networking event (Other, 68) runs before End Step.
TEST_F(FrameTrace, ADatagramSentInBeginStepArrivesAsAnEventOfTheSameStep)
{
    // Statics can be used by the handlers without a capture. They outlive the test, hence the
    // reset before the game is built.
    static zzSocket* sender;
    static int32_t port;
    sender = nullptr;
    port = 0;
    framegame::Game game;
    game.objects = {Object("obj_listener",
                           {{0, 0, Row("create",
                                       [](ZZObjectBase*) {
                                           const int32_t id = Network_AllocSlot();
                                           auto* server = new zzServer(false);
                                           Network_Slot(id)->server = server;
                                           ASSERT_EQ(server->Open(eSocketType_udp, 0, 4, false), 0);
                                           server->SetId(id);
                                           // The port is read back from the opened listener
                                           // instead of being fixed in the test, and Begin Step
                                           // sends to whatever number was stored here.
                                           port = server->m_listener->m_port;
                                           const int32_t socketId = Network_AllocSlot();
                                           sender = new zzSocket(eSocketType_udp, kSocketMaxMessageScript);
                                           Network_Slot(socketId)->socket = sender;
                                           sender->Create();
                                       })},
                            {3, 1, Row("begin",
                                       [](ZZObjectBase*) {
                                           // One byte over loopback is enough, as the test looks
                                           // only at when the networking event runs and not at
                                           // what it carries.
                                           const uint8_t byte = 7;
                                           sender->SendTo("127.0.0.1", port, &byte, 1, true);
                                       })},
                            {7, 68, Row("networking")},
                            {3, 2, Row("end")}})};
    game.rooms = {framegame::Room("rm_net", {Placed(0, 100001)})};
    ASSERT_TRUE(m_engine.Start(framegame::Build(game))) << m_engine.Log();
    EXPECT_EQ(Frame(), (Log{"begin@100001", "networking@100001", "end@100001"}));
}
