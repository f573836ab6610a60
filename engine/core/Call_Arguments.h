// The argument arrays of one call, made on the native stack: a call of a built-in, a method or a compiled script
// allocates nothing unless it passes more than kStackArgumentCount arguments (then one block from the memory
// manager). Compiled functions take pointers to their arguments, built-ins and method invocations contiguous values;
// these two classes turn one form into the other for the length of a C++ scope. Main thread only, like the values.
#pragma once

#include "core/MemoryManager.h"
#include "core/RValue.h"

#include <cstdint>

constexpr int kStackArgumentCount = 16;

// Storage for count items of T: the array inside the object, or one heap block past the fixed count. Null Items()
// (and Count() 0) only when the heap block could not be had.
template <typename T>
class CCallStorage {
public:
    explicit CCallStorage(int count) : m_count(count > 0 ? count : 0)
    {
        if (m_count > kStackArgumentCount) {
            m_items = static_cast<T*>(MemoryManager::Alloc(sizeof(T) * uint64_t(m_count), __FILE__, __LINE__, false));
            if (!m_items)
                m_count = 0;
        }
    }
    ~CCallStorage()
    {
        if (m_items != m_stack)
            MemoryManager::Free(m_items);
    }
    CCallStorage(const CCallStorage&) = delete;
    CCallStorage& operator=(const CCallStorage&) = delete;

    T* Items() { return m_items; }
    int Count() const { return m_count; }

private:
    T m_stack[kStackArgumentCount];
    T* m_items = m_stack;
    int m_count;
};

// Pointers to contiguous values: what a compiled function takes.
class CArgumentPointers {
public:
    CArgumentPointers(int argc, RValue* args) : m_storage(argc)
    {
        for (int i = 0; i < m_storage.Count(); ++i)
            m_storage.Items()[i] = &args[i];
    }
    RValue** Pointers() { return m_storage.Items(); }
    int Count() const { return m_storage.Count(); }

private:
    CCallStorage<RValue*> m_storage;
};

// Copies of the arguments that hold a reference each, released however the scope is left: what a callee that may
// keep or overwrite its arguments takes.
class CArgumentCopies {
public:
    CArgumentCopies(int argc, const RValue* args) : m_storage(argc)
    {
        for (int i = 0; i < m_storage.Count(); ++i)
            RValue_Copy(&m_storage.Items()[i], &args[i]);
    }
    CArgumentCopies(int argc, RValue* const* args) : m_storage(argc)
    {
        for (int i = 0; i < m_storage.Count(); ++i)
            RValue_Copy(&m_storage.Items()[i], args[i]);
    }
    ~CArgumentCopies()
    {
        for (int i = 0; i < m_storage.Count(); ++i)
            RValue_Free(&m_storage.Items()[i]);
    }
    RValue* Values() { return m_storage.Items(); }
    int Count() const { return m_storage.Count(); }

private:
    CCallStorage<RValue> m_storage;
};
