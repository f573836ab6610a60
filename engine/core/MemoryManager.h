// The memory manager: every allocation of the runner goes through here.
//
// Requests of 1..512 bytes and of exactly 16384 bytes come from fixed-size pools (CBucket) once
// MemoryManager::Init has run; everything else comes from the C heap behind a 32-byte header:
//   bytes 0-7 zero, 8-11 requested size, 12-15 0xDEADC0DE, 16-19 0xBAADB00B, 20-27 zero.
// Pool elements carry no header. The latest freed heap block of 32 MiB or more is kept and serves the next request
// it fits that needs no clearing (the C heap maps such blocks afresh on every use). The manager's pool pages lie in
// address space of their own per size class, so a free finds the class from the address alone; pages made
// elsewhere (when that space is refused or used up) are found through the page map, which is read without a lock
// (pages are only ever added).
// Each thread keeps a cache of free elements per pool: the common allocation and free touch only that cache, and
// elements move between a cache and its pool a batch at a time (a block freed by another thread than the one that
// took it simply joins the freeing thread's cache). A thread's cache goes back to the pools when the thread ends.
// The caller's source file and line are passed on every call but not stored.
// Nothing here detects a double free or a write past the end of a block (build with SANITIZE=1).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>

class MemoryManager {
public:
    // Size 0 gives null without any report. With clear the block is zero-filled.
    static void* Alloc(uint64_t size, const char* file, int line, bool clear);
    static void Free(void* p);
    // Null p allocates; size 0 frees and gives null; a block the manager did not hand out gives null
    // and stays untouched. Grown bytes are zero when clear is set. A pool element whose new size falls in its
    // own size class stays where it is, and so may a heap block that the C heap can grow or shrink in place.
    static void* ReAlloc(void* p, uint64_t size, const char* file, int line, bool clear);
    static void ReAllocInPlace(void** p, uint64_t size, const char* file, int line);
    // Not cleared. Alignment is a power of two. Freed with Free.
    static void* AllocAligned(uint64_t size, int alignment, const char* file, int line);
    // True for heap blocks (directly or through the aligned-block marker); false for pool elements.
    static bool IsAllocated(const void* p);
    // A block of whole large pages apart from the C heap, aligned to one and zeroed, with huge pages asked for: a
    // large table read at random then costs few address-translation misses. Given back with FreeLargePages and the
    // same size; counted as heap bytes while in use. Blocks given back are kept for the next of their size up to
    // 32 MiB. Null, with the out-of-memory report, when the system refuses it.
    static constexpr uint64_t kLargePageBytes = uint64_t(2) << 20;
    static void* AllocLargePages(uint64_t size);
    static void FreeLargePages(void* p, uint64_t size);

    // Reports "totalUsed", "free" and "peakUsage" (each only when non-zero) to the callback and,
    // unless quiet, prints them on the release console.
    using StatsCallback = void (*)(void* user, const char* key, uint64_t value);
    static void DumpStats(StatsCallback callback, void* user, bool quiet);

    // Enables the pools. Called early in start-up; before it every request takes the heap path.
    static void Init();

    // Conveniences: count x size bytes cleared; a cleared reallocation; a copy of a text (null stays null).
    static void* AllocArray(uint64_t count, uint64_t size);
    static void* ReAllocCleared(void* p, uint64_t size);
    static char* StrDup(const char* text);

    // Statistics. The pool figures count the elements that wait in the threads' caches as free, so they equal
    // what a single pool would show: in use = every block handed to a caller and not freed yet.
    struct Stats {
        int64_t heapBytes;       // bytes requested by live heap blocks
        int64_t heapPeak;        // the highest heapBytes seen
        uint64_t poolBytesFree;  // free elements x element size over the manager's pools, caches included
        uint64_t poolBytesInUse; // elements held by callers x element size over the manager's pools
        int64_t poolPageBytes;   // the part of heapBytes that is the manager's pool pages
    };
    static Stats GetStats();
    static int64_t HeapBytes();
    static int64_t HeapPeak();
    // The part of HeapBytes in large-page regions (pool pages and large-page blocks), outside the C heap's own count.
    static int64_t RegionPageBytes();
    static uint64_t PoolBytesFree();
    static uint64_t PoolBytesInUse();
    // Under the heap statistics lock: raise the recorded peak to a measured figure, read it.
    static void RaiseHeapPeak(int64_t used);
    static int64_t HeapPeakLocked();
    // The heap statistics lock; Debug_GetMemoryUsage runs under it.
    static std::mutex& HeapStatsLock();
};

