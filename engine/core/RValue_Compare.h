// Comparison of values: the answer of every comparison operator of compiled code, of the array built-ins and of
// the data structures.
//
// Results: 0 equal, -1 left before right, 1 left after right (also "different" for pairs without an order),
// -2 not comparable (undefined against a number-like or object value, or a NaN operand).
// By the pair of kinds:
//   number/bool with number/bool   left - right in doubles; equal within the epsilon; NaN not comparable (two
//                                  infinities of one sign are equal)
//   number with int32 or ref       both in single precision, equal within the epsilon (NaN gives 1)
//   number with int64              the int64 as a double, equal within the epsilon (NaN gives 1)
//   bool with int32, int64, ref    the bool's payload truncated, then as integers
//   integers and refs              ordered as integers: 32 bits between int32 and ref indices, else 64 bits
//                                  (two refs compare their whole payloads)
//   string with string             bytes as unsigned; a missing text equals only a missing or empty text and
//                                  is after any other
//   string with a number-like      the string parsed as a number, int64 or bool against number, integer or
//                                  bool kinds; a text that does not parse is different (1) and, in ordering
//                                  mode, reported ("unable to convert string \"%s\" to float|int64|bool")
//   array with array               0 for the same record, else 1
//   array with undefined           0 when the array has no record, else 1
//   array with a scalar or object  1; "Illegal array use" in ordering mode
//   ptr with ptr, object with object  0 for the same pointer; 1 when the left address is lower, else -1
//   undefined with undefined       0
//   undefined with a number-like or object value   -2
//   unset with unset, number-like, array or object   "Cannot compare unset variables" (0 when the report returns)
//   any other pair                 -1 when the left is a number, else 1
// Main thread only.
#pragma once

#include "core/RValue.h"

#include <cstdint>

// The maths epsilon: numbers closer than this compare equal. 1e-05 at start; math_set_epsilon sets it.
extern double g_MathEpsilon;

enum CompareMode : int32_t {
    COMPARE_EQUALITY = 0, // == and !=: failed conversions and arrays against scalars only make values different
    COMPARE_ORDERING = 1, // <, <=, >, >=: they are reported
};

constexpr int32_t COMPARE_NOT_COMPARABLE = -2;

int32_t RValue_Compare(const RValue* left, const RValue* right, double epsilon, CompareMode mode);

// The element-wise comparison of array_equals: 0 when both have the same length and equal elements (nested
// arrays compared the same way, others in equality mode). A null record counts as empty. Arrays that contain
// themselves compare equal where the cycle closes.
int32_t Array_Compare(const RefArray* left, const RefArray* right);
