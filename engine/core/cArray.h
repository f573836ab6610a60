// Growable arrays of the runtime core; storage comes from the memory manager.
//
// cArray<T*>: {length, items} with a virtual element release. SetLength grows with null entries and
// releases the elements it cuts off; length 0 also frees the storage. The variants differ only in
// what releasing an element does before its entry is cleared:
//   cArray               nothing
//   cOwningArrayDelete   deletes the object
//   cOwningArrayFree     gives the block back to MemoryManager::Free
// Every destructor releases every element and frees the storage.
//
// cTable<T>: the plain form {int32 length, items} without a virtual table; it starts with 8 zeroed
// entries. cOwningTable<T*> also frees, when its length is set to 0, every element that
// MemoryManager::IsAllocated recognises (a text inside the data file is left alone).
//
// No lock: owners lock when needed.
#pragma once

#include "core/MemoryManager.h"

#include <cstdint>
#include <type_traits>

template <typename T>
class cArray {
    static_assert(std::is_pointer_v<T>, "cArray holds pointers");

public:
    cArray() = default;
    virtual ~cArray() { SetLength(0); }
    cArray(const cArray&) = delete;
    cArray& operator=(const cArray&) = delete;

    // False when the index is not below the length or there is no storage; otherwise releases the
    // element as the variant says and stores null.
    virtual bool ReleaseElement(uint64_t index)
    {
        if (!Holds(index))
            return false;
        m_items[index] = nullptr;
        return true;
    }

    // Equal length: nothing. Shorter: the cut-off elements are released. Longer: new entries are
    // null. 0: the storage is freed. When memory runs out the array keeps its old storage.
    void SetLength(uint64_t n)
    {
        if (n == m_length)
            return;
        for (uint64_t i = n; i < m_length; ++i)
            ReleaseElement(i);
        if (n == 0) {
            MemoryManager::Free(m_items);
            m_items = nullptr;
            m_length = 0;
            return;
        }
        T* items = nullptr;
        if (n <= kMaxLength)
            items = static_cast<T*>(MemoryManager::ReAlloc(m_items, n * sizeof(T), __FILE__, __LINE__, true));
        if (!items) {
            if (n < m_length)
                m_length = n;
            return;
        }
        for (uint64_t i = m_length; i < n; ++i)
            items[i] = nullptr;
        m_items = items;
        m_length = n;
    }

    uint64_t Length() const { return m_length; }
    T* Items() { return m_items; }
    // The index must be below Length().
    T& operator[](uint64_t index) { return m_items[index]; }

protected:
    bool Holds(uint64_t index) const { return m_items && index < m_length; }

    static constexpr uint64_t kMaxLength = UINT64_MAX / sizeof(T);
    uint64_t m_length = 0;
    T* m_items = nullptr;
};

template <typename T>
class cOwningArrayDelete : public cArray<T> {
public:
    // The base destructor would only clear the entries: release them here, while this is still a
    // cOwningArrayDelete.
    ~cOwningArrayDelete() override { this->SetLength(0); }

    bool ReleaseElement(uint64_t index) override
    {
        if (!this->Holds(index))
            return false;
        delete this->m_items[index];
        this->m_items[index] = nullptr;
        return true;
    }
};

template <typename T>
class cOwningArrayFree : public cArray<T> {
public:
    ~cOwningArrayFree() override { this->SetLength(0); }

    bool ReleaseElement(uint64_t index) override
    {
        if (!this->Holds(index))
            return false;
        MemoryManager::Free(this->m_items[index]);
        this->m_items[index] = nullptr;
        return true;
    }
};

template <typename T, bool OwnsElements = false>
class cTable {
    static_assert(std::is_trivially_copyable_v<T>, "cTable moves its entries as bytes");
    static_assert(!OwnsElements || std::is_pointer_v<T>, "an owning table holds pointers");

public:
    static constexpr int32_t kInitialLength = 8;

    cTable() { SetLength(kInitialLength); }
    ~cTable() { SetLength(0); }
    cTable(const cTable&) = delete;
    cTable& operator=(const cTable&) = delete;

    // Longer: new entries are zero. 0: frees the storage (and, when owning, the elements the memory
    // manager recognises). A negative length changes nothing; so does running out of memory.
    void SetLength(int32_t n)
    {
        if (n < 0 || n == m_length)
            return;
        if (n == 0) {
            if constexpr (OwnsElements)
                FreeElements();
            MemoryManager::Free(m_items);
            m_items = nullptr;
            m_length = 0;
            return;
        }
        void* items = MemoryManager::ReAlloc(m_items, uint64_t(n) * sizeof(T), __FILE__, __LINE__, true);
        if (!items)
            return;
        m_items = static_cast<T*>(items);
        m_length = n;
    }

    int32_t Length() const { return m_length; }
    T* Items() { return m_items; }
    // The index must be below Length().
    T& operator[](int32_t index) { return m_items[index]; }

private:
    void FreeElements()
    {
        for (int32_t i = 0; i < m_length; ++i) {
            if (MemoryManager::IsAllocated(m_items[i]))
                MemoryManager::Free(m_items[i]);
            m_items[i] = nullptr;
        }
    }

    int32_t m_length = 0;
    T* m_items = nullptr;
};

template <typename T>
using cOwningTable = cTable<T, true>;
