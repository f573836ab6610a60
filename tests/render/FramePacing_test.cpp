// Frame pacing on a test clock whose sleeps move it: the method-1 wait averages the exact frame period, a due
// display reset skips the present, slow or failing vertical-blank waits revert to sleep-based timing, and the
// present flags follow the switches (recording fake).
#include "support/ConsoleCapture.h"
#include "support/RenderFrame.h"

#include "core/JobManager.h"
#include "core/Timing.h"
#include "platform/os/Clock.h"

#include <gtest/gtest.h>

namespace {

// Each reading of the clock moves it by the step; a sleep moves it by its length.
class TestClock {
public:
    // Timing_Init runs after both hooks are in, so that timing starts from the test clock. The
    // lambdas capture nothing and work on static members, so two clocks alive at once would share
    // one time.
    explicit TestClock(int64_t step)
    {
        s_now = 1000000;
        s_step = step;
        // The step is added before the value is returned, so two readings never match and a loop
        // that polls the clock always gets on.
        OS_SetClockSource([] { return s_now += s_step; });
        OS_SetSleepHook([](int64_t micros) { s_now += micros; });
        Timing_Init();
    }
    ~TestClock()
    {
        OS_SetClockSource(nullptr);
        OS_SetSleepHook(nullptr);
        // Timing is set up again once the hooks are out, so that no later test measures from the
        // test clock's values.
        Timing_Init();
    }

private:
    static inline int64_t s_now = 0;
    static inline int64_t s_step = 0;
};

// The debug console speaks while a test listens to it.
class DebugConsoleCapture : public ConsoleCapture {
public:
    DebugConsoleCapture() { Console_SetDebugOutputLog(nullptr); }
    ~DebugConsoleCapture() { Console_Reset(); }
};

TEST(FramePacing, MethodOneAveragesTheExactFramePeriod)
{
    FramePacing_Reset();
    TestClock clock(1);
    // The first wait only gives a starting point; the average is taken over the 600 that follow.
    Timing_WaitFrame();
    const int64_t first = g_FramePacing.lastFrameTime;
    constexpr int kFrames = 600;
    for (int i = 0; i < kFrames; ++i)
        Timing_WaitFrame();
    const double average = double(g_FramePacing.lastFrameTime - first) / kFrames;
    // A period cut to a whole 16666 microseconds would be 0.67 short and fail, so the fraction has
    // to be carried from frame to frame.
    EXPECT_NEAR(average, 16666.67, 0.01);
    FramePacing_Reset();
}

TEST(FramePacing, ALateFrameShortensTheNextWait)
{
    FramePacing_Reset();
    TestClock clock(1);
    Timing_WaitFrame();
    Timing_WaitFrame();
    const int64_t onTime = g_FramePacing.lastFrameTime;
    // The sleep uses up 5000 of the 16666 microseconds, so the next wait may last only about
    // 11666.
    OS_SleepMicros(5000); // the frame's own work ran 5 ms long
    Timing_WaitFrame();
    EXPECT_NEAR(double(g_FramePacing.lastFrameTime - onTime), 16666.0, 3.0);
    Timing_WaitFrame();
    // Two periods after the on-time frame, not two periods and 5 ms: the late work does not push
    // later deadlines back.
    EXPECT_NEAR(double(g_FramePacing.lastFrameTime - onTime), 2 * 16666.67, 3.0);
    FramePacing_Reset();
}

TEST(FramePacing, ADueDisplayResetSkipsThePresent)
{
    RenderSession session(RenderSession::Device::Recorder, 8, 8);
    ASSERT_TRUE(Start_Frame());
    // Calls recorded while the session and frame started are dropped, so only End_Frame can
    // account for a present.
    RenderSession::Recorder()->ClearCalls();
    g_DisplayRequests.resetCountdown = 1;
    End_Frame(true);
    EXPECT_TRUE(RenderSession::Calls("Present").empty());
    g_DisplayRequests.resetCountdown = 0;
    Start_Frame();
    End_Frame(true);
    EXPECT_EQ(RenderSession::Calls("Present").size(), 1u);
}

TEST(FramePacing, TenSlowVerticalBlanksRevertToSleepBasedTiming)
{
    RenderSession session(RenderSession::Device::Recorder, 8, 8);
    TestClock clock(20000); // every wait takes longer than 1.1 refresh periods
    // The waits themselves succeed, so only their length can count against them.
    RenderSession::Script("WaitForVBlank", kGfxOk, -1);
    DebugConsoleCapture console;
    Timing_WaitVBlanks(9);
    EXPECT_FALSE(g_FramePacing.vblankTimingFailed);
    // Slow waits add up across calls: nine leave the flag clear, and the first of these five is
    // the tenth and sets it. The other four never reach the device, which is why 10 calls are
    // recorded and not 14.
    Timing_WaitVBlanks(5);
    EXPECT_TRUE(g_FramePacing.vblankTimingFailed);
    EXPECT_EQ(console.Text(), "Vsync wait times out of bounds - reverting to sleep based timing\n");
    EXPECT_EQ(RenderSession::Calls("WaitForVBlank").size(), 10u);
}

TEST(FramePacing, WaitsThatFailCountAsSlow)
{
    RenderSession session(RenderSession::Device::Recorder, 8, 8);
    // A step of 1 keeps the waits short, so only their failure can make them count as slow.
    TestClock clock(1);
    DebugConsoleCapture console;
    Timing_WaitVBlanks(10);
    EXPECT_TRUE(g_FramePacing.vblankTimingFailed);
    EXPECT_NE(console.Text().find("Error 0x887a0004 waiting for vblank\n"), std::string::npos);
}

TEST(FramePacing, TheVerticalBlankWaitRunsTheMainThreadsJobsBeforeItSleeps)
{
    RenderSession session(RenderSession::Device::Recorder, 8, 8);
    FramePacing_Reset();
    TestClock clock(1);
    g_SyncInterval = 0;
    // The job manager may already be running for the whole process; the test stops it only if it
    // started it.
    const bool running = JobManager_Get() != nullptr;
    JobManager_Start();
    // Static because the job's lambda captures nothing; it is set to 0 apart from its initialiser
    // so that a repeated run starts afresh.
    static int ran = 0;
    ran = 0;
    ASSERT_GE(JobManager_Get()->AddJob([](void*) { ++ran; }, nullptr, nullptr, -1, nullptr, 0, true), 0);
    // The wait returns false because the deadline is still ahead, yet the queued job must have run
    // by then.
    EXPECT_FALSE(Timing_WaitFrameVBlank()) << "a frame's time before the deadline";
    EXPECT_EQ(ran, 1);
    if (!running)
        JobManager_Stop();
    FramePacing_Reset();
}

// The expected text is the present call as the recorder writes it, with the interval first and
// then the flags in hex.
struct PresentCase {
    int32_t method;
    bool vsync;
    const char* present;
};

TEST(FramePacing, PresentIntervalAndFlagsByMethod)
{
    // Methods 0 and 1 behave alike: vsync passes the sync interval, and no vsync passes 0 and adds
    // 0x200. Method 2 passes interval 0 either way, and only the 0x200 flag follows vsync.
    const PresentCase cases[] = {
        {0, false, "Present(0, 0x20c)"}, {0, true, "Present(1, 0xc)"},    {2, false, "Present(0, 0x200)"},
        {2, true, "Present(0, 0x0)"},    {1, false, "Present(0, 0x20c)"}, {1, true, "Present(1, 0xc)"},
    };
    for (const PresentCase& c : cases) {
        RenderSession session(RenderSession::Device::Recorder, 8, 8);
        TestClock clock(1);
        g_FramePacing.timingMethod = c.method;
        g_Sync = c.vsync;
        g_SyncInterval = 1;
        RenderSession::Recorder()->ClearCalls();
        GR_D3D_Present();
        EXPECT_EQ(RenderSession::Calls("Present"), std::vector<std::string>{c.present}) << c.method << " " << c.vsync;
        // Method 2 presents without adding to the count.
        EXPECT_EQ(g_FramePacing.presentCount, c.method == 2 ? 0 : 1);
    }
}

TEST(FramePacing, FrameStatisticsOnlyForMethodThreeWithASyncInterval)
{
    RenderSession session(RenderSession::Device::Recorder, 8, 8);
    EXPECT_EQ(Timing_ReadFrameStatistics(), -1);
    g_FramePacing.timingMethod = 3;
    RenderSession::Script("GetFrameStatistics", kGfxOk, -1);
    RenderSession::Recorder()->SetFrameStatistics({5, 100000});
    // With interval 0 the result is -1, but the reading {5, 100000} is still kept as the base for
    // the next one.
    g_SyncInterval = 0;
    EXPECT_EQ(Timing_ReadFrameStatistics(), -1);
    g_SyncInterval = 1;
    RenderSession::Recorder()->SetFrameStatistics({7, 133334});
    // Time passed over presents passed: (133334 - 100000) / (7 - 5) = 16667 microseconds per
    // frame.
    EXPECT_EQ(Timing_ReadFrameStatistics(), 16667);
}

} // namespace
