#include "core/JobManager.h"
#include "core/Timing.h"
#include "platform/os/Clock.h"
#include "support/RaisedErrors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Waits (real time, at most 5 s) until the condition holds.
template <typename Condition>
bool Eventually(Condition condition)
{
    for (int i = 0; i < 50000; ++i) {
        if (condition())
            return true;
        OS_SleepMicros(100);
    }
    return condition();
}

// A clock the test moves; the job threads read it too.
class TestClock {
public:
    TestClock()
    {
        s_now.store(1000000);
        OS_SetClockSource([] { return s_now.load(); });
        Timing_Init();
    }
    ~TestClock()
    {
        OS_SetClockSource(nullptr);
        Timing_Init();
    }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;
    static void Advance(int64_t micros) { s_now.fetch_add(micros); }

private:
    static inline std::atomic<int64_t> s_now{0};
};

// Jobs that append their number to a list of what ran (main-thread jobs only: one thread appends).
struct Recorder {
    std::vector<int> ran;
    struct Entry {
        Recorder* recorder;
        int number;
    };
    std::vector<std::unique_ptr<Entry>> entries;

    void* Job(int number)
    {
        entries.push_back(std::make_unique<Entry>(Entry{this, number}));
        return entries.back().get();
    }
    static void Run(void* raw)
    {
        auto* entry = static_cast<Entry*>(raw);
        entry->recorder->ran.push_back(entry->number);
    }
};

void Count(void* counter)
{
    static_cast<std::atomic<int>*>(counter)->fetch_add(1);
}

TEST(JobManager, PoolIsHardwareThreadsLessTwoAtLeastOne)
{
    struct Case {
        int32_t hardware;
        int32_t workers;
    };
    for (Case c : {Case{1, 1}, Case{2, 1}, Case{3, 1}, Case{4, 2}, Case{16, 14}}) {
        JobManager manager;
        manager.Init(c.hardware);
        EXPECT_EQ(manager.WorkerCount(), c.workers) << c.hardware << " hardware threads";
        for (int32_t i = 0; i < manager.WorkerCount(); ++i)
            EXPECT_FALSE(manager.Worker(i)->HasThreadObject()) << "no thread before the first job";
        EXPECT_EQ(manager.Worker(-1)->Index(), -1);
    }
}

TEST(JobManager, MainThreadJobsRunOnlyInRunMainThreadJobsWithinTheBudget)
{
    TestClock clock;
    JobManager manager;
    manager.Init(3);
    Recorder recorder;
    struct Timed {
        static void Run(void* raw)
        {
            Recorder::Run(raw);
            TestClock::Advance(1000);
        }
    };
    for (int i = 0; i < 5; ++i)
        EXPECT_GE(manager.AddJob(Timed::Run, nullptr, recorder.Job(i), -1, nullptr, 0, true), 0);
    OS_SleepMicros(2000);
    EXPECT_TRUE(recorder.ran.empty()) << "no pool thread runs them";
    EXPECT_FALSE(manager.Worker(0)->HasThreadObject());

    EXPECT_EQ(manager.RunMainThreadJobs(2500), 0); // the third job reaches the deadline
    EXPECT_EQ(recorder.ran, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(manager.Worker(-1)->QueuedCount(), 2);
    EXPECT_EQ(manager.RunMainThreadJobs(10000), 8000);
    EXPECT_EQ(recorder.ran, (std::vector<int>{0, 1, 2, 3, 4}));
}

// Jobs taken while the ring is wrapped, then enough to grow it: the order stays the order queued.
TEST(JobManager, TheRingKeepsQueueOrderWhenItGrowsWrapped)
{
    JobManager manager;
    manager.Init(3);
    Recorder recorder;
    auto queue = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            manager.AddJob(Recorder::Run, nullptr, recorder.Job(i), -1, nullptr, 0, true);
    };
    queue(0, 5);
    manager.RunMainThreadJobs(1000000);
    queue(5, 30);
    manager.RunMainThreadJobs(1000000);
    std::vector<int> expected;
    for (int i = 0; i < 30; ++i)
        expected.push_back(i);
    EXPECT_EQ(recorder.ran, expected);
    EXPECT_EQ(manager.Worker(-1)->HighWaterMark(), 25);
    EXPECT_GE(manager.Worker(-1)->Capacity(), 26);
}

// The dependent job is queued first; it runs only once the job holding the token has run and given it back,
// and only after the token's creator gave its own hold back.
TEST(JobManager, AJobOnATokenRunsOnlyAfterItsHoldersReleasedIt)
{
    JobManager manager;
    manager.Init(3);
    Recorder recorder;
    int32_t token = manager.NewTaskToken();
    manager.AddJob(Recorder::Run, nullptr, recorder.Job(2), -1, &token, 1, true);
    manager.AddJob(Recorder::Run, nullptr, recorder.Job(1), token, nullptr, 0, true);
    manager.RunMainThreadJobs(2000);
    EXPECT_EQ(recorder.ran, (std::vector<int>{1})) << "the creator still holds the token";
    EXPECT_TRUE(manager.TokenExists(token));
    manager.ReleaseTaskToken(token);
    EXPECT_FALSE(manager.TokenExists(token));
    manager.RunMainThreadJobs(1000000);
    EXPECT_EQ(recorder.ran, (std::vector<int>{1, 2}));
}

