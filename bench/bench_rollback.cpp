// A rollback session's work on one frame: the state of a room of 500 managed instances with 10 number variables
// each saved into the blocks the session hands out, checksummed, loaded back and the blocks freed, as the sync test
// does for every frame. The floor is the least that work
// could cost: copying the same state bytes out and back and checksumming them. Before timing, a load of the state
// must save the same bytes again, and the floor's checksum must be the session's. The table shows states per second;
// the ratio (rollback / floor, medians of the interleaved runs) closes it.
#include "BenchInstanceRoom.h"
#include "BenchRatios.h"

#include "core/Code_Variable.h"
#include "core/GC.h"
#include "core/Variable_BuiltIn.h"
#include "objects/CInstance.h"
#include "objects/ManagedObjectGuard.h"
#include "rollback/RollbackContext.h"
#include "rollback/SessionListener.h"
#include "rollback/Sync.h"
#include "rooms/CRoom.h"
#include "support/EngineHarness.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kInstances = 500;
constexpr int32_t kVariables = 10;

void GiveVariables()
{
    for (CInstance* i = Room_GetCurrent()->m_Active.m_pFirst; i; i = i->m_pNext) {
        for (int32_t v = 0; v < kVariables; ++v)
            *i->GetOrAddOwnVarSlot(Variable_FindOrAddSlot(("v" + std::to_string(v)).c_str())) =
                double(i->m_id % 97) + v * 0.25;
    }
}

struct Saved {
    std::vector<uint8_t> state, ids;
};

// One save as the ring makes it: the state and its list, and the checksum.
Saved SaveOnce(uint32_t* checksum)
{
    SessionListener* listener = Rollback_GetSessionListener();
    uint8_t *state = nullptr, *ids = nullptr;
    int32_t size = 0, idsSize = 0;
    listener->SaveGameState(&state, &size, &ids, &idsSize);
    *checksum = Sync_Checksum(state, size);
    Saved saved{std::vector<uint8_t>(state, state + size), std::vector<uint8_t>(ids, ids + idsSize)};
    listener->FreeBuffer(state);
    listener->FreeBuffer(ids);
    return saved;
}

bool LoadOnce(const Saved& saved)
{
    return Rollback_GetSessionListener()->LoadGameState(saved.state.data(), int32_t(saved.state.size()),
                                                        saved.ids.data(), int32_t(saved.ids.size()));
}

// A frame of the ring: the state saved into the blocks the session hands it, checksummed, loaded back from them,
// and the blocks given back.
uint32_t RingOnce()
{
    SessionListener* listener = Rollback_GetSessionListener();
    uint8_t *state = nullptr, *ids = nullptr;
    int32_t size = 0, idsSize = 0;
    listener->SaveGameState(&state, &size, &ids, &idsSize);
    const uint32_t checksum = Sync_Checksum(state, size);
    listener->LoadGameState(state, size, ids, idsSize);
    listener->FreeBuffer(state);
    listener->FreeBuffer(ids);
    return checksum;
}

// The floor: the bytes copied out and back, checksummed.
uint32_t FloorOnce(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& out, std::vector<uint8_t>& back)
{
    std::memcpy(out.data(), bytes.data(), bytes.size());
    uint32_t checksum = Sync_Checksum(out.data(), int32_t(out.size()));
    std::memcpy(back.data(), out.data(), out.size());
    return checksum;
}

bool CheckSides(const Saved& saved, uint32_t checksum)
{
    if (!LoadOnce(saved)) {
        std::fprintf(stderr, "the state does not load\n");
        return false;
    }
    uint32_t again = 0;
    if (SaveOnce(&again).state != saved.state || again != checksum || RingOnce() != checksum) {
        std::fprintf(stderr, "a loaded state does not save the same bytes again\n");
        return false;
    }
    std::vector<uint8_t> out(saved.state.size()), back(saved.state.size());
    if (FloorOnce(saved.state, out, back) != checksum || back != saved.state) {
        std::fprintf(stderr, "the floor does not give the session's checksum and bytes\n");
        return false;
    }
    return true;
}

void Register(const Saved& saved)
{
    benchmark::RegisterBenchmark("frame/rollback save, checksum, load", [](benchmark::State& s) {
        for (auto _ : s)
            benchmark::DoNotOptimize(RingOnce());
        s.counters["states/s"] = benchmark::Counter(double(s.iterations()), benchmark::Counter::kIsRate);
    })->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark("frame/copy and checksum", [&saved](benchmark::State& s) {
        std::vector<uint8_t> out(saved.state.size()), back(saved.state.size());
        for (auto _ : s)
            benchmark::DoNotOptimize(FloorOnce(saved.state, out, back));
        s.counters["states/s"] = benchmark::Counter(double(s.iterations()), benchmark::Counter::kIsRate);
    })->Unit(benchmark::kMicrosecond)->UseRealTime();
}

} // namespace

int main(int argc, char** argv)
{
    if (!Bench_InitComparing(argc, argv))
        return 1;
    EngineHarness engine;
    if (!engine.Start(Bench_InstanceRoomGame(kInstances, "", true))) {
        std::fprintf(stderr, "the game did not start:\n%s", engine.Log().c_str());
        return 1;
    }
    GC_SetHeadless(false);
    GiveVariables();
    uint32_t checksum = 0;
    static const Saved saved = SaveOnce(&checksum);
    if (!CheckSides(saved, checksum))
        return 1;
    std::printf("state: %zu bytes, %d instances of %d variables\n", saved.state.size(), kInstances, kVariables);
    Register(saved);
    Bench_RunAndCompare({
        {"rollback save, checksum, load / copy and checksum", "frame/rollback save, checksum, load/real_time",
         "frame/copy and checksum/real_time"},
    });
    return 0;
}
