// The frame's pacing: the choice between a swap interval and a timed wait, frames on the test clock at the game's
// speed, sleep, the game-speed built-ins, fps per whole second of the clock and delta_time.
#include "FrameGame.h"

#include "core/Timing.h"
#include "render/FramePacing.h"
#include "shell/FrameTimer.h"
#include "shell/MainLoop.h"
#include "shell/Window_Wallpaper.h"
#include "support/BuiltinCaller.h"
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

namespace {

struct PacingCase {
    const char* what;
    FramePacingInput input;
    int32_t swapInterval;
    int64_t wait;
};

TEST(FramePacing, TheSwapIntervalPacesSmallWholeMultiplesOfTheGameSpeedElseTheTickWaits)
{
    // method, sleep fallback, vsync, refresh, fixed step, rate, busy
    const PacingCase cases[] = {
        {"60 Hz at 60", {1, false, true, 60, true, 60, 1000}, 1, 0},
        {"144 Hz at 60: 2.4 gives 2", {1, false, true, 144, true, 60, 1000}, 2, 0},
        {"150 Hz at 60: an exact half goes down", {1, false, true, 150, true, 60, 1000}, 2, 0},
        {"300 Hz at 60: the ratio 5 is not used", {1, false, true, 300, true, 60, 1000}, 1, 15666},
        {"a speed above the refresh rate: ratio 0", {1, false, true, 60, true, 120, 1000}, 1, 0},
        {"the same without vsync", {1, false, false, 60, true, 120, 1000}, 0, 0},
        {"method 3 paces as 1", {3, false, true, 120, true, 60, 1000}, 2, 0},
        {"sleep-based fallback: the tick waits", {1, true, true, 60, true, 60, 1000}, -1, 15666},
        {"method 0 waits", {0, false, true, 60, true, 60, 16000}, -1, 666},
        {"a late frame waits 0", {0, false, true, 60, true, 60, 20000}, -1, 0},
        {"no wait is longer than a second", {0, false, true, 60, true, 0, 0}, -1, 1000000},
        {"method 2 never waits", {2, false, true, 60, false, 60, 0}, -1, 0},
    };
    for (const PacingCase& c : cases) {
        FramePacingChoice choice = MainLoop_ChoosePacing(c.input);
        EXPECT_EQ(choice.swapInterval, c.swapInterval) << c.what;
        EXPECT_EQ(choice.wait, c.wait) << c.what;
    }
}

class FrameTiming : public testing::Test {
protected:
    void SetUp() override { framegame::Reset(); }
    // The timing method, and the fixed step a frame takes from it, outlive a game: the next test starts with what
    // this one found.
    void TearDown() override
    {
        g_FramePacing.timingMethod = m_timingMethod;
        g_FrameTimer.fixedStep = m_fixedStep;
    }

    bool Start(float speed)
    {
        framegame::Game game;
        game.speed = speed;
        game.rooms = {framegame::Room("rm_only", {})};
        return m_engine.Start(framegame::Build(game));
    }

