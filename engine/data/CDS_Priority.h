// Priority queues: unsorted entries (value, priority) in two parallel arrays. Adding appends; removing an entry
// moves the last entry into its place. The minimum and maximum are found by a scan in which the lowest index
// wins a tie. Both arrays grow by 16 slots. Main thread only.
#pragma once

#include "core/RValue.h"

#include <cstdint>

class DS_GCProxy;
class ZZObjectBase;
struct DsSlots;

class CDS_Priority {
public:
    CDS_Priority() = default;
    // Clears the queue and releases its proxy.
    ~CDS_Priority();
    CDS_Priority(const CDS_Priority&) = delete;
    CDS_Priority& operator=(const CDS_Priority&) = delete;

    void Add(const RValue* value, const RValue* priority);
    // The first entry whose value compares equal, or -1.
    int32_t FindValue(const RValue* value) const;
    // Stores a copy of the priority in the entry at index; nothing for -1.
    void ChangePriority(int32_t index, const RValue* priority);
    // The index of the minimum or maximum priority (the lowest index among equals; a priority that cannot be
    // compared counts as smaller), or -1 when empty.
    int32_t FindMin() const;
    int32_t FindMax() const;
    // The entry's value moves into out (when given), its priority is released, and the last entry takes its
    // place.
    void RemoveAt(int32_t index, RValue* out);
    // Releases every slot of both arrays, frees them (count and capacities 0) and releases the proxy.
    void Clear();
    // This queue takes the source's count and copies of both arrays.
    void Copy(const CDS_Priority* source);
    int32_t Size() const { return m_count; }

    // The text form (header 503); a new text freed with MemoryManager::Free.
    char* WriteText() const;
    // Replaces the queue with a text's (header 501 to 503). False, the queue unchanged, for an empty text or one
    // of another kind; a damaged text raises a script error and leaves the queue unchanged.
    bool ReadText(const char* text, bool legacy);

    void MarkValues(ZZObjectBase* proxy) const;

    int32_t m_count = 0;
    int32_t m_valueCapacity = 0;
    RValue* m_pValues = nullptr;
    int32_t m_priorityCapacity = 0;
    RValue* m_pPriorities = nullptr;
    DS_GCProxy* m_pProxy = nullptr;

private:
    int32_t FindExtreme(int32_t wantedSign) const;
    DsSlots ValueSlots();
    DsSlots PrioritySlots();
};
