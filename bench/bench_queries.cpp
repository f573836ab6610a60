// Collision queries: bench_collision's room (10 000 16 x 16 rectangle instances from its fixed seed, standing still,
// in the compatibility mode) and a frame of 10 000 collision_rectangle calls of 32 x 32 pixels at places drawn from
// a fixed seed, each through the built-in's handler (the instances' object as target, not precise, from a self that
// is no instance), as compiled code calls it. Its peer is Box2D 2.4.1's b2DynamicTree holding the same boxes (in
// metres of 32 pixels, as bench_collision's broad phase has them), each rectangle a Query whose callback applies the
// same whole-pixel box test and ends the query at its first hit, as a Box2D user ends a query once it is answered.
// Before any timing, for every rectangle the list form's instances equal the set Box2D's query finds, and the single
// form answers one of them exactly when Box2D's first-hit query answers. The last line is "ratio R": engine / Box2D
// time per frame, the medians of 7 interleaved runs.
#include "BenchCollisionRoom.h"
#include "BenchStartup.h"
#include "data/CDS_List.h"
#include "data/DS_Ids.h"
#include "objects/Function_Game.h"

#include <box2d/b2_dynamic_tree.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <set>
#include <vector>

namespace {

using namespace benchroom;

constexpr int32_t kQueries = 10000;
constexpr float kQuerySide = 32;
constexpr float kPixelsPerMetre = 32;
constexpr int32_t kRefInstance = 0x4000001;
constexpr int32_t kNoInstance = -4;

using Hits = std::set<int32_t>;

// The rectangles of a frame: whole pixels, 32 on a side (right and bottom included).
std::vector<PixelBox> Rectangles()
{
    std::mt19937 random(20240907);
    std::uniform_int_distribution<int32_t> place(-int32_t(kQuerySide), int32_t(kRoomSide));
    std::vector<PixelBox> rectangles(kQueries);
    for (PixelBox& r : rectangles) {
        r.left = float(place(random));
        r.top = float(place(random));
        r.right = r.left + kQuerySide - 1;
        r.bottom = r.top + kQuerySide - 1;
    }
    return rectangles;
}

// --- the engine

void NoEvent(ZZObjectBase*, ZZObjectBase*) {}


struct EngineSide {
    CRoom room{"rm_bench"};
    std::vector<CInstance*> instances;
    BuiltinHandler single = nullptr;
    BuiltinHandler list = nullptr;
    // The arguments of each call: x1, y1, x2, y2, object, precise, not me (and for the list form, the list and
    // ordered), as compiled code lends them.
    std::vector<RValue> arguments;
    int64_t found = 0;
};

EngineSide g_engine;
std::vector<PixelBox> g_rectangles;

BuiltinHandler HandlerOf(const char* name)
{
    int32_t id = -1;
    return Function_Find(name, &id) ? Function_GetRow(id)->handler : nullptr;
}

bool SetUpEngine(const std::vector<Mover>& start)
{
    if (!SetUpRoom(reinterpret_cast<TSLEntryFunction>(NoEvent), &g_engine.room, start, &g_engine.instances))
        return false;
    Function_Game_Register();
    g_engine.single = HandlerOf("collision_rectangle");
    g_engine.list = HandlerOf("collision_rectangle_list");
    g_engine.arguments.resize(size_t(kQueries) * 9);
    for (int32_t q = 0; q < kQueries; ++q) {
        const PixelBox& r = g_rectangles[size_t(q)];
        const double values[9] = {r.left, r.top, r.right, r.bottom, 0, 0, 0, 0, 0};
        for (int32_t a = 0; a < 9; ++a)
            RValue_InitReal(&g_engine.arguments[size_t(q) * 9 + size_t(a)], values[a]);
    }
    return g_engine.single && g_engine.list;
}

RValue* ArgumentsOf(int32_t query)
{
    return &g_engine.arguments[size_t(query) * 9];
}

// The instance a single call answers (-4 for none).
int32_t EngineQuery(int32_t query)
{
    RValue result;
    RValue_InitUnset(&result);
    g_engine.single(result, nullptr, nullptr, 7, ArgumentsOf(query));
    return result.kind == VALUE_REF && int32_t(uint64_t(result.v64) >> 32) == kRefInstance ? result.v32 : kNoInstance;
}

Hits EngineQueryAll(int32_t query, int32_t listId)
{
    RValue* args = ArgumentsOf(query);
    RValue_InitReal(&args[7], listId);
    RValue result;
    RValue_InitUnset(&result);
    CDS_List* list = DsList_Get(listId);
    list->Clear();
    g_engine.list(result, nullptr, nullptr, 9, args);
    Hits hits;
    for (int32_t i = 0; i < list->Size(); ++i)
        hits.insert(list->GetValue(i)->v32);
    return hits;
}

void EngineFrame()
{
    for (int32_t q = 0; q < kQueries; ++q)
        g_engine.found += EngineQuery(q) != kNoInstance;
}

// --- Box2D's dynamic tree

struct Box2DSide {
    b2DynamicTree tree;
    std::vector<PixelBox> boxes;
    std::vector<int32_t> ids; // the engine's instance id of each body, so the answers compare
    int64_t found = 0;
};

Box2DSide g_box2d;

b2AABB MetresOf(const PixelBox& box)
{
    b2AABB aabb;
    aabb.lowerBound.Set(box.left / kPixelsPerMetre, box.top / kPixelsPerMetre);
    aabb.upperBound.Set(box.right / kPixelsPerMetre, box.bottom / kPixelsPerMetre);
    return aabb;
}

// The query's callback: the exact box of each candidate; the first that meets the rectangle ends the query, unless
// every one is wanted.
struct BoxQuery {
    const PixelBox* rectangle;
    bool all;
    int32_t first = -1;
    Hits* hits = nullptr;

