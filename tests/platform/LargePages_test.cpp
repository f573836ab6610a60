#include "platform/os/LargePages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(LargePages, RegionsAreAlignedZeroedWholeLargePagesApart)
{
    auto* first = static_cast<unsigned char*>(OS_ReserveLargePages(kOSLargePageBytes + 1));
    auto* second = static_cast<unsigned char*>(OS_ReserveLargePages(1));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % kOSLargePageBytes, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % kOSLargePageBytes, 0u);
    // The first was rounded up to two large pages: its last byte is its own, and the regions do not overlap.
    size_t firstBytes = 2 * kOSLargePageBytes;
    EXPECT_TRUE(second >= first + firstBytes || second + kOSLargePageBytes <= first);
    EXPECT_EQ(first[0], 0);
    EXPECT_EQ(first[firstBytes - 1], 0);
    std::memset(first, 0xAB, firstBytes);
    EXPECT_EQ(first[firstBytes - 1], 0xAB);
    EXPECT_EQ(second[kOSLargePageBytes - 1], 0);
}

TEST(LargePages, NothingAskedNothingGiven)
{
    EXPECT_EQ(OS_ReserveLargePages(0), nullptr);
}

} // namespace
