#include "core/Nursery.h"

#include "core/MemoryManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

char* Alloc(uint64_t n)
{
    return static_cast<char*>(Nursery_Alloc(n));
}

TEST(Nursery, OverflowBlockThenResetLetsTheSameRequestFitTheMainBlock)
{
    // Larger than anything else in this program asks of the nursery, so it cannot fit at first;
    // a repeated run asks for 3 times more than the 9/4 of the request that it left wanted.
    static uint64_t lastRequest = 0;
    const uint64_t request = lastRequest = lastRequest ? lastRequest * 3 : 4000000;
    Nursery_Reset();
    int64_t before = MemoryManager::HeapBytes();
    char* a = Alloc(request);
    ASSERT_NE(a, nullptr);
    // Overflow block: 3/2 of the request behind its 8-byte link.
    EXPECT_EQ(MemoryManager::HeapBytes() - before, int64_t(request * 3 / 2 + 8));
    std::memset(a, 0x5A, request);
    EXPECT_EQ(Alloc(16), a + request);

    Nursery_Reset();
    int64_t afterReset = MemoryManager::HeapBytes();
    char* b = Alloc(request);
    ASSERT_NE(b, nullptr);
    char* c = Alloc(request / 2); // exactly the rest of the main block
    EXPECT_EQ(c, b + request);
    EXPECT_EQ(MemoryManager::HeapBytes(), afterReset);
    std::memset(b, 0x33, request + request / 2);

    // The main block is full: the next request takes a block of 3/2 of the wanted size.
    ASSERT_NE(Alloc(8), nullptr);
    EXPECT_EQ(MemoryManager::HeapBytes() - afterReset, int64_t(request * 9 / 4 + 8));
    Nursery_Reset();
}

TEST(Nursery, OnlyTheMostRecentAllocationIsGivenBack)
{
    Nursery_Alloc(4096);
    Nursery_Reset(); // the main block now holds the small requests below

    char* a = Alloc(24);
    char* b = Alloc(24);
    EXPECT_EQ(b, a + 24);
    Nursery_Free(a); // not the most recent: nothing
    char* c = Alloc(24);
    EXPECT_EQ(c, b + 24);
    Nursery_Free(c);
    EXPECT_EQ(Alloc(24), c);
    Nursery_Free(c);
    Nursery_Free(c); // no longer the most recent
    Nursery_Free(nullptr);
    EXPECT_EQ(Alloc(24), c);
    Nursery_Reset();
}

TEST(Nursery, SizesAreRoundedSoEveryAllocationStaysAligned)
{
    Nursery_Alloc(4096);
    Nursery_Reset();
    const struct {
        uint64_t request;
        uint64_t taken;
    } cases[] = {{1, 8}, {3, 8}, {8, 8}, {9, 16}, {0, 8}, {17, 24}};
    for (const auto& c : cases) {
        char* p = Alloc(c.request);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << c.request;
        EXPECT_EQ(Alloc(8), p + c.taken) << c.request;
    }
    Nursery_Reset();
}

TEST(Nursery, ThreadsNeverShareAnAllocation)
{
    Nursery_Reset();
    constexpr int kThreads = 4;
    constexpr int kBlocks = 2000;
    std::vector<std::thread> threads;
    std::vector<int> damaged(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &damaged] {
            std::vector<char*> mine;
            for (int i = 0; i < kBlocks; ++i) {
                char* p = Alloc(24);
                if (!p)
                    continue;
                std::memset(p, 'a' + t, 24);
                mine.push_back(p);
            }
            for (char* p : mine) {
                for (int i = 0; i < 24; ++i)
                    damaged[t] += p[i] != 'a' + t;
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(damaged[t], 0) << "thread " << t;
    Nursery_Reset();
}

} // namespace
