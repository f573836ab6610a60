#include "core/Console.h"
#include "core/MemoryManager.h"
#include "support/RaisedErrors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <mutex>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

#ifdef TOVRICK_POOLS_OFF
constexpr bool kPools = false;
#else
constexpr bool kPools = true;
#endif

void* Alloc(uint64_t size, bool clear = false)
{
    return MemoryManager::Alloc(size, __FILE__, __LINE__, clear);
}

// Collects what the consoles deliver while it lives.
class ConsoleCapture {
public:
    ConsoleCapture()
    {
        s_text.clear();
        Console_SetHook([](const char* text) { s_text += text; });
    }
    ~ConsoleCapture() { Console_Reset(); }
    const std::string& Text() const { return s_text; }

private:
    static inline std::string s_text;
};

struct SizePath {
    uint64_t size;
    bool pooled;
};

TEST(MemoryManager, SizeChoosesPoolOrHeap)
{
    EXPECT_EQ(Alloc(0), nullptr);
    MemoryManager::Free(nullptr);

    const SizePath cases[] = {{1, true},      {8, true},      {9, true},      {512, true},
                              {513, false},   {16383, false}, {16384, true},  {16385, false},
                              {100000, false}};
    for (const SizePath& c : cases) {
        SCOPED_TRACE(c.size);
        bool pooled = c.pooled && kPools;
        MemoryManager::Free(Alloc(c.size)); // a pool's first page comes from the heap
        int64_t heapBefore = MemoryManager::HeapBytes();
        uint64_t poolBefore = MemoryManager::PoolBytesInUse();
        void* p = Alloc(c.size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(MemoryManager::IsAllocated(p), !pooled);
        EXPECT_EQ(MemoryManager::HeapBytes() - heapBefore, pooled ? 0 : int64_t(c.size));
        EXPECT_EQ(MemoryManager::PoolBytesInUse() > poolBefore, pooled);
        std::memset(p, 0xAB, c.size);
        MemoryManager::Free(p);
        EXPECT_EQ(MemoryManager::HeapBytes(), heapBefore);
        EXPECT_EQ(MemoryManager::PoolBytesInUse(), poolBefore);
    }
}

TEST(MemoryManager, PoolElementsAreAlignedToTheirSizeAndReusedLastFreedFirst)
{
    if (!kPools)
        GTEST_SKIP() << "pools are off in this build";
    for (uint64_t size : {8u, 16u, 32u, 64u, 128u, 256u, 512u, 16384u}) {
        void* a = Alloc(size);
        void* b = Alloc(size);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % size, 0u) << size;
        MemoryManager::Free(a);
        MemoryManager::Free(b);
        EXPECT_EQ(Alloc(size), b);
        EXPECT_EQ(Alloc(size), a);
        MemoryManager::Free(a);
        MemoryManager::Free(b);
    }
}

TEST(MemoryManager, ClearZeroFillsEveryPath)
{
    // A pool element, a heap block, and a block of the size the manager keeps when freed.
    for (uint64_t size : {uint64_t(24), uint64_t(4000), uint64_t(40) << 20}) {
        auto* dirty = static_cast<unsigned char*>(Alloc(size));
        std::memset(dirty, 0xCD, size);
        MemoryManager::Free(dirty);
        auto* p = static_cast<unsigned char*>(Alloc(size, true));
        EXPECT_EQ(std::count(p, p + size, 0), std::ptrdiff_t(size)) << "size " << size;
        MemoryManager::Free(p);
    }
}

