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
            const double ratio = Ratio(pair.ours, pair.peer);
            if (ratio <= 0)
                std::printf("%-60s %8s\n", pair.label.c_str(), "not run");
            else
                std::printf("%-60s %8.2f\n", pair.label.c_str(), ratio);
        }
    }

    // The real time of run `over` divided by that of run `under`; 0 when either did not run.
    double Ratio(const std::string& over, const std::string& under) const
    {
        auto top = m_times.find(over);
        auto bottom = m_times.find(under);
        if (top == m_times.end() || bottom == m_times.end() || bottom->second <= 0)
            return 0;
        return top->second / bottom->second;
    }

private:
    std::map<std::string, double> m_times;
};
