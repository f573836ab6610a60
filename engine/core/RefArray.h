// Array records: a script array is a garbage-collected holder (GCArrayThing, object kind 5) that owns one
// record of RValue elements; an array value points at the record, and the record points back at its holder.
//
// Reference counting (and with it copy-on-write) is on only when the game's options ask for it: then every
// value that holds an array counts one reference, and the record remembers the owner id of the code that first
// wrote it; a write from other code to an array held more than once copies it first.
// Element storage written or appended past its end grows by half (at least to the index), so that an array built
// by index costs time linear in its length; the capacity is never seen by scripts, only the length. Grown elements
// read as the number 0. Writes go through the write barrier with the holder as container (pushed on the temporary-root
// stack while a value is copied in). Arrays belong to the main thread.
#pragma once

#include "core/Property.h"
#include "core/RValue.h"
#include "core/ZZObjectBase.h"

#include <cstdint>

class GCArrayThing;

enum RefArrayFlags : int32_t {
    ARRAY_IMMUTABLE = 1,
    ARRAY_GROWABLE = 2, // array_insert grows the capacity by 3/2 instead of to the exact length
};

// The record itself, struct RefArray, is defined with RValue (RValue.h): every value copy reads its count.

class GCArrayThing final : public ZZObjectBase {
public:
    GCArrayThing(); // registered, without a record yet
    // Frees every element, the element storage and the record.
    ~GCArrayThing() override;

    void Mark(uint32_t* markBits, int32_t capacity) override;
    void Free(bool keepMap) override;
    // Strings and arrays among the elements are handed back to the main thread; the holder then waits for the
    // collector thread to delete it.
    void FreeOnGCThread(bool keepMap, GCHandOver* handOver) override;
    // Releases every element and sets the length to 0; the storage stays, its old contents no longer read.
    void ReleaseElements();

    RefArray* m_pArray = nullptr;
};

// --- making arrays
// A new holder and an empty record (with reference counting on: count 1, no owner).
RefArray* Array_Create();
// A new array of count elements copied from first on (count 0x7FFFFFFF: to the end; both are kept within the
// source), owned by owner. With reference counting on, the source loses the reference the copy replaces.
RefArray* Array_CreateFromSlice(RefArray* source, int64_t owner, int32_t first, int32_t count);
// The result (expected undefined, as built-in results are) becomes a new array of the n numbers.
void Array_FromReals(RValue* result, int32_t n, ...);
// The same from n (double, text) pairs: a pair with a text gives a string element, else a number.
void Array_FromRealsOrStrings(RValue* result, int32_t n, ...);
// Appends a copy to the array a value holds; nothing when the value holds none.
void Array_AppendValue(RValue* arrayValue, const RValue* value);
// Sets the length (negative counts as 0). Shrinking releases the removed elements (they become undefined) and
// keeps the storage; growing past the capacity makes it exactly n, the new elements reading as the number 0.
bool Array_SetLength(RefArray* array, int32_t length);

// --- element access
// The element to write at index of the array the value holds; a value that holds no array becomes a new empty
// one, and an array shared with other code is copied first (copy-on-write). Grows the storage; null for a
// negative index. Writes to an immutable array report "Unable to write to immutable array" and go on.
RValue* RValue_ArrayLValue(RValue* value, int32_t index);
// The element at index, or null (no array, negative or past the end); an unset value reports
// "ARRAY argument is unset".
RValue* RValue_ArrayElementPtr(const RValue* value, int32_t index);
// Reads a variable's slot into out. index INDEX_WHOLE_VALUE reads the whole variable; an indexed read gives the
// element (an accessor's getter runs with the index). In write mode the path to the element is made: a
// non-array slot becomes an array, grow extends it to the index, and out becomes a ptr value to the element for
// a nested write. False, with the index error record filled and out the number 0, when the index is out of range.
bool RValue_GetFromSlot(RValue* out, RValue* slot, ZZObjectBase* self, int32_t index, bool writeMode, bool grow);
// Writes value into a variable's slot, or into its element index (the slot becomes an array when it is none,
// the array grows; copy-on-write as for RValue_ArrayLValue). A slot holding an accessor calls its setter. False,
// with the index error record filled, for a negative index.
bool RValue_SetToSlotInGeneral(RValue* slot, const RValue* value, ZZObjectBase* self, int32_t index);
// The same, with the stores every script makes inline: a whole variable that holds no accessor, and a value that
// holds no reference into an element within the storage of a writable array this code may write.
inline bool RValue_SetToSlot(RValue* slot, const RValue* value, ZZObjectBase* self, int32_t index)
{
    if (RValue_HoldsAccessor(slot))
        return RValue_SetToSlotInGeneral(slot, value, self, index);
    if (index == INDEX_WHOLE_VALUE) {
        *slot = *value;
        return true;
    }
    RefArray* array = slot->Kind() == VALUE_ARRAY ? slot->arr : nullptr;
    const bool plain = array && index >= 0 && index < array->capacity && array->owner != 0 &&
                       !(array->flags & ARRAY_IMMUTABLE) && !RValue_IsReferenceKind(value->kind) &&
                       (!g_ArrayRefCounting || array->owner == g_ArrayCurrentOwner || array->refCount == 1);
    if (!plain || RValue_HoldsAccessor(&array->items[index]))
        return RValue_SetToSlotInGeneral(slot, value, self, index);
    if (index >= array->length)
        array->length = index + 1;
    array->items[index] = *value;
    return true;
}
// The indexed write of RValue_SetToSlot on the array a value holds, without copy-on-write.
bool Array_SetElement(RValue* arrayValue, const RValue* value, ZZObjectBase* self, int32_t index);

// The out-of-range read or write last seen through a variable slot; the variable access reports it.
struct ArrayIndexError {
    bool pending;
    int32_t index;
    int32_t innerIndex; // always 0
    int32_t length;     // 0 when the value held no array
    int32_t innerLength; // always -1
};
extern ArrayIndexError g_ArrayIndexError;

// --- reference counting (g_ArrayRefCounting and g_ArrayCurrentOwner, in RValue.h). Inline: every copy of an array
// value and every call of script code reads them.
// The options flag that turns reference counting and copy-on-write on.
inline void Array_SetRefCounting(bool on)
{
    g_ArrayRefCounting = on;
}
inline bool Array_RefCounting()
{
    return g_ArrayRefCounting;
}
// The owner id of the code that is running, for copy-on-write.
inline void Array_SetCurrentOwner(int64_t owner)
{
    g_ArrayCurrentOwner = owner;
}
inline int64_t Array_GetCurrentOwner()
{
    return g_ArrayCurrentOwner;
}
