// The fixed-size pools. Everything a bucket holds is under its lock; the pages themselves are made without it
// (a page comes from the heap path, whose out-of-memory report reads the buckets' counts).
#include "core/MemoryManager.h"

#include <cstdlib>
#include <cstring>

namespace {

// Rounds up to an absolute address that is a multiple of the element size, at least 17 bytes into
// the page, so the 16 header bytes stay free. With a page at 4096 and elements of 48 bytes: above
// is 4113, and (4113 + 47) / 48 * 48 gives 4128.
char* FirstElement(char* page, int32_t elementSize)
{
    uintptr_t above = reinterpret_cast<uintptr_t>(page) + 16 + 1;
    uintptr_t aligned = (above + uintptr_t(elementSize) - 1) / uintptr_t(elementSize) * uintptr_t(elementSize);
    return reinterpret_cast<char*>(aligned);
}

// A free element stores its list link in its own first bytes, so an element must be at least as
// large as a pointer.
void* Next(void* element)
{
    return *static_cast<void**>(element);
}

void SetNext(void* element, void* next)
{
    *static_cast<void**>(element) = next;
}

} // namespace

int CBucketBase::ElementSize() const
{
    return m_elementSize;
}

int32_t CBucketBase::HandedOut()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_handedOut;
}

// Counts elements in waiting batches, on the free list and in the uncarved part of a page alike.
int32_t CBucketBase::FreeCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_freeCount;
}

int32_t CBucketBase::PageCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pageCount;
}

// Walks the page list through each page's first word. This is a range test only: an address inside
// an element passes too. The caller holds the lock.
bool CBucketBase::OwnsLocked(const void* element) const
{
    const char* e = static_cast<const char*>(element);
    for (char* page = static_cast<char*>(m_pages); page; page = *reinterpret_cast<char**>(page)) {
        if (e >= page + 16 && e < page + 16 + m_blockBytes)
            return true;
    }
    return false;
}

void CBucketBase::Check()
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto check = [this](void* e) {
        if (!OwnsLocked(e)) {
            g_PoolCorrupted = true;
            MemoryManagerDetail::ReportPoolCorruption(m_elementSize, e);
        }
    };
    for (void* e = m_free; e; e = Next(e))
        check(e);
    // Batches are lists of their own, not reachable from m_free.
    for (int32_t b = 0; b < m_batchCount; ++b) {
        for (void* e = m_batches[b].head; e; e = Next(e))
            check(e);
    }
}

bool CBucketBase::Release(void* element)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A trusted bucket skips the page walk; otherwise a foreign element is refused before anything
    // is written to it.
    if (!m_trusted && !OwnsLocked(element))
        return false;
    SetNext(element, m_free);
    m_free = element;
    --m_handedOut;
    ++m_freeCount;
    return true;
}

void CBucketBase::SpillCarvingLocked()
{
    // These elements were counted as free when their page was added, so m_freeCount stays as it
    // is.
    for (; m_carveNext && m_carveNext >= m_carveFirst; m_carveNext -= m_elementSize) {
        SetNext(m_carveNext, m_free);
        m_free = m_carveNext;
    }
    m_carveNext = nullptr;
}

void CBucketBase::AddPageLocked(char* page)
{
    *reinterpret_cast<void**>(page) = m_pages;
    m_pages = page;
    ++m_pageCount;
    // Another thread may have added a page while the lock was open; its uncarved rest must be
    // linked before the carve pointers are overwritten.
    SpillCarvingLocked();
    m_carveFirst = FirstElement(page, m_elementSize);
    // Carving starts at the highest element and moves down to m_carveFirst.
    m_carveNext = m_carveFirst + uint64_t(ElementsPerPage() - 1) * uint64_t(m_elementSize);
    m_freeCount += ElementsPerPage();
}

