// The data structures through their built-ins, as scripts use them, against containers doing the same work at
// 10^3 and 10^5 entries: map insert, find and delete (string keys) against tsl::robin_map, list add and find
// against std::vector, grid set and get against a std::vector of width × height numbers.
//
// The in-order runs walk keys, positions and cells in the order they were made; the shuffled runs (the "_shuffled"
// rows) take them in a random order, as a game looks things up: map finds with keys built afresh (texts of their
// own, as a script builds a key), list reads and grid writes and reads at random positions.
//
// The list and grid runs do the same number of element operations at both sizes (100 structures of 10^3
// elements, or one of 10^5), so their times compare per element: the growth rows (10^5 over 10^3) show how the
// cost of one element grows with the size. The map runs work once on every key of one map.
//
// Before any timing each pair's results are checked equal. Runs are repeated 7 times, interleaved; a table of
// time ratios (ours / peer, medians; below 1 means ours is faster) follows.
#include "BenchBuiltin.h"
#include "BenchRatios.h"
#include "BenchStartup.h"
#include "core/RValue.h"
#include "data/Function_Data_Structures.h"

#include <benchmark/benchmark.h>
#include <tsl/robin_map.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

const int32_t kSizes[] = {1000, 100000};
// The elements a list or grid run works on per iteration, whatever the size of one structure.
constexpr int32_t kElementsPerRun = 100000;
// The list finds of one pass, spread evenly over the list.
constexpr int32_t kListFinds = 100;
constexpr double kPrecision = 1e-08;

// 0 .. n-1 in a random order (the same for a size on every run).
std::vector<int32_t> Shuffled(int32_t n)
{
    std::vector<int32_t> order(size_t(n), 0);
    std::iota(order.begin(), order.end(), 0);
    std::mt19937 random{uint32_t(n)};
    std::shuffle(order.begin(), order.end(), random);
    return order;
}

// The keys of a size: "key0", "key1", ... as texts and as script strings; and the same keys in a random order,
// each a text of its own (made in that order, as a game that builds its keys makes them).
struct Keys {
    std::vector<std::string> texts;
    std::vector<RValue> values;
    std::vector<std::string> shuffledTexts;
    std::vector<RValue> shuffledValues;

    explicit Keys(int32_t n)
    {
        for (int32_t i = 0; i < n; ++i) {
            texts.push_back("key" + std::to_string(i));
            values.push_back(NewString(texts.back()));
        }
        for (int32_t i : Shuffled(n)) {
            shuffledTexts.push_back(texts[size_t(i)]);
            shuffledValues.push_back(NewString(texts[size_t(i)]));
        }
    }
    ~Keys()
    {
        for (RValue& v : values)
            RValue_Free(&v);
        for (RValue& v : shuffledValues)
            RValue_Free(&v);
    }
    static RValue NewString(const std::string& text)
    {
        RValue v;
        RValue_InitString(&v, text.c_str());
        return Lent(v);
    }
    Keys(const Keys&) = delete;
    Keys& operator=(const Keys&) = delete;
};

struct Builtins {
    Builtin mapCreate{"ds_map_create"}, mapDestroy{"ds_map_destroy"}, mapAdd{"ds_map_add"},
        mapFind{"ds_map_find_value"}, mapDelete{"ds_map_delete"}, mapSize{"ds_map_size"};
    Builtin listCreate{"ds_list_create"}, listDestroy{"ds_list_destroy"}, listAdd{"ds_list_add"},
        listFind{"ds_list_find_index"}, listGet{"ds_list_find_value"}, listSize{"ds_list_size"};
    Builtin gridCreate{"ds_grid_create"}, gridDestroy{"ds_grid_destroy"}, gridSet{"ds_grid_set"},
        gridGet{"ds_grid_get"};
};

// A grid of about n cells, 5 columns for every 2 rows.
struct GridShape {
    int32_t width;
    int32_t height;
};

GridShape ShapeOf(int32_t n)
{
    const auto height = int32_t(std::lround(std::sqrt(n * 2.0 / 5.0)));
    return {n / height, height};
}

// --- our side

