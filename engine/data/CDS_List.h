// Lists: a growable array of values addressed by a list id. Besides the list built-ins, other subsystems fill
// lists directly (collision queries, the JSON decoder, native extensions).
//
// Invariants: slots at or past the count hold the number 0 (the array grows cleared, a deleted element leaves 0
// behind, a clear zeroes the whole array). Elements keep their kind words whole, so the nested marks move with
// them; only the clear destroys the structures they mark. Add grows the array by an eighth of the capacity (at
// least 16 slots), insert and set by 16. A new list keeps its elements as plain numbers (DS_Slots.h) until it first
// stores anything else or a caller needs an element as a value; from then on they are values for good. When memory
// runs out for the values (the memory manager reports it), the elements stay numbers and the operation that needed
// values does nothing, as when the array cannot grow.
// Main thread only, except the constructor; the clear (and so the destructor) takes "DsMutex".
#pragma once

#include "core/RValue.h"
#include "data/DS_Slots.h"

#include <cstdint>

class DS_GCProxy;
class ZZObjectBase;

class CDS_List {
public:
    CDS_List() = default;
    // Clears the list (its nested structures go too), frees the array and releases the proxy.
    ~CDS_List();
    CDS_List(const CDS_List&) = delete;
    CDS_List& operator=(const CDS_List&) = delete;

    // Appends a copy of the value.
    void Add(const RValue* value);
    // Appends a copy at position (0 .. count); any other position does nothing.
    void Insert(int32_t position, const RValue* value);
    // Releases the element (as a plain value) and moves the ones above it down; a position outside the list
    // does nothing.
    void Delete(int32_t position);
    // Stores a copy of the value over the element at 0 .. count-1 (as a plain release of the old value).
    void Replace(int32_t position, const RValue* value);
    // Stores at a position of 0 or more, first extending the list to it with the number 0; previous (when given)
    // receives a copy of what the element held. A negative position is the caller's to refuse.
    void Set(int32_t position, const RValue* value, RValue* previous);
    // The first position whose element compares equal to the value, else -1.
    int32_t FindIndex(const RValue* value) const;
    // The element at 0 .. count-1, else null. A list of plain numbers turns them into values first (null, the
    // numbers kept, when memory runs out for them).
    RValue* GetValue(int32_t position);
    // The element at 0 .. count-1 to read: its slot, or while the list holds plain numbers, `held` made that number.
    const RValue* ValueAt(int32_t position, RValue* held) const
    {
        if (m_holdsValues)
            return &m_pItems[position];
        RValue_InitReal(held, m_pNumbers[position]);
        return held;
    }
    // The element at 0 .. count-1 while the list holds plain numbers; null otherwise.
    const double* NumberAt(int32_t position) const
    {
        return !m_holdsValues && position >= 0 && position < m_count ? &m_pNumbers[position] : nullptr;
    }
    int32_t Size() const { return m_count; }
    // Takes "DsMutex": destroys the structures that elements mark, releases every element, zeroes the array,
    // count 0, releases the proxy. The capacity stays.
    void Clear();
    // This list becomes a copy of the source (marks included, so both lists then mark the same structures); what
    // it held is released as plain values. Copying a list onto itself changes nothing.
    void Copy(const CDS_List* source);
    // Sorts the elements by the value comparison (times -1 when descending); a pair that cannot be compared sorts
    // as less when ascending.
    void Sort(bool ascending);
    // count × 8 swaps of two positions drawn from the random generator.
    void Shuffle();

    // The text form (header 303), a new text freed with MemoryManager::Free.
    char* WriteText() const;
    // Replaces the list with the one a text holds (count and capacity exactly the elements read). False, the list
    // unchanged, for a text of another kind or an empty text; a damaged text raises a script error and also
    // leaves the list unchanged.
    bool ReadText(const char* text, bool legacy);

    // What the collector proxy greys: elements 0 .. count-1.
    void MarkValues(ZZObjectBase* proxy) const;

    int32_t m_count = 0;
    int32_t m_capacity = 0;
    // The array in use: the numbers until the list holds values, then the values.
    double* m_pNumbers = nullptr;
    RValue* m_pItems = nullptr;
    bool m_holdsValues = false;
    // Set while it is being cleared or destroyed: marks that lead back to it are released as plain values.
    bool m_releasing = false;
    DS_GCProxy* m_pProxy = nullptr;

private:
    // Whether the list holds values, the numbers moved into them the first time it is asked. False, the numbers
    // kept, when memory runs out for the values: the operation that needed them then does nothing.
    bool HoldValues();
    // Whether the value goes into the numbers array.
    bool TakesAsNumber(const RValue* value) const { return !m_holdsValues && DS_IsPlainNumber(value); }
    void CopyNumbers(const CDS_List* source);
    void Store(int32_t position, const RValue* value);
    DsSlots Slots();
};

// --- the runner interface of native extensions
// ds_list_create: the new list's id as an integer.
int32_t DsList_CreateId();
// Appends an int64 value holding the 64 bits; the id is checked as the list built-ins check it.
void DsList_AddInt64(int32_t listId, int64_t value);
// Under "DsMutex": appends the map id as a number and marks that element as a nested map (when the list exists).
void DsList_AddMap(int32_t listId, int32_t mapId);
// Under "DsMutex": checks the id and clears the list.
void DsList_ClearById(int32_t listId);
