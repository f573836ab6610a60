/*
 * Keeps one shared record, g_nursery, which every entry point changes under the same lock.
 * Nursery_Alloc moves nextFree forward and turns to TakeOverflowBlock when too little remains,
 * Nursery_Free steps back over the latest allocation, and Nursery_Reset unwinds the overflow chain
 * and points the record at the main block again.
 */
#include "core/Nursery.h"

#include "core/MemoryManager.h"

namespace {

constexpr uint64_t kLinkBytes = 8; // each overflow block starts with the link to the next one
// Keeps n * 3 in TakeOverflowBlock from wrapping, even after n is rounded up.
constexpr uint64_t kLargestRequest = UINT64_MAX / 4;

struct Nursery {
    char* mainBlock;
    uint64_t mainSize;
    uint64_t wantedSize;
    char* nextFree;
    uint64_t remaining;
    char* mostRecent;
    char* overflow;
};

Nursery g_nursery;

Mutex& NurseryMutex()
{
    static Mutex lock("NurseryMutex");
    return lock;
}

class NurseryLock {
public:
    NurseryLock() { NurseryMutex().Lock(); }
    ~NurseryLock() { NurseryMutex().Unlock(); }
    NurseryLock(const NurseryLock&) = delete;
    NurseryLock& operator=(const NurseryLock&) = delete;
};

// The caller holds the lock. With wantedSize 0 and n 104, wanted becomes 156 and the block 164
// bytes; 52 remain once the caller has taken its share. On failure the record is unchanged.
char* TakeOverflowBlock(uint64_t n)
{
    Nursery& s = g_nursery;
    uint64_t wanted = s.wantedSize * 3 / 2;
    if (wanted < n * 3 / 2)
        wanted = n * 3 / 2;
    char* block = static_cast<char*>(MemoryManager::Alloc(wanted + kLinkBytes, __FILE__, __LINE__, true));
    if (!block)
        return nullptr;
    *reinterpret_cast<char**>(block) = s.overflow;
    s.overflow = block;
    s.wantedSize = wanted;
    s.remaining = wanted;
    return block + kLinkBytes;
}

} // namespace

void* Nursery_Alloc(uint64_t n)
{
    if (n > kLargestRequest)
        return nullptr;
    n = n == 0 ? 8 : (n + 7) & ~uint64_t(7);
    NurseryLock lock;
    Nursery& s = g_nursery;
    char* start = s.nextFree;
    if (s.remaining < n) {
        start = TakeOverflowBlock(n);
        if (!start)
            return nullptr;
    }
    s.nextFree = start + n;
    s.remaining -= n;
    s.mostRecent = start;
    return start;
}

void Nursery_Free(void* p)
{
    NurseryLock lock;
    Nursery& s = g_nursery;
    if (!p || p != s.mostRecent)
        return;
    s.remaining += uint64_t(s.nextFree - s.mostRecent);
    s.nextFree = s.mostRecent;
    // Cleared so that freeing the same pointer twice does nothing; only one step back is possible.
    s.mostRecent = nullptr;
}

void Nursery_Reset()
{
    NurseryLock lock;
    Nursery& s = g_nursery;
    while (s.overflow) {
        char* next = *reinterpret_cast<char**>(s.overflow);
        MemoryManager::Free(s.overflow);
        s.overflow = next;
    }
    // If ReAlloc gives null, mainSize keeps its old value, so the next reset tries again.
    if (s.wantedSize != s.mainSize) {
        void* block = MemoryManager::ReAlloc(s.mainBlock, s.wantedSize, __FILE__, __LINE__, true);
        if (block) {
            s.mainBlock = static_cast<char*>(block);
            s.mainSize = s.wantedSize;
        }
    }
    s.nextFree = s.mainBlock;
    s.remaining = s.mainSize;
    s.mostRecent = nullptr;
}
