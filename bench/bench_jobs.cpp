// The job system against OpenMP tasks (libgomp) on the same work: 100 000 short jobs in 1000 chains of 100, each
// job of a chain ordered after the one before it (ours: it depends on the previous job's task token; OpenMP: a
// depend(inout) clause on the chain's value), queued from the main thread and waited for. OpenMP gets as many
// threads as the job system has pool workers. Before any timing both sides' chain values are checked equal (a
// chain's value depends on the order of its steps); jobs per second follow for each, and the ratio table (ours /
// peer, real time; below 1 means ours is faster) closes the run.
#include "BenchRatios.h"
#include "BenchStartup.h"
#include "core/JobManager.h"
#include "platform/os/Clock.h"
#include "platform/os/Thread.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int32_t kChains = 1000;
constexpr int32_t kChainLength = 100;
constexpr int32_t kJobs = kChains * kChainLength;
constexpr int32_t kStepRounds = 64; // the job's own work: a few hundred nanoseconds

// One step of a chain: mixes the step's number into the chain's value; the order of the steps shows in the end.
void ChainStep(uint64_t* value, uint32_t step)
{
    uint64_t v = *value ^ step;
    for (int32_t i = 0; i < kStepRounds; ++i)
        v = (v ^ (v >> 29)) * 0xBF58476D1CE4E5B9ull + step;
    *value = v;
}

// --- ours

struct Link {
    uint64_t* value;
    uint32_t step;
    std::atomic<int32_t>* remaining;
};

void RunLink(void* raw)
{
    auto* link = static_cast<Link*>(raw);
    ChainStep(link->value, link->step);
    link->remaining->fetch_sub(1, std::memory_order_release);
}

void RunJobs(JobManager& jobs, std::vector<uint64_t>& values, std::vector<Link>& links)
{
    std::atomic<int32_t> remaining{kJobs};
    for (int32_t chain = 0; chain < kChains; ++chain) {
        values[size_t(chain)] = uint64_t(chain);
        int32_t previous = -1;
        for (int32_t step = 0; step < kChainLength; ++step) {
            Link& link = links[size_t(chain * kChainLength + step)];
            link = Link{&values[size_t(chain)], uint32_t(step), &remaining};
            int32_t token = jobs.NewTaskToken();
            jobs.AddJob(RunLink, nullptr, &link, token, previous >= 0 ? &previous : nullptr, previous >= 0 ? 1 : 0,
                        false);
            if (previous >= 0)
                jobs.ReleaseTaskToken(previous);
            previous = token;
        }
        jobs.ReleaseTaskToken(previous);
    }
    while (remaining.load(std::memory_order_acquire) > 0)
        OS_SleepMicros(20);
}

// --- the peer

void RunOpenMP(std::vector<uint64_t>& values, int32_t threads)
{
    uint64_t* chains = values.data();
#pragma omp parallel num_threads(threads)
#pragma omp single
    {
        for (int32_t chain = 0; chain < kChains; ++chain) {
            chains[chain] = uint64_t(chain);
            for (int32_t step = 0; step < kChainLength; ++step) {
#pragma omp task depend(inout : chains[chain]) firstprivate(chain, step)
                ChainStep(&chains[chain], uint32_t(step));
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    Bench_StartProcess();
    if (!Bench_InitComparing(argc, argv))
        return 1;
    static JobManager jobs;
    jobs.Init(OS_HardwareThreads());
    static std::vector<Link> links(kJobs);
    static std::vector<uint64_t> ours(kChains);
    static std::vector<uint64_t> peer(kChains);
    int32_t threads = jobs.WorkerCount();
    RunJobs(jobs, ours, links);
    RunOpenMP(peer, threads);
    if (ours != peer) {
        std::fprintf(stderr, "the job system and OpenMP disagree on the chains' values\n");
        return 1;
    }
    std::printf("%d pool workers; OpenMP on %d threads\n", jobs.WorkerCount(), threads);

    benchmark::RegisterBenchmark("chains/JobManager", [](benchmark::State& s) {
        for (auto _ : s)
            RunJobs(jobs, ours, links);
        s.counters["jobs/s"] = benchmark::Counter(kJobs, benchmark::Counter::kIsIterationInvariantRate);
    })->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("chains/OpenMP", [threads](benchmark::State& s) {
        for (auto _ : s)
            RunOpenMP(peer, threads);
        s.counters["jobs/s"] = benchmark::Counter(kJobs, benchmark::Counter::kIsIterationInvariantRate);
    })->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

    Bench_RunAndCompare({{"100 000 jobs in chains of 100 / OpenMP tasks", "chains/JobManager/process_time/real_time",
                          "chains/OpenMP/process_time/real_time"}});
    jobs.Shutdown();
    return 0;
}
