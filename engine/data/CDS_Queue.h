// Queues: the values at head .. tail - 1 of a growable array, in the order they were enqueued. The array grows
// by 16 slots at the tail; once the head has passed 16 slots and half the tail, a dequeue moves the values back
// to the front. Main thread only.
#pragma once

#include "core/RValue.h"

#include <cstdint>

class DS_GCProxy;
class ZZObjectBase;
struct DsSlots;

class CDS_Queue {
public:
    CDS_Queue() = default;
    // Clears the queue, frees the array and releases its proxy.
    ~CDS_Queue();
    CDS_Queue(const CDS_Queue&) = delete;
    CDS_Queue& operator=(const CDS_Queue&) = delete;

    void Enqueue(const RValue* value);
    // The head value moves into out (whose old content is not released); undefined when the queue is empty.
    void Dequeue(RValue* out);
    // Copies of the head value and of the last value enqueued into out, or undefined.
    void Head(RValue* out) const;
    void Tail(RValue* out) const;
    // Head and tail 0, every slot released to undefined, capacity 0 (the array stays for the next enqueue to
    // grow); releases the proxy.
    void Clear();
    // This queue takes the source's head, tail, capacity and copies of all its slots.
    void Copy(const CDS_Queue* source);
    int32_t Size() const { return m_tail - m_head; }

    // The text form (header 203); a new text freed with MemoryManager::Free.
    char* WriteText() const;
    // Replaces the queue with a text's (header 201 to 203). False, the queue unchanged, for an empty text or one
    // of another kind; a damaged text raises a script error and leaves the queue unchanged.
    bool ReadText(const char* text, bool legacy);

    void MarkValues(ZZObjectBase* proxy) const;

    int32_t m_tail = 0;
    int32_t m_head = 0;
    int32_t m_capacity = 0;
    RValue* m_pItems = nullptr;
    DS_GCProxy* m_pProxy = nullptr;

private:
    DsSlots Slots();
};
