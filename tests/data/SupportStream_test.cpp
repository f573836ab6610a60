// The memory stream behind the data-structure texts: its hexadecimal form, its growth and its reads at the end.
#include "data/SupportStream.h"

#include "core/MemoryManager.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The text from ToHex belongs to the caller and goes back through MemoryManager::Free, so it is
// copied into a std::string first. A null result becomes "<null>", which no hexadecimal text can
// equal.
std::string HexOf(const SupportStream& stream)
{
    char* text = stream.ToHex();
    std::string hex = text ? text : "<null>";
    MemoryManager::Free(text);
    return hex;
}

TEST(SupportStream, FieldsAreLittleEndianAndTheHexIsUpperCase)
{
    SupportStream stream(0);
    EXPECT_EQ(HexOf(stream), "<null>");
    // Numbers lie low byte first: 0x12AB becomes AB 12 00 00, and 1.0, whose bits are
    // 3FF0000000000000, ends in F0 3F.
    stream.WriteInt(0x12AB);
    stream.WriteReal(1.0);
    stream.WriteInt64(-2);
    // A string is a four-byte length and then its characters without a terminator, so "hi" takes
    // six bytes. A null string is written as the length 0 alone.
    stream.WriteString("hi");
    stream.WriteString(nullptr);
    EXPECT_EQ(HexOf(stream), "AB120000"
                             "000000000000F03F"
                             "FEFFFFFFFFFFFFFF"
                             "020000006869"
                             "00000000");
}

TEST(SupportStream, GrowsToTwiceItsCapacityOrWhatAWriteNeeds)
{
    SupportStream stream(3);
    stream.WriteInt(1); // 3 bytes free: the larger of 4 and 6
    EXPECT_EQ(stream.m_capacity, 6);
    stream.WriteReal(2); // 2 free: the larger of 12 and 12
    EXPECT_EQ(stream.m_capacity, 12);
    stream.WriteInt(3); // none free: 24
    EXPECT_EQ(stream.m_capacity, 24);
}

TEST(SupportStream, HexScanStopsAtTheFirstPairThatIsNoDigits)
{
    SupportStream stream(0);
    // The result counts the characters used, not the bytes made: four pairs give 8, and the scan
    // ends at "x1". The cursor stands at the start afterwards, so the next read begins with 0A.
    EXPECT_EQ(stream.FromHex("0a0B0c0Dx1"), 8);
    EXPECT_EQ(stream.ReadInt32(), 0x0D0C0B0A);
    EXPECT_EQ(stream.FromHex("010"), 2); // an odd last digit is left
    EXPECT_EQ(stream.m_capacity, 1);
    stream.FromHex("");
    EXPECT_EQ(stream.m_capacity, 1); // an empty text changes nothing
}

TEST(SupportStream, AFieldThatDoesNotFitReadsAsZeroAndTheStreamRanShort)
{
    SupportStream stream(0);
    stream.FromHex("0100000002");
    EXPECT_EQ(stream.ReadInt32(), 1);
    EXPECT_FALSE(stream.RanShort());
    EXPECT_EQ(stream.ReadInt32(), 0);
    EXPECT_TRUE(stream.RanShort());
    // The read that failed leaves the cursor in front of the single byte 02, not behind it.
    EXPECT_EQ(stream.m_cursor, 4);

    // A string whose length field is cut takes the bytes left as the low bytes of its length.
    stream.FromHex("0300000061626302");
    char* text = stream.ReadString();
    EXPECT_STREQ(text, "abc");
    MemoryManager::Free(text);
    text = stream.ReadString(); // length 2, no bytes left: an empty text
    EXPECT_STREQ(text, "");
    MemoryManager::Free(text);
    EXPECT_TRUE(stream.RanShort());

    stream.FromHex("050000006162");
    text = stream.ReadString(); // the bytes that remain
    EXPECT_STREQ(text, "ab");
    MemoryManager::Free(text);
    EXPECT_TRUE(stream.RanShort());
}

TEST(SupportStream, AnEmptyStreamGrowsFourEightSixteen)
{
    SupportStream stream(0);
    EXPECT_EQ(stream.m_data, nullptr);
    // Doubling a capacity of 0 gives 0, so the first size comes from the four bytes needed. After
    // that, need and doubling agree: 8, then 16.
    stream.WriteInt(1);
    EXPECT_EQ(stream.GetSize(), 4u);
    stream.WriteInt(2);
    EXPECT_EQ(stream.GetSize(), 8u);
    stream.WriteInt64(3);
    EXPECT_EQ(stream.GetSize(), 16u);
    EXPECT_EQ(stream.WriteBytes(nullptr, 4), 0);
    EXPECT_EQ(stream.WriteBytes("x", 0), 0);
    EXPECT_EQ(stream.m_cursor, 16);
}

TEST(SupportStream, HexRunsOfCompletePairs)
{
    SupportStream stream(0);
    const unsigned char bytes[] = {0x01, 0xAB};
    stream.WriteBytes(bytes, 2);
    EXPECT_EQ(HexOf(stream), "01AB");
    const struct {
        const char* text;
        std::vector<uint8_t> bytes;
    } cases[] = {{"01ab", {0x01, 0xAB}}, {"01ABZ9", {0x01, 0xAB}}, {"0Z", {}}};
    for (const auto& c : cases) {
        SupportStream read(0);
        read.FromHex(c.text);
        EXPECT_EQ(read.m_capacity, int64_t(c.bytes.size())) << c.text;
        EXPECT_EQ(read.m_cursor, 0) << c.text;
        EXPECT_EQ(std::vector<uint8_t>(read.m_data, read.m_data + read.m_capacity), c.bytes) << c.text;
    }
}

