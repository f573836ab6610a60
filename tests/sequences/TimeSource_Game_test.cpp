// Time sources in the running engine: a script-made source fires in the frame's time-source pass, is counted by the
// resource count, and a restarted game starts with none, its ids from 3 again.
#include "SequenceGame.h"

#include "sequences/TimeSource.h"
#include "support/BuiltinCaller.h"
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

namespace {

TEST(TimeSourceGame, SourcesFireInTheFrameAndARestartClearsThem)
{
    EngineHarness engine{seqgame::Link};
    seqgame::Game game;
    game.room.name = "rm_time";
    ASSERT_TRUE(engine.Start(seqgame::Build(game))) << engine.Log();
    BuiltinCaller call;
    int32_t callback = -1;
    ASSERT_TRUE(Function_Find("abs", &callback));
    // Under the game root, every 2 frames for ever.
    // abs takes one argument: the source hands it -5.
    ScriptArray arguments({-5});
    RValue args[6];
    const double numbers[] = {1, 2, 1, double(callback)};
    for (int i = 0; i < 4; ++i)
        RValue_InitReal(&args[i], numbers[i]);
    RValue_InitUnset(&args[4]);
    args[4] = arguments.v();
    RValue_InitReal(&args[5], -1);
    call.CallWith("time_source_create", args, 6);
    ASSERT_EQ(call.LastResult().Kind(), VALUE_REF);
    const int32_t id = call.LastResult().v32;
    EXPECT_EQ(id, 3) << "script-made ids start at 3";
    call.Call("time_source_start", {double(id)});
    EngineHarness::StepFrames(4);
    call.Call("time_source_get_reps_completed", {double(id)});
    EXPECT_EQ(call.LastResult().val, 2);
    EXPECT_EQ(TimeSource_Count(), 1);

    call.Call("game_restart", {});
    EngineHarness::StepFrames(1);
    EXPECT_EQ(TimeSource_Count(), 0);
    EXPECT_EQ(TimeSource_Find(id), nullptr);
    call.CallWith("time_source_create", args, 5);
    EXPECT_EQ(call.LastResult().v32, 3) << "ids start again";
}

} // namespace
