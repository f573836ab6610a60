#include "core/MemoryManager.h"

#include "core/Console.h"
#include "core/Debug_Memory.h"
#include "core/Runtime_Error.h"
#include "platform/os/LargePages.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include <malloc.h>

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

// The manager's pools by size class: 8 to 512 bytes by powers of two, then 16384.
constexpr int kClasses = 8;
CBucketBase* const g_buckets[kClasses] = {&g_bucket8,   &g_bucket16,  &g_bucket32,  &g_bucket64,
                                          &g_bucket128, &g_bucket256, &g_bucket512, &g_bucket16384};
constexpr int kClass16384 = 7;
constexpr int32_t kElementBytes[kClasses] = {8, 16, 32, 64, 128, 256, 512, 16384};
// The mask that takes an address inside an element to the element's start, per class.
constexpr uintptr_t kElementMask[kClasses] = {~uintptr_t(7),   ~uintptr_t(15),  ~uintptr_t(31),  ~uintptr_t(63),
                                              ~uintptr_t(127), ~uintptr_t(255), ~uintptr_t(511), ~uintptr_t(16383)};

bool g_poolsEnabled = false;

std::mutex g_heapStatsLock;
int64_t g_heapBytes = 0;
int64_t g_heapPeak = 0;

// The large-page region pool pages are carved from; the bytes carved so far and of large-page blocks.
std::mutex g_regionLock;
char* g_regionNext = nullptr;
char* g_regionEnd = nullptr;
std::atomic<int64_t> g_regionPageBytes{0};

// --- the class spans: the manager's own pool pages, by size class, in address space of their own
//
// One reservation holds a span per class, in class order: a free finds an element's class from its address by a
// subtraction and a shift, with no load that waits on the address. A span is made usable as its pages are carved;
// its first page lies on ordinary pages (start-up touches only its top batches), the rest asks for huge pages. Where
// the reservation is refused or a span is used up, pages come from the shared regions or the C heap, found through
// the page map.
constexpr int kSpanBits = 30; // 1 GiB per class
constexpr uintptr_t kSpansBytes = uintptr_t(kClasses) << kSpanBits;
constexpr uint64_t kCommitBytes = 4 * kOSLargePageBytes; // opened at a time: a few pages of the biggest class
// Until the spans are reserved: no user address lies within kSpansBytes above it.
constexpr uintptr_t kNoSpans = uintptr_t(1) << 63;
std::atomic<uintptr_t> g_spansBase{kNoSpans};
bool g_spansTried = false; // the rest under g_regionLock
char* g_spanNext[kClasses];
char* g_spanCommitted[kClasses];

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

// The size class of a pool request, or -1.
int ClassOf(uint64_t size)
{
    if (size <= 512)
        return std::max(0, int(std::bit_width(size - 1)) - 3);
    return size == 16384 ? kClass16384 : -1;
}

int ClassOfBucket(const CBucketBase* bucket)
{
    int size = bucket->Size();
    return size == 16384 ? kClass16384 : int(std::countr_zero(unsigned(size))) - 3;
}

// --- the page map: which pool page holds an address, read without a lock
//
// The address space is cut into 64 KiB chunks. A page (at least 128 KiB) covers the start of the chunks after its
// first one, and at most one page starts inside any chunk; so each chunk records the page that covers its start
// and the page that starts inside it. Entries are only ever written (under the lock), never cleared: pages stay.
// Where a chunk's bytes belong to pool elements of one class, its entry carries that size class + 1 in the low bits
// of the page (pages are at least 16-byte aligned): a free there needs neither the page nor its bucket. A page
// carved from a region shares its chunks with other pool pages only, so both of its words are tagged in every chunk
// it touches (nothing freed through the manager lies beside it); a page from the C heap tags only the chunks it holds
// whole, since a heap block may lie beside it.
constexpr int kChunkBits = 16;
constexpr uintptr_t kClassTagMask = 15;
constexpr int kLeafBits = 16; // chunks per leaf: a leaf covers 4 GiB
struct ChunkPages {
    std::atomic<uintptr_t> covering; // the page that covers the chunk's first byte
    std::atomic<uintptr_t> starting; // the page that starts inside the chunk
};
constexpr int kRootBits = 48 - kChunkBits - kLeafBits;
std::atomic<ChunkPages*> g_pageMap[size_t(1) << kRootBits];
std::mutex g_pageMapLock;

// The leaf that took the latest page, with its root index in the top bits, in one word so that both are read
// together. A free there reads this word, whose address is fixed, instead of the root slot of the freed address: one
// load less before the class is known, and so before the addresses of the cache entries it writes are known.
// Until a leaf is made it holds a root index no address in user space has.
constexpr int kLeafTagShift = 64 - kRootBits;
std::atomic<uintptr_t> g_latestLeaf{~uintptr_t(0) << kLeafTagShift};