RValue MakeMap(const Builtins& ds, const Keys& keys)
{
    RValue map = ds.mapCreate.Call({});
    for (size_t i = 0; i < keys.values.size(); ++i)
        ds.mapAdd.Call({Lent(map), Lent(keys.values[i]), Number(double(i))});
    return map;
}

double FindAll(const Builtins& ds, const RValue& map, const std::vector<RValue>& keys)
{
    double sum = 0;
    for (const RValue& key : keys)
        sum += ds.mapFind.Call({Lent(map), Lent(key)}).val;
    return sum;
}

void DeleteAll(const Builtins& ds, const RValue& map, const Keys& keys)
{
    for (const RValue& key : keys.values)
        ds.mapDelete.Call({Lent(map), Lent(key)});
}

RValue MakeList(const Builtins& ds, int32_t n)
{
    RValue list = ds.listCreate.Call({});
    for (int32_t i = 0; i < n; ++i)
        ds.listAdd.Call({Lent(list), Number(i)});
    return list;
}

// The elements at the positions, in their order; the sum of what was read.
double ListReads(const Builtins& ds, const RValue& list, const std::vector<int32_t>& positions)
{
    double sum = 0;
    for (int32_t i : positions)
        sum += ds.listGet.Call({Lent(list), Number(i)}).val;
    return sum;
}

double ListFinds(const Builtins& ds, const RValue& list, int32_t n)
{
    double sum = 0;
    for (int32_t f = 0; f < kListFinds; ++f)
        sum += ds.listFind.Call({Lent(list), Number(double(int64_t(f) * n / kListFinds))}).val;
    return sum;
}

// Every cell set to x + y × 1000, column by column as a script's nested loops over x then y go, then read back
// in the same order; the sum of what was read.
double GridSetGet(const Builtins& ds, const RValue& grid, GridShape shape)
{
    for (int32_t x = 0; x < shape.width; ++x) {
        for (int32_t y = 0; y < shape.height; ++y)
            ds.gridSet.Call({Lent(grid), Number(x), Number(y), Number(x + y * 1000.0)});
    }
    double sum = 0;
    for (int32_t x = 0; x < shape.width; ++x) {
        for (int32_t y = 0; y < shape.height; ++y)
            sum += ds.gridGet.Call({Lent(grid), Number(x), Number(y)}).val;
    }
    return sum;
}

// Every cell set to its index + 0.5 in the order of the cells (indices x + y × width), then read back in the same
// order; the sum of what was read.
double GridSetGetAt(const Builtins& ds, const RValue& grid, GridShape shape, const std::vector<int32_t>& cells)
{
    for (int32_t i : cells)
        ds.gridSet.Call({Lent(grid), Number(i % shape.width), Number(i / shape.width), Number(i + 0.5)});
    double sum = 0;
    for (int32_t i : cells)
        sum += ds.gridGet.Call({Lent(grid), Number(i % shape.width), Number(i / shape.width)}).val;
    return sum;
}

// --- the peers

using PeerMap = tsl::robin_map<std::string, double>;

PeerMap MakePeerMap(const Keys& keys)
{
    PeerMap map;
    for (size_t i = 0; i < keys.texts.size(); ++i)
        map.emplace(keys.texts[i], double(i));
    return map;
}

double FindAllPeer(const PeerMap& map, const std::vector<std::string>& keys)
{
    double sum = 0;
    for (const std::string& key : keys) {
        auto found = map.find(key);
        sum += found == map.end() ? 0 : found->second;
    }
    return sum;
}

std::vector<double> MakePeerList(int32_t n)
{
    std::vector<double> list;
    for (int32_t i = 0; i < n; ++i)
        list.push_back(i);
    return list;
}

// The same search as ds_list_find_index over numbers: the first element within the precision.
double ListFindsPeer(const std::vector<double>& list, int32_t n)
{
    double sum = 0;
    for (int32_t f = 0; f < kListFinds; ++f) {
        double wanted = double(int64_t(f) * n / kListFinds);
        auto at = std::find_if(list.begin(), list.end(), [wanted](double v) { return std::fabs(v - wanted) <= kPrecision; });
        sum += at == list.end() ? -1 : double(at - list.begin());
    }
    return sum;
}

