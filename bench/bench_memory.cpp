// Small-block allocation through the memory manager's pools against the C library's malloc/free, on one and on four
// threads, and CHashMap against tsl::robin_map (open addressing with robin-hood probing, the same design) and
// std::unordered_map: insertion from an empty map (every doubling included), insertion into a cleared map (10k
// keys), look-up of present keys (1k, 10k and 100k keys).
//
// This program links the engine's core without its replacement operators new and delete, so the peers' containers
// and malloc are the C library's own, as in any program. Before timing, each map's look-ups are checked to give the
// same sum. Runs are repeated and interleaved; the ratio table (ours / peer, medians) follows.
#include "BenchRatios.h"
#include "core/Hash.h"
#include "core/MemoryManager.h"

#include <tsl/robin_map.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

constexpr int kBatch = 64;

// One fixed mix of pool sizes (1..512 bytes), the same for every allocator.
const std::vector<uint32_t>& SmallSizes()
{
    static const std::vector<uint32_t> sizes = [] {
        std::mt19937 rng(42);
        std::vector<uint32_t> s(kBatch);
        for (uint32_t& size : s)
            size = 1 + rng() % 512;
        return s;
    }();
    return sizes;
}

template <typename Alloc, typename Free>
void AllocFreeBatches(benchmark::State& state, Alloc alloc, Free free)
{
    const std::vector<uint32_t>& sizes = SmallSizes();
    void* blocks[kBatch];
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            blocks[i] = alloc(sizes[i]);
            static_cast<char*>(blocks[i])[0] = char(i);
        }
        benchmark::DoNotOptimize(blocks);
        for (int i = kBatch - 1; i >= 0; --i)
            free(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_ManagerAllocFree(benchmark::State& state)
{
    AllocFreeBatches(
        state, [](uint32_t size) { return MemoryManager::Alloc(size, __FILE__, __LINE__, false); },
        [](void* p) { MemoryManager::Free(p); });
}

void BM_MallocFree(benchmark::State& state)
{
    AllocFreeBatches(state, [](uint32_t size) { return std::malloc(size); }, [](void* p) { std::free(p); });
}

BENCHMARK(BM_ManagerAllocFree)->UseRealTime();
BENCHMARK(BM_ManagerAllocFree)->UseRealTime()->Threads(4);
BENCHMARK(BM_MallocFree)->UseRealTime();
BENCHMARK(BM_MallocFree)->UseRealTime()->Threads(4);

// The map sizes: look-ups are timed at each, insertion at the middle one.
constexpr int kSizes[] = {1000, 10000, 100000};
constexpr int kInsertKeys = 10000;

// n distinct random keys, the same for every map.
const std::vector<int32_t>& MapKeys(int n)
{
    static std::map<int, std::vector<int32_t>> made;
    std::vector<int32_t>& keys = made[n];
    if (keys.empty()) {
        std::mt19937 rng(7);
        std::unordered_set<int32_t> seen;
        while (int(keys.size()) < n) {
            const int32_t key = int32_t(rng());
            if (seen.insert(key).second)
                keys.push_back(key);
        }
    }
    return keys;
}

// The three maps behind one interface: insert, find (the value, which must be present), clear.
struct OurMap {
    CHashMap<int32_t, int32_t> map;
    void Insert(int32_t key) { map.Insert(key, key); }
    int32_t Find(int32_t key) { return *map.Find(key); }
    void Clear() { map.Clear(); }
};

struct RobinMap {
    tsl::robin_map<int32_t, int32_t> map;
    void Insert(int32_t key) { map[key] = key; }
    int32_t Find(int32_t key) { return map.find(key)->second; }
    void Clear() { map.clear(); }
};

struct StdMap {
    std::unordered_map<int32_t, int32_t> map;
    void Insert(int32_t key) { map[key] = key; }
    int32_t Find(int32_t key) { return map.find(key)->second; }
    void Clear() { map.clear(); }
};

template <typename Map>
int64_t SumOfFinds(Map& map, const std::vector<int32_t>& keys)
{
    int64_t sum = 0;
    for (int32_t key : keys)
        sum += map.Find(key);
    return sum;
}

template <typename Map>
void BM_MapInsert(benchmark::State& state)
{
    for (auto _ : state) {
        Map map;
        for (int32_t key : MapKeys(kInsertKeys))
            map.Insert(key);
        benchmark::DoNotOptimize(map.map);
    }
    state.SetItemsProcessed(state.iterations() * kInsertKeys);
}

// Insertion alone: the map is cleared between rounds and keeps its capacity, so no growth.
template <typename Map>
void BM_MapInsertNoGrowth(benchmark::State& state)
{
    Map map;
    for (auto _ : state) {
        map.Clear();
        for (int32_t key : MapKeys(kInsertKeys))
            map.Insert(key);
        benchmark::DoNotOptimize(map.map);
    }
    state.SetItemsProcessed(state.iterations() * kInsertKeys);
}

// Every key of a map of state.range(0) keys, looked up in the order they were inserted.
template <typename Map>
void BM_MapFind(benchmark::State& state)
{
    const std::vector<int32_t>& keys = MapKeys(int(state.range(0)));
    Map map;
    for (int32_t key : keys)
        map.Insert(key);
    for (auto _ : state)
        benchmark::DoNotOptimize(SumOfFinds(map, keys));
    state.SetItemsProcessed(state.iterations() * int64_t(keys.size()));
}

BENCHMARK(BM_MapInsert<OurMap>);
BENCHMARK(BM_MapInsert<RobinMap>);
BENCHMARK(BM_MapInsert<StdMap>);
BENCHMARK(BM_MapInsertNoGrowth<OurMap>);
BENCHMARK(BM_MapInsertNoGrowth<RobinMap>);
BENCHMARK(BM_MapInsertNoGrowth<StdMap>);
BENCHMARK(BM_MapFind<OurMap>)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2]);
BENCHMARK(BM_MapFind<RobinMap>)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2]);
BENCHMARK(BM_MapFind<StdMap>)->Arg(kInsertKeys);

