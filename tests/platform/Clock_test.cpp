/*
 * Checks that the microsecond clock can be replaced and never sleeps short, and that named threads
 * start, run and join.
 */
#include "platform/os/Clock.h"
#include "platform/os/Thread.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

TEST(Clock, TestsCanReplaceTheClock)
{
    OS_SetClockSource([] { return int64_t(1000000); });
    EXPECT_EQ(OS_ClockMicros(), 1000000);
    // Null ends the replacement; the constant source would otherwise stand still for later tests
    // such as the sleep below.
    OS_SetClockSource(nullptr);
    EXPECT_NE(OS_ClockMicros(), 1000000);
}

TEST(Clock, MonotonicAndSleeps)
{
    int64_t before = OS_ClockMicros();
    OS_SleepMicros(2000);
    int64_t slept = OS_ClockMicros() - before;
    EXPECT_GE(slept, 2000);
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
    // Read after the joins, when each of the three threads has added its one.
    EXPECT_EQ(ran.load(), 3);
    EXPECT_GE(OS_HardwareThreads(), 1);
}

} // namespace