uintptr_t RootIndex(uintptr_t chunk)
{
    return (chunk >> kLeafBits) & ((uintptr_t(1) << kRootBits) - 1);
}

std::atomic<ChunkPages*>& RootFor(uintptr_t chunk)
{
    return g_pageMap[RootIndex(chunk)];
}

ChunkPages* FindLeaf(uintptr_t chunk)
{
    return RootFor(chunk).load(std::memory_order_acquire);
}

// The byte offset in its leaf of the entry of the chunk that holds key, in two steps from the address.
static_assert(sizeof(ChunkPages) == 16);
uintptr_t EntryOffset(uintptr_t key)
{
    return (key >> (kChunkBits - 4)) & (((uintptr_t(1) << kLeafBits) - 1) << 4);
}

// The entry of the chunk that holds key, or null when its leaf was never made. In the latest leaf, the only loads
// are the word (at a fixed address) and the entry, which waits on the freed address through two steps and an add.
[[gnu::always_inline]] inline ChunkPages* FindEntry(uintptr_t key)
{
    uintptr_t chunk = key >> kChunkBits;
    uintptr_t latest = g_latestLeaf.load(std::memory_order_acquire);
    uintptr_t leaf = latest & ((uintptr_t(1) << kLeafTagShift) - 1);
    if (latest >> kLeafTagShift != RootIndex(chunk)) [[unlikely]]
        leaf = reinterpret_cast<uintptr_t>(FindLeaf(chunk));
    return leaf ? reinterpret_cast<ChunkPages*>(leaf + EntryOffset(key)) : nullptr;
}

// Under the page map's lock. A leaf above the addresses the word can hold is simply not remembered.
void RememberLeaf(ChunkPages* leaf, uintptr_t chunk)
{
    auto address = reinterpret_cast<uintptr_t>(leaf);
    if (address >> kLeafTagShift == 0)
        g_latestLeaf.store(address | RootIndex(chunk) << kLeafTagShift, std::memory_order_release);
}

// Under the page map's lock.
ChunkPages* MakeLeaf(uintptr_t chunk)
{
    ChunkPages* leaf = FindLeaf(chunk);
    if (!leaf) {
        // calloc, not the manager: the map serves the manager's own lookups.
        leaf = static_cast<ChunkPages*>(std::calloc(size_t(1) << kLeafBits, sizeof(ChunkPages)));
        if (!leaf) {
            std::fputs("Memory manager: cannot grow the pool page map\n", stderr);
            std::abort();
        }
        RootFor(chunk).store(leaf, std::memory_order_release);
    }
    return leaf;
}

ChunkPages& ChunkEntry(ChunkPages* leaf, uintptr_t chunk)
{
    return leaf[chunk & ((uintptr_t(1) << kLeafBits) - 1)];
}

// The pool page that holds p (strictly after its first byte, up to its last), or null.
[[gnu::always_inline]] inline char* FindPoolPage(const void* p)
{
    uintptr_t key = reinterpret_cast<uintptr_t>(p);
    ChunkPages* found = FindEntry(key);
    if (!found)
        return nullptr;
    ChunkPages& entry = *found;
    uintptr_t page = entry.starting.load(std::memory_order_acquire) & ~kClassTagMask;
    if (!page || key <= page)
        page = entry.covering.load(std::memory_order_acquire) & ~kClassTagMask;
    if (!page || key <= page)
        return nullptr;
    auto* bucket = reinterpret_cast<CBucketBase* const*>(page)[1];
    return key <= page + bucket->PageBytes() - 1 ? reinterpret_cast<char*>(page) : nullptr;
}

[[gnu::always_inline]] inline CBucketBase* FindPoolBucket(const void* p)
{
    char* page = FindPoolPage(p);
    return page ? reinterpret_cast<CBucketBase**>(page)[1] : nullptr;
}

// Elements sit at multiples of their size (a power of two), so any address inside one leads to its
// start; an aligned block taken from a pool goes back whole.
char* ElementStart(CBucketBase* bucket, const void* p)
{
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<char*>(a & ~(uintptr_t(bucket->Size()) - 1));
}

// --- the threads' caches
//
// A cache holds, per class, a list of at most two batches of free elements and at most one spare full batch. A free
// that takes the list past two batches cuts off its oldest batch as the spare (the spare it replaces goes back to
// the pool whole), which leaves a batch and one on the list; an allocation that empties the list takes the spare,
// or one batch from the pool. So no element is walked to move a batch, and a thread whose frees and allocations
// swing by less than a batch stays on the list. The owner thread alone writes a cache; the counts are atomics only
// so that the statistics may read them from another thread.
constexpr int32_t kBatch[kClasses] = {4096, 2048, 1024, 512, 256, 128, 64, 2}; // 32 KiB, 16384: 2 blocks

