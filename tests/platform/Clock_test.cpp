#include "platform/os/Clock.h"
#include "platform/os/Thread.h"
#include "shell/Timing.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

int64_t g_fakeNow = 0;
int64_t FakeClock()
{
    return g_fakeNow;
}

TEST(Clock, TestsCanReplaceTheClock)
{
    OS_SetClockSource(FakeClock);
    g_fakeNow = 1000000;
    Timing_Init();
    g_fakeNow += 16667;
    EXPECT_EQ(Timing_GetTimeMicros(), 16667);
    EXPECT_EQ(Timing_GetStartValue(), 1000000);
    OS_SetClockSource(nullptr);
    Timing_Init();
}

TEST(Clock, MonotonicAndSleeps)
{
    int64_t before = OS_ClockMicros();
    OS_SleepMicros(2000);
    int64_t slept = OS_ClockMicros() - before;
    EXPECT_GE(slept, 2000);
    int64_t start = Timing_GetTimeMicros();
    Graphics_Sleep(1500, true);
    EXPECT_GE(Timing_GetTimeMicros() - start, 1500);
}

TEST(Thread, StartsNamedThreadsAndJoins)
{
    std::atomic<int> ran{0};
    OSThread* threads[3];
    for (OSThread*& t : threads) {
        t = OS_ThreadStart([](void* arg) { ++*static_cast<std::atomic<int>*>(arg); }, &ran,
                           "Job Worker Thread", kOSPriorityBelowNormal);
        ASSERT_NE(t, nullptr);
    }
    for (OSThread* t : threads)
        OS_ThreadJoin(t);
    EXPECT_EQ(ran.load(), 3);
    EXPECT_GE(OS_HardwareThreads(), 1);
}

} // namespace