// Departs from copying on every size change: within its size class a pool element stays where it is.
TEST(MemoryManager, ReAllocRules_AnElementStaysWithinItsSizeClass)
{
    // Null allocates; size 0 frees.
    void* p = MemoryManager::ReAlloc(nullptr, 20, __FILE__, __LINE__, false);
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "0123456789abcdefghi", 20);

    if (kPools) {
        // A 20-byte request lives in a 32-byte element: 32 keeps the block, and so does 17 (same size class); 33
        // moves it to the 64-byte pool.
        EXPECT_EQ(MemoryManager::ReAlloc(p, 32, __FILE__, __LINE__, false), p);
        EXPECT_EQ(MemoryManager::ReAlloc(p, 17, __FILE__, __LINE__, false), p);
        void* moved = MemoryManager::ReAlloc(p, 33, __FILE__, __LINE__, false);
        EXPECT_NE(moved, p);
        EXPECT_STREQ(static_cast<char*>(moved), "0123456789abcdefghi");
        p = moved;
    }

    // Growing with clear keeps the old bytes and zeroes the new ones, across both paths.
    char* grown = static_cast<char*>(MemoryManager::ReAlloc(p, 3000, __FILE__, __LINE__, true));
    EXPECT_STREQ(grown, "0123456789abcdefghi");
    for (int i = 64; i < 3000; ++i)
        ASSERT_EQ(grown[i], 0) << i;
    EXPECT_EQ(MemoryManager::ReAlloc(grown, 3000, __FILE__, __LINE__, true), grown);

    char* shrunk = static_cast<char*>(MemoryManager::ReAlloc(grown, 10, __FILE__, __LINE__, false));
    EXPECT_EQ(std::memcmp(shrunk, "0123456789", 10), 0);

    int64_t heapBefore = MemoryManager::HeapBytes();
    void* big = Alloc(5000);
    EXPECT_EQ(MemoryManager::ReAlloc(big, 0, __FILE__, __LINE__, false), nullptr);
    EXPECT_EQ(MemoryManager::HeapBytes(), heapBefore);
    MemoryManager::Free(shrunk);

    void* inPlace = Alloc(700);
    MemoryManager::ReAllocInPlace(&inPlace, 1400, __FILE__, __LINE__);
    EXPECT_EQ(static_cast<char*>(inPlace)[1399], 0);
    MemoryManager::Free(inPlace);
}

TEST(MemoryManager, ReAllocOfAForeignBlockLeavesItAlone)
{
    ConsoleCapture capture;
    Console_SetDebugOutputLog("");
    // A block from the C library sits in no pool page and carries no header.
    char* foreign = static_cast<char*>(std::malloc(64));
    std::memset(foreign, 0, 64);
    std::strcpy(foreign + 32, "kept");
    EXPECT_EQ(MemoryManager::ReAlloc(foreign + 32, 100, __FILE__, __LINE__, false), nullptr);
    EXPECT_STREQ(foreign + 32, "kept");
    EXPECT_NE(capture.Text().find("Why are we reallocing a block that we didn't alloc?!\n"), std::string::npos);
    std::free(foreign);
}

TEST(MemoryManager, HeapBlocksReAllocKeepTheirTotalsAndContent)
{
    int64_t before = MemoryManager::HeapBytes();
    auto* p = static_cast<unsigned char*>(Alloc(1000));
    for (int i = 0; i < 1000; ++i)
        p[i] = uint8_t(i);
    // Growing step by step, as a list does; every step keeps the bytes and zeroes the new ones.
    for (uint64_t size = 1200; size <= 200000; size = size * 3 / 2) {
        p = static_cast<unsigned char*>(MemoryManager::ReAlloc(p, size, __FILE__, __LINE__, true));
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(MemoryManager::IsAllocated(p));
        EXPECT_EQ(MemoryManager::HeapBytes() - before, int64_t(size));
        ASSERT_EQ(p[999], uint8_t(999 % 256));
        ASSERT_EQ(p[size - 1], 0);
    }
    p = static_cast<unsigned char*>(MemoryManager::ReAlloc(p, 600, __FILE__, __LINE__, false));
    EXPECT_EQ(MemoryManager::HeapBytes() - before, 600);
    EXPECT_EQ(p[599], uint8_t(599 % 256));
    MemoryManager::Free(p);
    EXPECT_EQ(MemoryManager::HeapBytes(), before);
}

