/*
 * Exercises the growing text buffer: how Reserve picks a capacity, where it points, and that
 * appended text stays intact and terminated as the storage grows. Capacities are compared exactly,
 * so a change to the growth rule shows up here even when the text still comes out right.
 */
#include "core/StringBuilder.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

TEST(StringBuilder, ReserveGrowsByHalfAgainOfTheCapacityOrOfWhatIsNeeded)
{
    StringBuilder sb;
    EXPECT_STREQ(sb.Text(), "");
    // From empty, 10 bytes grown by half make 15.
    char* at = sb.Reserve(10);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(sb.Capacity(), 15);
    EXPECT_EQ(at, sb.Text());

    sb.Append("0123456789");
    EXPECT_EQ(sb.Capacity(), 15);
    // Length 10 plus 20 needs 30, more than 15 grown by half, so the capacity becomes 30 * 3 / 2 =
    // 45. The pointer returned is the end of the text, not the start of the block.
    at = sb.Reserve(20);
    EXPECT_EQ(sb.Capacity(), 45);
    EXPECT_EQ(at, sb.Text() + 10);
    EXPECT_STREQ(sb.Text(), "0123456789");

    // 10 used + 34 asked + 1 for the terminator = 45, so nothing grows.
    at = sb.Reserve(34); // exactly the room left, terminator included
    EXPECT_EQ(sb.Capacity(), 45);
    EXPECT_EQ(at, sb.Text() + 10);
}

TEST(StringBuilder, FirstSmallReserveLeavesRoomForTheTerminator)
{
    // 3/2 of 1 is 1: without a floor the first character would overwrite the end of the block.
    StringBuilder one;
    one.Append("x");
    EXPECT_STREQ(one.Text(), "x");
    EXPECT_GE(one.Capacity(), 2);

    StringBuilder none;
    ASSERT_NE(none.Reserve(0), nullptr);
    EXPECT_STREQ(none.Text(), "");
    none.Append("");
    EXPECT_EQ(none.Length(), 0);
}

TEST(StringBuilder, AppendsKeepEveryEarlierByteAcrossGrowth)
{
    StringBuilder sb;
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        // Fragments of 3, 0 and 23 characters make growth happen at varying fill levels, empty
        // appends included.
        const char* fragment = (i % 3 == 0) ? "abc" : (i % 3 == 1) ? "" : "defghijklmnopqrstuvwxyz";
        sb.Append(fragment);
        expected += fragment;
        sb.AppendInt(i - 1000);
        expected += std::to_string(i - 1000);
    }
    EXPECT_EQ(sb.Length(), int32_t(expected.size()));
    EXPECT_EQ(sb.Text(), expected);
    // A null fragment adds nothing.
    sb.Append(nullptr);
    EXPECT_EQ(sb.Length(), int32_t(expected.size()));
}

TEST(StringBuilder, AppendIntWritesDecimalDigits)
{
    const struct {
        int32_t value;
        // INT_MIN has no positive counterpart in 32 bits, so plain negation before writing digits
        // would overflow.
        const char* text;
    } cases[] = {{0, "0"}, {7, "7"}, {-1, "-1"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
    for (const auto& c : cases) {
        StringBuilder sb;
        sb.Append("n=");
        sb.AppendInt(c.value);
        EXPECT_EQ(std::string(sb.Text()), std::string("n=") + c.text);
    }
}

TEST(StringBuilder, FreeEmptiesTheBuilderForReuse)
{
    StringBuilder sb;
    sb.Append("some text");
    sb.Free();
    EXPECT_EQ(sb.Capacity(), 0);
    EXPECT_EQ(sb.Length(), 0);
    EXPECT_STREQ(sb.Text(), "");
    sb.Append("again");
    EXPECT_STREQ(sb.Text(), "again");
}

} // namespace
