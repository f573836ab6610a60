/*
 * Tests elapsed time, busy sleeping and the scheduler period's effect on the sleep margin. Clock
 * source and margin are shared settings, so the tests that change them set them again before
 * ending.
 */
#include "core/Timing.h"
#include "platform/os/Clock.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

namespace {

int64_t g_fakeNow = 0;
int64_t FakeClock()
{
    return g_fakeNow;
}

TEST(Timing, FollowsTheReplaceableClock)
{
    OS_SetClockSource(FakeClock);
    g_fakeNow = 1000000;
    Timing_Init();
    g_fakeNow += 16667;
    EXPECT_EQ(Timing_GetTimeMicros(), 16667);
    EXPECT_EQ(Timing_GetStartValue(), 1000000);
    OS_SetClockSource(nullptr);
    // Takes a new start value, since later tests would otherwise measure from the fake 1000000.
    Timing_Init();
}

TEST(Timing, BusySleepLastsAtLeastItsTime)
{
    int64_t start = Timing_GetTimeMicros();
    Graphics_Sleep(1500, true);
    EXPECT_GE(Timing_GetTimeMicros() - start, 1500);
}

TEST(TimerResolution, APeriodLowersTheSleepMarginUntilItEnds)
{
    int32_t margin = Timing_GetSleepMargin();
    Timing_SetSleepMargin(10);
    ConsoleCapture log;
    Timer_SetResolution(4);
    EXPECT_EQ(Timer_GetResolution(), 4);
    EXPECT_EQ(Timing_GetSleepMargin(), 4);
    // A period of 20 is above the restored margin of 10, so the margin stays 10; the earlier 4 was
    // below it and replaced it.
    Timer_SetResolution(20); // the margin of before the first period comes back first
    EXPECT_EQ(Timing_GetSleepMargin(), 10);
    Timer_SetResolution(0);
    EXPECT_EQ(Timer_GetResolution(), -1);
    EXPECT_EQ(Timing_GetSleepMargin(), 10);
    EXPECT_EQ(log.Text(), "Setting scheduler resolution to 4\nUnsetting previous scheduler resolution of 4\n"
                          "Setting scheduler resolution to 20\nUnsetting previous scheduler resolution of 20\n");
    Timing_SetSleepMargin(margin);
}

} // namespace