// The C heap maps a block this large afresh each time; the manager keeps the latest one freed, so that taking it
// again faults in and zeroes no page.
TEST(MemoryManager, ALargeBlockFreedIsTakenAgainWithoutFreshPages)
{
    constexpr uint64_t kBytes = uint64_t(40) << 20;
    const int64_t heap = MemoryManager::HeapBytes();
    auto* first = static_cast<unsigned char*>(Alloc(kBytes));
    ASSERT_NE(first, nullptr);
    std::memset(first, 0xAB, kBytes);
    MemoryManager::Free(first);
    EXPECT_EQ(MemoryManager::HeapBytes(), heap);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    auto* again = static_cast<unsigned char*>(Alloc(kBytes - 4096));
    ASSERT_NE(again, nullptr);
    std::memset(again, 0xCD, kBytes - 4096);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_minflt - before.ru_minflt, 256) << "a block of 40 MiB has 10240 pages";
    EXPECT_EQ(MemoryManager::HeapBytes() - heap, int64_t(kBytes - 4096));
    again = static_cast<unsigned char*>(MemoryManager::ReAlloc(again, kBytes + 4096, __FILE__, __LINE__, false));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again[kBytes - 4097], 0xCD);
    MemoryManager::Free(again);
    EXPECT_EQ(MemoryManager::HeapBytes(), heap);
}

TEST(MemoryManager, AlignedBlocks)
{
    for (uint64_t size : {10u, 300u, 5000u}) {
        for (int alignment : {8, 16, 64, 256, 4096}) {
            SCOPED_TRACE(testing::Message() << size << " aligned " << alignment);
            int64_t heapBefore = MemoryManager::HeapBytes();
            void* p = MemoryManager::AllocAligned(size, alignment, __FILE__, __LINE__);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % uintptr_t(alignment), 0u);
            std::memset(p, 0x5A, size);
            uint64_t padded = size + uint64_t(alignment) - 1;
            bool heap = !kPools || (padded > 512 && padded != 16384);
            EXPECT_EQ(MemoryManager::IsAllocated(p), heap);
            EXPECT_EQ(MemoryManager::HeapBytes() - heapBefore, heap ? int64_t(padded) : 0);
            MemoryManager::Free(p);
            EXPECT_EQ(MemoryManager::HeapBytes(), heapBefore);
        }
    }
    EXPECT_EQ(MemoryManager::AllocAligned(0, 16, __FILE__, __LINE__), nullptr);
}

// A heap block taken again as an aligned one keeps whatever its last owner wrote in the bytes the aligned start
// moves past; a header's guard words left there must not pass the moved block off as unmoved. The stale words are
// written into the padding of a block moved far enough to hold them, so no reuse by the C heap is relied on.
TEST(MemoryManager, AnAlignedHeapBlockIsFreedFromItsStartWhateverItsPaddingHolds)
{
    constexpr uint64_t kSize = 537; // 600 bytes with its padding: past every pool
    constexpr uint32_t kGuardWords[2] = {0xDEADC0DE, 0xBAADB00B};
    std::vector<char*> kept;
    char* block = nullptr;
    while (!block && kept.size() < 256) {
        auto* q = static_cast<char*>(MemoryManager::AllocAligned(kSize, 64, __FILE__, __LINE__));
        uint32_t moved = 0;
        std::memcpy(&moved, q - 4, sizeof moved);
        // Moved by 32 bytes or more: the words 20 and 16 bytes before the start lie in the block's own padding.
        if ((moved & 0x80000000u) && (moved & 0x7FFFFFFFu) >= 32)
            block = q;
        else
            kept.push_back(q);
    }
    ASSERT_NE(block, nullptr) << "no aligned heap block moved 32 bytes or more";
    std::memcpy(block - 20, kGuardWords, sizeof kGuardWords);
    const int64_t before = MemoryManager::HeapBytes() - int64_t(kSize + 63);
    EXPECT_TRUE(MemoryManager::IsAllocated(block));
    MemoryManager::Free(block);
    EXPECT_EQ(MemoryManager::HeapBytes(), before);
    for (char* q : kept)
        MemoryManager::Free(q);
}

TEST(MemoryManager, AlignedPoolBlockGoesBackWhole)
{
    if (!kPools)
        GTEST_SKIP() << "pools are off in this build";
    // 20 + 63 bytes come from the 128-byte pool; the block is moved forward inside its element.
    void* p = MemoryManager::AllocAligned(20, 64, __FILE__, __LINE__);
    MemoryManager::Free(p);
    void* again = Alloc(100);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(again) % 128, 0u);
    EXPECT_LE(reinterpret_cast<uintptr_t>(again), reinterpret_cast<uintptr_t>(p));
    EXPECT_GT(reinterpret_cast<uintptr_t>(again) + 128, reinterpret_cast<uintptr_t>(p));
    MemoryManager::Free(again);
}

