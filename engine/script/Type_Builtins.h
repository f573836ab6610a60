// Type, method and weak-reference built-ins: what a value is (typeof, instanceof, is_instanceof, the is_* tests,
// int64), making and taking apart method values (method, method_call, method_get_index, method_get_self), weak
// references (weak_ref_create, weak_ref_alive, weak_ref_any_alive), and the cache of unbound method values per
// function index behind them (the Method_* family's part for the method built-ins). Registered in the "Math.." group: Type_RegisterBuiltins first, the array and maths
// registrars after it, WeakRef_RegisterBuiltins last.
//
// Cached methods are kept alive until the game ends; the collector's shutdown empties the cache. Main thread only.
#pragma once

#include <cstdint>

class CWeakRef;
class ZZObjectBase;
struct RValue;

void Type_RegisterBuiltins();
void WeakRef_RegisterBuiltins();

// --- what a value is
// The name instanceof gives: "instance", "accessor", "function", "weakref"; for a struct the class name of its
// prototype (else its own) without "tsl_Script_", "struct" for "___struct___" names, "global" for the global
// object, "<unknown>" without a name. Null for values that are no object and for other object kinds.
const char* Value_InstanceOfName(const RValue* value);
// is_instanceof: the constructor (a method or a function index) names a script or built-in, and the value is a
// struct with that class name on its prototype chain (from its prototype up), an instance of the object type of
// that name, or an accessor, method or weak reference when the name is "accessor", "function" or "weakref".
bool Value_IsInstanceOf(const RValue* value, const RValue* constructor);
// is_nan and is_infinity: conversions run with errors suppressed, so nothing is raised or left pending.
bool Value_IsNaN(const RValue* value);
bool Value_IsInfinity(const RValue* value);

// --- method values
// The built-in method's work. Target: null for an unbound method. A method value over a script is rebuilt for
// that script (not cached); one over a built-in or extension function is the result unchanged. A function index
// is a built-in row (a function object), a code index below 100000 or a script id; unbound methods made from an
// index come from the cache, made once per index. An index that names nothing leaves the result undefined.
void Method_Create(RValue* result, ZZObjectBase* target, const RValue* function);
// The function index of a method: 100000 + the script whose compiled function it holds, else the built-in row of
// its native handler (both searched from the highest index down); -1 when nothing matches.
int32_t Method_GetFunctionIndex(ZZObjectBase* method);
// method_call's choice of arguments from an array of length L: offset counts from the end when negative; count
// (default L) walks backwards from the offset when negative. Out-of-range starts are clamped into the array, so
// only elements of the array are chosen. Writes the first element and the step (+1 or -1); returns the count.
int32_t Method_CallRange(int32_t length, int32_t offset, int32_t count, int32_t* first, int32_t* step);

// --- weak references
// A new weak reference to the target, entered in the target's weak-reference array.
CWeakRef* WeakRef_Create(ZZObjectBase* target);
// weak_ref_any_alive over the range: false, true when one of the weak references lives, -1 (undefined) when the
// range is empty or holds anything but weak references.
int WeakRef_AnyAlive(const RValue* array, int32_t offset, int32_t length);
