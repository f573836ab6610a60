// The console output of a benchmark program that times our code against a peer: the usual table, then a table
// of time ratios (ours / peer; below 1 means ours is faster) for the pairs the program names, a line each ending in
// "ratio R  cpu C": R is the ratio of real times, C that of processor times. When the runs are repeated each is
// the ratio of the two medians. With TOVRICK_BENCH_RATIOS naming a file, each pair is also appended to it as
// "program<TAB>pair<TAB>R<TAB>C", the lines `make bench` gathers into its closing table.
//
// Processor time is what Google Benchmark measures as a run's CPU time: the benchmark thread's own, or, for a run
// registered with MeasureProcessCPUTime, the whole process's, which a side needs when part of its work runs on
// other threads (a graphics driver's rasteriser threads, the collector's thread, job workers). A side whose work
// runs in another process reports that process's processor time itself (Bench_SetProcessorTime). On a loaded
// machine the real time swings with the waits for a processor while the processor time keeps to the work.
#pragma once

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

// A run's time by both clocks, in the run's time unit (a median when it was repeated); below 0: it did not run.
struct BenchTimes {
    double real = -1;
    double cpu = -1;
};

// Ours / peer by both clocks; 0 where a side did not run or the clock does not apply.
struct BenchRatio {
    double real = 0;
    double cpu = 0;
};

inline double Bench_Quotient(double over, double under)
{
    return over < 0 || under <= 0 ? 0 : over / under;
}

inline BenchRatio operator/(const BenchTimes& over, const BenchTimes& under)
{
    return {Bench_Quotient(over.real, under.real), Bench_Quotient(over.cpu, under.cpu)};
}

// Two runs' times added (a peer made of two parts); a side that did not run leaves the sum not run.
inline BenchTimes operator+(const BenchTimes& a, const BenchTimes& b)
{
    return {a.real < 0 || b.real < 0 ? -1 : a.real + b.real, a.cpu < 0 || b.cpu < 0 ? -1 : a.cpu + b.cpu};
}

// A run's times scaled (per byte, per element); a side that did not run stays not run.
inline BenchTimes operator*(const BenchTimes& t, double factor)
{
    return {t.real < 0 ? -1 : t.real * factor, t.cpu < 0 ? -1 : t.cpu * factor};
}

// One line of the ratio table, on the console and in the gathered file; a real ratio of 0 did not run, a
// processor ratio of 0 prints as "-" (the clock does not apply to the pair).
inline void Bench_PrintRatio(const std::string& label, const BenchRatio& ratio)
{
    if (ratio.real <= 0) {
        std::printf("%-64s not run\n", label.c_str());
        return;
    }
    char cpu[32] = "-";
    if (ratio.cpu > 0)
        std::snprintf(cpu, sizeof cpu, "%.2f", ratio.cpu);
    std::printf("%-64s ratio %.2f  cpu %s\n", label.c_str(), ratio.real, cpu);
    const char* path = std::getenv("TOVRICK_BENCH_RATIOS");
    if (!path || !*path)
        return;
    if (FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\t%s\t%.2f\t%s\n", program_invocation_short_name, label.c_str(), ratio.real, cpu);
        std::fclose(file);
    }
}

// A ratio that is not of two runs' times (distances, bytes): it has no processor-time column.
inline void Bench_PrintRatio(const std::string& label, double ratio)
{
    Bench_PrintRatio(label, BenchRatio{ratio, 0});
}

// The counter that carries the processor seconds a side measured itself, for work Google Benchmark cannot see.
inline constexpr const char* kBenchProcessorTime = "processor_seconds";

// Records the processor seconds of this iteration's work when it ran outside this process; the ratio table takes
// it in place of the run's own CPU time.
inline void Bench_SetProcessorTime(benchmark::State& state, double seconds)
{
    state.counters[kBenchProcessorTime] = benchmark::Counter(seconds, benchmark::Counter::kAvgIterations);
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
                m_times[name] = TimesOf(run);
            else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                m_medians[name] = TimesOf(run);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The median times of a run when it was repeated, else its times.
    BenchTimes TimesOf(const std::string& name) const
    {
        auto median = m_medians.find(name);
        if (median != m_medians.end())
            return median->second;
        auto times = m_times.find(name);
        return times != m_times.end() ? times->second : BenchTimes{};
    }

    // The (median) real time of a run; negative when it did not run.
    double TimeOf(const std::string& name) const { return TimesOf(name).real; }

    void PrintRatios(const std::vector<Pair>& pairs) const
    {
        std::printf("\nours / peer, medians of real time and of processor time (below 1: ours is faster)\n");
        for (const Pair& pair : pairs)
            Bench_PrintRatio(pair.label, Ratio(pair.ours, pair.peer));
    }

    // The (median) times of run `over` divided by those of run `under`.
    BenchRatio Ratio(const std::string& over, const std::string& under) const
    {
        return TimesOf(over) / TimesOf(under);
    }

private:
    static BenchTimes TimesOf(const Run& run)
    {
        auto own = run.counters.find(kBenchProcessorTime);
        if (own == run.counters.end())
            return {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
        return {run.GetAdjustedRealTime(), own->second.value * benchmark::GetTimeUnitMultiplier(run.time_unit)};
    }

    std::map<std::string, BenchTimes> m_times;
    std::map<std::string, BenchTimes> m_medians;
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