double ListReadsPeer(const std::vector<double>& list, const std::vector<int32_t>& positions)
{
    double sum = 0;
    for (int32_t i : positions)
        sum += list[size_t(i)];
    return sum;
}

double GridSetGetAtPeer(std::vector<double>& grid, GridShape shape, const std::vector<int32_t>& cells)
{
    for (int32_t i : cells)
        grid[size_t(i % shape.width) + size_t(i / shape.width) * size_t(shape.width)] = i + 0.5;
    double sum = 0;
    for (int32_t i : cells)
        sum += grid[size_t(i % shape.width) + size_t(i / shape.width) * size_t(shape.width)];
    benchmark::DoNotOptimize(grid.data());
    return sum;
}

double GridSetGetPeer(std::vector<double>& grid, GridShape shape)
{
    for (int32_t x = 0; x < shape.width; ++x) {
        for (int32_t y = 0; y < shape.height; ++y)
            grid[size_t(x) + size_t(y) * size_t(shape.width)] = x + y * 1000.0;
    }
    double sum = 0;
    for (int32_t x = 0; x < shape.width; ++x) {
        for (int32_t y = 0; y < shape.height; ++y)
            sum += grid[size_t(x) + size_t(y) * size_t(shape.width)];
    }
    benchmark::DoNotOptimize(grid.data());
    return sum;
}

// --- the runs

std::string Label(const char* op, const char* side, int32_t n)
{
    return std::string(op) + "/" + side + "/" + std::to_string(n);
}

template <typename Body>
void Register(const char* op, const char* side, int32_t n, Body body)
{
    benchmark::RegisterBenchmark(Label(op, side, n).c_str(), body)->UseRealTime()->Unit(benchmark::kMillisecond);
}

std::string Run(const char* op, const char* side, int32_t n)
{
    return Label(op, side, n) + "/real_time";
}

const char kMapPeer[] = "tsl::robin_map";
const char kListPeer[] = "std::vector";

void RegisterMapCases(const Builtins& ds, const Keys& keys, int32_t n)
{
    Register("map_insert", "ours", n, [&ds, &keys](benchmark::State& s) {
        for (auto _ : s)
            ds.mapDestroy.Call({MakeMap(ds, keys)});
    });
    Register("map_insert", kMapPeer, n, [&keys](benchmark::State& s) {
        for (auto _ : s)
            benchmark::DoNotOptimize(MakePeerMap(keys).size());
    });
    Register("map_find", "ours", n, [&ds, &keys](benchmark::State& s) {
        RValue map = MakeMap(ds, keys);
        for (auto _ : s)
            benchmark::DoNotOptimize(FindAll(ds, map, keys.values));
        ds.mapDestroy.Call({Lent(map)});
    });
    Register("map_find", kMapPeer, n, [&keys](benchmark::State& s) {
        PeerMap map = MakePeerMap(keys);
        for (auto _ : s)
            benchmark::DoNotOptimize(FindAllPeer(map, keys.texts));
    });
    Register("map_find_shuffled", "ours", n, [&ds, &keys](benchmark::State& s) {
        RValue map = MakeMap(ds, keys);
        for (auto _ : s)
            benchmark::DoNotOptimize(FindAll(ds, map, keys.shuffledValues));
        ds.mapDestroy.Call({Lent(map)});
    });
    Register("map_find_shuffled", kMapPeer, n, [&keys](benchmark::State& s) {
        PeerMap map = MakePeerMap(keys);
        for (auto _ : s)
            benchmark::DoNotOptimize(FindAllPeer(map, keys.shuffledTexts));
    });
    Register("map_delete", "ours", n, [&ds, &keys](benchmark::State& s) {
        for (auto _ : s) {
            s.PauseTiming();
            RValue map = MakeMap(ds, keys);
            s.ResumeTiming();
            DeleteAll(ds, map, keys);
            s.PauseTiming();
            ds.mapDestroy.Call({Lent(map)});
            s.ResumeTiming();
        }
    });
    Register("map_delete", kMapPeer, n, [&keys](benchmark::State& s) {
        for (auto _ : s) {
            s.PauseTiming();
            PeerMap map = MakePeerMap(keys);
            s.ResumeTiming();
            for (const std::string& key : keys.texts)
                map.erase(key);
            s.PauseTiming();
            map = PeerMap();
            s.ResumeTiming();
        }
    });
}

