// The data-file writer's skeleton block against bytes laid out by hand from the block's layout, texts scrambled by
// the running key (seed 0xA5, then key * 5 + 0x3B).
#include "datafile/Chunk_SPRT.h"

#include <gtest/gtest.h>

namespace {

std::vector<uint8_t> Written(const std::vector<uint32_t>& entries, const datafile::SkeletonBlock& block)
{
    datafile::Writer w;
    const uint32_t start = w.Position();
    datafile::WriteSkeletonBlock(w, entries, block);
    std::vector<uint8_t> bytes = w.Finish();
    return std::vector<uint8_t>(bytes.begin() + start, bytes.end());
}

TEST(WriteSkeletonBlock, OnePageAndPagedFormsMatchTheLayout)
{
    // "ab": 0x61 + 0xA5, 0x62 + 0x74 (0xA5 * 5 + 0x3B); "c" starts again from the seed: 0x63 + 0xA5.
    const std::vector<uint8_t> single = {1, 0, 0, 0,  0x10, 0, 0, 0,                     // one page entry
                                         1, 0, 0, 0,  0, 0, 0, 0,  2, 0, 0, 0,  1, 0, 0, 0, // version, -, J, A
                                         0, 0, 0, 0,  4, 0, 0, 0,  8, 0, 0, 0,           // unused, width, height
                                         0x06, 0xD6, 0x08};
    EXPECT_EQ(Written({0x10}, {1, "ab", "c", {0, 4, 8}, {}}), single);

    const std::vector<uint8_t> paged = {0, 0, 0, 0,                                      // no page entries
                                        2, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  1, 0, 0, 0, // version, -, J, A
                                        1, 0, 0, 0,                                      // one page record
                                        0x08,
                                        4, 0, 0, 0,  6, 0, 0, 0,  0, 0, 0, 0};           // width, height, unused
    EXPECT_EQ(Written({}, {2, "", "c", {}, {{4, 6, 0}}}), paged);
}

} // namespace
