// A compiled function of the game against Lua 5.4 doing the same work: ten variables of an instance read and
// written, point_distance, lerp and dsin called by row through the game's call helpers, 10^6 calls a run. The
// engine side runs in this process on the packed game (headless, its link loaded); the peer is the lua5.4 program
// running bench_compiled_calls.lua on a table, a process per run, timing its own calls. Both sides time the
// processor seconds of the calling thread (the engine's collector has nothing to do: the values are numbers) and
// the real time of the calls (the peer's from its "start" line to its result). The two sums of the ten variables
// are checked first: equal to a millionth, as point_distance works in single precision.
#include "BenchRatios.h"
#include "Game_Link.h"
#include "Game_Names.h"
#include "Tsl.h"
#include "objects/CInstance.h"
#include "shell/RunState.h"
#include "support/EngineHarness.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

constexpr int kCalls = 1000000;
constexpr int32_t kRoomHall = 2;
constexpr int32_t kObjectBullet = 6;

// The ten variables with their starting values, on both sides.
struct Start {
    const TSLNameRecord& name;
    double value;
};
const Start kVariables[] = {{vars::hp, 0},     {vars::hp_max, 0},  {vars::stamina, 0}, {vars::stamina_max, 0},
                            {vars::from_x, 0}, {vars::from_y, 0},  {vars::last_x, 100}, {vars::last_y, 50},
                            {vars::drift_x, 0}, {vars::drift_y, 0}};

// The measured function, written as the game's compiled functions are.
RValue* tsl_Script_bench_step(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("tsl_Script_bench_step");
    Tsl_ResultUndefined(result);
    frame.SetLine(2);
    Tsl_SetVar(self, vars::hp, TslValue(Tsl_Var(self, vars::hp) + Tsl_Number(1).v).v);
    frame.SetLine(3);
    Tsl_SetVar(self, vars::stamina,
               Tsl_Call(self, other, fns::point_distance, Tsl_Var(self, vars::from_x), Tsl_Var(self, vars::from_y),
                        Tsl_Var(self, vars::last_x), Tsl_Var(self, vars::last_y))
                   .v);
    frame.SetLine(4);
    Tsl_SetVar(self, vars::from_x,
               Tsl_Call(self, other, fns::lerp, Tsl_Var(self, vars::from_x), Tsl_Var(self, vars::last_x),
                        Tsl_Number(0.25))
                   .v);
    frame.SetLine(5);
    Tsl_SetVar(self, vars::from_y,
               Tsl_Call(self, other, fns::lerp, Tsl_Var(self, vars::from_y), Tsl_Var(self, vars::last_y),
                        Tsl_Number(0.5))
                   .v);
    frame.SetLine(6);
    Tsl_SetVar(self, vars::hp_max, Tsl_Call(self, other, fns::dsin, Tsl_Var(self, vars::hp)).v);
    frame.SetLine(7);
    Tsl_SetVar(self, vars::last_x, TslValue(Tsl_Var(self, vars::last_x) + Tsl_Var(self, vars::hp_max)).v);
    frame.SetLine(8);
    TslValue half(Tsl_Var(self, vars::hp_max) * Tsl_Number(0.5).v);
    Tsl_SetVar(self, vars::last_y, TslValue(Tsl_Var(self, vars::last_y) - half.v).v);
    frame.SetLine(9);
    TslValue gain(Tsl_Var(self, vars::stamina) * Tsl_Var(self, vars::hp_max));
    Tsl_SetVar(self, vars::stamina_max, TslValue(Tsl_Var(self, vars::stamina_max) + gain.v).v);
    frame.SetLine(10);
    Tsl_SetVar(self, vars::drift_x, TslValue(Tsl_Var(self, vars::drift_x) + Tsl_Var(self, vars::stamina)).v);
    frame.SetLine(11);
    TslValue apart(Tsl_Var(self, vars::from_x) - Tsl_Var(self, vars::from_y));
    Tsl_SetVar(self, vars::drift_y, TslValue(Tsl_Var(self, vars::drift_y) + apart.v).v);
    return result;
}

