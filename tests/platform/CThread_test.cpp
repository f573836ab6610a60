#include "platform/os/CThread.h"
#include "platform/os/Clock.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

TEST(CThread, WaitTimesOutWithOne)
{
    CThread thread;
    std::atomic<int32_t> result{-2};
    thread.SetPassSelf(true);
    ASSERT_TRUE(thread.Start(
        [](void* self) {
            auto* t = static_cast<CThread*>(self);
            *static_cast<std::atomic<int32_t>*>(t->Argument()) = t->Wait(20000);
        },
        &result, "Wait", CThread::kNormal));
    int64_t start = OS_ClockMicros();
    thread.Join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_GE(OS_ClockMicros() - start, 15000);
    EXPECT_FALSE(thread.IsRunning());
}

// The waiting thread holds the lock twice when it waits: the signal, which takes the same lock from another
// thread, could not be given if Wait kept a hold.
TEST(CThread, WaitGivesUpTheCallersHoldsAndAnswersZeroWhenSignalled)
{
    CThread thread;
    std::atomic<int32_t> result{-2};
    thread.SetPassSelf(true);
    ASSERT_TRUE(thread.Start(
        [](void* self) {
            auto* t = static_cast<CThread*>(self);
            t->Lock();
            t->Lock();
            *static_cast<std::atomic<int32_t>*>(t->Argument()) = t->Wait(-1);
        },
        &result, "Wait", CThread::kBelowNormal));
    while (!thread.IsWaiting())
        OS_SleepMicros(100);
    thread.Signal();
    thread.Join();
    EXPECT_EQ(result.load(), 0);
    thread.Lock(); // nothing of the ended thread holds it
    thread.Unlock();
}

TEST(CThread, ASignalWithNobodyWaitingIsLost)
{
    CThread thread;
    ASSERT_TRUE(thread.Start([](void*) {}, nullptr, "Idle", CThread::kNormal));
    thread.Join();
    thread.Signal();
    EXPECT_EQ(thread.Wait(1000), 1);
}

// The lock record is made before the thread exists: a thread that takes its lock at once finds it.
TEST(CThread, TheThreadTakesItsLockAtOnce)
{
    for (int i = 0; i < 20; ++i) {
        CThread thread;
        thread.SetPassSelf(true);
        ASSERT_TRUE(thread.Start(
            [](void* self) {
                auto* t = static_cast<CThread*>(self);
                t->Lock();
                t->Unlock();
            },
            nullptr, "Lock", CThread::kTimeCritical));
        thread.Join();
        thread.Close();
    }
}

TEST(CThread, TheStopFlagReachesTheThread)
{
    CThread thread;
    thread.SetPassSelf(true);
    std::atomic<int> loops{0};
    ASSERT_TRUE(thread.Start(
        [](void* self) {
            auto* t = static_cast<CThread*>(self);
            while (!t->StopRequested()) {
                ++*static_cast<std::atomic<int>*>(t->Argument());
                OS_SleepMicros(100);
            }
        },
        &loops, "Stop", 7));
    while (loops.load() == 0)
        OS_SleepMicros(100);
    EXPECT_TRUE(thread.IsRunning());
    thread.RequestStop();
    thread.Join();
    EXPECT_FALSE(thread.IsRunning());
}

} // namespace
