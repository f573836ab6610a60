// Loading a 50 MB data file of 100 000 strings and 4 000 texture chunks: the container walk and the header pass
// over the image in memory, in strings per second (the chunks the runner has no reader for yet are only stepped
// over, so bytes per second would say nothing); and the runner's file read against a raw read() of the same file
// into one buffer, the peer of the same work. Repetitions run interleaved; the ratio is that of the medians. The
// walk is timed on its own: the release of what a load made (the end of a game) is not timed.
#include "BenchRatios.h"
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

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <fcntl.h>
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

void BM_ReadFile(benchmark::State& state)
{
    uint32_t size = 0;
    for (auto _ : state) {
        uint8_t* image = LoadSave_ReadFile(BigFile().c_str(), &size);
        benchmark::DoNotOptimize(image);
        MemoryManager::Free(image);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}
BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: open, one buffer of the file's size from the C library (not filled), read() until the end, close.
struct RawFile {
    uint8_t* bytes = nullptr;
    size_t size = 0;
    ~RawFile() { std::free(bytes); }
};

bool RawRead(const std::string& path, RawFile* file)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    off_t size = lseek(fd, 0, SEEK_END);
    lseek(fd, 0, SEEK_SET);
    file->bytes = static_cast<uint8_t*>(std::malloc(size_t(size)));
    while (file->bytes && file->size < size_t(size)) {
        ssize_t n = read(fd, file->bytes + file->size, size_t(size) - file->size);
        if (n <= 0)
            break;
        file->size += size_t(n);
    }
    close(fd);
    return file->bytes && file->size == size_t(size);
}

void BM_RawRead(benchmark::State& state)
{
    size_t size = 0;
    for (auto _ : state) {
        RawFile file;
        RawRead(BigFile(), &file);
        size = file.size;
        benchmark::DoNotOptimize(file.bytes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both passes over an image already in memory: the loader's own cost, in strings per second. Only the walk is
// timed, on the monotonic clock around it: neither the release of what it made nor the pausing of the timer
// falls into its figure.
void BM_WalkInMemory(benchmark::State& state)
{
    uint32_t size = 0;
    uint8_t* image = LoadSave_ReadFile(BigFile().c_str(), &size);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bool loaded = GameData_ReadHeader(image, size) && GameData_ProcessChunks(image, size);
        const std::chrono::duration<double> walk = std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(loaded);
        state.SetIterationTime(walk.count());
        seconds += walk.count();
        ReleaseGame();
    }
    MemoryManager::Free(image);
    state.counters["strings_per_second"] = seconds > 0 ? double(kStrings) * double(state.iterations()) / seconds : 0;
}
BENCHMARK(BM_WalkInMemory)->Unit(benchmark::kMillisecond)->UseManualTime();

// The runner's read and the raw one give the same bytes.
bool SameBytes()
{
    uint32_t size = 0;
    uint8_t* image = LoadSave_ReadFile(BigFile().c_str(), &size);
    RawFile raw;
    bool same = image && RawRead(BigFile(), &raw) && raw.size == size && std::memcmp(image, raw.bytes, size) == 0;
    MemoryManager::Free(image);
    if (!same)
        std::fprintf(stderr, "bench_load: the runner's read and read() give different bytes\n");
    return same;
}

} // namespace

int main(int argc, char** argv)
{
    Thread_SetMainThread();
    MemoryManager::Init();
    MemoryManagerMutex_Init();
    BigFile(); // written before any timing starts
    int status = 1;
    if (SameBytes()) {
        if (Bench_InitComparing(argc, argv)) {
            Bench_RunAndCompare({{"runner's file read / raw read()", "BM_ReadFile/real_time", "BM_RawRead/real_time"}});
            status = 0;
        }
    }
    GC_StopThread();
    std::remove(BigFile().c_str());
    return status;
}
