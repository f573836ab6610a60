// The collector against Lua 5.4's, each side in fresh processes: structs (tables) of two members made and dropped in
// frames, one automatic collector step per frame with the default 100 us budget, optionally beside a live set of
// 100 000 structs held in an array of the global object, unpaced or paced at 60 frames per second.
//
//   throughput   processor time (every thread of the process) per struct made and collected, a complete
//                collection at the end included, so that neither side leaves garbage behind;
//   steps        the mean and the worst processor time of the main thread in the engine's collector step per
//                frame (Lua's collector runs inside its allocations: for Lua the mean and worst processor time of a
//                whole frame are shown); the worst is also given over all runs, with the runs whose worst step
//                passed 1 ms. A step during which the thread was switched out involuntarily (another process took
//                its processor) is counted apart: on a loaded machine such a step comes back to caches the other
//                process has filled, and its processor time says more about the machine than about the collector;
//                the worst step that ran undisturbed is shown beside. Each step's wall time is taken too: a step
//                whose wall time passed 1 ms while its processor time did not waited on the host, not on our work.
//                After each step the same clock times a control: a fixed run of arithmetic that touches no memory,
//                about as long as a typical step. Its worst is what the host alone adds to a step of that length
//                (a virtual processor held back by its host is charged to the thread that ran on it);
//   memory       resident bytes per live two-member struct, in processes of their own on ordinary pages: Lua's heap
//                gets no huge pages, while the pools ask for them, and a huge page counts 2 MiB resident from its
//                first byte touched (about 20 bytes a struct at this count). The figure of the live scenario, huge
//                pages as the pools ask, is shown beside.
//
// bench_gc runs the scenarios itself: each repetition of each side is a new process (this program with --child, or
// lua5.4 with bench_gc.lua), the repetitions of the two sides interleaved; the figures are medians of 7.
#include "BenchRatios.h"
#include "BenchStartup.h"
#include "core/Code_Variable.h"
#include "core/GC.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "core/Struct.h"
#include "core/Timing.h"
#include "core/ZZObjectBase.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kRepetitions = 7;
constexpr double kStepLimit = 1000.0; // microseconds: the worst step a frame may take
constexpr double kFramesPerSecond = 60.0;
constexpr int64_t kFramePeriod = int64_t(1000000 / kFramesPerSecond);
constexpr int64_t kBudget = 100;
constexpr int kMemoryLive = 100000;

struct Scenario {
    const char* name;
    int perFrame;
    int live;
    int frames;
    bool paced;
};

const Scenario kScenarios[] = {
    {"10 000 per frame", 10000, 0, 100, false},
    {"100 000 per frame", 100000, 0, 20, false},
    {"100 000 live, 10 000 per frame", 10000, 100000, 100, false},
    {"100 000 live, 10 000 per frame, 60 fps", 10000, 100000, 120, true},
};

// What one run of one side reports.
struct Figures {
    double rate = 0;      // structs per processor second
    double meanStep = 0;  // microseconds
    double worstStep = 0; // microseconds
    double bytesPerStruct = 0;
    double worstUndisturbed = 0; // microseconds: the worst step without an involuntary switch
    int overLimit = 0;           // steps over kStepLimit
    int overLimitSwitched = 0;   // of those, the steps with an involuntary switch
    double worstWall = 0;        // microseconds: the worst step's wall time
    int wallOverOnly = 0;        // steps whose wall time passed kStepLimit while their processor time did not
    double worstControl = 0;     // microseconds: the worst control chunk
};

int64_t ResidentBytes()
{
    FILE* file = std::fopen("/proc/self/statm", "r");
    long pages = 0;
    long resident = 0;
    if (file) {
        if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(file);
    }
    return int64_t(resident) * sysconf(_SC_PAGESIZE);
}

long InvoluntarySwitches()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nivcsw;
}

double ClockSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// --- the engine's side (--child)

constexpr double kControlMicros = 150;

// A run of arithmetic whose length depends on nothing but the count.
uint32_t ControlWork(int64_t iterations)
{
    uint32_t x = 1;
    for (int64_t i = 0; i < iterations; ++i)
        x = x * 1664525u + 1013904223u;
    return x;
}

// The iterations that take about kControlMicros of processor time here, from the fastest of a few tries.
int64_t CalibrateControl()
{
    constexpr int64_t kTry = 20000;
    double fastest = 1e9;
    for (int i = 0; i < 20; ++i) {
        double before = ClockSeconds(CLOCK_THREAD_CPUTIME_ID);
        benchmark::DoNotOptimize(ControlWork(kTry));
        fastest = std::min(fastest, (ClockSeconds(CLOCK_THREAD_CPUTIME_ID) - before) * 1e6);
    }
    return int64_t(double(kTry) * kControlMicros / std::max(fastest, 0.01));
}