// Pages of every class grown side by side, so that pages of different classes meet inside the page map's chunks;
// every element, wherever it lies in its page, must go back to its own class: the figures then return to where
// they were, and each class hands out elements aligned to its size again.
TEST(MemoryManager, ElementsOfPagesThatMeetGoBackToTheirOwnClass)
{
    if (!kPools)
        GTEST_SKIP() << "pools are off in this build";
    struct Class {
        uint32_t size;
        uint32_t pageBytes;
    };
    static const Class classes[] = {{8, 131072},   {16, 262144},   {32, 262144},   {64, 524288},
                                    {128, 524288}, {256, 1048576}, {512, 2097152}, {16384, 262144}};
    const uint64_t inUseBefore = MemoryManager::PoolBytesInUse();
    std::vector<std::pair<void*, uint32_t>> blocks;
    for (int page = 0; page < 3; ++page) {
        for (const Class& c : classes) {
            for (uint32_t i = 0; i < c.pageBytes / c.size; ++i)
                blocks.emplace_back(Alloc(c.size), c.size);
        }
    }
    std::shuffle(blocks.begin(), blocks.end(), std::mt19937(5));
    for (auto [p, size] : blocks)
        MemoryManager::Free(p);
    EXPECT_EQ(MemoryManager::PoolBytesInUse(), inUseBefore);
    for (auto& [p, size] : blocks) {
        p = Alloc(size);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % size, 0u) << size;
    }
    for (auto [p, size] : blocks)
        MemoryManager::Free(p);
    EXPECT_EQ(MemoryManager::PoolBytesInUse(), inUseBefore);
}

// A process with too little address space for the pools' class spans takes its pool pages from elsewhere; its
// elements must still be found and go back to their own class, on one thread and on many.
TEST(MemoryManager, PoolsWithoutAddressSpaceOfTheirOwnStillFreeRight)
{
    if (!kPools)
        GTEST_SKIP() << "pools are off in this build";
    constexpr rlim_t kTooLittleForTheSpans = rlim_t(4) << 30;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit limit{kTooLittleForTheSpans, kTooLittleForTheSpans};
        setrlimit(RLIMIT_AS, &limit);
        execl("/proc/self/exe", "test_core",
              "--gtest_filter=MemoryManager.ElementsOfPagesThatMeetGoBackToTheirOwnClass:"
              "MemoryManager.AlignedPoolBlockGoesBackWhole:MemoryManager.EightThreads*",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(MemoryManager, IsAllocated)
{
    EXPECT_FALSE(MemoryManager::IsAllocated(nullptr));
    void* heap = Alloc(2000);
    EXPECT_TRUE(MemoryManager::IsAllocated(heap));
    MemoryManager::Free(heap);
    if (kPools) {
        void* pooled = Alloc(40);
        EXPECT_FALSE(MemoryManager::IsAllocated(pooled));
        MemoryManager::Free(pooled);
    }
}

TEST(MemoryManager, TotalsAndPeak)
{
    int64_t before = MemoryManager::HeapBytes();
    void* a = Alloc(1 << 20);
    void* b = Alloc(3 << 20);
    EXPECT_EQ(MemoryManager::HeapBytes() - before, 4 << 20);
    int64_t peak = MemoryManager::HeapPeak();
    EXPECT_GE(peak, before + (4 << 20));
    MemoryManager::Free(a);
    MemoryManager::Free(b);
    EXPECT_EQ(MemoryManager::HeapBytes(), before);
    EXPECT_EQ(MemoryManager::HeapPeak(), peak) << "a free never lowers the peak";
}

TEST(MemoryManager, LargePageBlocksAreAlignedZeroedCountedAndGivenBack)
{
    constexpr uint64_t kPage = MemoryManager::kLargePageBytes;
    const int64_t heap = MemoryManager::HeapBytes();
    const int64_t regions = MemoryManager::RegionPageBytes();
    auto* block = static_cast<unsigned char*>(MemoryManager::AllocLargePages(2 * kPage + 1));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kPage, 0u);
    // Rounded up to whole pages, each byte of them zero and the block's own.
    EXPECT_EQ(std::count(block, block + 3 * kPage, 0), std::ptrdiff_t(3 * kPage));
    std::memset(block, 0xAB, 3 * kPage);
    EXPECT_EQ(MemoryManager::HeapBytes() - heap, int64_t(3 * kPage));
    EXPECT_EQ(MemoryManager::RegionPageBytes() - regions, int64_t(3 * kPage));
    MemoryManager::FreeLargePages(block, 2 * kPage + 1);
    EXPECT_EQ(MemoryManager::HeapBytes(), heap);
    EXPECT_EQ(MemoryManager::RegionPageBytes(), regions);
    // A block given back and taken again (kept for its size) is zeroed again.
    auto* again = static_cast<unsigned char*>(MemoryManager::AllocLargePages(3 * kPage));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::count(again, again + 3 * kPage, 0), std::ptrdiff_t(3 * kPage));
    MemoryManager::FreeLargePages(again, 3 * kPage);
    EXPECT_EQ(MemoryManager::HeapBytes(), heap);
    MemoryManager::FreeLargePages(nullptr, kPage);
    EXPECT_EQ(MemoryManager::AllocLargePages(0), nullptr);
    // A refused block is reported as any refused allocation is.
    volatile uint64_t huge = 1ull << 52;
    EXPECT_EQ(ScriptErrorOf([&] { EXPECT_EQ(MemoryManager::AllocLargePages(huge), nullptr); }),
              "Memory allocation failed: Attempting to allocate 4503599627370496 bytes\n");
    Error_ClearPending();
    EXPECT_EQ(MemoryManager::HeapBytes(), heap);
}

