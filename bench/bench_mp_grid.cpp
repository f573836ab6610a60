// Motion-planning grid routes: a frame of 200 mp_grid_path searches (diagonals on) between fixed random points of a
// 64 x 38 grid of 16-pixel cells with 30 % of them blocked, against a plain breadth-first search over the same cells
// (the floor: a queue, a parent per cell, the route walked back into a list of cell centres).
//
// Before any timing both sides answer every pair alike (a route found or not). Runs are repeated 7 times, interleaved;
// the last line is "ratio R": engine / floor time per frame, the medians.
#include "BenchRatios.h"
#include "BenchStartup.h"
#include "objects/CGrid.h"
#include "objects/CPath.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <utility>
#include <vector>

namespace {

constexpr int32_t kColumns = 64;
constexpr int32_t kRows = 38;
constexpr int32_t kCell = 16;
constexpr int32_t kRoutes = 200;
constexpr double kBlocked = 0.3;

struct Route {
    int32_t xs, ys, xg, yg;
};

struct World {
    std::vector<uint8_t> blocked; // column-major, as the grid keeps its cells
    std::vector<Route> routes;
    int32_t grid = -1;
    CPath* path = nullptr;
};

World g_world;

void MakeWorld()
{
    std::mt19937 random(20261214);
    std::bernoulli_distribution block(kBlocked);
    g_world.blocked.resize(size_t(kColumns) * kRows);
    g_world.grid = MpGrid_Create(0, 0, kColumns, kRows, kCell, kCell);
    CGrid* grid = MpGrid_Get(g_world.grid);
    for (int32_t h = 0; h < kColumns; ++h) {
        for (int32_t v = 0; v < kRows; ++v) {
            const bool b = block(random);
            g_world.blocked[size_t(h) * kRows + size_t(v)] = b;
            grid->SetCell(h, v, b ? -1 : 0);
        }
    }
    std::uniform_int_distribution<int32_t> x(0, kColumns * kCell - 1), y(0, kRows * kCell - 1);
    for (int32_t i = 0; i < kRoutes; ++i)
        g_world.routes.push_back({x(random), y(random), x(random), y(random)});
    g_world.path = Path_Get(Path_Add());
}

// --- the floor: the cells in a grid with a blocked border (no bounds tests), a parent per cell marked with the
// search's stamp (no clearing between searches)

constexpr int32_t kPaddedRows = kRows + 2;

struct Floor {
    std::vector<uint8_t> open;    // padded, column-major
    std::vector<int32_t> parent;
    std::vector<uint32_t> stamp;
    std::vector<int32_t> queue;
    std::vector<std::pair<float, float>> points;
    uint32_t search = 0;
};

Floor g_floor;

void MakeFloor()
{
    g_floor.open.assign(size_t(kColumns + 2) * kPaddedRows, 0);
    for (int32_t h = 0; h < kColumns; ++h) {
        for (int32_t v = 0; v < kRows; ++v)
            g_floor.open[size_t(h + 1) * kPaddedRows + size_t(v + 1)] = !g_world.blocked[size_t(h) * kRows + size_t(v)];
    }
    g_floor.parent.assign(g_floor.open.size(), 0);
    g_floor.stamp.assign(g_floor.open.size(), 0);
    g_floor.queue.resize(g_floor.open.size());
}

bool FloorRoute(const Route& r)
{
    const int32_t start = (r.xs / kCell + 1) * kPaddedRows + r.ys / kCell + 1;
    const int32_t goal = (r.xg / kCell + 1) * kPaddedRows + r.yg / kCell + 1;
    const uint8_t* open = g_floor.open.data();
    if (!open[start] || !open[goal])
        return false;
    const uint32_t search = ++g_floor.search;
    uint32_t* stamp = g_floor.stamp.data();
    int32_t* parent = g_floor.parent.data();
    int32_t* queue = g_floor.queue.data();
    size_t tail = 0;
    queue[tail++] = start;
    stamp[start] = search;
    static const int32_t kSide[4] = {-kPaddedRows, kPaddedRows, -1, 1};
    for (size_t head = 0; head < tail; ++head) {
        const int32_t b = queue[head];
        if (b == goal) {
            g_floor.points.clear();
            g_floor.points.emplace_back(float(r.xg), float(r.yg));
            for (int32_t at = parent[goal]; at != start; at = parent[at])
                g_floor.points.emplace_back(float((at / kPaddedRows - 1) * kCell) + 8,
                                            float((at % kPaddedRows - 1) * kCell) + 8);
            g_floor.points.emplace_back(float(r.xs), float(r.ys));
            return true;
        }
        const auto visit = [&](int32_t next) {
            if (open[next] && stamp[next] != search) {
                stamp[next] = search;
                parent[next] = b;
                queue[tail++] = next;
            }
        };
        for (int32_t side : kSide)
            visit(b + side);
        // A diagonal only past two free sides.
        for (int32_t dh : {-kPaddedRows, kPaddedRows}) {
            for (int32_t dv : {-1, 1}) {
                if (open[b + dh] && open[b + dv])
                    visit(b + dh + dv);
            }
        }
    }
    return false;
}

bool EngineRoute(const Route& r)
{
    return MpGrid_Get(g_world.grid)->FindPath(g_world.path, r.xs, r.ys, r.xg, r.yg, true);
}

bool SameAnswers()
{
    int32_t found = 0;
    for (size_t i = 0; i < g_world.routes.size(); ++i) {
        const bool engine = EngineRoute(g_world.routes[i]);
        if (engine != FloorRoute(g_world.routes[i])) {
            std::fprintf(stderr, "bench_mp_grid: route %zu: the engine %s a route, the floor does not\n", i,
                         engine ? "found" : "did not find");
            return false;
        }
        found += engine ? 1 : 0;
    }
    std::printf("%d routes checked: %d found on both sides\n", kRoutes, found);
    return found > 0;
}

void BM_EngineGridPaths(benchmark::State& state)
{
    int32_t found = 0;
    for (auto _ : state) {
        for (const Route& r : g_world.routes)
            found += EngineRoute(r) ? 1 : 0;
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_EngineGridPaths)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_FloorBreadthFirst(benchmark::State& state)
{
    int32_t found = 0;
    for (auto _ : state) {
        for (const Route& r : g_world.routes)
            found += FloorRoute(r) ? 1 : 0;
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_FloorBreadthFirst)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    Bench_StartProcess();
    MakeWorld();
    MakeFloor();
    if (!SameAnswers())
        return 1;
    if (!Bench_InitComparing(argc, argv))
        return 1;
    Bench_RunAndCompare({{"mp_grid_path routes / plain breadth-first search", "BM_EngineGridPaths/real_time",
                          "BM_FloorBreadthFirst/real_time"}});
    return 0;
}
