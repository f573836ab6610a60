// Frame pacing on the real clock: 600 frames of a headless game at 60 frames per second with sleep-based timing
// (timing method 0: the tick sleeps to each frame's deadline), against a bare loop that sleeps to the same deadlines
// with clock_nanosleep (TIMER_ABSTIME) - this machine's floor. For each side: the mean and the 99th percentile of the
// distance of each frame's start from the ideal grid of 16 666.7 us, and the drift after 600 frames; then the ratios
// (ours / floor) of the medians of 7 runs of each side, interleaved. Every run of both sides must have run its 600
// frames before anything is compared.
#include "BenchRatios.h"
#include "core/GC.h"
#include "core/MainThread.h"
#include "core/MemoryManager.h"
#include "datafile/Chunk_GEN8.h"
#include "datafile/Chunk_ROOM.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Writer.h"
#include "render/FramePacing.h"
#include "shell/CommandLine.h"
#include "shell/Entry.h"
#include "shell/MainLoop.h"
#include "shell/Run_Main.h"
#include "shell/Run_Startup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFrames = 600;
constexpr int kWarmUpFrames = 60;
constexpr double kPeriodMicros = 1000000.0 / 60.0;

struct Pacing {
    int frames = 0;
    double meanDistance = 0; // microseconds
    double p99Distance = 0;
    double drift = 0;        // the last frame's start less its ideal time
};

std::vector<Pacing> g_ours;
std::vector<Pacing> g_floor;

// Frame starts (microseconds) measured against the grid that begins at the first one.
Pacing Measure(const std::vector<double>& starts)
{
    Pacing p;
    p.frames = int(starts.size()) - 1;
    std::vector<double> distances;
    for (int i = 1; i <= p.frames; ++i)
        distances.push_back(std::fabs(starts[size_t(i)] - (starts[0] + i * kPeriodMicros)));
    if (distances.empty())
        return p;
    double sum = 0;
    for (double d : distances)
        sum += d;
    p.meanDistance = sum / double(distances.size());
    std::vector<double> sorted = distances;
    std::sort(sorted.begin(), sorted.end());
    p.p99Distance = sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * 0.99))];
    p.drift = starts.back() - (starts[0] + p.frames * kPeriodMicros);
    return p;
}

void Report(benchmark::State& state, const Pacing& p)
{
    state.counters["frames"] = p.frames;
    state.counters["mean_us"] = p.meanDistance;
    state.counters["p99_us"] = p.p99Distance;
    state.counters["drift_us"] = p.drift;
}

std::string WriteGameFile()
{
    datafile::Writer w;
    datafile::Gen8 header;
    header.projectName = "bench_frame";
    header.gameSpeed = 60;
    header.roomOrder = {0};
    datafile::WriteGEN8(w, header);
    datafile::RoomRecord room;
    room.name = "rm_bench";
    datafile::WriteROOM(w, {room});
    datafile::WriteSTRG(w);
    std::vector<uint8_t> bytes = w.Finish();
    std::string path =
        (std::filesystem::temp_directory_path() / ("bench_frame." + std::to_string(getpid()) + ".win")).string();
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return path;
}

// The engine's frames: the game started headless in this process, warmed up, then the tick run 601 times.
void BM_EngineFrames(benchmark::State& state)
{
    std::string path = WriteGameFile();
    for (auto _ : state) {
        CommandLine_Parse(("tovrick -headless -game " + path).c_str());
        Entry_MakeGameFileAbsolute();
        if (!Run_PreInit() || !Run_Startup(g_RunOptions.gameFileName)) {
            state.SkipWithError("the game did not start");
            break;
        }
        g_FramePacing.timingMethod = 0;
        // The first frames make the draw's resources; the measure starts once the game runs steadily.
        for (int i = 0; i < kWarmUpFrames; ++i)
            MainLoop_Tick();
        std::vector<double> starts;
        for (int i = 0; i <= kFrames; ++i) {
            MainLoop_Tick();
            starts.push_back(double(MainLoop_State().wakeTime));
        }
        g_ours.push_back(Measure(starts));
        Run_EndPass();
        FramePacing_Reset();
    }
    std::remove(path.c_str());
    if (!g_ours.empty())
        Report(state, g_ours.back());
}
BENCHMARK(BM_EngineFrames)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

double NowMicros()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// The floor: nothing but sleeping to each deadline of the grid.
void BM_ClockNanosleepFloor(benchmark::State& state)
{
    for (auto _ : state) {
        timespec start;
        clock_gettime(CLOCK_MONOTONIC, &start);
        const int64_t startNanos = int64_t(start.tv_sec) * 1000000000 + start.tv_nsec;
        std::vector<double> starts{NowMicros()};
        for (int i = 1; i <= kFrames; ++i) {
            int64_t deadline = startNanos + int64_t(std::llround(i * kPeriodMicros * 1000.0));
            timespec at{time_t(deadline / 1000000000), long(deadline % 1000000000)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) {
            }
            starts.push_back(NowMicros());
        }
        g_floor.push_back(Measure(starts));
    }
    if (!g_floor.empty())
        Report(state, g_floor.back());
}
BENCHMARK(BM_ClockNanosleepFloor)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

double Ratio(double ours, double floor)
{
    return floor > 0 ? ours / floor : 0.0;
}

// The median of one figure over the runs of a side.
double Median(const std::vector<Pacing>& runs, double Pacing::*figure)
{
    std::vector<double> values;
    for (const Pacing& run : runs)
        values.push_back(run.*figure);
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

bool AllRan(const std::vector<Pacing>& runs)
{
    return !runs.empty() && std::all_of(runs.begin(), runs.end(), [](const Pacing& p) { return p.frames == kFrames; });
}

void PrintComparison()
{
    const Pacing ours{kFrames, Median(g_ours, &Pacing::meanDistance), Median(g_ours, &Pacing::p99Distance),
                      Median(g_ours, &Pacing::drift)};
    const Pacing floor{kFrames, Median(g_floor, &Pacing::meanDistance), Median(g_floor, &Pacing::p99Distance),
                       Median(g_floor, &Pacing::drift)};
    std::printf("\n%-42s %12s %12s %12s\n", "frame starts vs the 16666.7 us grid, medians", "mean us", "p99 us",
                "drift us");
    std::printf("%-42s %12.1f %12.1f %12.1f\n", "engine (sleep-based timing)", ours.meanDistance, ours.p99Distance,
                ours.drift);
    std::printf("%-42s %12.1f %12.1f %12.1f\n", "clock_nanosleep (TIMER_ABSTIME)", floor.meanDistance,
                floor.p99Distance, floor.drift);
    std::printf("\nours / floor, medians (below 1: ours keeps closer to the grid)\n");
    Bench_PrintRatio("mean distance from the frame grid / clock_nanosleep",
                     Ratio(ours.meanDistance, floor.meanDistance));
    Bench_PrintRatio("99th percentile distance / clock_nanosleep", Ratio(ours.p99Distance, floor.p99Distance));
}

} // namespace

int main(int argc, char** argv)
{
    MemoryManager::Init();
    MemoryManagerMutex_Init();
    Thread_SetMainThread();
    if (!Bench_InitComparing(argc, argv))
        return 1;
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    int status = 0;
    if (!AllRan(g_ours) || !AllRan(g_floor)) {
        std::fprintf(stderr, "bench_frame: a run of a side did not run its %d frames\n", kFrames);
        status = 1;
    } else {
        PrintComparison();
    }
    benchmark::Shutdown();
    GC_StopThread();
    return status;
}