struct Members {
    int32_t x = Variable_FindOrAddSlot("x");
    int32_t y = Variable_FindOrAddSlot("y");
};

ZZObjectBase* MakeStruct(const Members& members, int i)
{
    ZZObjectBase* s = ZZObjectBase_Alloc(2);
    Struct_InitObject(s);
    s->AddRealById(members.x, i, 7);
    s->AddRealById(members.y, i * 2.0, 7);
    return s;
}

// The live set: an array of the global object holding the structs.
void MakeLiveSet(const Members& members, int count)
{
    if (count == 0)
        return;
    RValue list;
    RValue_InitUnset(&list);
    list.kind = VALUE_ARRAY;
    list.arr = Array_Create();
    GC_GetGlobalObject()->AddValue("live", &list, 7);
    RValue* held = GC_GetGlobalObject()->FindVarSlotByName("live");
    for (int i = 0; i < count; ++i) {
        RValue element;
        RValue_InitObject(&element, MakeStruct(members, i));
        Array_SetElement(held, &element, nullptr, i);
    }
}

void StartEngine()
{
    Bench_StartProcess();
    Bench_MakeGlobalObject();
    GC_SetThreadRequested(true);
    GC_StartThread();
    GC_SetTargetFrameTime(kBudget);
}

// Resident bytes per struct of a live set made and collected.
double MeasureLiveSet(const Members& members, int live)
{
    int64_t residentBefore = ResidentBytes();
    MakeLiveSet(members, live);
    GC_CollectFull();
    return live > 0 ? double(ResidentBytes() - residentBefore) / live : 0;
}

Figures RunEngine(const Scenario& scenario)
{
    StartEngine();
    Members members;
    Figures figures;
    figures.bytesPerStruct = MeasureLiveSet(members, scenario.live);

    std::vector<double> steps; // microseconds of the main thread's processor time
    const int64_t control = CalibrateControl();
    double controlSeconds = 0; // taken out of the processor time of the structs
    double start = ClockSeconds(CLOCK_PROCESS_CPUTIME_ID);
    int64_t previousWorkEnd = -1;
    for (int frame = 0; frame < scenario.frames; ++frame) {
        int64_t frameStart = Timing_GetTimeMicros();
        GC_SetFrameTiming(frameStart, kFramesPerSecond, previousWorkEnd);
        for (int i = 0; i < scenario.perFrame; ++i)
            MakeStruct(members, frame * scenario.perFrame + i);
        long switchesBefore = InvoluntarySwitches();
        double wallBefore = ClockSeconds(CLOCK_MONOTONIC);
        double before = ClockSeconds(CLOCK_THREAD_CPUTIME_ID);
        GC_CollectGenerations(-1);
        double step = (ClockSeconds(CLOCK_THREAD_CPUTIME_ID) - before) * 1e6;
        double wall = (ClockSeconds(CLOCK_MONOTONIC) - wallBefore) * 1e6;
        figures.worstWall = std::max(figures.worstWall, wall);
        figures.wallOverOnly += wall > kStepLimit && step <= kStepLimit ? 1 : 0;
        bool switched = InvoluntarySwitches() != switchesBefore;
        steps.push_back(step);
        if (!switched)
            figures.worstUndisturbed = std::max(figures.worstUndisturbed, step);
        if (step > kStepLimit) {
            ++figures.overLimit;
            figures.overLimitSwitched += switched ? 1 : 0;
        }
        double controlStart = ClockSeconds(CLOCK_THREAD_CPUTIME_ID);
        benchmark::DoNotOptimize(ControlWork(control));
        double controlTime = ClockSeconds(CLOCK_THREAD_CPUTIME_ID) - controlStart;
        controlSeconds += controlTime;
        figures.worstControl = std::max(figures.worstControl, controlTime * 1e6);
        previousWorkEnd = Timing_GetTimeMicros();
        if (scenario.paced)
            Graphics_Sleep(frameStart + kFramePeriod - previousWorkEnd, false);
    }
    GC_CollectFull();
    double processor = ClockSeconds(CLOCK_PROCESS_CPUTIME_ID) - start - controlSeconds;
    figures.rate = double(scenario.perFrame) * scenario.frames / processor;
    figures.worstStep = *std::max_element(steps.begin(), steps.end());
    double sum = 0;
    for (double step : steps)
        sum += step;
    figures.meanStep = sum / double(steps.size());
    GC_StopThread();
    return figures;
}

