// The console output of a benchmark program that times our code against a peer: the usual table, then a table
// of time ratios (ours / peer, real time; below 1 means ours is faster) for the pairs the program names.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class BenchRatioReporter : public benchmark::ConsoleReporter {
public:
    // A row of the ratio table: its label and the names of the two runs (as registered, "/real_time" included).
    struct Pair {
        std::string label;
        std::string ours;
        std::string peer;
    };

    BenchRatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration)
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios(const std::vector<Pair>& pairs) const
    {
        std::printf("\n%-60s %8s\n", "ratio (ours / peer, real time)", "value");
        for (const Pair& pair : pairs) {
            auto ours = m_times.find(pair.ours);
            auto peer = m_times.find(pair.peer);
            if (ours == m_times.end() || peer == m_times.end() || peer->second <= 0)
                std::printf("%-60s %8s\n", pair.label.c_str(), "not run");
            else
                std::printf("%-60s %8.2f\n", pair.label.c_str(), ours->second / peer->second);
        }
    }

private:
    std::map<std::string, double> m_times;
};
