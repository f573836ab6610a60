#include "platform/os/LargePages.h"

#include <algorithm>
#include <cstdint>
#include <sys/mman.h>

namespace {

size_t WholeLargePages(size_t bytes)
{
    return (bytes + kOSLargePageBytes - 1) & ~(kOSLargePageBytes - 1);
}

} // namespace

void* OS_ReserveLargePages(size_t bytes)
{
    return OS_ReserveLargePagesAfterHead(bytes, 0);
}

void* OS_ReserveLargePagesAfterHead(size_t bytes, size_t headBytes)
{
    bytes = WholeLargePages(bytes);
    headBytes = std::min(WholeLargePages(headBytes), bytes);
    if (bytes == 0)
        return nullptr;
    // Mapped with one large page to spare, then trimmed to an aligned region.
    size_t mapped = bytes + kOSLargePageBytes;
    void* block = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return nullptr;
    auto start = reinterpret_cast<uintptr_t>(block);
    uintptr_t aligned = (start + kOSLargePageBytes - 1) & ~uintptr_t(kOSLargePageBytes - 1);
    if (aligned > start)
        munmap(block, aligned - start);
    uintptr_t end = start + mapped;
    if (end > aligned + bytes)
        munmap(reinterpret_cast<void*>(aligned + bytes), end - (aligned + bytes));
    // The head refuses huge pages outright: a system set to give them unasked would back it with them too.
    if (headBytes > 0)
        madvise(reinterpret_cast<void*>(aligned), headBytes, MADV_NOHUGEPAGE);
    if (bytes > headBytes)
        madvise(reinterpret_cast<void*>(aligned + headBytes), bytes - headBytes, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void OS_ReleaseLargePages(void* region, size_t bytes)
{
    if (region)
        munmap(region, WholeLargePages(bytes));
}
