#include "platform/os/LargePages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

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

// The mapping of the process that starts at an address, as the kernel lists it: its end and its flags ("hg": huge
// pages asked for, "nh": refused). An empty flag text when no mapping starts there.
struct Mapping {
    uintptr_t end = 0;
    std::string flags;
};

Mapping MappingAt(const void* start)
{
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    Mapping found;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long from = 0;
        unsigned long to = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2 && line.find(':') > line.find(' ')) {
            inside = from == reinterpret_cast<uintptr_t>(start);
            if (inside)
                found.end = to;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            found.flags = line.substr(8) + " ";
        }
    }
    return found;
}

bool HasFlag(const Mapping& mapping, const char* flag)
{
    return mapping.flags.find(std::string(" ") + flag + " ") != std::string::npos;
}

TEST(LargePages, TheHeadIsLeftToOrdinaryPagesAndTheRestAsksForHugeOnes)
{
    const struct {
        size_t bytes;
        size_t head;
        size_t headBytes; // after rounding
    } cases[] = {
        {3 * kOSLargePageBytes, 1, kOSLargePageBytes},
        {3 * kOSLargePageBytes, 2 * kOSLargePageBytes, 2 * kOSLargePageBytes},
        {2 * kOSLargePageBytes, 0, 0},
        {2 * kOSLargePageBytes, 5 * kOSLargePageBytes, 2 * kOSLargePageBytes},
    };
    for (const auto& c : cases) {
        auto* region = static_cast<unsigned char*>(OS_ReserveLargePagesAfterHead(c.bytes, c.head));
        ASSERT_NE(region, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(region) % kOSLargePageBytes, 0u);
        if (c.headBytes > 0) {
            Mapping head = MappingAt(region);
            EXPECT_EQ(head.end, reinterpret_cast<uintptr_t>(region + c.headBytes)) << c.head;
            EXPECT_TRUE(HasFlag(head, "nh")) << c.head << ":" << head.flags;
            EXPECT_FALSE(HasFlag(head, "hg")) << c.head << ":" << head.flags;
        }
        if (c.headBytes < c.bytes) {
            Mapping rest = MappingAt(region + c.headBytes);
            EXPECT_GE(rest.end, reinterpret_cast<uintptr_t>(region + c.bytes)) << c.head; // a neighbour may join it
            EXPECT_TRUE(HasFlag(rest, "hg")) << c.head << ":" << rest.flags;
        }
        EXPECT_EQ(region[0], 0);
        EXPECT_EQ(region[c.bytes - 1], 0);
        OS_ReleaseLargePages(region, c.bytes);
    }
}

TEST(LargePages, NothingAskedNothingGiven)
{
    EXPECT_EQ(OS_ReserveLargePages(0), nullptr);
    EXPECT_EQ(OS_ReserveAddressSpace(0), nullptr);
}

// Reserved space is neither readable nor writable until committed; a commit opens whole large pages, zeroed, its head
// on ordinary pages and the rest asking for huge ones, and leaves the space beyond it closed.
TEST(LargePages, ReservedSpaceOpensWhereCommitted)
{
    auto* space = static_cast<unsigned char*>(OS_ReserveAddressSpace(4 * kOSLargePageBytes));
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(space) % kOSLargePageBytes, 0u);
    EXPECT_FALSE(HasFlag(MappingAt(space), "rd"));

    ASSERT_TRUE(OS_CommitLargePages(space, kOSLargePageBytes + 1, 1));
    Mapping head = MappingAt(space);
    EXPECT_EQ(head.end, reinterpret_cast<uintptr_t>(space + kOSLargePageBytes));
    EXPECT_TRUE(HasFlag(head, "wr")) << head.flags;
    EXPECT_TRUE(HasFlag(head, "nh")) << head.flags;
    Mapping rest = MappingAt(space + kOSLargePageBytes);
    EXPECT_EQ(rest.end, reinterpret_cast<uintptr_t>(space + 2 * kOSLargePageBytes));
    EXPECT_TRUE(HasFlag(rest, "wr")) << rest.flags;
    EXPECT_TRUE(HasFlag(rest, "hg")) << rest.flags;
    Mapping closed = MappingAt(space + 2 * kOSLargePageBytes);
    EXPECT_FALSE(HasFlag(closed, "rd")) << closed.flags;

    EXPECT_EQ(space[2 * kOSLargePageBytes - 1], 0);
    std::memset(space, 0xAB, 2 * kOSLargePageBytes);
    EXPECT_EQ(space[2 * kOSLargePageBytes - 1], 0xAB);
    OS_ReleaseLargePages(space, 4 * kOSLargePageBytes);
}

} // namespace
