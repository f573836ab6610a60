// Loading a 50 MB data file: the container walk and the header pass against reading the file alone. The release
// of what a load made (the end of a game) is not timed.
#include "core/GC.h"
#include "core/MainThread.h"
#include "core/MemoryManager.h"
#include "data/LoadSave.h"
#include "datafile/Chunk_GEN8.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Writer.h"
#include "shell/RunState.h"
#include "shell/Run_Game.h"
#include "shell/Runner_Form.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr int kStrings = 100000;
constexpr int kBlobChunks = 4000;
constexpr size_t kBlobBytes = 12 * 1024;

// A header, 100000 strings and 4000 texture-page chunks of 12 KiB: about 50 MB.
std::string WriteBigFile()
{
    datafile::Writer w;
    datafile::Gen8 header;
    header.projectName = "bench_load";
    header.roomOrder = {0, 1, 2};
    datafile::WriteGEN8(w, header);
    for (int i = 0; i < kStrings; ++i)
        w.AddString("string number " + std::to_string(i));
    datafile::WriteSTRG(w);
    for (int i = 0; i < kBlobChunks; ++i) {
        w.BeginChunk("TXTR");
        w.Zeros(kBlobBytes);
        w.EndChunk();
    }
    std::vector<uint8_t> bytes = w.Finish();
    std::string path = (std::filesystem::temp_directory_path() / ("bench_load." + std::to_string(getpid()) + ".win")).string();
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return path;
}

void ReleaseGame()
{
    Run_FreeAll();
    RunState_Free();
}

const std::string& BigFile()
{
    static const std::string path = WriteBigFile();
    return path;
}

void BM_ReadFileAlone(benchmark::State& state)
{
    uint32_t size = 0;
    for (auto _ : state) {
        uint8_t* image = LoadSave_ReadFile(BigFile().c_str(), &size);
        benchmark::DoNotOptimize(image);
        MemoryManager::Free(image);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}
BENCHMARK(BM_ReadFileAlone)->Unit(benchmark::kMillisecond);

void BM_ReadAndWalk(benchmark::State& state)
{
    uint32_t size = 0;
    for (auto _ : state) {
        uint8_t* image = LoadSave_ReadFile(BigFile().c_str(), &size);
        bool loaded = GameData_ReadHeader(image, size) && GameData_ProcessChunks(image, size);
        benchmark::DoNotOptimize(loaded);
        state.PauseTiming();
        ReleaseGame();
        MemoryManager::Free(image);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}
BENCHMARK(BM_ReadAndWalk)->Unit(benchmark::kMillisecond);

// Both passes over an image already in memory: the loader's own cost.
void BM_WalkInMemory(benchmark::State& state)
{
    uint32_t size = 0;
    uint8_t* image = LoadSave_ReadFile(BigFile().c_str(), &size);
    for (auto _ : state) {
        bool loaded = GameData_ReadHeader(image, size) && GameData_ProcessChunks(image, size);
        benchmark::DoNotOptimize(loaded);
        state.PauseTiming();
        ReleaseGame();
        state.ResumeTiming();
    }
    MemoryManager::Free(image);
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}
BENCHMARK(BM_WalkInMemory)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    Thread_SetMainThread();
    MemoryManager::Init();
    MemoryManagerMutex_Init();
    benchmark::Initialize(&argc, argv);
    BigFile(); // written before any timing starts
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    GC_StopThread();
    std::remove(BigFile().c_str());
    return 0;
}
