// Rollback sessions in a running game: the built-ins that create them, a sync test of a room of managed instances,
// the desync report of a script that reads state outside the saved world, the start event and the player objects,
// and the players' preferences.
#include "RollbackGameFixture.h"

#include "assets/Sprite_Table.h"
#include "core/Random.h"
#include "core/RefArray.h"
#include "core/Struct.h"
#include "rooms/CRoom.h"
#include "shell/RunState.h"

#include <algorithm>

namespace {

using namespace rollbackgame;
using framegame::At;
using framegame::Row;

// Runs small games in the harness and drives rollback through its script built-ins. MoverGame
// supplies a room with two managed movers whose steps change their position and a struct; tests
// may add a hook, an event or another object before the engine starts. Preferences and the player
// object are given before the session is created. The created session then acts as frames are
// stepped, and the tests read the outcome from g_Rollback, the built-in variables, the instances
// and the log.
constexpr int32_t kMover = 0;

// An object value of the struct (the array keeps it a second time).
const RValue& stats_value(ZZObjectBase* s)
{
    // One shared cell returned by reference: the next call overwrites it, so the value has to be
    // used at once.
    static RValue v;
    RValue_InitObject(&v, s);
    return v;
}

CInstance* Self(ZZObjectBase* self)
{
    // An unchecked cast, valid because the event actions here run on instances, not on plain
    // structs.
    return static_cast<CInstance*>(self);
}

// A managed mover: each step it walks by a random amount and by its input, keeps a struct and an array of its
// history, and points at the other mover.
framegame::Game MoverGame(framegame::Action extraStep = nullptr)
{
    framegame::Game game;
    game.objects = {Managed("obj_mover", {{0, 0, Row("create",
                                                     [](ZZObjectBase* self) {
                                                         ZZObjectBase* s = ZZObjectBase_Alloc(8);
                                                         Struct_InitObject(s);
                                                         s->AddReal("steps", 0, 0);
                                                         self->AddObject("stats", s, 0);
                                                         RValue trail;
                                                         RValue_InitUnset(&trail);
                                                         trail.kind = VALUE_ARRAY;
                                                         trail.arr = Array_Create();
                                                         // The same struct is now reachable through "stats"
                                                         // and through the array, so saving and loading meet
                                                         // one object by two paths.
                                                         trail.arr->Append(&stats_value(s));
                                                         self->AddValue("trail", &trail, 0);
                                                         RValue_Free(&trail);
                                                     })},
                                          {3, 0, Row("step", [extraStep](ZZObjectBase* self) {
                                               CInstance* me = Self(self);
                                               // Moves 0, 1 or 2 to the right. A frame that is run
                                               // again must draw the same number, or its state
                                               // would differ from the first pass.
                                               me->SetPosition(me->i_x + float(Random_IntBelow(3)), me->i_y);
                                               RValue* stats = self->FindVarSlotByName("stats");
                                               RValue* steps = stats->obj->FindVarSlotByName("steps");
                                               // This count lives in the saved world: a replay
                                               // starts from the restored value, so running a frame
                                               // twice adds one, not two.
                                               stats->obj->AddReal("steps", RValue_ToReal(steps) + 1, 0);
                                               // The hook runs after the ordinary step, once per
                                               // mover and simulated frame, replays included.
                                               if (extraStep)
                                                   extraStep(self);
                                           })}})};
    game.rooms = {Room({At(kMover, 100001, 10, 10), At(kMover, 100002, 50, 10)})};
    return game;
}

CInstance* Instance(int32_t id)
{
    return Instance_FindById(id);
}

TEST_F(RollbackGame, CreateGameChoosesTheSessionByItsArguments)
{
    ASSERT_TRUE(m_engine.Start(framegame::Build(MoverGame()))) << m_engine.Log();
    RValue confirmed = Variable("rollback_confirmed_frame");
    EXPECT_EQ(confirmed.v64, -1) << "no session yet";
    std::string error;
    // Two players with the second argument false ask for a real multiplayer game, which is refused
    // here. One player with false gives the single-player session, and leaving the argument out
    // gives a sync test.
    Call("rollback_create_game", Instance(100001), Args(Num(2), Bool(false)), &error);
    EXPECT_EQ(error, "Multiplayer rollback is only supported in the velvetweb target.");
    // Clears what the attempt left, so that the next way of creating a game starts without a
    // session.
    Rollback_Reset();

    Call("rollback_create_game", Instance(100001), Args(Num(1), Bool(false)), &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(g_Rollback.sessionType, SESSION_SINGLE_PLAYER);
    EXPECT_TRUE(dynamic_cast<SinglePlayerBackend*>(g_RollbackSession->backend.get()));
    Rollback_Reset();

    Call("rollback_create_game", Instance(100001), Args(Num(2)), &error);
    EXPECT_EQ(g_Rollback.sessionType, SESSION_SYNC_TEST);
    EXPECT_FALSE(Variable("rollback_game_running").val);
    // Creating the session does not start the game; the first step does. Three steps therefore
    // give frame 3, with the confirmed frame one behind.
    EngineHarness::StepFrames(3);
    EXPECT_TRUE(Variable("rollback_game_running").val);
    EXPECT_EQ(Variable("rollback_current_frame").v64, 3) << "the game runs from the first step";
    EXPECT_EQ(Variable("rollback_confirmed_frame").v64, 2);

    RValue info = Call("rollback_get_info", Instance(100001), Args(Num(1)), &error);
    ASSERT_EQ(error, "");
    auto text = [&](const char* name) { return std::string(info.obj->FindVarSlotByName(name)->str->text); };
    EXPECT_EQ(text("player_name"), "player 1");
    EXPECT_EQ(text("player_type"), "Guest");
    int32_t sprite = int32_t(RValue_ToReal(info.obj->FindVarSlotByName("player_avatar_sprite")));
    EXPECT_TRUE(Sprite_Exists(sprite)) << "the avatar is a sprite of its own";

    // Refused because a session exists: the input layout has to be settled before one is created.
    Call("rollback_define_input", Instance(100001), Args(Num(1)), &error);
    EXPECT_EQ(error, "rollback_define_input must be called before rollback_create_game and rollback_join_game.");

    // Leaving only asks for the reset, so one more step is needed before the session is gone and
    // the confirmed frame is -1 again.
    Call("rollback_leave_game", Instance(100001), Args());
    EngineHarness::StepFrames(1);
    EXPECT_EQ(g_Rollback.sessionType, SESSION_NONE) << "the reset comes with the next step";
    EXPECT_EQ(Variable("rollback_confirmed_frame").v64, -1);
    EXPECT_EQ(g_RollbackSession, nullptr);
}

TEST_F(RollbackGame, SyncTestOfManagedInstancesRuns600FramesWithoutDesync)
{
    // Static, and so outside the saved world: loading a frame does not turn it back, which lets it
    // count replays too. It is set to 0 separately because the initialiser runs once per process.
    static int32_t stepsRun = 0;
    stepsRun = 0;
    ASSERT_TRUE(m_engine.Start(framegame::Build(MoverGame([](ZZObjectBase*) { ++stepsRun; })))) << m_engine.Log();
    std::string error;
    Call("rollback_create_game", Instance(100001), Args(Num(1)), &error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(EngineHarness::StepFrames(600), 600) << m_engine.Log();
    EXPECT_EQ(Run_GetExitCode(), 0);
    EXPECT_EQ(m_engine.Log().find("Diff at byte"), std::string::npos) << m_engine.Log().substr(0, 4000);
    EXPECT_EQ(Variable("rollback_current_frame").v64, 600);
    // Compare with stepsRun below: each mover's step runs 600 * 2 - 1 = 1199 times, 2398 for both,
    // while the count kept in the struct ends at 600.
    double steps = RValue_ToReal(Instance(100001)->FindVarSlotByName("stats")->obj->FindVarSlotByName("steps"));
    EXPECT_EQ(steps, 600) << "the saved world counts each frame once";
    EXPECT_EQ(stepsRun, 2 * (600 * 2 - 1)) << "two movers; every frame but the first simulated twice";
    EXPECT_NE(Instance(100001)->i_x, 10.0f) << "the movers moved";
}

TEST_F(RollbackGame, ACounterOutsideTheSavedWorldGivesTheDiffReportAndExitCode1)
{
    // Survives the loading of a frame, so a replay stores other numbers than the first pass: where
    // the two movers first got 3 and 4, they get at least 5 and 6 when the frame is run again. The
    // saved states then differ in "copy".
    static int32_t counter = 0;
    counter = 0;
    ASSERT_TRUE(m_engine.Start(framegame::Build(MoverGame([](ZZObjectBase* self) {
        self->AddReal("copy", ++counter, 0);
    })))) << m_engine.Log();
    Call("rollback_create_game", Instance(100001), Args(Num(1)));
    // An upper limit: the desync stops the game before the ten frames are through.
    EngineHarness::StepFrames(10);
    EXPECT_FALSE(g_RunState.running) << "the game stops after the report";
    EXPECT_EQ(Run_GetExitCode(), 1);
    const std::string& log = m_engine.Log();
    EXPECT_NE(log.find("============= Diff ============="), std::string::npos);
    EXPECT_NE(log.find("Instance 0 (obj_mover) diff in varMap.copy: "), std::string::npos) << log.substr(0, 4000);
    EXPECT_NE(log.find("** state summary **"), std::string::npos);
}

TEST_F(RollbackGame, TheFirstRunningStepRaisesTheStartEventAndMakesThePlayerObjects)
{
    framegame::Game game = MoverGame();
    // Added to obj_mover, so both movers receive it. The parameter struct is read while the event
    // runs, and its value goes to the log as an entry of its own.
    game.objects[0]->events.push_back({7, 77, Row("start", [](ZZObjectBase*) {
                                           RValue* first = g_Rollback.eventParam->FindVarSlotByName("first_start");
                                           framegame::g_log.push_back("first_start=" +
                                                                      std::to_string(int(RValue_ToReal(first))));
                                       })});
    // Second in the list, so its object index is 1. That is the number given to
    // rollback_define_player and looked for among the active instances.
    game.objects.push_back(Managed("obj_player", {}));
    ASSERT_TRUE(m_engine.Start(framegame::Build(game))) << m_engine.Log();
    Call("rollback_define_player", Instance(100001), Args(Num(1)));
    Call("rollback_create_game", Instance(100001), Args(Num(2)));
    // Drops what was logged during the start, so that the entries checked below come from the
    // single step.
    framegame::g_log.clear();
    EngineHarness::StepFrames(1);
    std::vector<CInstance*> players;
    for (CInstance* i = Room_GetCurrent()->m_Active.m_pFirst; i; i = i->m_pNext) {
        if (i->i_objectindex == 1)
            players.push_back(i);
    }
    // Stops the test on a wrong count, as the loop below indexes both entries.
    ASSERT_EQ(players.size(), 2u);
    for (int32_t p = 0; p < 2; ++p) {
        CInstance* player = players[size_t(p)];
        EXPECT_EQ(RValue_ToReal(player->FindVarSlotByName("player_id")), p);
        // In a sync test with two players, player 0 alone is the local one.
        EXPECT_EQ(RValue_ToReal(player->FindVarSlotByName("player_local")), p == 0);
        EXPECT_EQ(std::string(player->FindVarSlotByName("player_name")->str->text), "player " + std::to_string(p));
        EXPECT_TRUE(player->m_Instflags & INSTANCE_MANAGED);
    }
    EXPECT_EQ(framegame::Only({"start"}), (std::vector<std::string>{"start@100001", "start@100002"}))
        << "the start event reaches the room's instances once, before the players are made";
    EXPECT_NE(std::find(framegame::g_log.begin(), framegame::g_log.end(), "first_start=1"), framegame::g_log.end());
}

TEST_F(RollbackGame, PlayerPreferencesTravelAsEventsAndTooLargeOnesAreRefused)
{
    ASSERT_TRUE(m_engine.Start(framegame::Build(MoverGame()))) << m_engine.Log();
    std::string error;
    // 900 characters are over the limit of 800 bytes whatever the encoding adds. Call frees its
    // arguments, so the string is not freed here.
    RValue big;
    RValue_InitString(&big, std::string(900, 'x').c_str());
    Call("rollback_use_player_prefs", Instance(100001), Args(std::move(big)), &error);
    EXPECT_EQ(error, "rollback_use_player_prefs: the preferences take more than 800 bytes once encoded.");
    // A refused value does not block a later one: 42 is accepted and is what the session hands
    // out.
    Call("rollback_use_player_prefs", Instance(100001), Args(Num(42)), &error);
    ASSERT_EQ(error, "");
    Call("rollback_create_game", Instance(100001), Args(Num(2)), &error);
    ASSERT_EQ(error, "");
    // Without preferences the first step would already start the game. Here two steps leave it
    // waiting, and it runs one step after rollback_start_game.
    EngineHarness::StepFrames(2);
    EXPECT_FALSE(Variable("rollback_game_running").val) << "with preferences the game waits for its start";
    Call("rollback_start_game", Instance(100001), Args());
    EngineHarness::StepFrames(1);
    EXPECT_TRUE(Variable("rollback_game_running").val);
    // Asks for player 1, not the local player 0, to show that the preferences reached the other
    // player as well.
    RValue prefs = Call("rollback_get_player_prefs", Instance(100001), Args(Num(1)), &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(RValue_ToReal(&prefs), 42) << "each player of the sync test got the default preferences";
    EXPECT_EQ(g_Rollback.eventId, 0) << "the start event followed the preferences events";
}

} // namespace
