// The value arrays of the data structures: growth, copying and release of plain arrays of RValue slots. A slot
// the structure does not use holds the number 0 (all bits clear). Main thread only (copies may take references).
#pragma once

#include "core/RValue.h"

#include <cstdint>

class DS_GCProxy;

// Grows the array (new slots cleared) to `wanted` slots unless it holds `needed` already; false when it cannot
// hold `needed` (memory ran out, or past the int32 range).
bool DS_GrowSlots(RValue** items, int32_t* capacity, int64_t needed, int64_t wanted);
// A new array of `capacity` slots (at least one allocated) holding copies of the source's first `count` slots,
// written with the proxy (when there is one) as the container; null when memory ran out.
RValue* DS_CopySlots(const RValue* source, int32_t count, int32_t capacity, DS_GCProxy* proxy);
// Releases the first `count` slots as plain values and clears them.
void DS_ReleaseSlots(RValue* items, int32_t count);
// The slot's value moves into out (whose old content is not released); the slot becomes the number 0.
void DS_MoveOut(RValue* slot, RValue* out);
// The value of kind undefined.
void DS_InitUndefined(RValue* out);
