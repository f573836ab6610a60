// The output of a benchmark program that pits our code against a peer on one per-second counter: the usual
// table, with the two runs' median counter values kept for the program's closing comparison.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>
#include <vector>

class BenchMedianCounterReporter : public benchmark::ConsoleReporter {
public:
    // counter: the counter both runs set; ours: the function name of our run (every other run is the peer's).
    BenchMedianCounterReporter(std::string counter, std::string ours)
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular), m_counter(std::move(counter)),
          m_oursName(std::move(ours))
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            auto value = run.counters.find(m_counter);
            if (run.aggregate_name == "median" && value != run.counters.end())
                (run.run_name.function_name == m_oursName ? m_ours : m_peer) = value->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    double m_ours = 0.0;
    double m_peer = 0.0;

private:
    std::string m_counter;
    std::string m_oursName;
};

// Runs the registered benchmarks with their repetitions interleaved at random, so a slow spell of a loaded
// machine falls on both sides alike.
inline void Bench_RunInterleaved(int argc, char** argv, benchmark::BenchmarkReporter& reporter)
{
    std::vector<char*> arguments(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave.data());
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