    bool QueryCallback(int32 proxy)
    {
        const auto body = int32_t(reinterpret_cast<intptr_t>(g_box2d.tree.GetUserData(proxy)));
        if (!BoxesMeet(*rectangle, g_box2d.boxes[size_t(body)]))
            return true;
        if (!all) {
            first = body;
            return false;
        }
        hits->insert(g_box2d.ids[size_t(body)]);
        return true;
    }
};

void SetUpBox2D(const std::vector<Mover>& start)
{
    for (int32_t i = 0; i < kInstances; ++i) {
        const PixelBox box = BoxOf(start[size_t(i)]);
        g_box2d.boxes.push_back(box);
        g_box2d.ids.push_back(g_engine.instances[size_t(i)]->m_id);
        g_box2d.tree.CreateProxy(MetresOf(box), reinterpret_cast<void*>(intptr_t(i)));
    }
}

int32_t Box2DQuery(int32_t query)
{
    const PixelBox& rectangle = g_rectangles[size_t(query)];
    BoxQuery callback{&rectangle, false};
    g_box2d.tree.Query(&callback, MetresOf(rectangle));
    return callback.first < 0 ? kNoInstance : g_box2d.ids[size_t(callback.first)];
}

Hits Box2DQueryAll(int32_t query)
{
    const PixelBox& rectangle = g_rectangles[size_t(query)];
    Hits hits;
    BoxQuery callback{&rectangle, true, -1, &hits};
    g_box2d.tree.Query(&callback, MetresOf(rectangle));
    return hits;
}

void Box2DFrame()
{
    for (int32_t q = 0; q < kQueries; ++q)
        g_box2d.found += Box2DQuery(q) != kNoInstance;
}

// Every rectangle: the same instances on both sides, and a single answer among them exactly when Box2D has one.
bool SameHits()
{
    const int32_t list = DsList_CreateId();
    int64_t total = 0;
    for (int32_t q = 0; q < kQueries; ++q) {
        const Hits engine = EngineQueryAll(q, list);
        const Hits box2d = Box2DQueryAll(q);
        const int32_t single = EngineQuery(q);
        const bool answered = Box2DQuery(q) != kNoInstance;
        if (engine != box2d || (single != kNoInstance) != answered || (answered && !box2d.count(single))) {
            std::fprintf(stderr, "bench_queries: rectangle %d: the engine found %zu instances (answering %d), Box2D %zu\n",
                         q, engine.size(), single, box2d.size());
            return false;
        }
        total += int64_t(engine.size());
    }
    DsList_Destroy(list);
    if (total == 0) {
        std::fprintf(stderr, "bench_queries: no rectangle met an instance\n");
        return false;
    }
    std::printf("%d rectangles checked: %lld instances met on both sides\n", kQueries, static_cast<long long>(total));
    return true;
}

void BM_EngineCollisionRectangle(benchmark::State& state)
{
    for (auto _ : state)
        EngineFrame();
    benchmark::DoNotOptimize(g_engine.found);
}
BENCHMARK(BM_EngineCollisionRectangle)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_Box2DTreeQuery(benchmark::State& state)
{
    for (auto _ : state)
        Box2DFrame();
    benchmark::DoNotOptimize(g_box2d.found);
}
BENCHMARK(BM_Box2DTreeQuery)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    Bench_StartProcess();
    Bench_MakeGlobalObject();
    const std::vector<Mover> start = StartingMovers();
    g_rectangles = Rectangles();
    if (!SetUpEngine(start))
        return 1;
    SetUpBox2D(start);
    if (!SameHits())
        return 1;
    return RunAndPrintRatio(argc, argv, &g_engine.room, "collision_rectangle queries / Box2D tree queries",
                            "BM_EngineCollisionRectangle/real_time", "BM_Box2DTreeQuery/real_time");
}
