// The memory window's samples: one per draw of the window, each series keeping its newest 999 values (the oldest
// dropped before a new one is added once it holds 999), plotted against the window's draw count.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

struct DebugMemoryUsage;
struct GCStats;

constexpr int32_t kMemorySeriesCapacity = 1000;

template <typename T>
struct MemorySeries {
    std::vector<T> values;
    int32_t start = 0; // x of the first value: max(0, draw count - 1000) when it was sampled

    void Add(T value, int32_t first)
    {
        if (int32_t(values.size()) >= kMemorySeriesCapacity - 1)
            values.erase(values.begin());
        values.push_back(value);
        start = first;
    }
};

struct MemoryWindowSamples {
    MemorySeries<double> used;       // megabytes in use
    MemorySeries<double> pooled;     // megabytes held by the pools
    MemorySeries<uint32_t> touched;  // objects the last collection touched
    MemorySeries<uint32_t> collected;
    int32_t drawCount = 0;
};

// Whether the collector's statistics name a generation collected last (0 to 4).
bool MemoryWindow_StatsValid(const GCStats& stats);
// One sample of every series; zeros for the collector when its statistics are not valid.
void MemoryWindow_Sample(MemoryWindowSamples* samples, const DebugMemoryUsage& usage, const GCStats& stats);
