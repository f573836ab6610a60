// external_call of a two-number function of the extension test library, 10^6 calls a run, beside the same symbol
// called through its function pointer (the floor no call from a script can beat). Both sides add the same numbers
// and their sums are checked equal before anything is timed.
#include "BenchRatios.h"
#include "BenchStartup.h"

#include "core/RValue.h"
#include "data/LoadSave.h"
#include "extensions/Extension_Call.h"
#include "extensions/Extension_Library.h"
#include "platform/os/DynamicLibrary.h"
#include "script/Code_Function.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Both loops run this many calls, so one benchmark iteration is a million calls and the counters
// must multiply by it.
constexpr int kCalls = 1000000;

using AddFn = double (*)(double, double);

// Prepare fills this once and both loops then read it. The index is a double because it travels as
// a real in argument 0; a negative one means that defining the external failed.
struct Sides {
    BuiltinHandler externalCall = nullptr;
    double index = -1;
    AddFn direct = nullptr;
};

Sides g_sides;

double ViaExternalCall()
{
    // Argument 0 is the same for every call, so it is set once; the two numbers are written again
    // before each call, as they are on the direct side.
    RValue args[3], result;
    RValue_InitReal(&args[0], g_sides.index);
    RValue_InitReal(&result, 0.0);
    double sum = 0;
    for (int i = 0; i < kCalls; ++i) {
        RValue_InitReal(&args[1], double(i));
        RValue_InitReal(&args[2], 0.5);
        g_sides.externalCall(result, nullptr, nullptr, 3, args);
        sum += result.val;
    }
    return sum;
}

double ViaPointer()
{
    AddFn add = g_sides.direct;
    // Hides the pointer's value from the optimiser, so the loop keeps a real indirect call.
    benchmark::DoNotOptimize(add);
    double sum = 0;
    for (int i = 0; i < kCalls; ++i)
        sum += add(double(i), 0.5);
    return sum;
}

bool Prepare()
{
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "tovrick-bench-extcall";
    std::filesystem::create_directories(folder);
    // Without overwrite_existing a second run would throw, since the copy from the first is still
    // in the folder.
    std::filesystem::copy_file(TOVRICK_EXTENSION_LIBRARY, folder / "ext.so",
                               std::filesystem::copy_options::overwrite_existing);
    LoadSave_SetGameFile((folder / "game.win").c_str());
    Extension_RegisterCallBuiltins();
    const int32_t numbers[2] = {0, 0};
    g_sides.index = Extension_DefineExternal("ext.so", "ext_add", 12, 2, numbers, false);
    int32_t row = -1;
    // The index must be checked before it is cast to size_t below, where -1 would become a huge
    // subscript.
    if (g_sides.index < 0 || !Function_Find("external_call", &row))
        return false;
    const char* name = nullptr;
    int32_t argc = 0;
    Function_Get(row, &name, &g_sides.externalCall, &argc);
    // The entry comes from the record external_call is given by index, so both sides end in the
    // same symbol.
    g_sides.direct = reinterpret_cast<AddFn>(Extension_Records()[size_t(g_sides.index)]->entry);
    // Exact comparison works because both loops add the same results in the same order.
    return ViaExternalCall() == ViaPointer();
}

void BM_ExternalCall(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ViaExternalCall());
    // Rate plus invert gives seconds per call: 10 iterations in 0.5 s are 10^7 calls, hence 5e-8
    // s, or 50 ns.
    state.counters["ns/call"] = benchmark::Counter(double(kCalls) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Direct(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ViaPointer());
    state.counters["ns/call"] = benchmark::Counter(double(kCalls) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

int main(int argc, char** argv)
{
    Bench_StartProcess();
    if (!Bench_InitComparing(argc, argv))
        return 1;
    if (!Prepare()) {
        std::fprintf(stderr, "external_call and the direct call of ext_add differ, or the library did not load\n");
        return 1;
    }
    // UseRealTime appends "/real_time" to the name, and the comparison below looks the runs up by
    // that full name.
    benchmark::RegisterBenchmark("extcall/external_call", BM_ExternalCall)->UseRealTime();
    benchmark::RegisterBenchmark("extcall/direct", BM_Direct)->UseRealTime();
    Bench_RunAndCompare({{"external_call / direct (10^6 calls)", "extcall/external_call/real_time",
                          "extcall/direct/real_time"}});
    return 0;
}
