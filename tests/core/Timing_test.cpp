#include "core/Timing.h"
#include "platform/os/Clock.h"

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
    Timing_Init();
}

TEST(Timing, BusySleepLastsAtLeastItsTime)
{
    int64_t start = Timing_GetTimeMicros();
    Graphics_Sleep(1500, true);
    EXPECT_GE(Timing_GetTimeMicros() - start, 1500);
}

} // namespace