// The memory run: the process refuses huge pages before its first allocation.
Figures RunEngineMemory(int live)
{
    Figures figures;
    if (prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) {
        std::perror("bench_gc: cannot turn huge pages off");
        std::exit(1);
    }
    StartEngine();
    Members members;
    figures.bytesPerStruct = MeasureLiveSet(members, live);
    GC_StopThread();
    return figures;
}

// --- the driver

// Lua's line ends after the bytes.
bool ParseFigures(const std::string& line, Figures* figures)
{
    return std::sscanf(line.c_str(),
                       "rate=%lf mean=%lf worst=%lf bytes=%lf undisturbed=%lf over=%d switched=%d wall=%lf "
                       "wallonly=%d control=%lf",
                       &figures->rate, &figures->meanStep, &figures->worstStep, &figures->bytesPerStruct,
                       &figures->worstUndisturbed, &figures->overLimit, &figures->overLimitSwitched,
                       &figures->worstWall, &figures->wallOverOnly, &figures->worstControl) >= 4;
}

bool RunProcess(const std::string& command, Figures* figures)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    char line[512] = {};
    bool parsed = false;
    while (std::fgets(line, sizeof line, pipe))
        parsed = ParseFigures(line, figures) || parsed;
    return pclose(pipe) == 0 && parsed;
}