constexpr uint32_t kLookAhead = 16;

enum CacheState : uint8_t { kCacheUnused = 0, kCacheLive = 1, kCacheGone = 2 };

struct ThreadCache {
    void* head[kClasses];
    std::atomic<int32_t> count[kClasses];
    void* spare[kClasses]; // a full batch, or null
    std::atomic<int32_t> spareCount[kClasses];
    // The element freed when the list grew past one batch: the batch below it is the list's oldest.
    void* cut[kClasses];
    // By list length modulo kLookAhead, the element last freed at that length: each freed element of 16 bytes or
    // more keeps in its second word the one kLookAhead places down the list, so an allocation can start fetching
    // the element it will hand out kLookAhead allocations later. A stale hint only fetches in vain.
    void* recent[kClasses][kLookAhead];
    ThreadCache* next; // in the registry
    ThreadCache* previous;
    uint8_t state;
};

constinit thread_local ThreadCache t_cache{};

std::mutex g_cacheRegistryLock;
ThreadCache* g_caches = nullptr;

int32_t Count(const ThreadCache& cache, int c)
{
    return cache.count[c].load(std::memory_order_relaxed);
}

void SetCount(ThreadCache& cache, int c, int32_t n)
{
    cache.count[c].store(n, std::memory_order_relaxed);
}

void SetSpare(ThreadCache& cache, int c, void* batch)
{
    cache.spare[c] = batch;
    cache.spareCount[c].store(batch ? kBatch[c] : 0, std::memory_order_relaxed);
}

void FlushCache(ThreadCache& cache)
{
    for (int c = 0; c < kClasses; ++c) {
        int32_t n = Count(cache, c);
        if (n > 0)
            g_buckets[c]->GiveBatch(cache.head[c], n);
        cache.head[c] = nullptr;
        SetCount(cache, c, 0);
        if (cache.spare[c])
            g_buckets[c]->GiveBatch(cache.spare[c], kBatch[c]);
        SetSpare(cache, c, nullptr);
    }
}

// Ends with the thread: its cache goes back to the pools, and later frees of the thread's last moments go
// straight to them.
struct CacheOwner {
    ~CacheOwner()
    {
        std::lock_guard<std::mutex> guard(g_cacheRegistryLock);
        FlushCache(t_cache);
        if (t_cache.previous)
            t_cache.previous->next = t_cache.next;
        else
            g_caches = t_cache.next;
        if (t_cache.next)
            t_cache.next->previous = t_cache.previous;
        t_cache.state = kCacheGone;
    }
};

[[gnu::noinline]] ThreadCache* RegisterCache()
{
    ThreadCache& cache = t_cache;
    if (cache.state == kCacheGone)
        return nullptr;
    static thread_local CacheOwner owner;
    (void)owner;
    std::lock_guard<std::mutex> guard(g_cacheRegistryLock);
    cache.next = g_caches;
    cache.previous = nullptr;
    if (g_caches)
        g_caches->previous = &cache;
    g_caches = &cache;
    cache.state = kCacheLive;
    return &cache;
}

// The calling thread's cache, registered on first use; null once the thread is ending.
[[gnu::always_inline]] inline ThreadCache* Cache()
{
    ThreadCache& cache = t_cache;
    if (cache.state == kCacheLive) [[likely]]
        return &cache;
    return RegisterCache();
}

[[gnu::noinline]] void* RefillAndPop(ThreadCache* cache, int c)
{
    void* e = nullptr;
    if (!cache)
        return g_buckets[c]->TakeBatch(&e, 1, true) ? e : nullptr;
    int32_t taken;
    if (cache->spare[c]) {
        e = cache->spare[c];
        taken = kBatch[c];
        SetSpare(*cache, c, nullptr);
    } else {
        taken = g_buckets[c]->TakeBatch(&e, kBatch[c], true);
        if (taken == 0)
            return nullptr;
    }
    cache->head[c] = *static_cast<void**>(e);
    SetCount(*cache, c, taken - 1);
    return e;
}

// The list of class c has just grown to one element past a whole number of batches, with element on top: past one
// batch, element marks the cut; past two, the oldest batch becomes the spare and element marks the next cut.
[[gnu::noinline]] void PastBatch(ThreadCache* cache, int c, void* element, int32_t n)
{
    if (n > 2 * kBatch[c]) {
        void* oldest = *static_cast<void**>(cache->cut[c]);
        *static_cast<void**>(cache->cut[c]) = nullptr;
        if (cache->spare[c])
            g_buckets[c]->GiveBatch(cache->spare[c], kBatch[c]);
        SetSpare(*cache, c, oldest);
        SetCount(*cache, c, n - kBatch[c]);
    }
    cache->cut[c] = element;
}

