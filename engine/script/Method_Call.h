// Calling method values: how other code calls a script callback held in a value.
// Main thread only. The interpreter and extension forms of a method join when they exist.
#pragma once

class CScriptRef;
class ZZObjectBase;
struct RValue;

// Calls a method with the caller's self as other: a bound method runs with its bound self, an unbound one with
// the caller's self. 0 after a call; 1 when the value holds no method (nothing is called, the result is kept).
int Method_Call(ZZObjectBase* self, RValue* result, const RValue* callable, int argc, RValue* args);
// Runs the method's function with the given self and other: a native handler with the contiguous arguments, a
// compiled function with pointers to them; self stays on the temporary-root stack meanwhile. Returns 0.
int Method_Invoke(ZZObjectBase* self, ZZObjectBase* other, RValue* result, CScriptRef* method, int argc,
                  RValue* args);
