// The value arrays of the data structures: growth, copying and release of plain arrays of RValue slots. A slot
// the structure does not use holds the number 0 (all bits clear). Main thread only (copies may take references).
#pragma once

#include "core/RValue.h"

#include <cstdint>

class DS_GCProxy;
class ZZObjectBase;

// Grows the array (new slots cleared) to `wanted` slots unless it holds `needed` already; false when it cannot
// hold `needed` (memory ran out, or past the int32 range).
bool DS_GrowSlots(RValue** items, int32_t* capacity, int64_t needed, int64_t wanted);
bool DS_GrowSlots(double** items, int32_t* capacity, int64_t needed, int64_t wanted);

// Lists and grids hold plain numbers in an array of doubles (8 bytes a value, so that a large one stays in the
// cache) until they need anything else; their values then move into an array of RValue slots.
// A plain number is one with nothing else in its kind and flags words: it reads back exactly as stored.
inline bool DS_IsPlainNumber(const RValue* value)
{
    return value->kind == VALUE_NUMBER && value->flags == 0;
}
// The first `count` numbers move into a new array of values (null for none) and the numbers' array is freed. False,
// both as they were, when memory ran out (the memory manager has reported it): the structure keeps its numbers and
// the operation that needed values does nothing.
bool DS_NumbersToValues(double** numbers, RValue** values, int64_t count);
// A structure's value array as the store protocol sees it: the slots, and the owner whose proxy holds what they hold.
struct DsSlots {
    RValue** items;
    int32_t* capacity;
    DS_GCProxy** proxy;
    int32_t dsType;
    void* owner;
};

// The array becomes copies of all `capacity` slots of the source (a proxy is made first when the source has one);
// the first `used` old slots are released and the old array freed. False, nothing changed, when memory ran out.
bool DS_ReplaceWithCopy(const DsSlots& slots, int32_t used, const RValue* source, int32_t capacity,
                        const DS_GCProxy* sourceProxy);
// The array (whose values the caller has released) becomes exactly `count` slots holding copies of the values,
// stored by the store protocol. False when memory ran out.
bool DS_FillExactly(const DsSlots& slots, const RValue* values, int32_t count);
// Releases the first `count` slots as plain values and clears them.
void DS_ReleaseSlots(RValue* items, int32_t count);
// The slot's value moves into out (whose old content is not released); the slot becomes the number 0.
void DS_MoveOut(RValue* slot, RValue* out);
// Greys what the first `count` slots hold (the Mark of a structure's proxy).
void DS_MarkSlots(const RValue* items, int32_t count, ZZObjectBase* proxy);
// The value of kind undefined.
void DS_InitUndefined(RValue* out);