// The common allocation: an element from the calling thread's cache, or null.
[[gnu::always_inline]] inline void* PopCached(int c)
{
    ThreadCache& cache = t_cache;
    if (cache.state != kCacheLive) [[unlikely]]
        return nullptr;
    void* e = cache.head[c];
    if (!e) [[unlikely]]
        return nullptr;
    cache.head[c] = static_cast<void**>(e)[0];
    if (c > 0)
        __builtin_prefetch(static_cast<void**>(e)[1], 1);
    SetCount(cache, c, Count(cache, c) - 1);
    return e;
}

[[gnu::noinline]] void* PoolAllocSlow(int c)
{
    return RefillAndPop(Cache(), c);
}

[[gnu::noinline]] void GiveBackDirect(CBucketBase* bucket, void* element)
{
    *static_cast<void**>(element) = nullptr;
    bucket->GiveBatch(element, 1);
}

// The common free: the element joins the calling thread's cache; false when the thread has none.
[[gnu::always_inline]] inline bool PushCached(int c, void* element)
{
    ThreadCache& cache = t_cache;
    if (cache.state != kCacheLive) [[unlikely]]
        return false;
    static_cast<void**>(element)[0] = cache.head[c];
    cache.head[c] = element;
    int32_t n = Count(cache, c) + 1;
    if (c > 0) {
        void*& recent = cache.recent[c][uint32_t(n) % kLookAhead];
        static_cast<void**>(element)[1] = recent;
        recent = element;
    }
    SetCount(cache, c, n);
    if (((n - 1) & (kBatch[c] - 1)) == 0) [[unlikely]]
        PastBatch(&cache, c, element, n);
    return true;
}

[[gnu::noinline]] void PoolFreeSlow(CBucketBase* bucket, void* element)
{
    if (Cache()) // registers the thread's cache on its first use
        PushCached(ClassOfBucket(bucket), element);
    else
        GiveBackDirect(bucket, element);
}

// Null when the request is not for a pool or no element could be had.
void* PoolAlloc(uint64_t size, bool clear)
{
    if (!g_poolsEnabled || size == 0)
        return nullptr;
    int c = ClassOf(size);
    if (c < 0)
        return nullptr;
    void* e = PopCached(c);
    if (!e) {
        e = PoolAllocSlow(c);
        if (!e)
            return nullptr;
    }
    if (clear)
        std::memset(e, 0, size_t(kElementBytes[c]));
    return e;
}

// Elements waiting in the threads' caches, per class.
void CachedCounts(int64_t counts[kClasses])
{
    std::fill(counts, counts + kClasses, 0);
    std::lock_guard<std::mutex> guard(g_cacheRegistryLock);
    for (const ThreadCache* cache = g_caches; cache; cache = cache->next) {
        for (int c = 0; c < kClasses; ++c)
            counts[c] += Count(*cache, c) + cache->spareCount[c].load(std::memory_order_relaxed);
    }
}

bool HasHeader(const void* p)
{
    const char* c = static_cast<const char*>(p);
    return ReadU32(c - 20) == kGuard1 && ReadU32(c - 16) == kGuard2;
}

// The address that carries the header: p itself, or the start an aligned block was moved from.
// Null when p carries neither. The moved-block marker is read first: the bytes a moved block skips may still hold
// an earlier block's guard words, while a header's last words are never the marker.
const char* HeaderedBase(const void* p)
{
    const char* c = static_cast<const char*>(p);
    uint32_t distance = ReadU32(c - 4);
    if ((distance & kAlignedFlag) && ReadU32(c - 8) == kAlignedMarker) {
        const char* base = c - (distance & ~kAlignedFlag);
        if (HasHeader(base))
            return base;
    }
    return HasHeader(c) ? c : nullptr;
}

uint32_t HeaderSize(const char* base)
{
    return ReadU32(base - kHeaderBytes + 8);
}

// --- the kept heap block
//
// The C heap maps every block past its largest reused size (32 MiB) afresh and unmaps it when it is freed, so the
// kernel faults in and zeroes every page of such a block again on each use: a large text built and dropped each
// save costs that every time. The latest such block freed is kept instead and serves the next request it fits
// (one not twice smaller), as the C heap's own reuse does below that size.
constexpr uint64_t kKeptHeapFrom = uint64_t(32) << 20;
std::mutex g_keptHeapLock;
char* g_keptHeap = nullptr;   // the block as the C heap handed it out, header included
uint64_t g_keptHeapBytes = 0; // what it can hold, header included

// The kept block when it fits a request of this many bytes (header included); null otherwise.
char* TakeKeptHeap(uint64_t bytes)
{
    std::lock_guard<std::mutex> guard(g_keptHeapLock);
    if (!g_keptHeap || g_keptHeapBytes < bytes || g_keptHeapBytes / 2 > bytes)
        return nullptr;
    return std::exchange(g_keptHeap, nullptr);
}

