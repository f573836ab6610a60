// The console output of a benchmark program that times our code against a peer: the usual table, then a table
// of time ratios (ours / peer, real time; below 1 means ours is faster) for the pairs the program names. When the
// runs are repeated the ratio is that of the two medians.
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
            std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Iteration && !m_medians.count(name))
                m_times[name] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                m_medians[name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The median real time of a run when it was repeated, else its time; negative when it did not run.
    double TimeOf(const std::string& name) const
    {
        auto median = m_medians.find(name);
        if (median != m_medians.end())
            return median->second;
        auto time = m_times.find(name);
        return time != m_times.end() ? time->second : -1.0;
    }

    void PrintRatios(const std::vector<Pair>& pairs) const
    {
        std::printf("\n%-60s %8s\n", "ratio (ours / peer, real time, medians)", "value");
        for (const Pair& pair : pairs) {
            const double ratio = Ratio(pair.ours, pair.peer);
            if (ratio <= 0)
                std::printf("%-60s %8s\n", pair.label.c_str(), "not run");
            else
                std::printf("%-60s %8.2f\n", pair.label.c_str(), ratio);
        }
    }

    // The (median) real time of run `over` divided by that of run `under`; 0 when either did not run.
    double Ratio(const std::string& over, const std::string& under) const
    {
        const double top = TimeOf(over);
        const double bottom = TimeOf(under);
        return top < 0 || bottom <= 0 ? 0 : top / bottom;
    }

private:
    std::map<std::string, double> m_times;
    std::map<std::string, double> m_medians;
};

// The arguments of a comparing benchmark: unless the command line says otherwise, each run is repeated 7 times,
// the repetitions of all runs interleaved in a random order (a load that comes and goes on the machine weighs on
// both sides alike), and only the aggregates are printed.
inline std::vector<char*> Bench_ComparingArguments(int argc, char** argv)
{
    static std::string defaults[] = {"--benchmark_repetitions=7", "--benchmark_enable_random_interleaving=true",
                                     "--benchmark_report_aggregates_only=true"};
    std::vector<char*> arguments(argv, argv + argc);
    for (std::string& flag : defaults) {
        std::string key = flag.substr(0, flag.find('='));
        bool given = false;
        for (int i = 1; i < argc; ++i)
            given = given || std::string(argv[i]).rfind(key, 0) == 0;
        if (!given)
            arguments.insert(arguments.begin() + 1, flag.data());
    }
    return arguments;
}

// Runs the benchmarks with the comparing arguments and prints, last, "ratio R": the medians of run `ours` over run
// `peer`.
inline int Bench_RunAndPrintRatio(int argc, char** argv, const char* ours, const char* peer)
{
    std::vector<char*> arguments = Bench_ComparingArguments(argc, argv);
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ratio = reporter.Ratio(ours, peer);
    benchmark::Shutdown();
    std::printf("ratio %.2f\n", ratio);
    return 0;
}
