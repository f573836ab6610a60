// Conversions of the script object model: a value to a primitive, to a number and to text.
//
// Each answers CONVERT_OK, or CONVERT_FAILED when the value cannot be converted (the caller raises its error). A
// "toString" or "valueOf" that throws passes its script exception through. out is a value the caller owns; it is
// released before it is written. Main thread only.
#pragma once

#include "core/RValue.h"

class ZZObjectBase;

enum ConvertResult : int {
    CONVERT_OK = 0,
    CONVERT_FAILED = 1,
};

// Hints of the to-primitive conversion.
enum PrimitiveHint : int {
    HINT_NONE = 0,
    HINT_STRING = 1,
};

// Primitive kinds (number, string, undefined, int32, int64, null, bool, ref) are copied; an object goes to
// JS_OrdinaryToPrimitive; any other kind reports "unhandled type for F_JS_ToPrimitive (%d)" and fails.
int F_JS_ToPrimitive(RValue* out, const RValue* value, int hint);
// out becomes a number: bool and number keep the payload, null and undefined give 0, int32 and ref their low
// 32 bits, int64 its value, an instance its id, another object its primitive's number. A text skips leading
// white space; empty gives 0; "0x" reads hexadecimal (an int64 when it does not fit in 32 bits or keepInt64);
// "Infinity" with or without a sign; a sign, point or digit reads a decimal number; anything else, or anything
// but white space after the number, gives NaN. Other kinds leave out unchanged.
int JS_ToNumber(RValue* out, const RValue* value, bool keepInt64);
// out becomes a new string: numbers as "NaN", "Infinity", "-Infinity", "0", else the shortest decimal text that
// reads back to the same double (int64 as its integer); "undefined", "null", "true" / "false"; a copy of a
// string; an object's primitive with the string hint; "[[unknown]]" for other kinds.
int JS_ToString(RValue* out, const RValue* value);