// Each iteration works on kElementsPerRun elements: kElementsPerRun / n structures of n elements.
void RegisterListAndGridCases(const Builtins& ds, int32_t n)
{
    const int32_t rounds = kElementsPerRun / n;
    Register("list_add", "ours", n, [&ds, n, rounds](benchmark::State& s) {
        for (auto _ : s) {
            for (int32_t r = 0; r < rounds; ++r)
                ds.listDestroy.Call({MakeList(ds, n)});
        }
    });
    Register("list_add", kListPeer, n, [n, rounds](benchmark::State& s) {
        for (auto _ : s) {
            for (int32_t r = 0; r < rounds; ++r)
                benchmark::DoNotOptimize(MakePeerList(n).size());
        }
    });
    Register("list_find", "ours", n, [&ds, n, rounds](benchmark::State& s) {
        RValue list = MakeList(ds, n);
        for (auto _ : s) {
            for (int32_t r = 0; r < rounds; ++r)
                benchmark::DoNotOptimize(ListFinds(ds, list, n));
        }
        ds.listDestroy.Call({Lent(list)});
    });
    Register("list_find", kListPeer, n, [n, rounds](benchmark::State& s) {
        const std::vector<double> list = MakePeerList(n);
        for (auto _ : s) {
            for (int32_t r = 0; r < rounds; ++r)
                benchmark::DoNotOptimize(ListFindsPeer(list, n));
        }
    });
    // One list of n read kElementsPerRun times at random positions (a shuffled pass over it, again and again).
    const std::vector<int32_t> positions = Shuffled(n);
    Register("list_get_shuffled", "ours", n, [&ds, n, rounds, positions](benchmark::State& s) {
        RValue list = MakeList(ds, n);
        for (auto _ : s) {
            for (int32_t r = 0; r < rounds; ++r)
                benchmark::DoNotOptimize(ListReads(ds, list, positions));
        }
        ds.listDestroy.Call({Lent(list)});
    });
    Register("list_get_shuffled", kListPeer, n, [n, rounds, positions](benchmark::State& s) {
        const std::vector<double> list = MakePeerList(n);
        for (auto _ : s) {
            for (int32_t r = 0; r < rounds; ++r)
                benchmark::DoNotOptimize(ListReadsPeer(list, positions));
        }
    });
    const GridShape shape = ShapeOf(n);
    const int32_t gridRounds = kElementsPerRun / (shape.width * shape.height);
    const std::vector<int32_t> cells = Shuffled(shape.width * shape.height);
    Register("grid_set_get_shuffled", "ours", n, [&ds, shape, gridRounds, cells](benchmark::State& s) {
        RValue grid = ds.gridCreate.Call({Number(shape.width), Number(shape.height)});
        for (auto _ : s) {
            for (int32_t r = 0; r < gridRounds; ++r)
                benchmark::DoNotOptimize(GridSetGetAt(ds, grid, shape, cells));
        }
        ds.gridDestroy.Call({Lent(grid)});
    });
    Register("grid_set_get_shuffled", kListPeer, n, [shape, gridRounds, cells](benchmark::State& s) {
        std::vector<double> grid(size_t(shape.width) * size_t(shape.height));
        for (auto _ : s) {
            for (int32_t r = 0; r < gridRounds; ++r)
                benchmark::DoNotOptimize(GridSetGetAtPeer(grid, shape, cells));
        }
    });
    Register("grid_set_get", "ours", n, [&ds, shape, gridRounds](benchmark::State& s) {
        RValue grid = ds.gridCreate.Call({Number(shape.width), Number(shape.height)});
        for (auto _ : s) {
            for (int32_t r = 0; r < gridRounds; ++r)
                benchmark::DoNotOptimize(GridSetGet(ds, grid, shape));
        }
        ds.gridDestroy.Call({Lent(grid)});
    });
    Register("grid_set_get", kListPeer, n, [shape, gridRounds](benchmark::State& s) {
        std::vector<double> grid(size_t(shape.width) * size_t(shape.height));
        for (auto _ : s) {
            for (int32_t r = 0; r < gridRounds; ++r)
                benchmark::DoNotOptimize(GridSetGetPeer(grid, shape));
        }
    });
}

