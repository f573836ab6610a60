// The memory manager: every allocation of the runner goes through here.
//
// Requests of 1..512 bytes and of exactly 16384 bytes come from fixed-size pools (CBucket) once
// MemoryManager::Init has run; everything else comes from the C heap behind a 32-byte header:
//   bytes 0-7 zero, 8-11 requested size, 12-15 0xDEADC0DE, 16-19 0xBAADB00B, 20-27 zero.
// Pool elements carry no header; their pool is found from the address through the page table.
// The caller's source file and line are passed on every call but not stored.
// Nothing here detects a double free or a write past the end of a block (build with SANITIZE=1).
#pragma once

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
    // and stays untouched. Grown bytes are zero when clear is set.
    static void* ReAlloc(void* p, uint64_t size, const char* file, int line, bool clear);
    static void ReAllocInPlace(void** p, uint64_t size, const char* file, int line);
    // Not cleared. Alignment is a power of two. Freed with Free.
    static void* AllocAligned(uint64_t size, int alignment, const char* file, int line);
    // True for heap blocks (directly or through the aligned-block marker); false for pool elements.
    static bool IsAllocated(const void* p);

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

    // Statistics.
    static int64_t HeapBytes();       // bytes requested by live heap blocks
    static int64_t HeapPeak();        // the highest HeapBytes seen
    // Under the heap statistics lock: raise the recorded peak to a measured figure, read it.
    static void RaiseHeapPeak(int64_t used);
    static int64_t HeapPeakLocked();
    static uint64_t PoolBytesFree();  // free elements x element size over the manager's pools
    static uint64_t PoolBytesInUse(); // handed-out elements x element size over the manager's pools
    // The heap statistics lock; Debug_GetMemoryUsage runs under it.
    static std::mutex& HeapStatsLock();
};

// A fixed-size pool: pages chained through their first word, a LIFO free list linked through each
// free element's first 8 bytes, and counts, all under one exclusive lock.
class CBucketBase {
public:
    // Walks the free list; an element outside every page stops the program.
    virtual void Check() = 0;
    virtual int ElementSize() const = 0;
    // Takes an element back; false when this bucket does not own it (untrusted buckets only).
    virtual bool Release(void* element) = 0;

    int32_t HandedOut()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_handedOut;
    }
    int32_t FreeCount()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_freeCount;
    }

protected:
    constexpr CBucketBase() = default;
    ~CBucketBase() = default;

    void* m_pages = nullptr;
    void* m_free = nullptr;
    int32_t m_handedOut = 0;
    int32_t m_freeCount = 0;
    std::mutex m_lock;
};

// Set when a pool check found a free element outside every page.
extern bool g_PoolCorrupted;

namespace MemoryManagerDetail {
// Makes a page of the given size: cleared heap block, filled with 0x78 behind its first 16 bytes.
void* MakePage(uint64_t pageBytes);
// Enters a page in the page table so that Free finds its bucket.
void RegisterPage(void* first, uint64_t bytes);
[[noreturn]] void ReportPoolCorruption(int elementSize, const void* element);
}

// A pool of fixed-size elements. Trusted pools are used by the manager itself, which has already found
// the element's page; untrusted pools check that an element lies in one of their own pages.
template <int ElemSize, int BlockBytes, bool Trusted>
class CBucket final : public CBucketBase {
public:
    static constexpr int kElementSize = ElemSize;
    static constexpr int kElementsPerPage = BlockBytes / ElemSize - 1;
    static constexpr uint64_t kPageBytes = uint64_t(BlockBytes) + ElemSize + 16;

    constexpr CBucket() = default;

    // An element for the manager: pages are entered in the page table and name their bucket.
    void* AllocManaged(bool clear) { return Pop(clear, true); }
    // An element for a pool's own owner: its pages stay out of the page table.
    void* Alloc(bool clear) { return Pop(clear, false); }

    void Check() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (void* e = m_free; e; e = *static_cast<void**>(e)) {
            if (!OwnsLocked(e)) {
                g_PoolCorrupted = true;
                MemoryManagerDetail::ReportPoolCorruption(ElemSize, e);
            }
        }
    }

    int ElementSize() const override { return ElemSize; }

    bool Release(void* element) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!Trusted && !OwnsLocked(element))
            return false;
        *static_cast<void**>(element) = m_free;
        m_free = element;
        --m_handedOut;
        ++m_freeCount;
        return true;
    }

private:
    static char* FirstElement(char* page)
    {
        uintptr_t above = reinterpret_cast<uintptr_t>(page) + 16 + 1;
        uintptr_t aligned = (above + ElemSize - 1) / ElemSize * ElemSize;
        return reinterpret_cast<char*>(aligned);
    }

    bool OwnsLocked(const void* element) const
    {
        const char* e = static_cast<const char*>(element);
        for (char* page = static_cast<char*>(m_pages); page; page = *reinterpret_cast<char**>(page)) {
            if (e >= page + 16 && e < page + 16 + BlockBytes)
                return true;
        }
        return false;
    }

    void* Pop(bool clear, bool managed)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        if (!m_free) {
            // The page comes from the heap path, which may report running out of memory; the report
            // must be free to allocate, so the bucket is not held meanwhile.
            guard.unlock();
            char* page = static_cast<char*>(MemoryManagerDetail::MakePage(kPageBytes));
            if (!page)
                return nullptr;
            if (managed) {
                reinterpret_cast<CBucketBase**>(page)[1] = this;
                MemoryManagerDetail::RegisterPage(page, kPageBytes);
            }
            guard.lock();
            AddPageLocked(page);
        }
        void* e = m_free;
        m_free = *static_cast<void**>(e);
        --m_freeCount;
        ++m_handedOut;
        guard.unlock();
        if (clear)
            std::memset(e, 0, ElemSize);
        return e;
    }

    void AddPageLocked(char* page)
    {
        *reinterpret_cast<void**>(page) = m_pages;
        m_pages = page;
        // Each element links to the one before it, so the last element becomes the head.
        char* e = FirstElement(page);
        void* previous = m_free;
        for (int i = 0; i < kElementsPerPage; ++i, e += ElemSize) {
            *reinterpret_cast<void**>(e) = previous;
            previous = e;
        }
        m_free = previous;
        m_freeCount += kElementsPerPage;
    }
};

// A named lock over a recursive operating-system lock. The name is not stored.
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
    std::recursive_mutex* m_section = nullptr;
};

// "MemoryManagerMutex" guards the release of string reference counts.
void MemoryManagerMutex_Init();
void MemoryManagerMutex_Lock();
void MemoryManagerMutex_Unlock();

// Allocation for the value and text code: never cleared.
void* Code_Alloc(uint64_t size);
void Code_Free(void* p);
void* Code_ReAlloc(void* p, uint64_t size);
void Memory_Release(void* p);