TEST(SupportStream, NullTextsSeeksAndByteReads)
{
    SupportStream stream(0);
    stream.WriteString(nullptr);
    EXPECT_EQ(HexOf(stream), "00000000");
    stream.Seek(0, 0);
    // A stored length of 0 reads back as null, whereas a nonzero length with no bytes left gives
    // an empty text.
    EXPECT_EQ(stream.ReadString(), nullptr);

    SupportStream ten(10);
    // Origin 0 counts from the start, 1 from the cursor and 2 from the end: 10 - 2 = 8, then 8 + 1
    // = 9. The low 16 bits of 0x10001 are 1, so that seek also moves on from the cursor.
    EXPECT_EQ(ten.Seek(-2, 2), 8u);
    EXPECT_EQ(ten.Seek(1, 1), 9u);
    EXPECT_EQ(ten.Seek(5, 3), 9u) << "an unknown origin changes nothing";
    EXPECT_EQ(ten.Seek(1, 0x10001), 10u) << "the origin is taken as a 16-bit number";
    EXPECT_EQ(ten.Seek(-20, 1), 0u) << "mended: the cursor never goes before the data";
    char four[4] = {};
    ten.Seek(7, 0);
    EXPECT_EQ(ten.Read(four, 4), 3) << "cut at the end";
    EXPECT_EQ(ten.Read(four, 4), 0);
    EXPECT_EQ(ten.Read(nullptr, 4), 0);
}

std::vector<uint8_t> Deflated(const std::vector<uint8_t>& bytes)
{
    // compressBound gives the largest size the result can have, and compress2 replaces it with the
    // size used. Without the resize, the tests that cut the last bytes of a stream would cut
    // padding instead.
    uLongf length = compressBound(uLong(bytes.size()));
    std::vector<uint8_t> out(length);
    compress2(out.data(), &length, bytes.data(), uLong(bytes.size()), Z_DEFAULT_COMPRESSION);
    out.resize(length);
    return out;
}

// The whole capacity is taken, whatever the cursor, so a stream with spare room would not compare
// equal to its data.
std::vector<uint8_t> Contents(const SupportStream& stream)
{
    return std::vector<uint8_t>(stream.m_data, stream.m_data + stream.m_capacity);
}

TEST(SupportStream, ZDecompressStreamReadsALengthAndItsBytes)
{
    // Well over 16 KiB of compressed input, so that the inflate takes it in several pieces.
    std::vector<uint8_t> data(100000);
    // The seed is fixed, so the data is the same in every run. Values below 16 carry four bits
    // each, which keeps 100000 bytes from shrinking much below 50000, well above the 32768
    // asserted below.
    std::mt19937 random(3);
    for (uint8_t& b : data)
        b = uint8_t(random() % 16);
    const std::vector<uint8_t> packed = Deflated(data);
    ASSERT_GT(packed.size(), 16384u * 2);

    SupportStream source(0);
    // The 7 before the length and the 99 after the data mark the edges: the read must begin at the
    // cursor and stop right after the compressed bytes.
    source.WriteInt(7);
    source.WriteInt(int32_t(packed.size()));
    source.WriteBytes(packed.data(), int64_t(packed.size()));
    source.WriteInt(99);
    source.Seek(4, 0);
    SupportStream* inflated = ZDecompressStream(&source);
    ASSERT_NE(inflated, nullptr);
    EXPECT_EQ(Contents(*inflated), data);
    EXPECT_EQ(inflated->m_cursor, 0);
    EXPECT_EQ(source.ReadInt32(), 99) << "the source's cursor stands after the compressed bytes";
    delete inflated;

    // A cursor at the end reads the length 0: the whole source from offset 0 is the stream.
    SupportStream whole(0);
    whole.WriteBytes(packed.data(), int64_t(packed.size()));
    inflated = ZDecompressStream(&whole);
    ASSERT_NE(inflated, nullptr);
    EXPECT_EQ(Contents(*inflated), data);
    EXPECT_EQ(whole.m_cursor, whole.m_capacity);
    delete inflated;
}

TEST(SupportStream, DataThatDoesNotInflateGivesNull_LengthsPastTheEndMended)
{
    const std::vector<uint8_t> packed = Deflated({1, 2, 3, 4, 5, 6, 7, 8});
    struct Broken {
        const char* what;
        int32_t length;
        std::vector<uint8_t> bytes;
    };
    // A zlib stream ends in a four-byte checksum, so dropping two bytes cuts only that, and the
    // result must still be null. In the last case the length 1000 is limited to the bytes present,
    // and it is the cut that makes it fail.
    const Broken cases[] = {
        {"no zlib header", 4, {'j', 'u', 'n', 'k'}},
        {"a cut stream", int32_t(packed.size()) - 2, std::vector<uint8_t>(packed.begin(), packed.end() - 2)},
        {"a length past the end of a cut stream", 1000, std::vector<uint8_t>(packed.begin(), packed.end() - 2)},
    };
    for (const Broken& c : cases) {
        SupportStream source(0);
        source.WriteInt(c.length);
        source.WriteBytes(c.bytes.data(), int64_t(c.bytes.size()));
        source.Seek(0, 0);
        EXPECT_EQ(ZDecompressStream(&source), nullptr) << c.what;
    }
    // Mended: a length past the end takes only the bytes that are there, never memory beyond the source.
    SupportStream source(0);
    source.WriteInt(1000);
    source.WriteBytes(packed.data(), int64_t(packed.size()));
    source.Seek(0, 0);
    SupportStream* inflated = ZDecompressStream(&source);
    ASSERT_NE(inflated, nullptr);
    EXPECT_EQ(Contents(*inflated), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(source.m_cursor, source.m_capacity);
    delete inflated;
}

} // namespace
