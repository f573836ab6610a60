/*
 * Checks how arrays and tables resize, clear and give up their entries, for the variants that own
 * them and those that do not. One templated story drives the three array variants: the caller
 * passes a maker of elements and a counter of released ones, so the same steps work with
 * destructor counts and with heap figures.
 */
#include "core/cArray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct Tracked {
    static inline int destroyed = 0;
    ~Tracked() { ++destroyed; }
};

// Well above every pool size, so each block shows in the heap figure.
constexpr int64_t kBlock = 100000;

// One SetLength story for every variant: 4 entries, grow to 6, shrink to 2, release one, 0, then
// 3 entries left to the destructor. `released` counts the elements the variant gave up so far.
template <typename Array, typename Make, typename Released>
void ExpectSetLengthStory(Make make, Released released, bool releaseDisposes)
{
    // The counter runs on across tests, standing at 8 once the plain array's test has deleted its
    // objects, so the story compares only the difference from this start.
    const int start = released();
    auto releasedSince = [&] { return released() - start; };
    auto expected = [&](int disposals) { return releaseDisposes ? disposals : 0; };
    {
        Array a;
        a.SetLength(4);
        ASSERT_EQ(a.Length(), 4u);
        for (uint64_t i = 0; i < 4; ++i) {
            EXPECT_EQ(a[i], nullptr);
            a[i] = make();
        }
        auto first = a[0];
        auto second = a[1];

        a.SetLength(6);
        ASSERT_EQ(a.Length(), 6u);
        EXPECT_EQ(a[0], first);
        EXPECT_EQ(a[1], second);
        EXPECT_EQ(a[4], nullptr);
        EXPECT_EQ(a[5], nullptr);
        EXPECT_EQ(releasedSince(), 0);

        a.SetLength(2);
        EXPECT_EQ(a.Length(), 2u);
        EXPECT_EQ(a[0], first);
        EXPECT_EQ(releasedSince(), expected(2));

        EXPECT_FALSE(a.ReleaseElement(2));
        EXPECT_TRUE(a.ReleaseElement(1));
        EXPECT_EQ(a[1], nullptr);
        // Entries 2 and 3 went with the shrink and entry 1 here, which makes 3; entry 0 is still
        // held.
        EXPECT_EQ(releasedSince(), expected(3));

        a[1] = make();
        a.SetLength(0);
        EXPECT_EQ(a.Length(), 0u);
        EXPECT_EQ(a.Items(), nullptr);
        EXPECT_FALSE(a.ReleaseElement(0));
        // Three so far plus entry 0 and the refilled entry 1 make 5; the three entries left at the
        // closing brace bring the count to 8.
        EXPECT_EQ(releasedSince(), expected(5));

        a.SetLength(3);
        for (uint64_t i = 0; i < 3; ++i)
            a[i] = make();
    }
    EXPECT_EQ(releasedSince(), expected(8));
}

TEST(cArray, PlainArrayOnlyClearsEntries)
{
    std::vector<Tracked*> made;
    ExpectSetLengthStory<cArray<Tracked*>>(
        [&] {
            made.push_back(new Tracked);
            return made.back();
        },
        [] { return Tracked::destroyed; }, false);
    for (Tracked* t : made)
        delete t;
}

TEST(cArray, OwningArrayDeleteDeletesEveryReleasedElementAndTheRestOnDestruction)
{
    ExpectSetLengthStory<cOwningArrayDelete<Tracked*>>([] { return new Tracked; },
                                                      [] { return Tracked::destroyed; }, true);
}

TEST(cArray, OwningArrayFreeFreesEveryReleasedBlockAndTheRestOnDestruction)
{
    // Freed blocks = made blocks minus what the heap still holds; the array's own storage (at most
    // 48 bytes) vanishes in the rounding.
    const int64_t heapBefore = MemoryManager::HeapBytes();
    int64_t made = 0;
    ExpectSetLengthStory<cOwningArrayFree<char*>>(
        [&] {
            ++made;
            return static_cast<char*>(MemoryManager::Alloc(kBlock, __FILE__, __LINE__, false));
        },
        [&] {
            int64_t held = MemoryManager::HeapBytes() - heapBefore;
            // With 4 blocks made, 2 freed and 48 bytes of storage, held is 200048 and the result
            // is (400000 - 200048 + 50000) / 100000 = 2; without the half block it would round
            // down to 1.
            return int((made * kBlock - held + kBlock / 2) / kBlock);
        },
        true);
}

TEST(cTable, StartsWithEightZeroEntriesAndResizes)
{
    cTable<char*> table;
    ASSERT_EQ(table.Length(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(table[i], nullptr);
    char text[] = "kept";
    table[7] = text;
    table.SetLength(12);
    EXPECT_EQ(table[7], text);
    for (int i = 8; i < 12; ++i)
        EXPECT_EQ(table[i], nullptr);
    table.SetLength(-1);
    EXPECT_EQ(table.Length(), 12);
    table.SetLength(3);
    EXPECT_EQ(table.Length(), 3);
    table.SetLength(0);
    EXPECT_EQ(table.Length(), 0);
    EXPECT_EQ(table.Items(), nullptr);
}

TEST(cTable, OwningTableFreesOnlyTheBlocksTheMemoryManagerHandedOut)
{
    // A text inside a larger image, as names inside the data file are.
    static char image[256] = {};
    std::strcpy(image + 64, "in the data file");
    int64_t before = MemoryManager::HeapBytes();
    {
        cOwningTable<char*> table;
        table[0] = static_cast<char*>(MemoryManager::Alloc(kBlock, __FILE__, __LINE__, false));
        // This pointer sits between two real blocks, so the release has to pass over it and still
        // reach the third entry.
        table[1] = image + 64;
        table[2] = static_cast<char*>(MemoryManager::Alloc(kBlock, __FILE__, __LINE__, false));
        table.SetLength(0);
        EXPECT_EQ(table.Items(), nullptr);
        // The figure was taken before the table existed and must match exactly, so any heap the
        // table's own storage took has to be back as well.
        EXPECT_EQ(MemoryManager::HeapBytes(), before);
    }
    EXPECT_STREQ(image + 64, "in the data file");
}

} // namespace