TEST(MemoryManager, OutOfMemoryIsReportedAndGivesNull)
{
    const char kReport[] = "Memory allocation failed: Attempting to allocate 4503599627370496 bytes\n";
    volatile uint64_t huge = 1ull << 52;
    {
        ConsoleCapture capture;
        void* p = &p;
        EXPECT_TRUE(RaisesWhileSuppressed([&] { p = Alloc(huge); }));
        EXPECT_EQ(p, nullptr);
        EXPECT_NE(capture.Text().find("Peak memory used = "), std::string::npos) << capture.Text();
    }
    EXPECT_EQ(ScriptErrorOf([&] { (void)Alloc(huge); }), kReport);
    char* volatile sink = nullptr;
    EXPECT_EQ(ScriptErrorOf([&] { sink = new char[huge]; }), kReport);
    EXPECT_EQ(new (std::nothrow) char[huge], nullptr);
    bool previous = Error_SetSuppressed(true);
    EXPECT_THROW(sink = new char[huge], std::bad_alloc);
    EXPECT_EQ(sink, nullptr);
    Error_SetSuppressed(previous);
    Error_ClearPending();
}

TEST(MemoryManager, DumpStatsReportsKeysInOrder)
{
    std::vector<std::string> keys;
    {
        ConsoleCapture capture;
        MemoryManager::DumpStats(
            [](void* user, const char* key, uint64_t value) {
                EXPECT_GT(value, 0u);
                static_cast<std::vector<std::string>*>(user)->push_back(key);
            },
            &keys, true);
        EXPECT_EQ(capture.Text(), "") << "quiet prints nothing";
    }
    // Keys come in this order, each only when its figure is non-zero; the peak never is.
    const std::vector<std::string> order = {"totalUsed", "free", "peakUsage"};
    auto next = order.begin();
    for (const std::string& key : keys) {
        next = std::find(next, order.end(), key);
        ASSERT_NE(next, order.end()) << key << " out of order";
    }
    EXPECT_EQ(keys.back(), "peakUsage");

    ConsoleCapture capture;
    MemoryManager::DumpStats(nullptr, nullptr, false);
    EXPECT_THAT(capture.Text(),
                testing::ContainsRegex("Peak memory used = [0-9]+ \\(0x[0-9a-f]{8,}\\) bytes [0-9]+\\.[0-9]{2}MB\n"));
}

