// Value operators: the arithmetic, comparison and small access operations that compiled game code does on
// values. The member operators are declared in RValue.h and defined here.
//
// Compound operators go by the left value's kind (a bool left is first turned into a number; int32 and int64
// arithmetic wraps; a right that is no number is read with RValue_ToReal):
//   left      +=                           -=                            *=
//   string    string right: concatenation; left read as a number,        bad types
//             else "unable to add a        then minus the right
//             number to string"
//   int32     number right: number;        the same shapes               int32 right: int32; int64 right: int64;
//             int64 right: int64;                                         else number
//             else int32 + ToInt32(right)
//   int64     number right: number;        the same shapes               int32 or int64 right: int64; else number
//             else int64 + ToInt64(right)
//   number    number                       number                        number
//   other     bad types                    bad types                     bad types
// A number, int32, int64 or bool left times a string right becomes the string repeated ToInt32(left) times.
// /= and %= keep integer kinds for integer operands ("divide by zero", "unable to mod by 0"), use floating
// division and fmod otherwise (a floating divisor of 0 or NaN also reports "unable to mod by 0"), and refuse a
// ptr divisor. The smallest integer divided by -1 gives itself and its remainder 0: no trap.
// "Bad types" reports "invalid type for %s lhs=%s (type=%d), rhs=%s (type=%d)".
//
// Errors go through Runtime_Error; when it returns, the operator leaves the left value as far as it had changed
// it, and an integer division or remainder by zero leaves it unchanged. Main thread only.
#pragma once

#include "core/RValue.h"

#include <cstdint>

class ZZObjectBase;

// The forms with a plain number on the left: the number, then the compound operator with the value.
RValue operator+(int left, const RValue& right);
RValue operator-(int left, const RValue& right);
RValue operator*(double left, const RValue& right);
RValue operator/(double left, const RValue& right);
bool operator<=(double left, const RValue& right);