// A fixed-size pool: pages chained through their first word, a LIFO free list linked through each free element's
// first 8 bytes, and counts, all under one exclusive lock. A new page is not laid out at once: its elements are
// carved one by one (or a batch at a time for a thread cache), from the last element down to the first, in the
// order a laid-out free list would hand them out; the free count includes the elements not carved yet.
//
// The manager's pools sit behind per-thread caches (MemoryManager.cpp): a thread takes and gives back elements
// a batch at a time, so the bucket's lock is taken once per batch, not once per block. Batches that a cache gives
// back wait whole on a stack of their own and go out whole to the next cache that needs one (the free list and the
// carving follow once no batch waits).
class CBucketBase {
public:
    // Walks the free list and the waiting batches; an element outside every page stops the program.
    virtual void Check();
    virtual int ElementSize() const;
    // Takes an element back; false when this bucket does not own it (untrusted buckets only).
    virtual bool Release(void* element);

    int32_t HandedOut();
    int32_t FreeCount();
    int32_t PageCount();
    int32_t Size() const { return m_elementSize; } // ElementSize without the virtual call
    uint64_t PageBytes() const { return uint64_t(m_blockBytes) + uint64_t(m_elementSize) + 16; }
    int32_t ElementsPerPage() const { return m_blockBytes / m_elementSize - 1; }

    // Up to wanted elements linked through their first word (the last links to null), counted as handed out;
    // 0 only when no page could be had. Managed pages are entered in the manager's page map.
    int32_t TakeBatch(void** head, int32_t wanted, bool managed);
    // Gives back count elements linked from head (to null); they wait as one batch.
    void GiveBatch(void* head, int32_t count);
    // One element for the pool's own owner (its pages stay out of the page map); zeroed when clear.
    void* Alloc(bool clear);

protected:
    constexpr CBucketBase(int32_t elementSize, int32_t blockBytes, bool trusted)
        : m_elementSize(elementSize), m_blockBytes(blockBytes), m_trusted(trusted)
    {
    }
    ~CBucketBase() = default;

private:
    bool OwnsLocked(const void* element) const;
    void AddPageLocked(char* page);
    // Links the elements not carved yet onto the free list (a second page arrived while one was being carved).
    void SpillCarvingLocked();
    int32_t TakeLocked(void** head, int32_t wanted, char** carved, int32_t* carvedCount);
    void LinkCarved(char* highest, int32_t count, void* tail);

    void* m_pages = nullptr;
    void* m_free = nullptr;
    int32_t m_handedOut = 0;
    int32_t m_freeCount = 0;
    std::mutex m_lock;
    int32_t m_pageCount = 0;
    char* m_carveNext = nullptr;  // the next element to carve (carving goes down), null when the page is used up
    char* m_carveFirst = nullptr; // the lowest element of the page being carved
    struct Batch {
        void* head; // linked through the elements, the last to null
        int32_t count;
    };
    Batch* m_batches = nullptr; // batches given back by the caches, waiting whole (C heap)
    int32_t m_batchCount = 0;
    int32_t m_batchCapacity = 0;
    const int32_t m_elementSize;
    const int32_t m_blockBytes;
    const bool m_trusted;
};

// Set when a pool check found a free element outside every page.
extern bool g_PoolCorrupted;

namespace MemoryManagerDetail {
// Makes a page of the given size, neither cleared nor filled (its elements are carved as needed), for the manager's
// pool managed or, when that is null, for a pool's own owner; apart is set when it lies among pool pages only, clear
// when it is a C heap block.
void* MakePage(uint64_t pageBytes, const CBucketBase* managed, bool* apart);
// Enters a page in the page map so that Free finds its bucket.
void RegisterPage(void* first, uint64_t bytes, bool apart);
[[noreturn]] void ReportPoolCorruption(int elementSize, const void* element);
}

// A pool of fixed-size elements. Trusted pools are used by the manager itself, which has already found the
// element's page; untrusted pools check that an element lies in one of their own pages.
template <int ElemSize, int BlockBytes, bool Trusted>
class CBucket final : public CBucketBase {
public:
    static constexpr int kElementSize = ElemSize;
    static constexpr int kElementsPerPage = BlockBytes / ElemSize - 1;
    static constexpr uint64_t kPageBytes = uint64_t(BlockBytes) + ElemSize + 16;

    constexpr CBucket() : CBucketBase(ElemSize, BlockBytes, Trusted) {}
};

// A named recursive lock. The name is not stored. The operating-system lock is taken by a thread's outermost entry
// only: an entry of the thread that holds it counts a level and touches nothing shared.
class Mutex {
public:
    explicit Mutex(const char* name);
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Init(const char* name);
    bool Lock();
    void Unlock();

private:
    std::mutex* m_section = nullptr;
    // The holder's tag (0: none), written by the holder alone: another thread never reads its own tag here.
    std::atomic<uintptr_t> m_owner{0};
    int32_t m_depth = 0; // the holder's levels
};

// "MemoryManagerMutex", the process-wide lock of the runner's interface. String releases do not take it: string
// counts belong to the main thread (RValue.h), so no release meets another.
void MemoryManagerMutex_Init();
void MemoryManagerMutex_Lock();
void MemoryManagerMutex_Unlock();

// Allocation for the value and text code: never cleared.
void* Code_Alloc(uint64_t size);
void Code_Free(void* p);
void* Code_ReAlloc(void* p, uint64_t size);
