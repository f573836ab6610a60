// The array built-ins that walk a range of one array: the callback walkers (array_foreach, array_all, array_any,
// array_find_index, array_filter(_ext), array_map(_ext), array_copy_while, array_reduce, array_create_ext), the
// searches (array_contains(_ext), array_get_index) and the copies (array_copy, array_concat, array_reverse(_ext)).
//
// The range rule, for members whose arguments end in [offset, length] (both read as numbers): with L the length
// when the built-in starts, an offset other than 0 outside -L .. L - 1 is refused with the member's warning
// "<name> :: index is not within the array bounds.\n" and the default result; offset 0 is always accepted. The
// walk starts at the offset (counted from the end when negative) and runs forwards for a positive length, or
// backwards over the |length| elements that end at the start for a negative one, never past either end. A
// number that is not a number (NaN) counts as 0.
// Callbacks get (a copy of the element, its index); the count of calls is fixed before the first one, and an
// element that a callback removed meanwhile reads as undefined. In-place members change the record itself, so
// every value holding it sees the change. Main thread only.
#pragma once

#include <cstdint>

struct RValue;
struct RefArray;

struct ArrayWalk {
    int32_t start;
    int32_t step; // +1 or -1
    int32_t count;

    int32_t At(int32_t k) const { return start + k * step; }
    // The smallest index the walk visits.
    int32_t Lowest() const { return step > 0 ? start : start - count + 1; }
};

// The same walk without the offset check: an offset outside is clamped into the array.
ArrayWalk ArrayWalk_Clamped(int32_t length, double offset, double count);
// The walk of a member whose offset and length are arguments `first` and `first + 1` when given; prints the
// member's bounds warning and answers false when the offset lies outside.
bool ArrayWalk_FromArgs(const char* name, const RefArray* array, int argc, RValue* args, int first, ArrayWalk* walk);

void ArrayRange_RegisterBuiltins();
