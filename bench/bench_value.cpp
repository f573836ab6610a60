// Dynamic values: copying, assigning and releasing reference kinds, and the number and text conversions.
#include "BenchStartup.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "core/Struct.h"
#include "core/ZZObjectBase.h"

#include <benchmark/benchmark.h>

namespace {

void MakeString(RValue* v)
{
    RValue_InitString(v, "a script string of moderate length");
}

void MakeArray(RValue* v)
{
    Array_FromReals(v, 4, 1.0, 2.0, 3.0, 4.0);
}

void MakeStruct(RValue* v)
{
    ZZObjectBase* s = ZZObjectBase_Alloc(2);
    Struct_InitObject(s);
    s->AddReal("x", 1.5, 7);
    s->AddString("name", "pickup", 7);
    RValue_InitObject(v, s);
}

template <void (*Make)(RValue*)>
void BM_CopyRelease(benchmark::State& state)
{
    RValue source;
    Make(&source);
    RValue copy;
    for (auto _ : state) {
        RValue_Copy(&copy, &source);
        benchmark::DoNotOptimize(copy.ptr);
        RValue_Free(&copy);
    }
    RValue_Free(&source);
}

// Each assignment releases what the target held before it takes the source.
template <void (*Make)(RValue*)>
void BM_Assign(benchmark::State& state)
{
    RValue a;
    RValue b;
    Make(&a);
    Make(&b);
    RValue target;
    RValue_InitReal(&target, 0);
    bool flip = false;
    for (auto _ : state) {
        target = flip ? a : b;
        flip = !flip;
        benchmark::DoNotOptimize(target.ptr);
    }
    RValue_Free(&target);
    RValue_Free(&a);
    RValue_Free(&b);
}

void BM_MakeAndReleaseString(benchmark::State& state)
{
    RValue v;
    for (auto _ : state) {
        RValue_InitString(&v, "made and released");
        RValue_Free(&v);
    }
}

void BM_StringToReal(benchmark::State& state)
{
    RValue v;
    RValue_InitString(&v, "12345.625");
    for (auto _ : state)
        benchmark::DoNotOptimize(RValue_ToReal(&v));
    RValue_Free(&v);
}

void BM_StringToInt64(benchmark::State& state)
{
    RValue v;
    RValue_InitString(&v, "0xFFFF_FFFF");
    for (auto _ : state)
        benchmark::DoNotOptimize(RValue_ToInt64(&v));
    RValue_Free(&v);
}

void BM_RealToInt32(benchmark::State& state)
{
    RValue v;
    RValue_InitReal(&v, -123456.75);
    for (auto _ : state)
        benchmark::DoNotOptimize(RValue_ToInt32(&v));
}

template <void (*Make)(RValue*)>
void BM_Text(benchmark::State& state)
{
    RValue v;
    Make(&v);
    char* start = nullptr;
    int capacity = 0;
    for (auto _ : state) {
        char* write = start;
        RValue_AppendText(&write, &start, &capacity, &v);
        benchmark::DoNotOptimize(start);
    }
    MemoryManager::Free(start);
    RValue_Free(&v);
}

void MakeInteger(RValue* v)
{
    RValue_InitReal(v, 1234567);
}

void MakeFraction(RValue* v)
{
    RValue_InitReal(v, 3.5);
}

BENCHMARK(BM_CopyRelease<MakeString>)->Name("CopyRelease/string");
BENCHMARK(BM_CopyRelease<MakeArray>)->Name("CopyRelease/array");
BENCHMARK(BM_CopyRelease<MakeStruct>)->Name("CopyRelease/struct");
BENCHMARK(BM_Assign<MakeString>)->Name("Assign/string");
BENCHMARK(BM_Assign<MakeArray>)->Name("Assign/array");
BENCHMARK(BM_Assign<MakeStruct>)->Name("Assign/struct");
BENCHMARK(BM_MakeAndReleaseString);
BENCHMARK(BM_StringToReal);
BENCHMARK(BM_StringToInt64);
BENCHMARK(BM_RealToInt32);
BENCHMARK(BM_Text<MakeInteger>)->Name("Text/integer");
BENCHMARK(BM_Text<MakeFraction>)->Name("Text/fraction");
BENCHMARK(BM_Text<MakeArray>)->Name("Text/array4");
BENCHMARK(BM_Text<MakeStruct>)->Name("Text/struct2");

} // namespace

int main(int argc, char** argv)
{
    Bench_StartProcess();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