double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double WallSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Outcome {
    double sum = 0;
    double seconds = -1; // processor seconds; below 0: the side failed
    double wall = 0;
};

ZZObjectBase* g_self = nullptr;

Outcome RunEngine()
{
    for (const Start& start : kVariables)
        Tsl_SetVar(g_self, start.name, Tsl_Number(start.value).v);
    const double wallBegin = WallSeconds();
    const double begin = ThreadSeconds();
    for (int i = 0; i < kCalls; ++i)
        Tsl_CallScript(tsl_Script_bench_step, g_self, g_self);
    Outcome outcome;
    outcome.seconds = ThreadSeconds() - begin;
    outcome.wall = WallSeconds() - wallBegin;
    for (const Start& start : kVariables)
        outcome.sum += RValue_ToReal(&Tsl_Var(g_self, start.name));
    return outcome;
}

Outcome RunLua()
{
    std::string command =
        "lua5.4 " + std::string(TOVRICK_BENCH_DIR) + "/bench_compiled_calls.lua " + std::to_string(kCalls);
    Outcome outcome;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return outcome;
    char line[256] = {};
    bool parsed = false;
    double wallBegin = -1;
    while (std::fgets(line, sizeof line, pipe)) {
        if (std::string(line) == "start\n") {
            wallBegin = WallSeconds();
        } else if (std::sscanf(line, "sum=%lf seconds=%lf", &outcome.sum, &outcome.seconds) == 2) {
            outcome.wall = WallSeconds() - wallBegin;
            parsed = true;
        }
    }
    if (pclose(pipe) != 0 || !parsed || wallBegin < 0)
        outcome.seconds = -1;
    return outcome;
}

template <Outcome (*Side)()>
void BM_Side(benchmark::State& state)
{
    for (auto _ : state) {
        Outcome outcome = Side();
        if (outcome.seconds < 0) {
            state.SkipWithError("the side failed");
            return;
        }
        state.SetIterationTime(outcome.wall);
        Bench_SetProcessorTime(state, outcome.seconds);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

bool StartGame(EngineHarness& engine)
{
    std::ifstream in(TOVRICK_GAME_DATA_FILE, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    if (!engine.Start(file)) {
        std::fprintf(stderr, "bench_compiled_calls: the game did not start:\n%s\n", engine.Log().c_str());
        return false;
    }
    g_RunState.nextRoom = kRoomHall;
    EngineHarness::StepFrames(2);
    TslValue id = Tsl_Call(nullptr, nullptr, fns::instance_create_depth, Tsl_Number(200), Tsl_Number(200),
                           Tsl_Number(0), Tsl_Asset(TSL_OBJECT, kObjectBullet));
    g_self = Instance_FindById(id.Int());
    return g_self != nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    if (!Bench_InitComparing(argc, argv))
        return 1;
    auto engine = std::make_unique<EngineHarness>(LinkCompiledGame);
    if (!StartGame(*engine))
        return 1;
    Outcome ours = RunEngine();
    Outcome peer = RunLua();
    std::printf("sum of the ten variables after %d calls: engine %.17g, Lua 5.4 %.17g\n", kCalls, ours.sum, peer.sum);
    if (peer.seconds < 0 || std::fabs(ours.sum - peer.sum) > 1e-6 * std::fabs(peer.sum)) {
        std::fprintf(stderr, "bench_compiled_calls: the two sides disagree\n");
        return 1;
    }
    benchmark::RegisterBenchmark("compiled_calls/engine", BM_Side<RunEngine>)->UseManualTime()->Iterations(1);
    benchmark::RegisterBenchmark("compiled_calls/lua5.4", BM_Side<RunLua>)->UseManualTime()->Iterations(1);
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The game's closing lines go before the ratio, which ends the output.
    engine.reset();
    reporter.PrintRatios({{"10^6 compiled calls, ten variables and three built-ins",
                           "compiled_calls/engine/iterations:1/manual_time",
                           "compiled_calls/lua5.4/iterations:1/manual_time"}});
    benchmark::Shutdown();
    return 0;
}