// A waiting batch first (split when more than wanted: the rest joins the free list), then the free list, then the
// page being carved: the carved part is only reserved here (highest element and count) and linked by the caller
// outside the lock.
int32_t CBucketBase::TakeLocked(void** head, int32_t wanted, char** carved, int32_t* carvedCount)
{
    *carvedCount = 0;
    if (m_batchCount > 0) {
        Batch batch = m_batches[--m_batchCount];
        // With a batch of 10 and 4 wanted, the first 4 are handed out and the other 6 go in front
        // of the free list. A smaller batch is returned as it is, so the caller may get fewer than
        // wanted.
        if (batch.count > wanted) {
            void* last = batch.head;
            for (int32_t i = 1; i < wanted; ++i)
                last = Next(last);
            void* rest = Next(last);
            SetNext(last, nullptr);
            void* restTail = rest;
            while (Next(restTail))
                restTail = Next(restTail);
            SetNext(restTail, m_free);
            m_free = rest;
            batch.count = wanted;
        }
        *head = batch.head;
        m_freeCount -= batch.count;
        m_handedOut += batch.count;
        return batch.count;
    }
    int32_t taken = 0;
    void* tail = nullptr;
    while (taken < wanted && m_free) {
        void* e = m_free;
        m_free = Next(e);
        if (tail)
            SetNext(tail, e);
        else
            *head = e;
        tail = e;
        ++taken;
    }
    if (tail)
        SetNext(tail, nullptr);
    if (taken < wanted && m_carveNext) {
        // m_carveNext is itself still free, hence the + 1: from 1000 to 1096 with size 32 there
        // are 4 left. Taking 3 reserves 1096, 1064 and 1032 and leaves m_carveNext at 1000.
        int32_t left = int32_t((m_carveNext - m_carveFirst) / m_elementSize) + 1;
        int32_t n = wanted - taken < left ? wanted - taken : left;
        *carved = m_carveNext;
        *carvedCount = n;
        m_carveNext = n == left ? nullptr : m_carveNext - uint64_t(n) * uint64_t(m_elementSize);
        if (tail)
            SetNext(tail, *carved); // the reserved elements follow the taken ones
        else
            *head = *carved;
        taken += n;
    }
    m_freeCount -= taken;
    m_handedOut += taken;
    return taken;
}

// The reserved elements, from the highest down, linked to each other and then to tail.
void CBucketBase::LinkCarved(char* highest, int32_t count, void* tail)
{
    // Needs no lock, since the reserved elements are already out of the bucket's reach.
    char* e = highest;
    for (int32_t i = 1; i < count; ++i, e -= m_elementSize)
        SetNext(e, e - m_elementSize);
    SetNext(e, tail);
}

// Returns 0 only when no page could be made; otherwise head is a null-terminated list of the
// returned length.
int32_t CBucketBase::TakeBatch(void** head, int32_t wanted, bool managed)
{
    char* carved = nullptr;
    int32_t carvedCount = 0;
    int32_t taken;
    {
        std::unique_lock<std::mutex> guard(m_lock);
        taken = TakeLocked(head, wanted, &carved, &carvedCount);
        if (taken == 0) {
            guard.unlock();
            bool apart = false;
            char* page = static_cast<char*>(
                MemoryManagerDetail::MakePage(PageBytes(), managed ? this : nullptr, &apart));
            if (!page)
                return 0;
            if (managed) {
                // The owner goes into the header's second word, after the page link.
                reinterpret_cast<CBucketBase**>(page)[1] = this;
                // Registration comes before AddPageLocked, so no thread can receive an element of
                // a page not yet registered.
                MemoryManagerDetail::RegisterPage(page, PageBytes(), apart);
            }
            guard.lock();
            AddPageLocked(page);
            taken = TakeLocked(head, wanted, &carved, &carvedCount);
        }
    }
    if (carvedCount > 0)
        LinkCarved(carved, carvedCount, nullptr);
    return taken;
}

// The list must end in null and hold exactly count elements; neither is checked here.
void CBucketBase::GiveBatch(void* head, int32_t count)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_handedOut -= count;
    m_freeCount += count;
    if (m_batchCount == m_batchCapacity) {
        int32_t capacity = m_batchCapacity ? m_batchCapacity * 2 : 16;
        void* grown = std::realloc(m_batches, sizeof(Batch) * size_t(capacity));
        // A failed realloc leaves the old array valid, so the members change only on success.
        if (grown) {
            m_batches = static_cast<Batch*>(grown);
            m_batchCapacity = capacity;
        }
    }
    if (m_batchCount < m_batchCapacity) {
        m_batches[m_batchCount++] = Batch{head, count};
        return;
    }
    void* tail = head; // no room for another batch: the elements join the free list
    while (Next(tail))
        tail = Next(tail);
    SetNext(tail, m_free);
    m_free = head;
}

void* CBucketBase::Alloc(bool clear)
{
    void* e = nullptr;
    if (TakeBatch(&e, 1, false) == 0)
        return nullptr;
    // Also wipes the list link left in the first bytes.
    if (clear)
        std::memset(e, 0, size_t(m_elementSize));
    return e;
}