    const int32_t m_timingMethod = g_FramePacing.timingMethod;
    const bool m_fixedStep = g_FrameTimer.fixedStep;
    SleepTiming m_timing;
    EngineHarness m_engine{framegame::Link};
    BuiltinCaller m_call;
};

TEST_F(FrameTiming, FramesStartOnTheGridOfTheGameSpeedAndDeltaTimeIsTheFramesLength)
{
    ASSERT_TRUE(Start(60)) << m_engine.Log();
    EngineHarness::StepFrames(1);
    constexpr int32_t kFrames = 120;
    int64_t deltas = 0;
    for (int32_t i = 1; i <= kFrames; ++i) {
        int64_t previous = MainLoop_State().wakeTime;
        EngineHarness::StepFrames(1);
        // The wait is whole microseconds: 16666 of the period's 16666.67, and a reading or two of the test clock.
        EXPECT_NEAR(double(MainLoop_State().wakeTime - previous), 16666, 2) << "frame " << i;
        deltas += MainLoop_State().deltaTime;
    }
    // delta_time runs from one frame's end to the next: each frame's work moves its end by a few readings.
    EXPECT_NEAR(double(deltas) / kFrames, 16666, 2);
}

// The harness runs several games in one process: the first frame of the next game measures nothing of the last
// one's and is paced from its own start (vertical-blank timing falling back to sleeping out the period).
TEST_F(FrameTiming, ANewGameStartsWithoutTheLastGamesFrameLengthCountOrPacing)
{
    g_FramePacing.timingMethod = 1;
    ASSERT_TRUE(Start(10));
    EngineHarness::StepFrames(30);
    ASSERT_GT(MainLoop_State().deltaTime, 90000);
    m_engine.Shutdown();
    ASSERT_TRUE(Start(60)) << m_engine.Log();
    EXPECT_EQ(MainLoop_State().deltaTime, 0);
    EXPECT_EQ(MainLoop_State().fps, 0);
    EXPECT_EQ(MainLoop_State().frameCounter, 0);
    EngineHarness::StepFrames(1);
    EXPECT_NEAR(double(MainLoop_State().deltaTime), 16666, 200);
}

TEST_F(FrameTiming, FpsCountsTheFramesOfEachWholeSecondOfTheClock)
{
    ASSERT_TRUE(Start(10));
    EXPECT_EQ(MainLoop_State().fps, 0);
    while (MainLoop_State().wakeTime < 3000000)
        EngineHarness::StepFrames(1);
    EXPECT_EQ(MainLoop_State().fps, 10);
    // The first frame of a new second, then four more: five frames counted in that second so far.
    int64_t second = MainLoop_State().wakeTime / 1000000;
    while (MainLoop_State().wakeTime / 1000000 == second)
        EngineHarness::StepFrames(1);
    EngineHarness::StepFrames(4);
    // Two seconds pass without a frame: the next one publishes the five, not a rolling second's count.
    EngineHarness::Advance(2000000);
    EngineHarness::StepFrames(1);
    EXPECT_EQ(MainLoop_State().fps, 5);
}

// In the live wallpaper's mouse mode the frame timer paces the frames: the loop waits for it at most 33 ms at a time
// and the tick itself no longer waits.
TEST_F(FrameTiming, MouseModeFramesRunFromTheFrameTimer)
{
    ASSERT_TRUE(Start(10));
    EngineHarness::StepFrames(1);
    Window_SetMouseHook(true);
    EXPECT_FALSE(g_FramePacing.timingWaitEnabled);
    const int64_t counted = MainLoop_State().frameCounter;
    int64_t before = EngineHarness::Now();
    Window_RunTimerFrame();
    EXPECT_EQ(MainLoop_State().frameCounter, counted) << "the timer is not due yet";
    EXPECT_NEAR(double(EngineHarness::Now() - before), 33000.0, 50.0);
    std::vector<int64_t> wakes;
    for (int turn = 0; turn < 100 && wakes.size() < 3; ++turn) {
        const int64_t frames = MainLoop_State().frameCounter;
        Window_RunTimerFrame();
        if (MainLoop_State().frameCounter != frames)
            wakes.push_back(MainLoop_State().wakeTime);
    }
    ASSERT_EQ(wakes.size(), 3u);
    EXPECT_GE(wakes[2] - wakes[1], 100000) << "one period of the game's speed between frames";
    EXPECT_LT(wakes[2] - wakes[1], 100000 + 33000);
    Window_SetMouseHook(false);
    EXPECT_TRUE(g_FramePacing.timingWaitEnabled);
}

TEST_F(FrameTiming, SleepStopsAtThreeSecondsAndTheSpeedBuiltinsFollowTheirKinds)
{
    ASSERT_TRUE(Start(60));
    int64_t before = EngineHarness::Now();
    m_call.Call("sleep", {5000});
    EXPECT_NEAR(double(EngineHarness::Now() - before), 3000000.0, 16.0);

    struct SpeedCase {
        double value, kind;
        double fps; // after the call
        const char* error;
    };
    const SpeedCase cases[] = {
        {30, 0, 30, ""},
        {30, 1, 1000000.0 / 30, ""},
        {50, 7, 1000000.0 / 30, ""},
        {-1, 0, 1000000.0 / 30, "game_set_speed() - game time can't run backwards"},
        {60, 0, 60, ""},
    };
    for (const SpeedCase& c : cases) {
        m_call.Call("game_set_speed", {c.value, c.kind});
        EXPECT_NE(m_call.error.find(c.error), std::string::npos) << c.value << " " << c.kind;
        EXPECT_DOUBLE_EQ(m_call.Call("game_get_speed", {0}), c.fps) << c.value << " " << c.kind;
    }
    EXPECT_DOUBLE_EQ(m_call.Call("game_get_speed", {1}), 1000000.0 / 60);
}

TEST_F(FrameTiming, TimingMethodTwoRunsFramesBackToBackAndReportsTheMeasuredRate)
{
    ASSERT_TRUE(Start(60));
    g_FramePacing.timingMethod = 2;
    EngineHarness::StepFrames(2);
    int64_t before = EngineHarness::Now();
    EngineHarness::StepFrames(1);
    int64_t length = EngineHarness::Now() - before;
    EXPECT_LT(length, 16666) << "no wait";
    EXPECT_DOUBLE_EQ(m_call.Call("game_get_speed", {0}), 1000000.0 / double(g_FrameTimer.frameTime));
}

} // namespace
