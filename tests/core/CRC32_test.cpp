#include "core/CRC32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

namespace {

TEST(CRC32, KnownVectorsWithoutFinalInversion)
{
    // Each figure is the complement of the usual CRC-32.
    const struct {
        const char* bytes;
        size_t length;
        uint32_t crc;
    } cases[] = {
        {"", 0, 0xFFFFFFFF},
        {"a", 1, ~0xE8B7BE43u},
        {"123456789", 9, ~0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 43, ~0x414FA339u},
        {"\xFF\xFF\xFF\xFF", 4, ~0xFFFFFFFFu}, // bytes with the top bit set
        {"\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 32, ~0x190A55ADu},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CRC32_Update(c.bytes, c.length), c.crc) << c.length << " bytes";
}

TEST(CRC32, TextFormCoversTheTextWithoutTerminator)
{
    EXPECT_EQ(CRC32_UpdateText(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(CRC32_UpdateText(""), 0xFFFFFFFFu);
    EXPECT_EQ(CRC32_UpdateText("123456789"), ~0xCBF43926u);
    EXPECT_EQ(CRC32_Update(nullptr, 5), 0xFFFFFFFFu);
}

// Inputs short enough to be folded eight, four and fewer bytes at a time, at every length and starting offset,
// give zlib's figure (complemented).
TEST(CRC32, ShortInputsAtEveryLengthGiveZlibsFigure)
{
    unsigned char bytes[80];
    for (size_t i = 0; i < sizeof bytes; ++i)
        bytes[i] = static_cast<unsigned char>(i * 37 + 11);
    for (size_t offset = 0; offset < 8; ++offset) {
        for (size_t length = 0; offset + length <= 72; ++length)
            EXPECT_EQ(CRC32_Update(bytes + offset, length), ~uint32_t(crc32_z(0, bytes + offset, length)))
                << length << " bytes from " << offset;
    }
}

TEST(CRC32, PiecesContinueTheRegister)
{
    const char text[] = "123456789";
    uint32_t crc = CRC32_Update(text, 4);
    crc = CRC32_Continue(crc, text + 4, 0);
    crc = CRC32_Continue(crc, text + 4, 5);
    EXPECT_EQ(crc, CRC32_Update(text, 9));
}

} // namespace
