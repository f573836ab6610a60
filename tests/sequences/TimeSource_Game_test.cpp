// Time sources in the running engine: a script-made source fires in the frame's time-source pass, is counted by the
// resource count, and a restarted game starts with none, its ids from 3 again; and the family's *_exists built-ins,
// which read an id of the wrong kind as no id.
#include "SequenceGame.h"

#include "assets/Sprite_Table.h"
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

// A text, or a reference of another type, names no sequence, curve or time source: the answer is false, without an
// error; the ids that exist answer true.
TEST(SequenceFamilyGame, TheExistsBuiltinsReadAWrongKindAsNoId)
{
    EngineHarness engine{seqgame::Link};
    seqgame::Game game;
    game.sequences = {datafile::SequenceRecord{}};
    game.room.name = "rm_exists";
    ASSERT_TRUE(engine.Start(seqgame::Build(game))) << engine.Log();
    BuiltinCaller call;
    RValue text;
    RValue_InitString(&text, "abc");
    RValue otherRef;
    otherRef.v64 = int64_t(uint64_t(uint32_t(kRefSprite)) << 32); // sprite 0's reference
    otherRef.flags = 0;
    otherRef.kind = VALUE_REF;
    const struct {
        const char* name;
        RValue* argument;
        double exists;
    } cases[] = {
        {"sequence_exists", &text, 0},     {"animcurve_exists", &text, 0},     {"time_source_exists", &text, 0},
        {"sequence_exists", &otherRef, 0}, {"animcurve_exists", &otherRef, 0}, {"time_source_exists", &otherRef, 0},
    };
    for (const auto& c : cases) {
        call.CallWith(c.name, c.argument, 1);
        EXPECT_EQ(call.error, "") << c.name;
        EXPECT_EQ(RValue_ToReal(&call.LastResult()), c.exists) << c.name;
    }
    EXPECT_EQ(call.Call("sequence_exists", {0}), 1) << "the data file's sequence 0";
    EXPECT_EQ(call.Call("time_source_exists", {0}), 1) << "the global root";
    RValue_Free(&text);
    call.ReleaseResults();
}

} // namespace
