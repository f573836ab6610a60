// The console output of a benchmark program that times our code against a peer: the usual table, then a table
// of time ratios (ours / peer, real time; below 1 means ours is faster) for the pairs the program names, a line
// each ending in "ratio R". When the runs are repeated the ratio is that of the two medians. With
// TOVRICK_BENCH_RATIOS naming a file, each ratio is also appended to it as "program<TAB>pair<TAB>ratio", the
// lines `make bench` gathers into its closing table.
#pragma once

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

// One line of the ratio table, on the console and in the gathered file; a ratio of 0 or less did not run.
inline void Bench_PrintRatio(const std::string& label, double ratio)
{
    if (ratio <= 0) {
        std::printf("%-64s not run\n", label.c_str());
        return;
    }
    std::printf("%-64s ratio %.2f\n", label.c_str(), ratio);
    const char* path = std::getenv("TOVRICK_BENCH_RATIOS");
    if (!path || !*path)
        return;
    if (FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\t%s\t%.2f\n", program_invocation_short_name, label.c_str(), ratio);
        std::fclose(file);
    }
}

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
        std::printf("\nours / peer, real time, medians (below 1: ours is faster)\n");
        for (const Pair& pair : pairs)
            Bench_PrintRatio(pair.label, Ratio(pair.ours, pair.peer));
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

// Google Benchmark started with the comparing arguments; false when the command line holds one it does not know.
inline bool Bench_InitComparing(int argc, char** argv)
{
    static std::vector<char*> arguments;
    arguments = Bench_ComparingArguments(argc, argv);
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    return !benchmark::ReportUnrecognizedArguments(count, arguments.data());
}

// Runs what is registered (after Bench_InitComparing) and closes with the ratio table of the pairs.
inline void Bench_RunAndCompare(const std::vector<BenchRatioReporter::Pair>& pairs)
{
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(pairs);
    benchmark::Shutdown();
}
