// Frame pacing on the real clock: 600 frames of a headless game at 60 frames per second with sleep-based timing
// (timing method 0: the tick sleeps to each frame's deadline), against a bare loop that sleeps to the same deadlines
// with clock_nanosleep (TIMER_ABSTIME) - this machine's floor. For each side: the mean and the 99th percentile of the
// distance of each frame's start from the ideal grid of 16 666.7 us, and the drift after 600 frames; then the ratios
// (ours / floor). Both sides must have run their 600 frames before anything is compared.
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

Pacing g_ours;
Pacing g_floor;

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
        g_ours = Measure(starts);
        Run_EndPass();
        FramePacing_Reset();
    }
    std::remove(path.c_str());
    Report(state, g_ours);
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
        g_floor = Measure(starts);
    }
    Report(state, g_floor);
}
BENCHMARK(BM_ClockNanosleepFloor)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

double Ratio(double ours, double floor)
{
    return floor > 0 ? ours / floor : 0.0;
}

void PrintComparison()
{
    std::printf("\n%-34s %12s %12s %12s\n", "frame starts vs the 16666.7 us grid", "mean us", "p99 us", "drift us");
    std::printf("%-34s %12.1f %12.1f %12.1f\n", "engine (sleep-based timing)", g_ours.meanDistance,
                g_ours.p99Distance, g_ours.drift);
    std::printf("%-34s %12.1f %12.1f %12.1f\n", "clock_nanosleep (TIMER_ABSTIME)", g_floor.meanDistance,
                g_floor.p99Distance, g_floor.drift);
    std::printf("%-34s %12.2f %12.2f %12s\n", "ratio (engine / floor)",
                Ratio(g_ours.meanDistance, g_floor.meanDistance), Ratio(g_ours.p99Distance, g_floor.p99Distance), "-");
}

} // namespace

int main(int argc, char** argv)
{
    MemoryManager::Init();
    MemoryManagerMutex_Init();
    Thread_SetMainThread();
    benchmark::Initialize(&argc, argv);
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    int status = 0;
    if (g_ours.frames != kFrames || g_floor.frames != kFrames) {
        std::fprintf(stderr, "bench_frame: the sides ran %d and %d frames, not %d each\n", g_ours.frames,
                     g_floor.frames, kFrames);
        status = 1;
    } else {
        PrintComparison();
    }
    benchmark::Shutdown();
    GC_StopThread();
    return status;
}
