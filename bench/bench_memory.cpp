// Small-block allocation through the memory manager's pools against glibc malloc/free, on one and
// on four threads, and CHashMap against std::unordered_map (insertion from an empty map, so with
// every doubling, and into a cleared map; look-up of present keys). A table of time ratios (ours / theirs,
// below 1 means ours is faster) follows the runs.
#include "core/Hash.h"
#include "core/MemoryManager.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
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

constexpr int kKeys = 10000;

const std::vector<int32_t>& MapKeys()
{
    static const std::vector<int32_t> keys = [] {
        std::mt19937 rng(7);
        std::vector<int32_t> k(kKeys);
        for (int32_t& key : k)
            key = int32_t(rng());
        return k;
    }();
    return keys;
}

void BM_CHashMapInsert(benchmark::State& state)
{
    for (auto _ : state) {
        CHashMap<int32_t, int32_t> map;
        for (int32_t key : MapKeys())
            map.Insert(key, key);
        benchmark::DoNotOptimize(map.Count());
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_UnorderedMapInsert(benchmark::State& state)
{
    for (auto _ : state) {
        std::unordered_map<int32_t, int32_t> map;
        for (int32_t key : MapKeys())
            map[key] = key;
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

// Insertion alone: the map is cleared between rounds and keeps its capacity, so no growth.
void BM_CHashMapInsertNoGrowth(benchmark::State& state)
{
    CHashMap<int32_t, int32_t> map;
    for (auto _ : state) {
        map.Clear();
        for (int32_t key : MapKeys())
            map.Insert(key, key);
        benchmark::DoNotOptimize(map.Count());
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_UnorderedMapInsertNoGrowth(benchmark::State& state)
{
    std::unordered_map<int32_t, int32_t> map;
    for (auto _ : state) {
        map.clear();
        for (int32_t key : MapKeys())
            map[key] = key;
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_CHashMapFind(benchmark::State& state)
{
    CHashMap<int32_t, int32_t> map;
    for (int32_t key : MapKeys())
        map.Insert(key, key);
    for (auto _ : state) {
        int64_t sum = 0;
        for (int32_t key : MapKeys())
            sum += *map.Find(key);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_UnorderedMapFind(benchmark::State& state)
{
    std::unordered_map<int32_t, int32_t> map;
    for (int32_t key : MapKeys())
        map[key] = key;
    for (auto _ : state) {
        int64_t sum = 0;
        for (int32_t key : MapKeys())
            sum += map.find(key)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

BENCHMARK(BM_CHashMapInsert);
BENCHMARK(BM_UnorderedMapInsert);
BENCHMARK(BM_CHashMapInsertNoGrowth);
BENCHMARK(BM_UnorderedMapInsertNoGrowth);
BENCHMARK(BM_CHashMapFind);
BENCHMARK(BM_UnorderedMapFind);

// The console output (plain, for logs), keeping each run's real time per iteration for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration)
                m_times[run.run_name.function_name + "/" + std::to_string(run.threads)] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const
    {
        const struct {
            const char* label;
            const char* ours;
            const char* theirs;
        } rows[] = {
            {"pool alloc+free / malloc+free, 1 thread", "BM_ManagerAllocFree/1", "BM_MallocFree/1"},
            {"pool alloc+free / malloc+free, 4 threads", "BM_ManagerAllocFree/4", "BM_MallocFree/4"},
            {"CHashMap insert from empty / unordered_map", "BM_CHashMapInsert/1", "BM_UnorderedMapInsert/1"},
            {"CHashMap insert, no growth / unordered_map", "BM_CHashMapInsertNoGrowth/1",
             "BM_UnorderedMapInsertNoGrowth/1"},
            {"CHashMap find / unordered_map find", "BM_CHashMapFind/1", "BM_UnorderedMapFind/1"},
        };
        std::printf("\n%-44s %8s\n", "ratio (ours / theirs, real time)", "value");
        for (const auto& row : rows) {
            auto ours = m_times.find(row.ours);
            auto theirs = m_times.find(row.theirs);
            if (ours == m_times.end() || theirs == m_times.end() || theirs->second <= 0)
                std::printf("%-44s %8s\n", row.label, "not run");
            else
                std::printf("%-44s %8.2f\n", row.label, ours->second / theirs->second);
        }
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv)
{
    MemoryManager::Init();
    MemoryManagerMutex_Init();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
