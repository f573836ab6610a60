// Stacks: a growable array of values whose top is the value at count - 1. The array grows by 16 slots; slots at
// or past the count hold the number 0. Main thread only.
#pragma once

#include "core/RValue.h"

#include <cstdint>

class DS_GCProxy;
class ZZObjectBase;
struct DsSlots;

class CDS_Stack {
public:
    CDS_Stack() = default;
    // Clears the stack and releases its proxy.
    ~CDS_Stack();
    CDS_Stack(const CDS_Stack&) = delete;
    CDS_Stack& operator=(const CDS_Stack&) = delete;

    void Push(const RValue* value);
    // The top value moves into out (whose old content is not released); undefined when the stack is empty.
    void Pop(RValue* out);
    // A copy of the top value into out, or undefined.
    void Top(RValue* out) const;
    // Releases the values, frees the array (count and capacity 0) and releases the proxy.
    void Clear();
    // This stack takes the source's count, capacity and copies of all its slots.
    void Copy(const CDS_Stack* source);
    int32_t Size() const { return m_count; }

    // The text form (header 103); a new text freed with MemoryManager::Free.
    char* WriteText() const;
    // Replaces the stack with a text's (header 101 to 103). False, the stack unchanged, for an empty text or one
    // of another kind; a damaged text raises a script error and leaves the stack unchanged.
    bool ReadText(const char* text, bool legacy);

    void MarkValues(ZZObjectBase* proxy) const;

    int32_t m_count = 0;
    int32_t m_capacity = 0;
    RValue* m_pItems = nullptr;
    DS_GCProxy* m_pProxy = nullptr;

private:
    DsSlots Slots();
};