TEST(JobManager, TokenErrors)
{
    JobManager manager;
    manager.Init(3);
    std::atomic<int> ran{0};
    EXPECT_EQ(ScriptErrorOf([&] { EXPECT_EQ(manager.AddJob(Count, nullptr, &ran, 77, nullptr, 0, true), -1); }),
              "JobManager::AcquireTaskToken() - token 77 doesn't exist\n");
    EXPECT_EQ(manager.Worker(-1)->QueuedCount(), 0) << "nothing queued";
    EXPECT_EQ(ScriptErrorOf([&] { manager.ReleaseTaskToken(78); }),
              "JobManager::ReleaseTaskToken() - token 78 doesn't exist\n");

    // One acquire (the queued job's) beside the creator's hold: the third release finds no token.
    int32_t token = manager.NewTaskToken();
    EXPECT_EQ(manager.NewTaskToken(), token + 1);
    manager.AddJob(Count, nullptr, &ran, token, nullptr, 0, true);
    manager.RunMainThreadJobs(1000000);
    manager.ReleaseTaskToken(token);
    EXPECT_EQ(ScriptErrorOf([&] { manager.ReleaseTaskToken(token); }),
              "JobManager::ReleaseTaskToken() - token " + std::to_string(token) + " doesn't exist\n");
    EXPECT_EQ(ScriptErrorOf([] { JobManager().AddJob(nullptr, nullptr, nullptr, -1, nullptr, 0, false); }), "");
    EXPECT_EQ(ran.load(), 1);
}

// The test clock says when 10 s have passed; a wake makes the waiting thread look at it.
TEST(JobManager, AWorkerIdleOverTenSecondsEndsAndTheNextJobStartsAnother)
{
    TestClock clock;
    JobManager manager;
    manager.Init(3);
    JobWorker* worker = manager.Worker(0);
    std::atomic<int> ran{0};
    ASSERT_GE(manager.AddJob(Count, nullptr, &ran, -1, nullptr, 0, false), 0);
    ASSERT_TRUE(Eventually([&] { return ran.load() == 1 && worker->State() == JOBWORKER_WAITING; }));

    TestClock::Advance(9999999);
    worker->Wake();
    OS_SleepMicros(20000);
    EXPECT_EQ(worker->State(), JOBWORKER_WAITING) << "not yet over 10 s";

    TestClock::Advance(2);
    worker->Wake();
    ASSERT_TRUE(Eventually([&] { return worker->State() == JOBWORKER_ENDED; }));
    manager.RunMainThreadJobs(0); // the round robin's first turn is worker 0
    EXPECT_EQ(worker->State(), JOBWORKER_NO_THREAD);
    EXPECT_FALSE(worker->HasThreadObject());

    ASSERT_GE(manager.AddJob(Count, nullptr, &ran, -1, nullptr, 0, false), 0);
    EXPECT_TRUE(worker->HasThreadObject());
    EXPECT_TRUE(Eventually([&] { return ran.load() == 2; }));
}

// An ended thread that nobody reaped yet is joined by the next job queued to its worker, which starts another.
TEST(JobManager, AJobQueuedToAnEndedWorkerReplacesItsThread)
{
    TestClock clock;
    JobManager manager;
    manager.Init(3);
    JobWorker* worker = manager.Worker(0);
    std::atomic<int> ran{0};
    manager.AddJob(Count, nullptr, &ran, -1, nullptr, 0, false);
    ASSERT_TRUE(Eventually([&] { return worker->State() == JOBWORKER_WAITING; }));
    TestClock::Advance(10000001);
    worker->Wake();
    ASSERT_TRUE(Eventually([&] { return worker->State() == JOBWORKER_ENDED; }));
    manager.AddJob(Count, nullptr, &ran, -1, nullptr, 0, false);
    EXPECT_TRUE(Eventually([&] { return ran.load() == 2; }));
    EXPECT_NE(worker->State(), JOBWORKER_ENDED);
}

// Four producers queue jobs, some in chains on tokens, onto two workers: every job runs exactly once, and each
// chain in its order.
TEST(JobManager, JobsQueuedFromFourThreadsEachRunOnce)
{
    JobManager manager;
    manager.Init(4);
    constexpr int kPerThread = 3000;
    constexpr int kChain = 10;
    static std::atomic<int> runs[4 * kPerThread];
    static std::atomic<int> chainErrors{0};
    static std::atomic<int> total{0};
    for (auto& r : runs)
        r.store(0);
    chainErrors.store(0);
    total.store(0);
    struct Link {
        int index;
        int previous; // -1 at the start of a chain
    };
    std::vector<Link> links(4 * kPerThread);
    auto run = [](void* raw) {
        auto* link = static_cast<Link*>(raw);
        if (link->previous >= 0 && runs[link->previous].load() != 1)
            chainErrors.fetch_add(1);
        runs[link->index].fetch_add(1);
        total.fetch_add(1);
    };
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t) {
        producers.emplace_back([&, t] {
            int32_t previousToken = -1;
            for (int i = 0; i < kPerThread; ++i) {
                int index = t * kPerThread + i;
                bool chained = i % kChain != 0;
                links[size_t(index)] = Link{index, chained ? index - 1 : -1};
                int32_t token = manager.NewTaskToken();
                manager.AddJob(run, nullptr, &links[size_t(index)], token, chained ? &previousToken : nullptr,
                               chained ? 1 : 0, false);
                if (previousToken >= 0)
                    manager.ReleaseTaskToken(previousToken);
                previousToken = token;
            }
            manager.ReleaseTaskToken(previousToken);
        });
    }
    for (std::thread& p : producers)
        p.join();
    ASSERT_TRUE(Eventually([&] { return total.load() == 4 * kPerThread; }));
    manager.Shutdown(); // a job run twice would have run by now
    int once = 0;
    for (auto& r : runs)
        once += r.load() == 1;
    EXPECT_EQ(once, 4 * kPerThread);
    EXPECT_EQ(chainErrors.load(), 0);
}

} // namespace
