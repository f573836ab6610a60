// Making and filling arrays in the array built-ins and the deep copy: every array they create belongs to the
// current array owner, and every element they write goes through the array record's own write (growth, write
// barrier, immutability report), so that storage rules live in one place (core/RefArray.h).
// Sizes the runtime cannot allocate are refused here, not by a crash: the memory manager has already reported
// them. Main thread only.
#pragma once

#include "script/Code_Function.h"

#include <cstddef>
#include <cstdint>

struct RValue;
struct RefArray;

// The value (released first) becomes a new empty array of the current array owner; null when none could be made.
RefArray* Array_NewInto(RValue* value);
// Sets the length ahead of filling (the new elements read as the number 0); false when the storage cannot grow.
bool Array_Preset(RefArray* array, int64_t length);
// Writes a copy of the value at index (the array grows to it); false for an index past the largest array.
bool Array_Store(RefArray* array, int64_t index, const RValue* value);
// The element at index as the built-ins read it while script code may change the array: a copy into out, or
// undefined once the index has fallen past the length.
void Array_CopyElement(const RefArray* array, int32_t index, RValue* out);
// Exchanges two elements as they are (no reference changes hands).
void Array_SwapElements(RefArray* array, int32_t a, int32_t b);

// A row of an array module's table of built-ins, registered in table order.
struct ArrayBuiltinRow {
    const char* name;
    BuiltinHandler handler;
    int32_t argc; // -1: any number
};
template <size_t N>
void ArrayBuiltins_Register(const ArrayBuiltinRow (&rows)[N])
{
    for (const ArrayBuiltinRow& row : rows)
        Function_Add(row.name, row.handler, row.argc, 0);
}

// Results of the array built-ins.
void Result_SetBool(RValue& result, bool truth);
void Result_SetReal(RValue& result, double number);
