#include "core/MemoryManager.h"

#include "core/Console.h"
#include "core/Debug_Memory.h"
#include "core/Runtime_Error.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

bool g_PoolCorrupted = false;

namespace {

constexpr uint32_t kGuard1 = 0xDEADC0DE;
constexpr uint32_t kGuard2 = 0xBAADB00B;
constexpr uint32_t kAlignedMarker = 0x1234ABCD;
constexpr uint32_t kAlignedFlag = 0x80000000u;
constexpr uint64_t kHeaderBytes = 32;
constexpr int kStripes = 32;

CBucket<8, 131072, true> g_bucket8;
CBucket<16, 262144, true> g_bucket16;
CBucket<32, 262144, true> g_bucket32;
CBucket<64, 524288, true> g_bucket64;
CBucket<128, 524288, true> g_bucket128;
CBucket<256, 1048576, true> g_bucket256;
CBucket<512, 2097152, true> g_bucket512;
CBucket<16384, 262144, true> g_bucket16384;

CBucketBase* const g_buckets[] = {&g_bucket8,   &g_bucket16,  &g_bucket32,  &g_bucket64,
                                  &g_bucket128, &g_bucket256, &g_bucket512, &g_bucket16384};

bool g_poolsEnabled = false;

// The page table: sorted (first byte, last byte) pairs of every manager pool page, flat.
std::mutex g_pageTableLock;
uintptr_t* g_pageTable = nullptr;
int g_pageTableCount = 0; // addresses, two per page
int g_pageTableCapacity = 0;

std::mutex g_heapStatsLock;
int64_t g_heapBytes = 0;
int64_t g_heapPeak = 0;

std::mutex g_stripes[kStripes];

Mutex* g_memoryManagerMutex = nullptr;

uint32_t ReadU32(const void* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void WriteU32(void* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

std::mutex& StripeFor(const void* p)
{
    uint32_t low = uint32_t(reinterpret_cast<uintptr_t>(p));
    return g_stripes[(((low >> 8) ^ low) * 7) & (kStripes - 1)];
}

void* PoolAlloc(uint64_t size, bool clear)
{
    if (!g_poolsEnabled)
        return nullptr;
    switch (size <= 512 ? std::max<uint64_t>(size, 1) : size) {
    case 1 ... 8: return g_bucket8.AllocManaged(clear);
    case 9 ... 16: return g_bucket16.AllocManaged(clear);
    case 17 ... 32: return g_bucket32.AllocManaged(clear);
    case 33 ... 64: return g_bucket64.AllocManaged(clear);
    case 65 ... 128: return g_bucket128.AllocManaged(clear);
    case 129 ... 256: return g_bucket256.AllocManaged(clear);
    case 257 ... 512: return g_bucket512.AllocManaged(clear);
    case 16384: return g_bucket16384.AllocManaged(clear);
    default: return nullptr;
    }
}

// Pages are never returned, so a page once found stays valid for good: each thread remembers the
// pages it found last and skips the shared table (and its lock) when a free hits one of them.
struct PageHit {
    uintptr_t first;
    uintptr_t last;
    CBucketBase* bucket;
};
constexpr int kPageHits = 8;
thread_local PageHit t_pageHits[kPageHits];
thread_local unsigned t_nextPageHit;

// The bucket of the pool page that holds p, or null when p is in no manager page.
CBucketBase* FindPoolBucket(const void* p)
{
    uintptr_t key = reinterpret_cast<uintptr_t>(p);
    for (const PageHit& hit : t_pageHits) {
        if (key > hit.first && key <= hit.last)
            return hit.bucket;
    }
    PageHit found;
    {
        std::lock_guard<std::mutex> guard(g_pageTableLock);
        if (g_pageTableCount == 0)
            return nullptr;
        const uintptr_t* end = g_pageTable + g_pageTableCount;
        const uintptr_t* it = std::lower_bound(static_cast<const uintptr_t*>(g_pageTable), end, key);
        if (it == end || ((it - g_pageTable) & 1) == 0)
            return nullptr;
        found = {it[-1], it[0], reinterpret_cast<CBucketBase* const*>(it[-1])[1]};
    }
    t_pageHits[t_nextPageHit++ % kPageHits] = found;
    return found.bucket;
}

// Elements sit at multiples of their size (a power of two), so any address inside one leads to its
// start; an aligned block taken from a pool goes back whole.
char* ElementStart(CBucketBase* bucket, const void* p)
{
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<char*>(a & ~(uintptr_t(bucket->ElementSize()) - 1));
}

bool HasHeader(const void* p)
{
    const char* c = static_cast<const char*>(p);
    return ReadU32(c - 20) == kGuard1 && ReadU32(c - 16) == kGuard2;
}

// The address that carries the header: p itself, or the start an aligned block was moved from.
// Null when p carries neither.
const char* HeaderedBase(const void* p)
{
    const char* c = static_cast<const char*>(p);
    if (HasHeader(c))
        return c;
    uint32_t distance = ReadU32(c - 4);
    if ((distance & kAlignedFlag) && ReadU32(c - 8) == kAlignedMarker) {
        const char* base = c - (distance & ~kAlignedFlag);
        if (HasHeader(base))
            return base;
    }
    return nullptr;
}

uint32_t HeaderSize(const char* base)
{
    return ReadU32(base - kHeaderBytes + 8);
}

void* HeapAlloc(uint64_t size, bool clear)
{
    char* block = static_cast<char*>(std::malloc(size + kHeaderBytes));
    if (!block)
        return nullptr;
    std::memset(block, 0, 28);
    WriteU32(block + 8, uint32_t(size));
    WriteU32(block + 12, kGuard1);
    WriteU32(block + 16, kGuard2);
    {
        std::lock_guard<std::mutex> guard(g_heapStatsLock);
        g_heapBytes += int64_t(size);
        g_heapPeak = std::max(g_heapPeak, g_heapBytes);
    }
    char* user = block + kHeaderBytes;
    if (clear)
        std::memset(user, 0, size);
    return user;
}

void PrintFigure(const char* label, int64_t value)
{
    if (value == 0)
        return;
    float mb = float(value) * (1.0f / 1024.0f) * (1.0f / 1024.0f);
    g_ReleaseConsole.Output("%s = %lld (0x%08llx) bytes %.2fMB\n", label, (long long)value,
                            (unsigned long long)value, double(mb));
}

void PrintFigures(const DebugMemoryUsage& usage)
{
    PrintFigure("Total memory used", usage.used);
    PrintFigure("Free memory", usage.free);
    PrintFigure("Peak memory used", usage.peak);
}

DebugMemoryUsage MeasureUsage()
{
    std::lock_guard<std::mutex> guard(g_heapStatsLock);
    return Debug_GetMemoryUsage();
}

// The report runs with no manager lock held: printing and the error reporter may allocate.
void ReportOutOfMemory(uint64_t size)
{
    PrintFigures(MeasureUsage());
    char text[1024];
    std::snprintf(text, sizeof text, "Memory allocation failed: Attempting to allocate %llu bytes\n",
                  (unsigned long long)size);
    Runtime_Error("%s", text);
}

void FreeLocked(void* p)
{
    if (CBucketBase* bucket = FindPoolBucket(p)) {
        if (bucket->Release(ElementStart(bucket, p)))
            return;
    }
    const char* base = HeaderedBase(p);
    if (!base) {
        // Memory the C library handed out without the manager.
        std::free(p);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(g_heapStatsLock);
        g_heapBytes -= HeaderSize(base);
    }
    std::free(const_cast<char*>(base) - kHeaderBytes);
}

} // namespace

namespace MemoryManagerDetail {

void* MakePage(uint64_t pageBytes)
{
    char* page = static_cast<char*>(MemoryManager::Alloc(pageBytes, __FILE__, __LINE__, true));
    if (page)
        std::memset(page + 16, 0x78, pageBytes - 16);
    return page;
}

void RegisterPage(void* first, uint64_t bytes)
{
    std::lock_guard<std::mutex> guard(g_pageTableLock);
    if (g_pageTableCount + 2 >= g_pageTableCapacity) {
        int capacity = g_pageTableCapacity ? g_pageTableCapacity * 3 / 2 : 32;
        void* grown = std::realloc(g_pageTable, sizeof(uintptr_t) * size_t(capacity));
        if (!grown) {
            std::fputs("Memory manager: cannot grow the pool page table\n", stderr);
            std::abort();
        }
        g_pageTable = static_cast<uintptr_t*>(grown);
        g_pageTableCapacity = capacity;
    }
    uintptr_t lo = reinterpret_cast<uintptr_t>(first);
    uintptr_t hi = lo + bytes - 1;
    uintptr_t* end = g_pageTable + g_pageTableCount;
    uintptr_t* at = std::lower_bound(g_pageTable, end, lo);
    std::memmove(at + 2, at, size_t(end - at) * sizeof(uintptr_t));
    at[0] = lo;
    at[1] = hi;
    g_pageTableCount += 2;
}

void ReportPoolCorruption(int elementSize, const void* element)
{
    std::fprintf(stderr, "Memory manager: free element %p of the %d-byte pool lies outside every page\n",
                 element, elementSize);
    std::abort();
}

} // namespace MemoryManagerDetail

void* MemoryManager::Alloc(uint64_t size, const char* file, int line, bool clear)
{
    if (size == 0)
        return nullptr;
    if (void* p = PoolAlloc(size, clear))
        return p;
    if (void* p = HeapAlloc(size, clear))
        return p;
    ReportOutOfMemory(size);
    return nullptr;
}

void MemoryManager::Free(void* p)
{
    if (!p)
        return;
    std::lock_guard<std::mutex> stripe(StripeFor(p));
    FreeLocked(p);
}

void* MemoryManager::ReAlloc(void* p, uint64_t size, const char* file, int line, bool clear)
{
    if (!p)
        return Alloc(size, file, line, clear);

    uint64_t oldSize;
    if (CBucketBase* bucket = FindPoolBucket(p)) {
        oldSize = uint64_t(ElementStart(bucket, p) + bucket->ElementSize() - static_cast<char*>(p));
    } else if (const char* base = HeaderedBase(p)) {
        // An aligned block starts after its header's base; only the bytes behind p are its own.
        oldSize = HeaderSize(base) - uint64_t(static_cast<char*>(p) - base);
    } else {
        g_DebugConsole.Output("Why are we reallocing a block that we didn't alloc?!\n");
        return nullptr;
    }

    if (size == oldSize)
        return p;
    if (size == 0) {
        FreeLocked(p);
        return nullptr;
    }
    char* block = static_cast<char*>(Alloc(size, file, line, clear));
    if (!block)
        return nullptr;
    if (clear && size > oldSize)
        std::memset(block + oldSize, 0, size - oldSize);
    std::memcpy(block, p, std::min(oldSize, size));
    FreeLocked(p);
    return block;
}

void MemoryManager::ReAllocInPlace(void** p, uint64_t size, const char* file, int line)
{
    *p = ReAlloc(*p, size, file, line, true);
}

void* MemoryManager::AllocAligned(uint64_t size, int alignment, const char* file, int line)
{
    if (size == 0)
        return nullptr;
    uint64_t padded = size + uint64_t(alignment) - 1;
    char* p = static_cast<char*>(PoolAlloc(padded, false));
    if (!p)
        p = static_cast<char*>(HeapAlloc(padded, false));
    if (!p)
        return nullptr;
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    uintptr_t aligned = (a + uintptr_t(alignment) - 1) & ~(uintptr_t(alignment) - 1);
    if (aligned != a) {
        char* q = reinterpret_cast<char*>(aligned);
        WriteU32(q - 8, kAlignedMarker);
        WriteU32(q - 4, uint32_t(aligned - a) | kAlignedFlag);
        return q;
    }
    return p;
}

bool MemoryManager::IsAllocated(const void* p)
{
    return p && HeaderedBase(p) != nullptr;
}

void MemoryManager::DumpStats(StatsCallback callback, void* user, bool quiet)
{
    DebugMemoryUsage usage = MeasureUsage();
    if (callback) {
        if (usage.used)
            callback(user, "totalUsed", uint64_t(usage.used));
        if (usage.free)
            callback(user, "free", uint64_t(usage.free));
        if (usage.peak)
            callback(user, "peakUsage", uint64_t(usage.peak));
    }
    if (!quiet)
        PrintFigures(usage);
}

void MemoryManager::Init()
{
#ifndef TOVRICK_POOLS_OFF
    g_poolsEnabled = true;
#endif
}

void* MemoryManager::AllocArray(uint64_t count, uint64_t size)
{
    return Alloc(count * size, __FILE__, __LINE__, true);
}

void* MemoryManager::ReAllocCleared(void* p, uint64_t size)
{
    return ReAlloc(p, size, __FILE__, __LINE__, true);
}

char* MemoryManager::StrDup(const char* text)
{
    if (!text)
        return nullptr;
    size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(Alloc(n, __FILE__, __LINE__, true));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

int64_t MemoryManager::HeapBytes()
{
    std::lock_guard<std::mutex> guard(g_heapStatsLock);
    return g_heapBytes;
}

int64_t MemoryManager::HeapPeak()
{
    std::lock_guard<std::mutex> guard(g_heapStatsLock);
    return g_heapPeak;
}

void MemoryManager::RaiseHeapPeak(int64_t used)
{
    g_heapPeak = std::max(g_heapPeak, used);
}

int64_t MemoryManager::HeapPeakLocked()
{
    return g_heapPeak;
}

uint64_t MemoryManager::PoolBytesFree()
{
    uint64_t total = 0;
    for (CBucketBase* bucket : g_buckets)
        total += uint64_t(bucket->FreeCount()) * uint64_t(bucket->ElementSize());
    return total;
}

uint64_t MemoryManager::PoolBytesInUse()
{
    uint64_t total = 0;
    for (CBucketBase* bucket : g_buckets)
        total += uint64_t(bucket->HandedOut()) * uint64_t(bucket->ElementSize());
    return total;
}

std::mutex& MemoryManager::HeapStatsLock()
{
    return g_heapStatsLock;
}

Mutex::Mutex(const char* name)
{
    Init(name);
}

Mutex::~Mutex()
{
    if (m_section) {
        m_section->~recursive_mutex();
        std::free(m_section);
    }
}

void Mutex::Init(const char* name)
{
    if (m_section)
        return;
    void* raw = std::malloc(sizeof(std::recursive_mutex));
    if (!raw) {
        std::fputs("Mutex: cannot allocate the lock\n", stderr);
        std::abort();
    }
    m_section = new (raw) std::recursive_mutex();
}

bool Mutex::Lock()
{
    m_section->lock();
    return true;
}

void Mutex::Unlock()
{
    m_section->unlock();
}

void MemoryManagerMutex_Init()
{
    static std::once_flag once;
    std::call_once(once, [] { g_memoryManagerMutex = new Mutex("MemoryManagerMutex"); });
}

void MemoryManagerMutex_Lock()
{
    MemoryManagerMutex_Init();
    g_memoryManagerMutex->Lock();
}

void MemoryManagerMutex_Unlock()
{
    g_memoryManagerMutex->Unlock();
}

void* Code_Alloc(uint64_t size)
{
    return MemoryManager::Alloc(size, __FILE__, __LINE__, false);
}

void Code_Free(void* p)
{
    MemoryManager::Free(p);
}

void* Code_ReAlloc(void* p, uint64_t size)
{
    return MemoryManager::ReAlloc(p, size, __FILE__, __LINE__, false);
}

void Memory_Release(void* p)
{
    MemoryManager::Free(p);
}
