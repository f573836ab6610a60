// Collision events: 10 000 16 x 16 rectangle instances in a 4096 x 4096 room, in the compatibility mode, each moving
// up to 2 pixels a frame (a fixed seed) and bouncing off the room's edges; their object has a Collision event with
// itself. A frame is the moves (SetPosition) and the step's collision pass (Collision_Events), whose events record
// the pairs. Its peer is Box2D 2.4.1's broad phase as a Box2D world drives it: every proxy moved (MoveProxy, in
// metres of 32 pixels, with its displacement), UpdatePairs adding new candidate pairs to the kept set, candidates
// whose fat boxes parted dropped (TestOverlap), and the rest filtered by the same whole-pixel box test. Before any
// timing both sides run 30 frames from the same start and their pair sets are checked equal frame by frame. The
// last line is "ratio R": engine / Box2D time per frame, the medians of 7 interleaved runs.
#include "BenchCollisionRoom.h"
#include "BenchStartup.h"
#include "objects/Collision_Events.h"

#include <box2d/b2_broad_phase.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <set>
#include <unordered_set>
#include <vector>

namespace {

using namespace benchroom;

constexpr float kPixelsPerMetre = 32;
constexpr int32_t kCheckedFrames = 30;

using PairSet = std::set<uint64_t>;

uint64_t PairKey(int32_t a, int32_t b)
{
    return a < b ? uint64_t(uint32_t(a)) << 32 | uint32_t(b) : uint64_t(uint32_t(b)) << 32 | uint32_t(a);
}

// --- the engine

struct EngineSide {
    std::vector<Mover> movers;
    std::vector<CInstance*> instances;
    PairSet* recording = nullptr;
    int64_t events = 0;
};

EngineSide g_engine;
CRoom g_room("rm_bench");

void CollisionEvent(ZZObjectBase* self, ZZObjectBase* other)
{
    ++g_engine.events;
    if (g_engine.recording)
        g_engine.recording->insert(
            PairKey(static_cast<CInstance*>(self)->m_id, static_cast<CInstance*>(other)->m_id));
}


bool SetUpEngine(const std::vector<Mover>& start)
{
    g_engine.movers = start;
    return SetUpRoom(reinterpret_cast<TSLEntryFunction>(CollisionEvent), &g_room, start, &g_engine.instances);
}

void EngineFrame()
{
    for (int32_t i = 0; i < kInstances; ++i) {
        Mover& m = g_engine.movers[size_t(i)];
        Advance(m);
        g_engine.instances[size_t(i)]->SetPosition(m.x, m.y);
    }
    Collision_Events();
}

// --- Box2D's broad phase

struct Box2DSide {
    b2BroadPhase broadPhase;
    std::vector<Mover> movers;
    std::vector<int32_t> proxies;
    std::vector<int32_t> ids;          // the engine's instance id of each body, so the pair sets compare
    std::unordered_set<uint64_t> candidates; // proxy pairs whose fat boxes met, kept from frame to frame
    PairSet* recording = nullptr;
    int64_t pairs = 0;

    // UpdatePairs' callback: a new candidate.
    void AddPair(void* a, void* b)
    {
        const int32_t pa = int32_t(reinterpret_cast<intptr_t>(a)), pb = int32_t(reinterpret_cast<intptr_t>(b));
        candidates.insert(PairKey(pa, pb));
    }
};

Box2DSide g_box2d;

b2AABB MetresOf(const Mover& m)
{
    const PixelBox box = BoxOf(m);
    b2AABB aabb;
    aabb.lowerBound.Set(box.left / kPixelsPerMetre, box.top / kPixelsPerMetre);
    aabb.upperBound.Set(box.right / kPixelsPerMetre, box.bottom / kPixelsPerMetre);
    return aabb;
}

void SetUpBox2D(const std::vector<Mover>& start)
{
    g_box2d.movers = start;
    for (int32_t i = 0; i < kInstances; ++i) {
        g_box2d.proxies.push_back(
            g_box2d.broadPhase.CreateProxy(MetresOf(start[size_t(i)]), reinterpret_cast<void*>(intptr_t(i))));
        g_box2d.ids.push_back(g_engine.instances[size_t(i)]->m_id);
    }
}

void Box2DFrame()
{
    Box2DSide& s = g_box2d;
    for (int32_t i = 0; i < kInstances; ++i) {
        Mover& m = s.movers[size_t(i)];
        const Mover before = m;
        Advance(m);
        s.broadPhase.MoveProxy(s.proxies[size_t(i)], MetresOf(m),
                               b2Vec2((m.x - before.x) / kPixelsPerMetre, (m.y - before.y) / kPixelsPerMetre));
    }
    s.broadPhase.UpdatePairs(&s);
    for (auto it = s.candidates.begin(); it != s.candidates.end();) {
        const int32_t a = int32_t(*it >> 32), b = int32_t(uint32_t(*it));
        if (!s.broadPhase.TestOverlap(s.proxies[size_t(a)], s.proxies[size_t(b)])) {
            it = s.candidates.erase(it);
            continue;
        }
        if (BoxesMeet(BoxOf(s.movers[size_t(a)]), BoxOf(s.movers[size_t(b)]))) {
            ++s.pairs;
            if (s.recording)
                s.recording->insert(PairKey(s.ids[size_t(a)], s.ids[size_t(b)]));
        }
        ++it;
    }
}

// Both sides step the same frames from the same start and meet the same pairs in every one.
bool SamePairs()
{
    int64_t total = 0;
    for (int32_t frame = 0; frame < kCheckedFrames; ++frame) {
        PairSet engine, box2d;
        g_engine.recording = &engine;
        g_box2d.recording = &box2d;
        EngineFrame();
        Box2DFrame();
        g_engine.recording = g_box2d.recording = nullptr;
        if (engine != box2d) {
            std::fprintf(stderr, "bench_collision: frame %d: the engine met %zu pairs, Box2D's broad phase %zu\n",
                         frame, engine.size(), box2d.size());
            return false;
        }
        total += int64_t(engine.size());
    }
    if (total == 0) {
        std::fprintf(stderr, "bench_collision: no pair met in %d frames\n", kCheckedFrames);
        return false;
    }
    std::printf("%d frames checked: %lld pairs met on both sides\n", kCheckedFrames, static_cast<long long>(total));
    return true;
}

void BM_EngineCollisionEvents(benchmark::State& state)
{
    for (auto _ : state)
        EngineFrame();
    benchmark::DoNotOptimize(g_engine.events);
}
BENCHMARK(BM_EngineCollisionEvents)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_Box2DBroadPhase(benchmark::State& state)
{
    for (auto _ : state)
        Box2DFrame();
    benchmark::DoNotOptimize(g_box2d.pairs);
}
BENCHMARK(BM_Box2DBroadPhase)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    Bench_StartProcess();
    Bench_MakeGlobalObject();
    const std::vector<Mover> start = StartingMovers();
    if (!SetUpEngine(start))
        return 1;
    SetUpBox2D(start);
    if (!SamePairs())
        return 1;
    return RunAndPrintRatio(argc, argv, &g_room, "collision pass / Box2D broad phase",
                            "BM_EngineCollisionEvents/real_time", "BM_Box2DBroadPhase/real_time");
}
