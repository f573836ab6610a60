// Argument readers of built-ins: every built-in reads its arguments through these.
//
// A reader converts argument n (0-based) of the contiguous argument array to what the built-in needs, accepting
// the kinds that make sense for it, and otherwise reports an error naming the running built-in (Function_GetName
// of the current row: "Unknown Function" outside a call), the argument's position and its kind. Positions print
// 1-based, except in the three " :: " messages (arrays and methods), which print the 0-based position. Errors go
// through Runtime_Error; when it returns, the reader gives its fallback. No reader changes the argument.
//
// Numeric readers, by the argument's kind (ZZGR, ZZGF, ZZGI32, ZZGU32, Arg_GetInt64):
//   number, bool    the payload (ZZGI32, ZZGU32, Arg_GetInt64 truncate toward zero; ZZGU32 takes a negative
//                   value's int32 as unsigned)
//   string          a text beginning with a decimal digit (for ZZGF also "-" and a digit) is converted as a
//                   script number (hexadecimal after "0x"; trailing white space allowed; other trailing text
//                   gives NaN) and read again; any other text is a type error
//   object          the instance id of an instance (ZZGR: always an error)
//   int32, ref      the low 32 bits as a signed integer; int64: the value (low 32 bits for the 32-bit readers)
//   anything else   "%s argument %d incorrect type (%s) expecting a Number (ZZGR)" (ZZGF, ZZGI32, ZZGU32;
//                   Arg_GetInt64 without the bracket), fallback 0
// Text for non-string arguments of ZZGS lives in the scratch area (Nursery) until the next frame.
// Main thread only.
#pragma once

#include "core/RValue.h"

#include <cstdint>

class ZZObjectBase;

// The readers by the rules above; a number is read inline, as nearly every call passes numbers.
double Arg_ReadReal(RValue* args, int n);
float Arg_ReadFloat(RValue* args, int n);
inline double ZZGR(RValue* args, int n)
{
    return args[n].Kind() == VALUE_NUMBER ? args[n].val : Arg_ReadReal(args, n);
}
inline float ZZGF(RValue* args, int n)
{
    return args[n].Kind() == VALUE_NUMBER ? float(args[n].val) : Arg_ReadFloat(args, n);
}
int32_t Arg_ReadInt32(RValue* args, int n);
// A number inside the int32 range truncates to it directly; NaN and numbers outside take the int64 truncation's
// clamps, whose low 32 bits are the result.
inline int32_t ZZGI32(RValue* args, int n)
{
    const double d = args[n].val;
    if (args[n].Kind() == VALUE_NUMBER && d > -2147483649.0 && d < 2147483648.0) [[likely]]
        return int32_t(d);
    return Arg_ReadInt32(args, n);
}
uint32_t ZZGU32(RValue* args, int n);
int64_t Arg_GetInt64(RValue* args, int n);
// Number > 0.5; bool payload not 0 (NaN is true); int32, ref, int64 > 0; ptr and object not null; undefined
// false; anything else (strings included) "%s argument %d incorrect type (%s) expecting a Boolean (ZZGB)",
// fallback false.
bool ZZGB(RValue* args, int n);
// A ptr, or a number (truncated), int32, ref or int64 read as an address; anything else (bools included)
// "%s argument %d incorrect type (%s) expecting a Number or Pointer", fallback the address -1.
void* Arg_GetPtr(RValue* args, int n);
// Only a ptr; else "%s argument %d incorrect type (%s) expecting a Pointer", fallback null.
void* Arg_GetPtrStrict(RValue* args, int n);
// A string's text ("" for a string without text); number, array, ptr, undefined, object, int32, int64, bool and
// ref as their text form; any other kind "%s argument %d incorrect type (%s) expecting a String (ZZGS)" and "".
const char* ZZGS(RValue* args, int n);

// The array record; forWriting refuses an immutable one ("%s :: argument %d cannot be an immutable array"). Not an
// array: "%s :: argument %d is not an array". Null after a report.
RefArray* Arg_GetArray(RValue* args, int n, bool forWriting);
// A struct (an object value that is no instance); an instance reports "%s argument %d cannot be an instance", any
// other value "%s argument %d incorrect type (%s) needs to be a struct". Null after a report.
ZZObjectBase* Arg_GetStruct(RValue* args, int n);
// A callable argument: a method value itself, or, for a function id (number-like or script ref), a new unbound
// method in scratch memory. Else "%s :: argument %d is neither a method or a function" and null.
RValue* Arg_GetMethod(RValue* args, int n, ZZObjectBase* self, ZZObjectBase* other);

// The index of a ref argument of the expected ref type. A ref of another type, undefined and an object report
// "%s argument %d incorrect type (%s) expecting a %s" (the actual ref type or kind name, the expected ref type's
// name) and give -1 (quiet: no report). Other kinds are read with ZZGI32.
int32_t Arg_RefIndex(RValue* args, int n, int32_t expectedType, bool quiet);
// Arg_RefIndex, then unless skipCheck: an index below 0, not below the maximum, or whose table entry is null
// (table may be null) reports "%s argument %d invalid reference to (%s) - requested %d max is %d". The index is
// returned in every case.
int32_t Arg_GetRef(RValue* args, int n, int32_t refType, int32_t maximum, void* const* table, bool skipCheck,
                   bool quiet);
// As Arg_GetRef with a validity test in place of the range ("%s argument %d invalid reference to (%s) -
// requested %d"); no test means no check.
using RefValidityTest = bool (*)(int32_t index);
int32_t Arg_GetRefChecked(RValue* args, int n, int32_t refType, RefValidityTest test, bool skipCheck, bool quiet);

// A built-in registered for any number of arguments reads the leading ones it needs through this: passed fewer,
// it sees the missing ones as undefined, as scripts see absent arguments (the callers' arrays hold only what
// they passed). The values are lent, bitwise, as the callers lend them.
template <int N>
class Arg_Leading {
public:
    Arg_Leading(int argc, RValue* args) : m_args(args)
    {
        if (argc >= N)
            return;
        for (int i = 0; i < N; ++i) {
            RValue_InitUndefined(&m_padded[i]);
            if (i < argc) {
                m_padded[i].v64 = args[i].v64;
                m_padded[i].flags = args[i].flags;
                m_padded[i].kind = args[i].kind;
            }
        }
        m_args = m_padded;
    }
    Arg_Leading(const Arg_Leading&) = delete;
    Arg_Leading& operator=(const Arg_Leading&) = delete;

    RValue* Values() const { return m_args; }

private:
    RValue m_padded[N];
    RValue* m_args;
};

// False, after reporting "%s() must be called in an instance context", when self is no instance.
bool Builtin_RequireInstanceSelf(ZZObjectBase* self);

// A 32-bit hash of a value: a number's int32, the CRC-32 of a string's text (0 without record), the low half of
// an array's items pointer (0 without record), 1 for undefined, the low half of the payload otherwise; unset
// reports "HASH argument is unset".
uint32_t RValue_Hash32(const RValue* value);