std::vector<BenchRatioReporter::Pair> RatioPairs()
{
    const struct {
        const char* op;
        const char* peer;
    } ops[] = {{"map_insert", kMapPeer},         {"map_find", kMapPeer},
               {"map_find_shuffled", kMapPeer},  {"map_delete", kMapPeer},
               {"list_add", kListPeer},          {"list_find", kListPeer},
               {"list_get_shuffled", kListPeer}, {"grid_set_get", kListPeer},
               {"grid_set_get_shuffled", kListPeer}};
    std::vector<BenchRatioReporter::Pair> pairs;
    for (const auto& op : ops) {
        for (int32_t n : kSizes)
            pairs.push_back({Label(op.op, "ours", n) + " / " + op.peer, Run(op.op, "ours", n), Run(op.op, op.peer, n)});
    }
    for (const char* op : {"list_add", "list_find", "list_get_shuffled", "grid_set_get", "grid_set_get_shuffled"}) {
        pairs.push_back({std::string(op) + " per element, growth 10^5 / 10^3", Run(op, "ours", kSizes[1]),
                         Run(op, "ours", kSizes[0])});
        pairs.push_back({std::string(op) + " per element, growth 10^5 / 10^3 (" + kListPeer + ")",
                         Run(op, kListPeer, kSizes[1]), Run(op, kListPeer, kSizes[0])});
    }
    return pairs;
}

// Both sides must agree before either is timed.
bool CheckSides(const Builtins& ds, const Keys& keys)
{
    const auto n = int32_t(keys.values.size());
    RValue map = MakeMap(ds, keys);
    const PeerMap peer = MakePeerMap(keys);
    bool same = ds.mapSize.Call({Lent(map)}).val == double(peer.size()) &&
                FindAll(ds, map, keys.values) == FindAllPeer(peer, keys.texts) &&
                FindAll(ds, map, keys.shuffledValues) == FindAllPeer(peer, keys.shuffledTexts);
    DeleteAll(ds, map, keys);
    same = same && ds.mapSize.Call({Lent(map)}).val == 0;
    ds.mapDestroy.Call({Lent(map)});
    RValue list = MakeList(ds, n);
    const std::vector<double> peerList = MakePeerList(n);
    const std::vector<int32_t> positions = Shuffled(n);
    same = same && ds.listSize.Call({Lent(list)}).val == double(peerList.size()) &&
           ListFinds(ds, list, n) == ListFindsPeer(peerList, n) &&
           ListReads(ds, list, positions) == ListReadsPeer(peerList, positions);
    ds.listDestroy.Call({Lent(list)});
    const GridShape shape = ShapeOf(n);
    RValue grid = ds.gridCreate.Call({Number(shape.width), Number(shape.height)});
    std::vector<double> peerGrid(size_t(shape.width) * size_t(shape.height));
    const std::vector<int32_t> cells = Shuffled(shape.width * shape.height);
    same = same && GridSetGet(ds, grid, shape) == GridSetGetPeer(peerGrid, shape) &&
           GridSetGetAt(ds, grid, shape, cells) == GridSetGetAtPeer(peerGrid, shape, cells);
    ds.gridDestroy.Call({Lent(grid)});
    return same;
}

} // namespace

int main(int argc, char** argv)
{
    Bench_StartProcess();
    Bench_MakeGlobalObject();
    GC_SetThreadRequested(false);
    DS_RegisterBuiltins();
    std::vector<char*> arguments = Bench_ComparingArguments(argc, argv);
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 1;
    static const Builtins ds;
    static std::map<int32_t, std::unique_ptr<Keys>> keys;
    for (int32_t n : kSizes) {
        keys[n] = std::make_unique<Keys>(n);
        if (!CheckSides(ds, *keys[n])) {
            std::fprintf(stderr, "the data structures and their peers differ at %d entries\n", n);
            return 1;
        }
    }
    for (int32_t n : kSizes) {
        RegisterMapCases(ds, *keys[n], n);
        RegisterListAndGridCases(ds, n);
    }
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(RatioPairs());
    benchmark::Shutdown();
    keys.clear();
    return 0;
}