TEST(MemoryManager, EveryNewGoesThroughTheManager)
{
    int64_t heapBefore = MemoryManager::HeapBytes();
    char* array = new char[1000];
    EXPECT_TRUE(MemoryManager::IsAllocated(array));
    EXPECT_EQ(MemoryManager::HeapBytes() - heapBefore, 1000);
    EXPECT_EQ(array[999], 0) << "new memory is cleared";
    delete[] array;

    std::vector<double> v(5000, 1.0);
    EXPECT_TRUE(MemoryManager::IsAllocated(v.data()));

    struct alignas(256) Wide {
        char bytes[300];
    };
    Wide* wide = new Wide;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide) % 256, 0u);
    delete wide;

    if (kPools) {
        uint64_t poolBefore = MemoryManager::PoolBytesInUse();
        int* small = new int(7);
        EXPECT_EQ(MemoryManager::PoolBytesInUse() - poolBefore, 8u);
        delete small;
        EXPECT_EQ(MemoryManager::PoolBytesInUse(), poolBefore);
    }
}

TEST(MemoryManager, ThreadsAllocateAndFreeAtOnce)
{
    static const uint32_t sizes[] = {1, 8, 24, 100, 512, 513, 2048, 16384, 20000};
    std::vector<std::pair<unsigned char*, uint32_t>>* slots[4] = {};
    for (auto*& s : slots)
        s = new std::vector<std::pair<unsigned char*, uint32_t>>(64);

    // The pools may grow meanwhile: their pages are heap blocks, so the heap figure is compared without them.
    MemoryManager::Stats before = MemoryManager::GetStats();
    std::atomic<int> damaged{0};
    auto worker = [&](unsigned seed, std::vector<std::pair<unsigned char*, uint32_t>>& live) {
        std::mt19937 rng(seed);
        live.clear();
        for (int i = 0; i < 20000; ++i) {
            if (live.size() < 64 && (rng() & 1)) {
                uint32_t size = sizes[rng() % 9];
                auto* p = static_cast<unsigned char*>(Alloc(size));
                std::memset(p, int(seed & 0xFF), size);
                live.emplace_back(p, size);
            } else if (!live.empty()) {
                size_t k = rng() % live.size();
                auto [p, size] = live[k];
                if (p[0] != (seed & 0xFF) || p[size - 1] != (seed & 0xFF))
                    ++damaged;
                MemoryManager::Free(p);
                live[k] = live.back();
                live.pop_back();
            }
        }
        for (auto [p, size] : live)
            MemoryManager::Free(p);
    };
    {
        std::thread threads[4];
        for (unsigned t = 0; t < 4; ++t)
            threads[t] = std::thread(worker, 11 + t, std::ref(*slots[t]));
        for (auto& t : threads)
            t.join();
    }
    MemoryManager::Stats after = MemoryManager::GetStats();
    EXPECT_EQ(damaged.load(), 0);
    EXPECT_EQ(after.heapBytes - after.poolPageBytes, before.heapBytes - before.poolPageBytes);
    EXPECT_EQ(after.poolBytesInUse, before.poolBytesInUse);
    for (auto* s : slots)
        delete s;
}

