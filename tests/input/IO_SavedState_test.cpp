// The input block of a saved game: the virtual keys written, read whole into detached state, then applied.
#include "input/IO_VirtualKeys.h"
#include "input/IO_SavedState.h"

#include "data/IBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Saves the virtual key table into a byte buffer and loads it back, checking the exact layout, the
// two-step load and the refusal of bad blocks. IO_ReadSavedState fills a detached state and
// IO_ApplySavedState puts it into the live table, while IO_LoadState is used where one call should
// do both. S32, S16 and Record build blocks by hand, so the expected bytes do not depend on the
// saving code. The live table is global, so the fixture creates it anew around each test.
class IOSavedState : public testing::Test {
protected:
    void SetUp() override { IO_VirtualKeys_Create(); }
    void TearDown() override { IO_VirtualKeys_Create(); }

    // A buffer holding the bytes, read from its start.
    static std::unique_ptr<Buffer_Standard> Over(const std::vector<uint8_t>& bytes)
    {
        auto buffer = std::make_unique<Buffer_Standard>(int32_t(bytes.size()), BUFFER_FIXED, 1);
        // An empty vector may hand out a null pointer, which memcpy must not get even for zero
        // bytes.
        if (!bytes.empty())
            std::memcpy(buffer->m_data, bytes.data(), bytes.size());
        return buffer;
    }

    static void S32(std::vector<uint8_t>& out, int32_t v)
    {
        // Writes the low byte first on any machine: 854 becomes 86, 3, 0, 0. Going through
        // uint32_t keeps the shift well defined for negative values.
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    }

    static void S16(std::vector<uint8_t>& out, int16_t v)
    {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(uint16_t(v) >> 8));
    }

    // One record laid out by hand: flags, index, then left..selector.
    static void Record(std::vector<uint8_t>& out, int16_t flags, int16_t index, int32_t key, int32_t selector)
    {
        S16(out, flags);
        S16(out, index);
        // Left, top, right, bottom, width, height and two zeros; 10 + 100 = 110 and 20 + 50 = 70.
        // With the two shorts, the key and the selector a record takes 4 + 32 + 8 = 44 bytes.
        for (int32_t v : {10, 20, 110, 70, 100, 50, 0, 0})
            S32(out, v);
        S32(out, key);
        S32(out, selector);
    }
};

TEST_F(IOSavedState, BlockIsLaidOutAsMagicCountAndRecords)
{
    IO_VirtualKey_Add(10, 20, 100, 50, 'A');
    IO_VirtualKey_SetShown(0, true);
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    IO_SaveState(buffer);

    std::vector<uint8_t> expected;
    S32(expected, 854);
    S32(expected, 128);
    // Flags 3 is in use (1) plus shown (2).
    Record(expected, 3, 0, 'A', 0);
    // The whole table is written, used or not: 8 bytes of header and 128 records make 5640 bytes.
    ASSERT_EQ(buffer.m_usedSize, 8 + 128 * 44);
    EXPECT_EQ(std::vector<uint8_t>(buffer.m_data, buffer.m_data + expected.size()), expected);
    // Skips the header and the first record. The index follows the two bytes of flags, so its low
    // byte is at 2.
    const uint8_t* second = buffer.m_data + 8 + 44;
    EXPECT_EQ(second[2], 1) << "an unused entry still carries its index";
}

TEST_F(IOSavedState, SavedKeysComeBackOnlyWhenApplied)
{
    IO_VirtualKey_Add(10, 20, 100, 50, 'A');
    IO_VirtualKey_Add(0, 0, 5, 5, 'B');
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    IO_SaveState(buffer);
    // Empties the live table, so the keys found at the end can only come from the buffer.
    IO_VirtualKeys_Create();
    // Reading goes on from the buffer's position, which has to be back at the start of the block.
    buffer.Seek(BUFFER_SEEK_START, 0);

    IO_SavedState state;
    std::string error;
    ASSERT_TRUE(IO_ReadSavedState(buffer, state, error)) << error;
    EXPECT_EQ(IO_VirtualKey_Get(0)->flags, 0) << "reading applies nothing";
    IO_ApplySavedState(std::move(state));
    EXPECT_EQ(IO_VirtualKey_Get(0)->key, 'A');
    EXPECT_EQ(IO_VirtualKey_Get(1)->right, 5);
    // Both loaded keys hold their records, so the first free one is 2.
    EXPECT_EQ(IO_VirtualKey_Add(0, 0, 1, 1, 'C'), 2);
}