// Keeps a freed block, giving the one kept before back to the C heap.
void KeepHeap(char* block)
{
    const uint64_t bytes = malloc_usable_size(block);
    char* older = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_keptHeapLock);
        older = std::exchange(g_keptHeap, block);
        g_keptHeapBytes = bytes;
    }
    std::free(older);
}

// A cleared block comes from calloc, which leaves alone memory fresh from the system (zero already): a large table
// is then paged in where it is used rather than all at once by a fill. A block that needs no clearing may be the
// kept one.
void* HeapAlloc(uint64_t size, bool clear)
{
    void* taken = clear                   ? std::calloc(1, size + kHeaderBytes)
                  : size >= kKeptHeapFrom ? TakeKeptHeap(size + kHeaderBytes)
                                          : nullptr;
    if (!taken && !clear)
        taken = std::malloc(size + kHeaderBytes);
    char* block = static_cast<char*>(taken);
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
    return block + kHeaderBytes;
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

void FreeHeap(void* p)
{
    const char* base = HeaderedBase(p);
    if (!base) {
        // Memory the C library handed out without the manager.
        std::free(p);
        return;
    }
    const uint32_t size = HeaderSize(base);
    {
        std::lock_guard<std::mutex> guard(g_heapStatsLock);
        g_heapBytes -= size;
    }
    char* block = const_cast<char*>(base) - kHeaderBytes;
    if (size >= kKeptHeapFrom)
        KeepHeap(block);
    else
        std::free(block);
}

} // namespace

namespace MemoryManagerDetail {

namespace {

// Under the region lock: the spans are reserved at the first page of a managed pool, once.
char* SpansBase()
{
    if (!g_spansTried) {
        g_spansTried = true;
        if (auto* spans = static_cast<char*>(OS_ReserveAddressSpace(kSpansBytes))) {
            for (int c = 0; c < kClasses; ++c)
                g_spanNext[c] = g_spanCommitted[c] = spans + (uintptr_t(c) << kSpanBits);
            g_spansBase.store(reinterpret_cast<uintptr_t>(spans), std::memory_order_release);
        }
    }
    uintptr_t base = g_spansBase.load(std::memory_order_relaxed);
    return base == kNoSpans ? nullptr : reinterpret_cast<char*>(base);
}

// Under the region lock: the next carved bytes of class c's span, made usable as needed; null when there is no span
// or it cannot hold them.
char* CarveFromSpan(int c, uint64_t carved)
{
    char* base = SpansBase();
    if (!base)
        return nullptr;
    char* start = base + (uintptr_t(c) << kSpanBits);
    char* end = start + (uintptr_t(1) << kSpanBits);
    char* page = g_spanNext[c];
    if (uint64_t(end - page) < carved)
        return nullptr;
    char*& committed = g_spanCommitted[c];
    if (page + carved > committed) {
        uint64_t wanted = std::max<uint64_t>(kCommitBytes, uint64_t(page + carved - committed));
        uint64_t bytes = std::min<uint64_t>((wanted + kOSLargePageBytes - 1) & ~(kOSLargePageBytes - 1),
                                            uint64_t(end - committed));
        uint64_t head = committed == start ? carved : 0;
        if (!OS_CommitLargePages(committed, bytes, head))
            return nullptr;
        committed += bytes;
    }
    g_spanNext[c] = page + carved;
    return page;
}

// Under the region lock: the next carved bytes of the shared regions, or null. The first region's head holds the
// first pages of the pools that have no span, on ordinary pages as in a span.
char* CarveFromRegion(uint64_t carved)
{
    constexpr uint64_t kRegionBytes = 16 * kOSLargePageBytes;
    constexpr uint64_t kFirstHeadBytes = 3 * kOSLargePageBytes;
    if (carved <= kRegionBytes && uint64_t(g_regionEnd - g_regionNext) < carved) {
        uint64_t head = g_regionEnd ? 0 : kFirstHeadBytes;
        if (char* region = static_cast<char*>(OS_ReserveLargePagesAfterHead(kRegionBytes, head))) {
            g_regionNext = region;
            g_regionEnd = region + kRegionBytes;
        }
    }
    if (uint64_t(g_regionEnd - g_regionNext) < carved)
        return nullptr;
    char* page = g_regionNext;
    g_regionNext += carved;
    return page;
}

} // namespace

// Pool pages are carved one after another from address space backed by huge pages: a page is touched little by
// little as its elements are carved, and a first touch of ordinary pages costs a fault every 4 KiB. A pool's first
// page, of which a short run touches only the top few batches, scattered over megabytes, lies on ordinary pages:
// there they cost less than the huge pages that would be zeroed whole. Pages are never given back, so neither is
// their address space. They count as heap bytes, as pages from the heap would.
void* MakePage(uint64_t pageBytes, const CBucketBase* managed, bool* apart)
{
    constexpr uint64_t kPageAlignment = 64;
    uint64_t carved = (pageBytes + kPageAlignment - 1) & ~(kPageAlignment - 1);
    {
        std::lock_guard<std::mutex> guard(g_regionLock);
        char* page = managed ? CarveFromSpan(ClassOfBucket(managed), carved) : nullptr;
        if (!page)
            page = CarveFromRegion(carved);
        if (page) {
            *apart = true;
            g_regionPageBytes.fetch_add(int64_t(pageBytes), std::memory_order_relaxed);
            std::lock_guard<std::mutex> stats(g_heapStatsLock);
            g_heapBytes += int64_t(pageBytes);
            g_heapPeak = std::max(g_heapPeak, g_heapBytes);
            return page;
        }
    }
    *apart = false;
    return MemoryManager::Alloc(pageBytes, __FILE__, __LINE__, false);
}

void RegisterPage(void* first, uint64_t bytes, bool apart)
{
    uintptr_t lo = reinterpret_cast<uintptr_t>(first);
    uintptr_t hi = lo + bytes - 1;
    uintptr_t tag = uintptr_t(ClassOfBucket(reinterpret_cast<CBucketBase* const*>(first)[1]) + 1);
    std::lock_guard<std::mutex> guard(g_pageMapLock);
    RememberLeaf(MakeLeaf(lo >> kChunkBits), lo >> kChunkBits);
    for (uintptr_t chunk = lo >> kChunkBits; chunk <= hi >> kChunkBits; ++chunk) {
        ChunkPages& entry = ChunkEntry(MakeLeaf(chunk), chunk);
        uintptr_t chunkFirst = chunk << kChunkBits;
        bool whole = chunkFirst > lo && chunkFirst + ((uintptr_t(1) << kChunkBits) - 1) <= hi;
        if (chunk == lo >> kChunkBits)
            entry.starting.store(apart ? lo | tag : lo, std::memory_order_release);
        else
            entry.covering.store(apart || whole ? lo | tag : lo, std::memory_order_release);
    }
}

void ReportPoolCorruption(int elementSize, const void* element)
{
    std::fprintf(stderr, "Memory manager: free element %p of the %d-byte pool lies outside every page\n",
                 element, elementSize);
    std::abort();
}

} // namespace MemoryManagerDetail

