// The set built-ins of arrays: array_union, array_intersection, array_unique and array_unique_ext, which keep one
// of each distinct value, and the value key they hash values by.
//
// Two values are the same when they are of one kind (a number and a bool count as one kind) and their keys are
// equal, and, for strings, their texts are equal too: so 1 and 1.0 are one value, while the number 1, the int32 1
// and the int64 1 are three, and arrays and structs are the same only when they are the same record or object.
// The sets live for one call. Main thread only.
#pragma once

#include <cstdint>

struct RValue;

// The 64-bit key of a value: the CRC-32 of a string's text (0 for a string without record), 1 for undefined,
// an int32's integer, the payload of every other kind (a number's bits, an int64, a record or object address);
// unset raises "HASH argument is unset".
uint64_t RValue_HashKey(const RValue* value);

void ArraySet_RegisterBuiltins();