// The peers must be the C library's and the maps must agree before anything is timed.
bool CheckHonest()
{
    char* probe = new char[1000];
    bool replaced = MemoryManager::IsAllocated(probe);
    delete[] probe;
    if (replaced) {
        std::fprintf(stderr, "bench_memory: operator new is the memory manager's; the peers would not be the C "
                             "library's\n");
        return false;
    }
    for (int n : kSizes) {
        OurMap ours;
        RobinMap robin;
        StdMap plain;
        for (int32_t key : MapKeys(n)) {
            ours.Insert(key);
            robin.Insert(key);
            plain.Insert(key);
        }
        int64_t sum = SumOfFinds(ours, MapKeys(n));
        if (sum != SumOfFinds(robin, MapKeys(n)) || sum != SumOfFinds(plain, MapKeys(n))) {
            std::fprintf(stderr, "bench_memory: the maps disagree on the same look-ups of %d keys\n", n);
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    MemoryManager::Init();
    if (!CheckHonest())
        return 1;
    std::vector<char*> arguments = Bench_ComparingArguments(argc, argv);
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 1;
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios({
        {"pool alloc+free / malloc+free, 1 thread", "BM_ManagerAllocFree/real_time", "BM_MallocFree/real_time"},
        {"pool alloc+free / malloc+free, 4 threads", "BM_ManagerAllocFree/real_time/threads:4",
         "BM_MallocFree/real_time/threads:4"},
        {"CHashMap find / robin_map find, 1k keys", "BM_MapFind<OurMap>/1000", "BM_MapFind<RobinMap>/1000"},
        {"CHashMap find / robin_map find, 10k keys", "BM_MapFind<OurMap>/10000", "BM_MapFind<RobinMap>/10000"},
        {"CHashMap find / robin_map find, 100k keys", "BM_MapFind<OurMap>/100000", "BM_MapFind<RobinMap>/100000"},
        {"CHashMap insert from empty / robin_map", "BM_MapInsert<OurMap>", "BM_MapInsert<RobinMap>"},
        {"CHashMap insert, no growth / robin_map", "BM_MapInsertNoGrowth<OurMap>", "BM_MapInsertNoGrowth<RobinMap>"},
        {"CHashMap find / unordered_map find, 10k keys", "BM_MapFind<OurMap>/10000", "BM_MapFind<StdMap>/10000"},
        {"CHashMap insert from empty / unordered_map", "BM_MapInsert<OurMap>", "BM_MapInsert<StdMap>"},
    });
    benchmark::Shutdown();
    return 0;
}
