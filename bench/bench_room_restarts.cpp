// rm_street_2 restarted 200 times as the player's death restarts it. Zombies and ghosts make particle systems and
// types in Create that nothing frees, so every restart leaves more behind: the time of the restart and of an
// ordinary frame after it, at the first restart and at the 200th, side by side, in real time and in the process's
// processor time (the driver's rasteriser threads draw part of each frame). Each of the 7 runs starts the game
// afresh and gives one sample of each; the runs' samples are then reported interleaved. The 200th restart must
// rebuild the same room as the first (same instances, player at full health) before anything is compared.
#include "BenchGame.h"
#include "BenchRatios.h"

#include "Game_Link.h"
#include "Game_Names.h"
#include "Tsl.h"
#include "objects/CInstance.h"
#include "objects/Instance_Create.h"
#include "objects/Instance_Lists.h"
#include "particles/Particle_Tables.h"
#include "shell/RunState.h"
#include "shell/Run_Room.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int32_t kRoomStreet2 = 7;
constexpr int32_t kObjPlayer = 36;
constexpr int kRestarts = 200;
constexpr int kRuns = 7;
constexpr int kFramesAfter = 10;

// Seconds by both clocks.
struct Span {
    double wall = 0;
    double processor = 0;
};

struct Sample {
    Span restart;
    Span frame;
    int32_t instances = 0;
    int32_t systems = 0;
    double playerHp = 0;
};

Span Now()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return {std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(),
            double(t.tv_sec) + double(t.tv_nsec) / 1e9};
}

Span Since(const Span& start, int frames = 1)
{
    const Span now = Now();
    return {(now.wall - start.wall) / frames, (now.processor - start.processor) / frames};
}

void Frame(BenchGame& game)
{
    game.Frame();
    Run_HandleRoomChange();
}

// The player's hit points run out: its Step asks for the restart, which the end of the frame carries out.
Sample Restart(BenchGame& game)
{
    Sample sample;
    ZZObjectBase* player = Instance_FindByIdOrObject(kObjPlayer);
    if (!player)
        return sample;
    Tsl_SetVar(player, vars::hp, Tsl_Number(0).v);
    Span start = Now();
    Frame(game);
    sample.restart = Since(start);
    start = Now();
    for (int i = 0; i < kFramesAfter; ++i)
        Frame(game);
    sample.frame = Since(start, kFramesAfter);
    sample.instances = Compiled_InstanceNumber(nullptr, nullptr, -3);
    int32_t last = 0, slots = 0;
    sample.systems = ParticleSystem_CountLive(&last, &slots);
    if (ZZObjectBase* fresh = Instance_FindByIdOrObject(kObjPlayer))
        sample.playerHp = RValue_ToReal(&Tsl_Var(fresh, vars::hp));
    return sample;
}

bool OneRun(const std::vector<uint8_t>& file, Sample* first, Sample* last)
{
    BenchGame game("bench_room_restarts", file, LinkCompiledGame);
    if (!game.Ready())
        return false;
    g_RunState.nextRoom = kRoomStreet2;
    Frame(game);
    Frame(game);
    for (int k = 1; k <= kRestarts; ++k) {
        Sample sample = Restart(game);
        if (k == 1)
            *first = sample;
        if (k == kRestarts)
            *last = sample;
    }
    return true;
}

std::map<std::string, std::vector<Span>> g_samples;

void BM_Sample(benchmark::State& state, std::string name)
{
    std::vector<Span>& samples = g_samples[name];
    for (auto _ : state) {
        if (samples.empty()) {
            state.SkipWithError("no sample left");
            return;
        }
        state.SetIterationTime(samples.back().wall);
        Bench_SetProcessorTime(state, samples.back().processor);
        samples.pop_back();
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (!Bench_InitComparing(argc, argv))
        return 1;
    std::ifstream in(TOVRICK_GAME_DATA_FILE, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    for (int run = 0; run < kRuns; ++run) {
        Sample first, last;
        if (!OneRun(file, &first, &last)) {
            std::fprintf(stderr, "bench_room_restarts: the game did not start\n");
            return 1;
        }
        if (first.instances != last.instances || first.playerHp != 100 || last.playerHp != 100) {
            std::fprintf(stderr, "bench_room_restarts: the 200th restart built another room (%d instances, hp %g; "
                                 "first %d, hp %g)\n", last.instances, last.playerHp, first.instances, first.playerHp);
            return 1;
        }
        if (run == 0)
            std::printf("live particle systems after the first restart %d, after the 200th %d\n", first.systems,
                        last.systems);
        g_samples["restart/first"].push_back(first.restart);
        g_samples["restart/200th"].push_back(last.restart);
        g_samples["frame/first"].push_back(first.frame);
        g_samples["frame/200th"].push_back(last.frame);
    }
    for (const char* name : {"restart/first", "restart/200th", "frame/first", "frame/200th"})
        benchmark::RegisterBenchmark(name, BM_Sample, std::string(name))->UseManualTime()->Iterations(1);
    Bench_RunAndCompare({{"rm_street_2 frame after the restart, 200th / first", "frame/200th/iterations:1/manual_time",
                          "frame/first/iterations:1/manual_time"},
                         {"rm_street_2 restart by a death, 200th / first", "restart/200th/iterations:1/manual_time",
                          "restart/first/iterations:1/manual_time"}});
    return 0;
}
