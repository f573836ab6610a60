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

// --- method values
// The built-in method's work. Target: null for an unbound method. A method value over a script is rebuilt for
// that script (not cached); one over a built-in or extension function is the result unchanged. A function index
// is a built-in row (a function object), a code index below 100000 or a script id; unbound methods made from an
// index come from the cache, made once per index. An index that names nothing leaves the result undefined.
void Method_Create(RValue* result, ZZObjectBase* target, const RValue* function);
// The function index of a method: 100000 + the script whose compiled function it holds, else the built-in row of
// its native handler (both searched from the highest index down); -1 when nothing matches.
int32_t Method_GetFunctionIndex(ZZObjectBase* method);

// --- weak references
// A new weak reference to the target, entered in the target's weak-reference array.
CWeakRef* WeakRef_Create(ZZObjectBase* target);
