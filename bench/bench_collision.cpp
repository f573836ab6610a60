// Collision events: 10 000 16 x 16 rectangle instances in a 4096 x 4096 room, in the compatibility mode, each moving
// up to 2 pixels a frame (a fixed seed) and bouncing off the room's edges; their object has a Collision event with
// itself. A frame is the moves (SetPosition) and the step's collision pass (Collision_Events), whose events record
// the pairs. Its peer is Box2D 2.4.1's broad phase as a Box2D world drives it: every proxy moved (MoveProxy, in
// metres of 32 pixels, with its displacement), UpdatePairs adding new candidate pairs to the kept set, candidates
// whose fat boxes parted dropped (TestOverlap), and the rest filtered by the same whole-pixel box test. Before any
// timing both sides run 30 frames from the same start and their pair sets are checked equal frame by frame. The
// last line is "ratio R": engine / Box2D time per frame, the medians of 7 interleaved runs.
#include "BenchRatios.h"
#include "BenchStartup.h"
#include "assets/CSprite.h"
#include "assets/Sprite_Table.h"
#include "datafile/Chunk_OBJT.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Writer.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/Collision_Events.h"
#include "objects/Collision_Hooks.h"
#include "objects/Collision_Trees.h"
#include "objects/Event_Dispatch.h"
#include "rooms/CRoom.h"
#include "script/Code_Main.h"
#include "support/ChunkFixture.h"

#include <box2d/b2_broad_phase.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <unordered_set>
#include <vector>

namespace {

constexpr int32_t kInstances = 10000;
constexpr float kRoomSide = 4096;
constexpr float kSide = 16;
constexpr float kMaxStep = 2;
constexpr float kPixelsPerMetre = 32;
constexpr int32_t kCheckedFrames = 30;
constexpr int32_t kTypeCollision = 4;

using PairSet = std::set<uint64_t>;

uint64_t PairKey(int32_t a, int32_t b)
{
    return a < b ? uint64_t(uint32_t(a)) << 32 | uint32_t(b) : uint64_t(uint32_t(b)) << 32 | uint32_t(a);
}

// One body's motion, the same on both sides.
struct Mover {
    float x, y, vx, vy;
};

void Advance(Mover& m)
{
    m.x += m.vx;
    m.y += m.vy;
    if (m.x < 0 || m.x > kRoomSide - kSide) {
        m.vx = -m.vx;
        m.x += 2 * m.vx;
    }
    if (m.y < 0 || m.y > kRoomSide - kSide) {
        m.vy = -m.vy;
        m.y += 2 * m.vy;
    }
}

std::vector<Mover> StartingMovers()
{
    std::mt19937 random(20240612);
    std::uniform_real_distribution<float> position(0, kRoomSide - kSide);
    std::uniform_real_distribution<float> speed(0.25f, kMaxStep);
    std::bernoulli_distribution negative(0.5);
    std::vector<Mover> movers(kInstances);
    for (Mover& m : movers) {
        m.x = position(random);
        m.y = position(random);
        m.vx = negative(random) ? -speed(random) : speed(random);
        m.vy = negative(random) ? -speed(random) : speed(random);
    }
    return movers;
}

// The whole-pixel box of the compatibility mode: [round(x), round(x) + 15].
struct PixelBox {
    float left, top, right, bottom;
};

PixelBox BoxOf(const Mover& m)
{
    const float left = std::rint(m.x), top = std::rint(m.y);
    return PixelBox{left, top, left + kSide - 1, top + kSide - 1};
}

bool BoxesMeet(const PixelBox& a, const PixelBox& b)
{
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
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
std::vector<uint8_t> g_objectFile;

void CollisionEvent(ZZObjectBase* self, ZZObjectBase* other)
{
    ++g_engine.events;
    if (g_engine.recording)
        g_engine.recording->insert(
            PairKey(static_cast<CInstance*>(self)->m_id, static_cast<CInstance*>(other)->m_id));
}

const TSLScriptTableEntry kScripts[] = {
    {"tsl_Object_obj_block_Collision_obj_block", reinterpret_cast<TSLEntryFunction>(CollisionEvent), nullptr}};

CompiledGameDescriptor MakeGame()
{
    CompiledGameDescriptor game{};
    game.scriptCount = 1;
    game.scripts = kScripts;
    return game;
}

const CompiledGameDescriptor kGame = MakeGame();

bool SetUpEngine(const std::vector<Mover>& start)
{
    Code_SetCompiledGame(&kGame);
    Sprite_InstallHooks();
    CSprite* sprite = Sprite_Data(Sprite_Create("spr_block"));
    sprite->width = sprite->height = int32_t(kSide);
    sprite->bbox = SpriteRect{0, 0, kSide - 1, kSide - 1};
    sprite->numFrames = 1;
    sprite->collisionKind = COLLISION_KIND_RECTANGLE;
    datafile::ObjectRecord block;
    block.name = "obj_block";
    block.sprite = 0;
    block.events = {datafile::ObjectEvent{kTypeCollision, 0, 0}};
    datafile::Writer w;
    datafile::WriteOBJT(w, 17, {block});
    datafile::WriteSTRG(w);
    g_objectFile = w.Finish();
    if (!Object_Load(ChunkOf(g_objectFile, "OBJT"), 17))
        return false;
    ObjectLists_Build();
    Collision_SetCompatibilityMode(true);
    Room_SetCurrent(&g_room);
    g_engine.movers = start;
    for (const Mover& m : start)
        g_engine.instances.push_back(g_room.CreateInstanceAtDepth(m.x, m.y, 0, 0));
    Collision_RebuildTrees(true);
    return true;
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
    std::vector<char*> arguments = Bench_ComparingArguments(argc, argv);
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ratio = reporter.Ratio("BM_EngineCollisionEvents/real_time", "BM_Box2DBroadPhase/real_time");
    benchmark::Shutdown();
    std::printf("ratio %.2f\n", ratio);
    return 0;
}