std::string Arguments(const Scenario& s)
{
    return std::to_string(s.perFrame) + " " + std::to_string(s.live) + " " + std::to_string(s.frames) + " " +
           (s.paced ? "1" : "0");
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double WorstOf(const std::vector<Figures>& runs)
{
    double worst = 0;
    for (const Figures& f : runs)
        worst = std::max(worst, f.worstStep);
    return worst;
}

int RunsOver(const std::vector<Figures>& runs, double Figures::*field, double limit)
{
    return int(std::count_if(runs.begin(), runs.end(), [=](const Figures& f) { return f.*field > limit; }));
}

int SumOf(const std::vector<Figures>& runs, int Figures::*field)
{
    int sum = 0;
    for (const Figures& f : runs)
        sum += f.*field;
    return sum;
}

double WorstUndisturbed(const std::vector<Figures>& runs)
{
    double worst = 0;
    for (const Figures& f : runs)
        worst = std::max(worst, f.worstUndisturbed);
    return worst;
}

struct Sides {
    std::vector<Figures> engine;
    std::vector<Figures> lua;
};

double MedianOf(const std::vector<Figures>& runs, double Figures::*field)
{
    std::vector<double> values;
    for (const Figures& f : runs)
        values.push_back(f.*field);
    return Median(values);
}

// One run of each side, in the order given; false (reported) when either fails.
bool RunPair(const std::string& engineCommand, const std::string& luaCommand, bool engineFirst, Sides* sides)
{
    Figures engine;
    Figures peer;
    for (int side = 0; side < 2; ++side) {
        bool engineSide = (side == 0) == engineFirst;
        const std::string& command = engineSide ? engineCommand : luaCommand;
        if (!RunProcess(command, engineSide ? &engine : &peer)) {
            std::fprintf(stderr, "bench_gc: \"%s\" failed\n", command.c_str());
            return false;
        }
    }
    sides->engine.push_back(engine);
    sides->lua.push_back(peer);
    return true;
}

int RunDriver(const char* self)
{
    std::string lua = "lua5.4 " + std::string(TOVRICK_BENCH_DIR) + "/bench_gc.lua ";
    std::vector<Sides> results(std::size(kScenarios));
    Sides memory;
    for (int repetition = 0; repetition < kRepetitions; ++repetition) {
        for (size_t i = 0; i < std::size(kScenarios); ++i) {
            std::string arguments = Arguments(kScenarios[i]);
            bool first = (repetition + int(i)) % 2 == 0; // which side goes first alternates
            if (!RunPair(std::string(self) + " --child " + arguments, lua + arguments, first, &results[i]))
                return 1;
        }
        std::string live = std::to_string(kMemoryLive);
        if (!RunPair(std::string(self) + " --child-memory " + live, lua + "0 " + live + " 0 0", repetition % 2 == 0,
                     &memory))
            return 1;
    }
    std::printf("%-42s %14s %14s %10s %10s %10s %11s %11s\n", "scenario (medians of 7 fresh processes)",
                "engine /cpu s", "Lua /cpu s", "step mean", "step worst", "worst of 7", "Lua frame", "Lua worst");
    for (size_t i = 0; i < std::size(kScenarios); ++i) {
        const Sides& r = results[i];
        std::printf("%-42s %13.2fM %13.2fM %8.0fus %8.0fus %8.0fus %9.0fus %9.0fus\n", kScenarios[i].name,
                    MedianOf(r.engine, &Figures::rate) / 1e6, MedianOf(r.lua, &Figures::rate) / 1e6,
                    MedianOf(r.engine, &Figures::meanStep), MedianOf(r.engine, &Figures::worstStep),
                    WorstOf(r.engine), MedianOf(r.lua, &Figures::meanStep), MedianOf(r.lua, &Figures::worstStep));
    }
    std::printf("\nruns whose worst collector step passed %.0f us (main thread's processor time); the steps over it, "
                "those switched out\ninvoluntarily meanwhile, and the worst step of all runs that was not:\n",
                kStepLimit);
    for (size_t i = 0; i < std::size(kScenarios); ++i) {
        const std::vector<Figures>& runs = results[i].engine;
        std::printf("%-42s %d of %d   steps over: %d, switched out: %d   worst undisturbed: %.0fus\n",
                    kScenarios[i].name, RunsOver(runs, &Figures::worstStep, kStepLimit), kRepetitions,
                    SumOf(runs, &Figures::overLimit), SumOf(runs, &Figures::overLimitSwitched),
                    WorstUndisturbed(runs));
    }
    std::printf("\nthe same steps' wall time: the median run's worst, the worst of all runs, and the steps whose wall time "
                "passed %.0f us\nwhile their processor time did not (the host held the thread back):\n",
                kStepLimit);
    for (size_t i = 0; i < std::size(kScenarios); ++i) {
        const std::vector<Figures>& runs = results[i].engine;
        double worst = 0;
        for (const Figures& f : runs)
            worst = std::max(worst, f.worstWall);
        std::printf("%-42s median worst %.0fus   worst of %d %.0fus   host-held steps: %d\n", kScenarios[i].name,
                    MedianOf(runs, &Figures::worstWall), kRepetitions, worst, SumOf(runs, &Figures::wallOverOnly));
    }
    std::printf("\nthe control chunk (%.0f us of arithmetic, no memory) after each step: the median run's worst, and "
                "the runs whose\nworst passed %.0f us (what the host alone made of a step of that length):\n",
                kControlMicros, kStepLimit);
    for (size_t i = 0; i < std::size(kScenarios); ++i) {
        const std::vector<Figures>& runs = results[i].engine;
        std::printf("%-42s median worst %.0fus   runs over: %d of %d\n", kScenarios[i].name,
                    MedianOf(runs, &Figures::worstControl), RunsOver(runs, &Figures::worstControl, kStepLimit),
                    kRepetitions);
    }
    double ourBytes = MedianOf(memory.engine, &Figures::bytesPerStruct);
    double luaBytes = MedianOf(memory.lua, &Figures::bytesPerStruct);
    std::printf("\nresident bytes per live two-member struct, on ordinary pages: engine %.0f, Lua 5.4 %.0f; the engine "
                "with the huge pages its pools ask for: %.0f\n",
                ourBytes, luaBytes, MedianOf(results[2].engine, &Figures::bytesPerStruct));
    // Processor time per struct is the inverse of the rate: engine / Lua, below 1 the engine collects faster. It
    // is the rows' only clock, so it fills both columns.
    std::printf("\nengine / Lua 5.4, medians (below 1: the engine is faster or smaller)\n");
    for (size_t i = 0; i < std::size(kScenarios); ++i) {
        const Sides& r = results[i];
        const double ratio = MedianOf(r.lua, &Figures::rate) / MedianOf(r.engine, &Figures::rate);
        Bench_PrintRatio(std::string("processor time per struct, ") + kScenarios[i].name, BenchRatio{ratio, ratio});
    }
    Bench_PrintRatio("resident bytes per live struct", ourBytes / luaBytes);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], "--child") == 0) {
        Scenario scenario{"child", std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]) != 0};
        Figures figures = RunEngine(scenario);
        std::printf("rate=%.0f mean=%.1f worst=%.1f bytes=%.1f undisturbed=%.1f over=%d switched=%d wall=%.1f "
                    "wallonly=%d control=%.1f\n",
                    figures.rate, figures.meanStep, figures.worstStep, figures.bytesPerStruct,
                    figures.worstUndisturbed, figures.overLimit, figures.overLimitSwitched, figures.worstWall,
                    figures.wallOverOnly, figures.worstControl);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--child-memory") == 0) {
        std::printf("rate=0 mean=0 worst=0 bytes=%.1f\n", RunEngineMemory(std::atoi(argv[2])).bytesPerStruct);
        return 0;
    }
    return RunDriver(argv[0]);
}