TEST_F(IOSavedState, ASmallerSavedCountBoundsTheHandles)
{
    std::vector<uint8_t> bytes;
    S32(bytes, 854);
    // The saved count becomes the table's size: index 2 is then out of range, and with both
    // records in use there is no room for another key.
    S32(bytes, 2);
    Record(bytes, 1, 0, 'A', 0);
    Record(bytes, 1, 1, 0, 50);
    std::string error;
    ASSERT_TRUE(IO_LoadState(*Over(bytes), error)) << error;
    EXPECT_EQ(IO_VirtualKey_Get(1)->selector, 50);
    EXPECT_EQ(IO_VirtualKey_Get(2), nullptr);
    EXPECT_FALSE(IO_VirtualKey_SetShown(2, true));
    EXPECT_EQ(IO_VirtualKey_Add(0, 0, 1, 1, 'C'), -1) << "both saved entries are in use";
}

TEST_F(IOSavedState, BadBlocksAreRefusedWholeWithCauseAndOffset)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* cause;
        const char* offset;
    };
    // The selector goes into the last record only, and cut takes bytes off the end, so a case can
    // break one record and leave those before it good.
    auto block = [](int32_t magic, int32_t count, int records, int32_t selector, size_t cut) {
        std::vector<uint8_t> out;
        S32(out, magic);
        S32(out, count);
        for (int i = 0; i < records; ++i)
            Record(out, 1, int16_t(i), 'K', i == records - 1 ? selector : 0);
        out.resize(out.size() - cut);
        return out;
    };
    // Offsets follow from 8 header bytes and 44 a record. Two records end at 96, where a missing
    // third is noticed. With 3 bytes cut, the last field at 92 is the one that cannot be read. A
    // bad selector is reported at the start of its record, 52 for the second and 8 for the first.
    const Case cases[] = {
        {"empty", {}, "ends before the block", "byte 0"},
        {"not 854", block(853, 1, 1, 0, 0), "does not begin with 854", "byte 0"},
        {"no count", block(854, 0, 0, 0, 2), "before the virtual key count", "byte 4"},
        {"count above 128", block(854, 129, 0, 0, 0), "outside 0..128", "byte 4"},
        {"negative count", block(854, -1, 0, 0, 0), "outside 0..128", "byte 4"},
        {"record cut short", block(854, 2, 2, 0, 3), "cut short", "byte 92"},
        {"missing record", block(854, 3, 2, 0, 0), "cut short", "byte 96"},
        {"selector 51", block(854, 2, 2, 51, 0), "selector", "byte 52"},
        {"negative selector", block(854, 1, 1, -1, 0), "selector", "byte 8"},
    };
    for (const Case& c : cases) {
        IO_VirtualKeys_Create();
        // A known key in the live table before each load shows whether a refused block changed
        // anything, also when an earlier record in it was good.
        IO_VirtualKey_Add(1, 2, 3, 4, 'Q');
        std::string error;
        EXPECT_FALSE(IO_LoadState(*Over(c.bytes), error)) << c.name;
        EXPECT_NE(error.find(c.cause), std::string::npos) << c.name << ": " << error;
        EXPECT_NE(error.find(c.offset), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(IO_VirtualKey_Get(0)->key, 'Q') << c.name << ": the live table is untouched";
        EXPECT_EQ(g_IOVirtualKeys.count, 128) << c.name;
    }
}

} // namespace
