/*
 * Builds small data files in memory with datafile::Writer and compares the bytes with offsets
 * worked out by hand. A file starts with an 8-byte FORM header, so the first chunk's header is at
 * 8 and its body at 16. A string is written as a reference that later holds the absolute position
 * of its text, which is why WriteSTRG comes after the chunks that use strings and before Finish.
 */
#include "ShellFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace {

using datafile::Gen8;
using datafile::ReadU32;
using datafile::Writer;

// Does no bounds check: at + count must not pass the end of bytes, so the tests slice at offsets
// the layout is known to reach.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t at, size_t count)
{
    return std::vector<uint8_t>(bytes.begin() + long(at), bytes.begin() + long(at + count));
}

TEST(DataFileWriter, StringChunkLaysOutCountOffsetsAndTexts)
{
    Writer w;
    w.BeginChunk("OBJT");
    w.StringRef("ab");
    w.StringRef("c");
    // The repeated text is stored once: the references at 16 and 24 both hold 52, and the chunk's
    // count is 2.
    w.StringRef("ab");
    w.EndChunk();
    datafile::WriteSTRG(w);
    std::vector<uint8_t> file = w.Finish();

    // FORM(8) | OBJT header(8) and three refs(12) | STRG at 28, body at 36: count 2, two offsets,
    // then length 2 at 48 with "ab" at 52, length 1 at 55 with "c" at 59.
    const std::vector<uint8_t> expected = {
        'S', 'T', 'R', 'G', 25, 0, 0, 0, //
        2, 0, 0, 0, 52, 0, 0, 0, 59, 0, 0, 0, //
        2, 0, 0, 0, 'a', 'b', 0, //
        1, 0, 0, 0, 'c', 0,
    };
    // 61 is 8 for FORM, 8 + 12 for OBJT and 8 + 25 for STRG. The length in the FORM header leaves
    // out its own 8 bytes, hence 53. References point at the first character, 52, not at the
    // length word before it, 48.
    ASSERT_EQ(file.size(), 61u);
    EXPECT_EQ(Slice(file, 28, file.size() - 28), expected);
    EXPECT_EQ(Slice(file, 0, 8), (std::vector<uint8_t>{'F', 'O', 'R', 'M', 53, 0, 0, 0}));
    EXPECT_EQ(ReadU32(file, 16), 52u);
    EXPECT_EQ(ReadU32(file, 20), 59u);
    EXPECT_EQ(ReadU32(file, 24), 52u);
}

TEST(DataFileWriter, Gen8Version14PutsTheRoomOrderAt0x80AndTheSpeedAfterIt)
{
    Writer w;
    Gen8 h;
    h.debuggerMessagesOff = 1;
    h.version = 14;
    h.name = "N";
    h.projectName = "P";
    h.displayName = "D";
    h.lastInstanceId = 0x01020304;
    h.windowWidth = 1080;
    h.windowHeight = 720;
    h.flags = 0x40;
    h.featureBits = 0x0123456789ABCDEFull;
    h.roomOrder = {5, 6, 7};
    h.gameSpeed = 44.0f;
    datafile::WriteGEN8(w, h);
    datafile::WriteSTRG(w);
    std::vector<uint8_t> file = w.Finish();

    const size_t body = 16;
    // 188 is 0x80 bytes before the room order, 4 for its count, 3 x 4 for the rooms and 44 after
    // it.
    EXPECT_EQ(Slice(file, 8, 8), (std::vector<uint8_t>{'G', 'E', 'N', '8', 188, 0, 0, 0}));
    EXPECT_EQ(Slice(file, body, 4), (std::vector<uint8_t>{1, 14, 0, 0}));
    // Strings after the 188-byte body: STRG body at 212, 3 offsets, then [1]"N", [1]"P", [1]"D".
    EXPECT_EQ(ReadU32(file, body + 0x04), 232u);
    EXPECT_EQ(ReadU32(file, body + 0x08), 0u);
    EXPECT_EQ(Slice(file, body + 0x0C, 4), (std::vector<uint8_t>{4, 3, 2, 1}));
    EXPECT_EQ(ReadU32(file, body + 0x28), 238u);
    EXPECT_EQ(Slice(file, body + 0x3C, 12), (std::vector<uint8_t>{0x38, 4, 0, 0, 0xD0, 2, 0, 0, 0x40, 0, 0, 0}));
    EXPECT_EQ(ReadU32(file, body + 0x64), 244u);
    EXPECT_EQ(Slice(file, body + 0x70, 8), (std::vector<uint8_t>{0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}));
    EXPECT_EQ(ReadU32(file, body + 0x7C), 6502u);
    EXPECT_EQ(Slice(file, body + 0x80, 16), (std::vector<uint8_t>{3, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0}));
    // 44.0f is 0x42300000, 44 + 4 x 3 bytes after R.
    EXPECT_EQ(Slice(file, body + 0x80 + 56, 4), (std::vector<uint8_t>{0, 0, 0x30, 0x42}));
    EXPECT_EQ(Slice(file, 232, 2), (std::vector<uint8_t>{'N', 0}));
}

TEST(DataFileWriter, Gen8RoomOrderPlaceAndLengthFollowTheVersion)
{
    struct Case {
        uint8_t version;
        uint32_t r;
        uint32_t length;
    };
    // Two rooms: R + 4 + 8, and 44 more bytes from version 14 on.
    const Case cases[] = {
        {7, 0x2C, 0x2C + 12}, {8, 0x64, 0x64 + 12}, {9, 0x64, 0x64 + 12}, {10, 0x68, 0x68 + 12},
        {11, 0x70, 0x70 + 12}, {12, 0x78, 0x78 + 12}, {13, 0x7C, 0x7C + 12}, {14, 0x80, 0x80 + 56},
        {17, 0x80, 0x80 + 56},
    };
    // The chunk's length is at 12, after its four-letter tag, and the room count is at 16 + r. For
    // version 7 that is a length of 44 + 12 = 56 and a count at 60.
    for (const Case& c : cases) {
        Writer w;
        Gen8 h;
        h.version = c.version;
        h.roomOrder = {9, 8};
        datafile::WriteGEN8(w, h);
        std::vector<uint8_t> file = w.Finish();
        EXPECT_EQ(ReadU32(file, 12), c.length) << int(c.version);
        EXPECT_EQ(ReadU32(file, 16 + c.r), 2u) << int(c.version);
        EXPECT_EQ(ReadU32(file, 16 + c.r + 4), 9u) << int(c.version);
    }
}

TEST(DataFileWriter, RefusesUnfinishedFiles)
{
    Writer open;
    // The chunk is begun but not ended, so its length is not settled and Finish throws.
    open.BeginChunk("GEN8");
    EXPECT_THROW(open.Finish(), std::logic_error);

    Writer late;
    // The string chunk is already written when this text is first referred to, so the reference
    // has nothing to point at and Finish throws.
    datafile::WriteSTRG(late);
    late.BeginChunk("FEAT");
    late.StringRef("never placed");
    late.EndChunk();
    EXPECT_THROW(late.Finish(), std::logic_error);
}

} // namespace
