// The collector under a stream of short-lived structs: 1 million structs of two members, made and dropped in
// frames of 10 000, one automatic collector step per frame with the default 100 us budget. Reports the
// collector's time per frame against that budget and the throughput of the whole run (making, filling, dropping
// and collecting) in wall-clock and processor time, with the collector thread off and on, in unpaced and in
// 60 fps frames. bench/compare_gc.sh sets the unpaced processor-time throughput against Lua 5.4.
#include "BenchStartup.h"
#include "core/Code_Variable.h"
#include "core/GC.h"
#include "core/RValue.h"
#include "core/Struct.h"
#include "core/Timing.h"
#include "core/ZZObjectBase.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace {

constexpr int kStructs = 1000000;
constexpr int kPerFrame = 10000;
constexpr int64_t kBudget = 100;

// A game as the loader leaves it: the global object in generation 4, the collector thread started.
void StartGame(bool thread)
{
    Bench_MakeGlobalObject();
    GC_SetThreadRequested(thread);
    GC_StartThread();
    GC_SetTargetFrameTime(kBudget);
}

void EndGame()
{
    GC_CollectFull();
    GC_Shutdown();
    GC_Reset();
}

// Member ids resolved once, as compiled code resolves its names at load.
struct Members {
    int32_t x = Variable_FindOrAddSlot("x");
    int32_t y = Variable_FindOrAddSlot("y");
};

void MakeAndDrop(const Members& members, int i)
{
    ZZObjectBase* s = ZZObjectBase_Alloc(2);
    Struct_InitObject(s);
    s->AddRealById(members.x, i, 7);
    s->AddRealById(members.y, i * 2.0, 7);
    benchmark::DoNotOptimize(s);
}

// Unpaced frames follow each other at once; paced ones last 1/60 s, as the game's frames do, which gives the
// collector thread the time the frame leaves.
void BM_ShortLivedStructs(benchmark::State& state)
{
    bool thread = state.range(0) != 0;
    bool paced = state.range(1) != 0;
    constexpr double kFramesPerSecond = 60.0;
    constexpr int64_t kFramePeriod = int64_t(1000000 / kFramesPerSecond);
    Members members;
    std::vector<int64_t> frameTimes;
    int64_t total = 0;
    std::clock_t processor = 0; // both threads' time, as Lua's os.clock counts its own
    for (auto _ : state) {
        StartGame(thread);
        frameTimes.clear();
        int64_t start = Timing_GetTimeMicros();
        std::clock_t processorStart = std::clock();
        int64_t previousWorkEnd = -1;
        for (int made = 0; made < kStructs; made += kPerFrame) {
            int64_t frameStart = Timing_GetTimeMicros();
            if (paced)
                GC_SetFrameTiming(frameStart, kFramesPerSecond, previousWorkEnd);
            for (int i = 0; i < kPerFrame; ++i)
                MakeAndDrop(members, made + i);
            int64_t before = Timing_GetTimeMicros();
            GC_CollectGenerations(-1);
            previousWorkEnd = Timing_GetTimeMicros();
            frameTimes.push_back(previousWorkEnd - before);
            if (paced)
                Graphics_Sleep(frameStart + kFramePeriod - previousWorkEnd, false);
        }
        total += Timing_GetTimeMicros() - start;
        processor += std::clock() - processorStart;
        state.counters["live_at_end"] = GC_LiveObjectCount();
        EndGame();
    }
    std::sort(frameTimes.begin(), frameTimes.end());
    double sum = 0;
    int overBudget = 0;
    for (int64_t t : frameTimes) {
        sum += double(t);
        overBudget += t > kBudget;
    }
    state.counters["gc_us_per_frame_mean"] = sum / double(frameTimes.size());
    state.counters["gc_us_per_frame_p99"] = double(frameTimes[frameTimes.size() * 99 / 100]);
    state.counters["gc_us_per_frame_max"] = double(frameTimes.back());
    state.counters["frames_over_budget"] = overBudget;
    double made = double(kStructs) * double(state.iterations());
    state.counters["structs_per_sec"] = made / (double(total) / 1e6);
    state.counters["structs_per_cpu_sec"] = made / (double(processor) / CLOCKS_PER_SEC);
}

BENCHMARK(BM_ShortLivedStructs)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"thread", "paced"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    Bench_StartProcess();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    GC_StopThread();
    benchmark::Shutdown();
    return 0;
}
