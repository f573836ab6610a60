// Small-block allocation through the memory manager's pools against the C library's malloc/free and against
// mimalloc (loaded beside the C library, so that it replaces nothing): batches of 64 mixed 1-512 byte blocks on one
// and on four threads, and 100 000 live 32-byte blocks freed in a shuffled order, as a game drops what it made;
// and CHashMap against tsl::robin_map (open addressing with robin-hood probing, the same design) and
// std::unordered_map: insertion from an empty map (every doubling included), insertion into a cleared map (10k
// keys), look-up of present keys in a shuffled order (1k, 10k and 100k keys).
//
// This program links the engine's core without its replacement operators new and delete, so the peers' containers
// and malloc are the C library's own, as in any program. Before timing, each allocator's blocks are checked to come
// from where they should and each map's look-ups to give the same sum. Runs are repeated and interleaved; the ratio
// table (ours / peer, medians) follows.
#include "BenchRatios.h"
#include "core/Hash.h"
#include "core/MemoryManager.h"

#include <tsl/robin_map.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <dlfcn.h>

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

// mimalloc's own calls, from the library its users link; loaded locally so that malloc stays the C library's.
struct Mimalloc {
    void* (*malloc)(size_t) = nullptr;
    void (*free)(void*) = nullptr;
    bool (*inHeap)(const void*) = nullptr;
};