namespace {

[[gnu::noinline]] void* AllocSlow(uint64_t size, bool clear)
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

[[gnu::noinline]] void FreeSlow(void* p)
{
    if (CBucketBase* bucket = FindPoolBucket(p)) {
        PoolFreeSlow(bucket, ElementStart(bucket, p));
        return;
    }
    std::lock_guard<std::mutex> stripe(StripeFor(p));
    FreeHeap(p);
}

} // namespace

// The common request, a small block from the thread's cache, saves nothing on the way: all else is AllocSlow's.
void* MemoryManager::Alloc(uint64_t size, const char* file, int line, bool clear)
{
    if (size - 1 < 512 && g_poolsEnabled) [[likely]] {
        int c = int(std::bit_width((size - 1) | 7)) - 3;
        if (void* e = PopCached(c)) [[likely]]
            return clear ? std::memset(e, 0, size_t(kElementBytes[c])) : e;
    }
    return AllocSlow(size, clear);
}

// The common free, of an element in a class span, reads nothing but the span's base before it knows the class. Past
// the spans, an element in a chunk whose entry is tagged needs that entry and nothing else: the page that starts in
// the chunk holds the addresses after its start, the covering page those before.
void MemoryManager::Free(void* p)
{
    uintptr_t key = reinterpret_cast<uintptr_t>(p);
    uintptr_t offset = key - g_spansBase.load(std::memory_order_relaxed);
    if (offset < kSpansBytes) [[likely]] {
        int c = int(offset >> kSpanBits);
        if (!PushCached(c, reinterpret_cast<void*>(key & kElementMask[c])))
            FreeSlow(p);
        return;
    }
    if (!p)
        return;
    if (ChunkPages* found = FindEntry(key)) {
        ChunkPages& entry = *found;
        uintptr_t starting = entry.starting.load(std::memory_order_acquire);
        uintptr_t owner = starting - 1 < key ? starting : entry.covering.load(std::memory_order_acquire);
        uintptr_t tag = owner & kClassTagMask;
        if (tag != 0) [[likely]] {
            int c = int(tag) - 1;
            if (PushCached(c, reinterpret_cast<void*>(key & kElementMask[c])))
                return;
        }
    }
    FreeSlow(p);
}

