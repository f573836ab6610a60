// The memory stream behind the data-structure texts: its hexadecimal form, its growth and its reads at the end.
#include "data/SupportStream.h"

#include "core/MemoryManager.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
    stream.WriteInt(0x12AB);
    stream.WriteReal(1.0);
    stream.WriteInt64(-2);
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

} // namespace
