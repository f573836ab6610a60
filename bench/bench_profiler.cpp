// The profiler's cost per scope: 10^6 calls of a cheap built-in (abs) in one profiled frame, each in its built-in
// scope, beside the same calls each between two clock_gettime readings (the floor: a scope cannot cost less than
// reading the clock twice). A second pair shows the scope with the profiler off beside the bare calls: one byte
// test. The sums of the built-in's results are checked equal on every side, and the profiled frame must have
// counted every call, before anything is timed.
#include "BenchRatios.h"
#include "BenchStartup.h"

#include "core/Profiler_Scope.h"
#include "core/RValue.h"
#include "debug/Profiler.h"
#include "script/Code_Function.h"
#include "shell/Runner_Builtins.h"

#include <cstdio>
#include <ctime>

namespace {

constexpr int kCalls = 1000000;

struct Builtin {
    BuiltinHandler handler = nullptr;
    uint32_t row = 0;
};

Builtin g_abs;

double Call(RValue& argument, RValue& result, int i)
{
    RValue_InitReal(&argument, double(-i));
    g_abs.handler(result, nullptr, nullptr, 1, &argument);
    return result.val;
}

template <bool Scoped>
double Calls()
{
    RValue argument, result;
    RValue_InitReal(&result, 0.0);
    double sum = 0;
    for (int i = 0; i < kCalls; ++i) {
        if constexpr (Scoped) {
            ProfilerScope scope(PROFILE_BUILTIN, g_abs.row);
            sum += Call(argument, result, i);
        } else {
            sum += Call(argument, result, i);
        }
    }
    return sum;
}

// One profiled frame of scoped calls.
double ProfiledFrame()
{
    Profiler_BeginFrame();
    double sum = Calls<true>();
    Profiler_EndFrame();
    return sum;
}

// Two readings of the clock around each call, as a scope's enter and leave take them.
double ClockFloor()
{
    RValue argument, result;
    RValue_InitReal(&result, 0.0);
    double sum = 0;
    timespec t{};
    for (int i = 0; i < kCalls; ++i) {
        clock_gettime(CLOCK_MONOTONIC, &t);
        benchmark::DoNotOptimize(t);
        sum += Call(argument, result, i);
        clock_gettime(CLOCK_MONOTONIC, &t);
        benchmark::DoNotOptimize(t);
    }
    return sum;
}

bool Prepare()
{
    Runner_RegisterBuiltins();
    int32_t row = Function_FindBuiltinRow("abs");
    const BuiltinFunction* function = row >= 0 ? Function_GetRow(row) : nullptr;
    if (!function)
        return false;
    g_abs = Builtin{function->handler, uint32_t(row)};
    Profiler_Start("bench", nullptr, 0);
    Profiler_SetEnabled(true);
    const double profiled = ProfiledFrame();
    const ProfileNode* node = Profiler_Node(1);
    const bool counted = node && node->calls == uint64_t(kCalls);
    Profiler_SetEnabled(false);
    Profiler_BeginFrame();
    const double off = Calls<true>();
    Profiler_EndFrame();
    Profiler_SetEnabled(true);
    return counted && profiled == ClockFloor() && off == Calls<false>() && off == profiled;
}

void Counters(benchmark::State& state)
{
    state.counters["ns/scope"] = benchmark::Counter(double(kCalls) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Profiled(benchmark::State& state)
{
    Profiler_SetEnabled(true);
    for (auto _ : state)
        benchmark::DoNotOptimize(ProfiledFrame());
    Counters(state);
}

void BM_ClockFloor(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ClockFloor());
    Counters(state);
}

void BM_ScopeOff(benchmark::State& state)
{
    Profiler_SetEnabled(false);
    Profiler_BeginFrame();
    for (auto _ : state)
        benchmark::DoNotOptimize(Calls<true>());
    Profiler_EndFrame();
    Counters(state);
}

void BM_Bare(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Calls<false>());
    Counters(state);
}

} // namespace

int main(int argc, char** argv)
{
    Bench_StartProcess();
    if (!Bench_InitComparing(argc, argv))
        return 1;
    if (!Prepare()) {
        std::fprintf(stderr, "the profiled, floor and bare calls of abs differ, or the frame missed calls\n");
        return 1;
    }
    benchmark::RegisterBenchmark("profiler/scope_off", BM_ScopeOff)->UseRealTime();
    benchmark::RegisterBenchmark("profiler/bare", BM_Bare)->UseRealTime();
    benchmark::RegisterBenchmark("profiler/profiled", BM_Profiled)->UseRealTime();
    benchmark::RegisterBenchmark("profiler/clock_floor", BM_ClockFloor)->UseRealTime();
    Bench_RunAndCompare({
        {"scope with the profiler off / bare call (10^6 calls)", "profiler/scope_off/real_time",
         "profiler/bare/real_time"},
        {"profiled scope / two clock_gettime (10^6 calls)", "profiler/profiled/real_time",
         "profiler/clock_floor/real_time"},
    });
    return 0;
}
