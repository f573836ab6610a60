/*
 * Maps anonymous memory in whole, aligned 2 MiB units and advises the system which part should get
 * huge pages. A region is either made usable at once, or kept first as bare address space and
 * committed later in pieces. Both ways round sizes with WholeLargePages and share AdviseAfterHead,
 * whose advice may fail without failing the call.
 */
#include "platform/os/LargePages.h"

#include <algorithm>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace {

size_t WholeLargePages(size_t bytes)
{
    // Rounds up by mask, which needs a power of two: 3 MiB gives 4 MiB, and 0 stays 0.
    return (bytes + kOSLargePageBytes - 1) & ~(kOSLargePageBytes - 1);
}

// An aligned stretch of bytes, mapped with one large page to spare and then trimmed; null when refused.
void* MapAligned(size_t bytes, int protection, int flags)
{
    size_t mapped = bytes + kOSLargePageBytes;
    void* block = mmap(nullptr, mapped, protection, MAP_PRIVATE | MAP_ANONYMOUS | flags, -1, 0);
    if (block == MAP_FAILED)
        return nullptr;
    auto start = reinterpret_cast<uintptr_t>(block);
    // With 4 MiB wanted, 6 MiB are mapped. If they start at 5 MiB, the aligned start is 6 MiB, and
    // the spare 5 to 6 and 10 to 11 MiB are unmapped.
    uintptr_t aligned = (start + kOSLargePageBytes - 1) & ~uintptr_t(kOSLargePageBytes - 1);
    if (aligned > start)
        munmap(block, aligned - start);
    uintptr_t end = start + mapped;
    if (end > aligned + bytes)
        munmap(reinterpret_cast<void*>(aligned + bytes), end - (aligned + bytes));
    return reinterpret_cast<void*>(aligned);
}

// The head refuses huge pages outright: a system set to give them unasked would back it with them too.
void AdviseAfterHead(void* start, size_t bytes, size_t headBytes)
{
    auto* at = static_cast<char*>(start);
    if (headBytes > 0)
        madvise(at, headBytes, MADV_NOHUGEPAGE);
    if (bytes > headBytes)
        madvise(at + headBytes, bytes - headBytes, MADV_HUGEPAGE);
}

} // namespace

void* OS_ReserveLargePages(size_t bytes)
{
    return OS_ReserveLargePagesAfterHead(bytes, 0);
}

void* OS_ReserveLargePagesAfterHead(size_t bytes, size_t headBytes)
{
    bytes = WholeLargePages(bytes);
    // Capped at the region's size, so that the advice never runs past its end.
    headBytes = std::min(WholeLargePages(headBytes), bytes);
    if (bytes == 0)
        return nullptr;
    void* region = MapAligned(bytes, PROT_READ | PROT_WRITE, 0);
    if (region)
        AdviseAfterHead(region, bytes, headBytes);
    return region;
}

void OS_ReleaseLargePages(void* region, size_t bytes)
{
    // Rounded as when reserving, so the caller passes the size first asked for and the whole
    // region goes.
    if (region)
        munmap(region, WholeLargePages(bytes));
}

void* OS_ReserveAddressSpace(size_t bytes)
{
    bytes = WholeLargePages(bytes);
    return bytes == 0 ? nullptr : MapAligned(bytes, PROT_NONE, MAP_NORESERVE);
}

bool OS_CommitLargePages(void* at, size_t bytes, size_t headBytes)
{
    bytes = WholeLargePages(bytes);
    headBytes = std::min(WholeLargePages(headBytes), bytes);
    if (mprotect(at, bytes, PROT_READ | PROT_WRITE) != 0)
        return false;
    AdviseAfterHead(at, bytes, headBytes);
    return true;
}

void OS_GiveBackPages(void* at, size_t bytes)
{
    static const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    // The start rounds up and the end down, so bytes sharing a page with a neighbour are kept.
    // With 4 KiB pages, 0x1100 plus 0x3000 bytes gives back 0x2000 to 0x4000; a range without a
    // whole page gives back nothing.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(at) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(at) + bytes) & ~(page - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}