namespace {

// A heap block carrying its own header (not an aligned one) grows or shrinks through the C heap, in place when it
// can; null when the C heap refused (p is left as it was).
void* ReAllocHeap(char* p, uint64_t size, bool clear)
{
    uint64_t oldSize = HeaderSize(p);
    char* block = static_cast<char*>(std::realloc(p - kHeaderBytes, size + kHeaderBytes));
    if (!block)
        return nullptr;
    WriteU32(block + 8, uint32_t(size));
    {
        std::lock_guard<std::mutex> guard(g_heapStatsLock);
        g_heapBytes += int64_t(size) - int64_t(oldSize);
        g_heapPeak = std::max(g_heapPeak, g_heapBytes);
    }
    char* user = block + kHeaderBytes;
    if (clear && size > oldSize)
        std::memset(user + oldSize, 0, size - oldSize);
    return user;
}

} // namespace

void* MemoryManager::ReAlloc(void* p, uint64_t size, const char* file, int line, bool clear)
{
    if (!p)
        return Alloc(size, file, line, clear);

    uint64_t oldSize;
    bool ownHeader = false;
    if (CBucketBase* bucket = FindPoolBucket(p)) {
        char* element = ElementStart(bucket, p);
        oldSize = uint64_t(element + bucket->ElementSize() - static_cast<char*>(p));
        // Within its own size class the element already has the room.
        if (element == p && size > 0 && ClassOf(size) == ClassOfBucket(bucket))
            return p;
    } else if (const char* base = HeaderedBase(p)) {
        // An aligned block starts after its header's base; only the bytes behind p are its own.
        oldSize = HeaderSize(base) - uint64_t(static_cast<char*>(p) - base);
        ownHeader = base == p;
    } else {
        g_DebugConsole.Output("Why are we reallocing a block that we didn't alloc?!\n");
        return nullptr;
    }

    if (size == oldSize)
        return p;
    if (size == 0) {
        Free(p);
        return nullptr;
    }
    if (ownHeader && (!g_poolsEnabled || ClassOf(size) < 0)) {
        if (void* block = ReAllocHeap(static_cast<char*>(p), size, clear))
            return block;
        ReportOutOfMemory(size);
        return nullptr;
    }
    char* block = static_cast<char*>(Alloc(size, file, line, clear));
    if (!block)
        return nullptr;
    if (clear && size > oldSize)
        std::memset(block + oldSize, 0, size - oldSize);
    std::memcpy(block, p, std::min(oldSize, size));
    Free(p);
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
    // The C heap's limits, set where its own rules would move them after the first large blocks are freed: a block
    // under the kept size comes from the heap and its room is reused, and up to twice that stays mapped at the
    // heap's top, rather than each large block being mapped afresh (and its pages faulted in and zeroed) until
    // frees have raised the limits one by one.
    mallopt(M_MMAP_THRESHOLD, int(kKeptHeapFrom));
    mallopt(M_TRIM_THRESHOLD, int(2 * kKeptHeapFrom));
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

static_assert(MemoryManager::kLargePageBytes == kOSLargePageBytes);

namespace {

// Large-page blocks given back are kept for the next of their size, up to a bound, as the C heap keeps what is
// freed below its trim threshold: a big table grows through the same sizes each time a map of its size is made,
// and fresh pages cost a fault and the system's zeroing each. The newest are kept; the oldest go back first.
constexpr uint64_t kKeptLargeBytes = uint64_t(32) << 20;
constexpr size_t kKeptLargeBlocks = 16;
struct KeptLargeBlock {
    void* block;
    uint64_t bytes;
};
std::mutex g_keptLargeLock;
KeptLargeBlock g_keptLarge[kKeptLargeBlocks]; // oldest first
size_t g_keptLargeCount = 0;
uint64_t g_keptLargeBytes = 0;

uint64_t WholeLargePages(uint64_t size)
{
    return (size + MemoryManager::kLargePageBytes - 1) & ~(MemoryManager::kLargePageBytes - 1);
}

void* TakeKeptLarge(uint64_t bytes)
{
    std::lock_guard<std::mutex> guard(g_keptLargeLock);
    for (size_t i = g_keptLargeCount; i-- > 0;) {
        if (g_keptLarge[i].bytes != bytes)
            continue;
        void* block = g_keptLarge[i].block;
        std::copy(g_keptLarge + i + 1, g_keptLarge + g_keptLargeCount, g_keptLarge + i);
        --g_keptLargeCount;
        g_keptLargeBytes -= bytes;
        return block;
    }
    return nullptr;
}

// Keeps the block, giving back the oldest kept ones it displaces; false when it is too big to keep.
bool KeepLarge(void* block, uint64_t bytes)
{
    if (bytes > kKeptLargeBytes)
        return false;
    KeptLargeBlock displaced[kKeptLargeBlocks];
    size_t displacedCount = 0;
    {
        std::lock_guard<std::mutex> guard(g_keptLargeLock);
        size_t drop = 0;
        uint64_t keptBytes = g_keptLargeBytes;
        while (drop < g_keptLargeCount &&
               (keptBytes + bytes > kKeptLargeBytes || g_keptLargeCount - drop == kKeptLargeBlocks)) {
            keptBytes -= g_keptLarge[drop].bytes;
            displaced[displacedCount++] = g_keptLarge[drop++];
        }
        std::copy(g_keptLarge + drop, g_keptLarge + g_keptLargeCount, g_keptLarge);
        g_keptLargeCount -= drop;
        g_keptLarge[g_keptLargeCount++] = {block, bytes};
        g_keptLargeBytes = keptBytes + bytes;
    }
    for (size_t i = 0; i < displacedCount; ++i)
        OS_ReleaseLargePages(displaced[i].block, displaced[i].bytes);
    return true;
}

} // namespace

void* MemoryManager::AllocLargePages(uint64_t size)
{
    if (size == 0)
        return nullptr;
    const uint64_t bytes = WholeLargePages(size);
    void* block = bytes != 0 ? TakeKeptLarge(bytes) : nullptr;
    if (block)
        std::memset(block, 0, bytes);
    else
        block = OS_ReserveLargePages(size);
    if (!block) {
        ReportOutOfMemory(size);
        return nullptr;
    }
    g_regionPageBytes.fetch_add(int64_t(bytes), std::memory_order_relaxed);
    std::lock_guard<std::mutex> stats(g_heapStatsLock);
    g_heapBytes += int64_t(bytes);
    g_heapPeak = std::max(g_heapPeak, g_heapBytes);
    return block;
}

void MemoryManager::FreeLargePages(void* p, uint64_t size)
{
    if (!p)
        return;
    const uint64_t bytes = WholeLargePages(size);
    if (!KeepLarge(p, bytes))
        OS_ReleaseLargePages(p, bytes);
    g_regionPageBytes.fetch_sub(int64_t(bytes), std::memory_order_relaxed);
    std::lock_guard<std::mutex> stats(g_heapStatsLock);
    g_heapBytes -= int64_t(bytes);
}

int64_t MemoryManager::RegionPageBytes()
{
    return g_regionPageBytes.load(std::memory_order_relaxed);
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

namespace {

// The pools' figures, caches included; takes no heap statistics lock (the memory report runs under it).
void PoolFigures(uint64_t* bytesFree, uint64_t* bytesInUse)
{
    int64_t cached[kClasses];
    CachedCounts(cached);
    *bytesFree = 0;
    *bytesInUse = 0;
    for (int c = 0; c < kClasses; ++c) {
        int64_t size = g_buckets[c]->ElementSize();
        *bytesFree += uint64_t((g_buckets[c]->FreeCount() + cached[c]) * size);
        *bytesInUse += uint64_t((g_buckets[c]->HandedOut() - cached[c]) * size);
    }
}

} // namespace

MemoryManager::Stats MemoryManager::GetStats()
{
    Stats stats{};
    PoolFigures(&stats.poolBytesFree, &stats.poolBytesInUse);
    for (CBucketBase* bucket : g_buckets)
        stats.poolPageBytes += int64_t(bucket->PageCount()) * int64_t(bucket->PageBytes());
    std::lock_guard<std::mutex> guard(g_heapStatsLock);
    stats.heapBytes = g_heapBytes;
    stats.heapPeak = g_heapPeak;
    return stats;
}

uint64_t MemoryManager::PoolBytesFree()
{
    uint64_t bytesFree, bytesInUse;
    PoolFigures(&bytesFree, &bytesInUse);
    return bytesFree;
}

uint64_t MemoryManager::PoolBytesInUse()
{
    uint64_t bytesFree, bytesInUse;
    PoolFigures(&bytesFree, &bytesInUse);
    return bytesInUse;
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
        m_section->~mutex();
        std::free(m_section);
    }
}

void Mutex::Init(const char* name)
{
    if (m_section)
        return;
    void* raw = std::malloc(sizeof(std::mutex));
    if (!raw) {
        std::fputs("Mutex: cannot allocate the lock\n", stderr);
        std::abort();
    }
    m_section = new (raw) std::mutex();
}

namespace {

// A thread's tag: the address of a byte of its own.
thread_local char t_mutexTag;

uintptr_t MutexTag()
{
    return reinterpret_cast<uintptr_t>(&t_mutexTag);
}

} // namespace

bool Mutex::Lock()
{
    const uintptr_t self = MutexTag();
    if (m_owner.load(std::memory_order_relaxed) == self) {
        ++m_depth;
        return true;
    }
    m_section->lock();
    m_owner.store(self, std::memory_order_relaxed);
    m_depth = 1;
    return true;
}

void Mutex::Unlock()
{
    if (--m_depth > 0)
        return;
    m_owner.store(0, std::memory_order_relaxed);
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