// Eight threads allocate, pass blocks to their neighbour and free what their neighbour passed them, so most frees
// happen on another thread than the allocation; each keeps a few blocks alive at the end. The figures must then
// show exactly those blocks in use, whatever the threads' caches hold.
TEST(MemoryManager, EightThreadsFreeEachOthersBlocksAndTheFiguresAddUp)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    constexpr int kKept = 16;
    static const uint32_t sizes[] = {1, 8, 24, 100, 300, 512, 700, 16384};
    struct Inbox {
        std::mutex lock;
        std::vector<std::pair<unsigned char*, uint32_t>> blocks;
    };
    std::vector<Inbox> inboxes(kThreads);
    std::vector<std::vector<std::pair<unsigned char*, uint32_t>>> kept(kThreads);
    for (auto& blocks : kept)
        blocks.reserve(kKept);
    std::atomic<int> damaged{0};
    std::atomic<int> finished{0};
    MemoryManager::Stats before = MemoryManager::GetStats();

    auto drain = [&](int t) {
        std::vector<std::pair<unsigned char*, uint32_t>> taken;
        {
            std::lock_guard<std::mutex> guard(inboxes[t].lock);
            taken.swap(inboxes[t].blocks);
        }
        for (auto [p, size] : taken) {
            if (p[0] != uint8_t(size) || p[size - 1] != uint8_t(size))
                ++damaged;
            MemoryManager::Free(p);
        }
    };
    auto worker = [&](int t) {
        std::mt19937 rng(unsigned(100 + t));
        for (int i = 0; i < kRounds; ++i) {
            uint32_t size = sizes[rng() % std::size(sizes)];
            auto* p = static_cast<unsigned char*>(Alloc(size));
            std::memset(p, int(uint8_t(size)), size);
            if (rng() % 4 == 0) {
                MemoryManager::Free(p);
            } else {
                std::lock_guard<std::mutex> guard(inboxes[(t + 1) % kThreads].lock);
                inboxes[(t + 1) % kThreads].blocks.emplace_back(p, size);
            }
            if (i % 64 == 0)
                drain(t);
        }
        for (int i = 0; i < kKept; ++i) {
            uint32_t size = sizes[i % std::size(sizes)];
            kept[t].emplace_back(static_cast<unsigned char*>(Alloc(size)), size);
        }
        ++finished;
        while (finished.load() < kThreads)
            drain(t);
        drain(t);
    };
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back(worker, t);
        for (std::thread& thread : threads)
            thread.join();
    }
    for (int t = 0; t < kThreads; ++t)
        drain(t);
    EXPECT_EQ(damaged.load(), 0);

    // What the kept blocks weigh: pool blocks their element size, heap blocks their requested size (the pools'
    // pages, which the threads may have added, are heap blocks too).
    uint64_t keptPool = 0;
    int64_t keptHeap = 0;
    for (const auto& blocks : kept) {
        for (auto [p, size] : blocks) {
            bool pooled = kPools && (size <= 512 || size == 16384);
            if (pooled)
                keptPool += size <= 8 ? 8 : std::bit_ceil(size);
            else
                keptHeap += size;
        }
    }
    MemoryManager::Stats after = MemoryManager::GetStats();
    EXPECT_EQ(after.poolBytesInUse - before.poolBytesInUse, keptPool);
    EXPECT_EQ(after.heapBytes - after.poolPageBytes - (before.heapBytes - before.poolPageBytes), keptHeap);
    for (const auto& blocks : kept) {
        for (auto [p, size] : blocks)
            MemoryManager::Free(p);
    }
    MemoryManager::Stats end = MemoryManager::GetStats();
    EXPECT_EQ(end.poolBytesInUse, before.poolBytesInUse);
    EXPECT_EQ(end.heapBytes - end.poolPageBytes, before.heapBytes - before.poolPageBytes);
}

// A pool used by its own owner: its pages are not in the manager's page table.
using OwnPool = CBucket<64, 4096, false>;

TEST(CBucket, OwnerPoolChecksItsPages)
{
    static OwnPool pool;
    void* a = pool.Alloc(true);
    void* b = pool.Alloc(false);
    EXPECT_EQ(static_cast<char*>(a)[63], 0);
    EXPECT_EQ(pool.HandedOut(), 2);
    EXPECT_EQ(pool.FreeCount(), OwnPool::kElementsPerPage - 2);

    alignas(64) static char outside[64];
    EXPECT_FALSE(pool.Release(outside)) << "an untrusted pool refuses what it does not own";
    EXPECT_TRUE(pool.Release(a));
    EXPECT_TRUE(pool.Release(b));
    pool.Check();
    EXPECT_FALSE(g_PoolCorrupted);
}

TEST(CBucketDeathTest, CheckStopsOnACorruptFreeList)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static OwnPool pool;
    void* a = pool.Alloc(false);
    pool.Release(a);
    static int stray;
    *static_cast<void**>(a) = &stray; // the freed element now links outside every page
    EXPECT_DEATH(pool.Check(), "outside every page");
}

TEST(Mutex, IsRecursive)
{
    Mutex mutex("TestMutex");
    EXPECT_TRUE(mutex.Lock());
    EXPECT_TRUE(mutex.Lock());
    mutex.Unlock();
    mutex.Unlock();
    MemoryManagerMutex_Lock();
    MemoryManagerMutex_Lock();
    MemoryManagerMutex_Unlock();
    MemoryManagerMutex_Unlock();
}

} // namespace