const Mimalloc& MimallocCalls()
{
    static const Mimalloc calls = [] {
        Mimalloc m;
        void* library = dlopen(TOVRICK_MIMALLOC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return m;
        m.malloc = reinterpret_cast<void* (*)(size_t)>(dlsym(library, "mi_malloc"));
        m.free = reinterpret_cast<void (*)(void*)>(dlsym(library, "mi_free"));
        m.inHeap = reinterpret_cast<bool (*)(const void*)>(dlsym(library, "mi_is_in_heap_region"));
        return m;
    }();
    return calls;
}

// The three allocators behind one interface.
struct OurPools {
    static void* Alloc(size_t size) { return MemoryManager::Alloc(size, __FILE__, __LINE__, false); }
    static void Free(void* p) { MemoryManager::Free(p); }
};

struct CLibrary {
    static void* Alloc(size_t size) { return std::malloc(size); }
    static void Free(void* p) { std::free(p); }
};

struct MiMalloc {
    static void* Alloc(size_t size) { return MimallocCalls().malloc(size); }
    static void Free(void* p) { MimallocCalls().free(p); }
};

template <typename Allocator>
void BM_AllocFreeBatches(benchmark::State& state)
{
    const std::vector<uint32_t>& sizes = SmallSizes();
    void* blocks[kBatch];
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            blocks[i] = Allocator::Alloc(sizes[i]);
            static_cast<char*>(blocks[i])[0] = char(i);
        }
        benchmark::DoNotOptimize(blocks);
        for (int i = kBatch - 1; i >= 0; --i)
            Allocator::Free(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK(BM_AllocFreeBatches<OurPools>)->UseRealTime();
BENCHMARK(BM_AllocFreeBatches<OurPools>)->UseRealTime()->Threads(4);
BENCHMARK(BM_AllocFreeBatches<CLibrary>)->UseRealTime();
BENCHMARK(BM_AllocFreeBatches<CLibrary>)->UseRealTime()->Threads(4);
BENCHMARK(BM_AllocFreeBatches<MiMalloc>)->UseRealTime();
BENCHMARK(BM_AllocFreeBatches<MiMalloc>)->UseRealTime()->Threads(4);

constexpr int kLiveBlocks = 100000;
constexpr int kLiveBlockBytes = 32;

// The order the live blocks are freed in, the same for every allocator.
const std::vector<int32_t>& FreeOrder()
{
    static const std::vector<int32_t> order = [] {
        std::vector<int32_t> o(kLiveBlocks);
        for (int32_t i = 0; i < kLiveBlocks; ++i)
            o[size_t(i)] = i;
        std::shuffle(o.begin(), o.end(), std::mt19937(11));
        return o;
    }();
    return order;
}

// 100k blocks made and filled, all live together, then freed in the shuffled order; each round makes its blocks
// from what the previous round freed.
template <typename Allocator>
void BM_LiveShuffledFree(benchmark::State& state)
{
    const std::vector<int32_t>& order = FreeOrder();
    std::vector<void*> blocks(kLiveBlocks);
    for (auto _ : state) {
        for (int i = 0; i < kLiveBlocks; ++i) {
            blocks[size_t(i)] = Allocator::Alloc(kLiveBlockBytes);
            std::memset(blocks[size_t(i)], i, kLiveBlockBytes);
        }
        benchmark::DoNotOptimize(blocks.data());
        for (int32_t i : order)
            Allocator::Free(blocks[size_t(i)]);
    }
    state.SetItemsProcessed(state.iterations() * kLiveBlocks);
}

BENCHMARK(BM_LiveShuffledFree<OurPools>)->UseRealTime();
BENCHMARK(BM_LiveShuffledFree<CLibrary>)->UseRealTime();
BENCHMARK(BM_LiveShuffledFree<MiMalloc>)->UseRealTime();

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

// The keys of MapKeys(n) in a shuffled order, the same for every map.
const std::vector<int32_t>& LookupOrder(int n)
{
    static std::map<int, std::vector<int32_t>> made;
    std::vector<int32_t>& keys = made[n];
    if (keys.empty()) {
        keys = MapKeys(n);
        std::shuffle(keys.begin(), keys.end(), std::mt19937(13));
    }
    return keys;
}

// Every key of a map of state.range(0) keys, looked up in a shuffled order.
template <typename Map>
void BM_MapFind(benchmark::State& state)
{
    const int n = int(state.range(0));
    const std::vector<int32_t>& keys = LookupOrder(n);
    Map map;
    for (int32_t key : MapKeys(n))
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

// Every allocator's live blocks hold what was written in them, all at once.
template <typename Allocator>
bool BlocksHold()
{
    std::vector<unsigned char*> blocks(kLiveBlocks);
    for (int i = 0; i < kLiveBlocks; ++i) {
        blocks[size_t(i)] = static_cast<unsigned char*>(Allocator::Alloc(kLiveBlockBytes));
        std::memset(blocks[size_t(i)], i & 0xFF, kLiveBlockBytes);
    }
    bool held = true;
    for (int i = 0; i < kLiveBlocks; ++i)
        held = held && blocks[size_t(i)][0] == (i & 0xFF) && blocks[size_t(i)][kLiveBlockBytes - 1] == (i & 0xFF);
    for (int32_t i : FreeOrder())
        Allocator::Free(blocks[size_t(i)]);
    return held;
}

// Each allocator is the one it stands for and holds its blocks.
bool CheckAllocators()
{
    char* probe = new char[1000];
    bool replaced = MemoryManager::IsAllocated(probe);
    delete[] probe;
    if (replaced) {
        std::fprintf(stderr, "bench_memory: operator new is the memory manager's; the peers would not be the C "
                             "library's\n");
        return false;
    }
    const Mimalloc& mi = MimallocCalls();
    if (!mi.malloc || !mi.free || !mi.inHeap) {
        std::fprintf(stderr, "bench_memory: cannot load mimalloc from %s: %s\n", TOVRICK_MIMALLOC_LIBRARY, dlerror());
        return false;
    }
    void* fromC = std::malloc(64);
    void* fromMimalloc = mi.malloc(64);
    bool apart = !mi.inHeap(fromC) && mi.inHeap(fromMimalloc);
    std::free(fromC);
    mi.free(fromMimalloc);
    if (!apart) {
        std::fprintf(stderr, "bench_memory: malloc is mimalloc's, or mimalloc does not own its own blocks\n");
        return false;
    }
    if (!BlocksHold<OurPools>() || !BlocksHold<CLibrary>() || !BlocksHold<MiMalloc>()) {
        std::fprintf(stderr, "bench_memory: an allocator lost what its live blocks held\n");
        return false;
    }
    return true;
}

// The peers must be the ones named and the maps must agree before anything is timed.
bool CheckHonest()
{
    if (!CheckAllocators())
        return false;
    for (int n : kSizes) {
        OurMap ours;
        RobinMap robin;
        StdMap plain;
        for (int32_t key : MapKeys(n)) {
            ours.Insert(key);
            robin.Insert(key);
            plain.Insert(key);
        }
        const std::vector<int32_t>& keys = LookupOrder(n);
        int64_t sum = SumOfFinds(ours, keys);
        if (sum != SumOfFinds(robin, keys) || sum != SumOfFinds(plain, keys)) {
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
        {"pool alloc+free / malloc+free, batches, 1 thread", "BM_AllocFreeBatches<OurPools>/real_time",
         "BM_AllocFreeBatches<CLibrary>/real_time"},
        {"pool alloc+free / malloc+free, batches, 4 threads", "BM_AllocFreeBatches<OurPools>/real_time/threads:4",
         "BM_AllocFreeBatches<CLibrary>/real_time/threads:4"},
        {"pool alloc+free / mimalloc, batches, 1 thread", "BM_AllocFreeBatches<OurPools>/real_time",
         "BM_AllocFreeBatches<MiMalloc>/real_time"},
        {"pool alloc+free / mimalloc, batches, 4 threads", "BM_AllocFreeBatches<OurPools>/real_time/threads:4",
         "BM_AllocFreeBatches<MiMalloc>/real_time/threads:4"},
        {"pool / malloc, 100k live 32 B freed shuffled", "BM_LiveShuffledFree<OurPools>/real_time",
         "BM_LiveShuffledFree<CLibrary>/real_time"},
        {"pool / mimalloc, 100k live 32 B freed shuffled", "BM_LiveShuffledFree<OurPools>/real_time",
         "BM_LiveShuffledFree<MiMalloc>/real_time"},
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
