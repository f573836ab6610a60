// The Method_* family: calling method values - how other code calls a script callback held in a value, and the
// calls of accessor pairs. A script exception thrown by the called function passes through these calls.
// Main thread only.
#pragma once

#include <cstdint>

class CScriptRef;
class ZZObjectBase;
struct RValue;

// The native function of a function object's "[[Call_Cpp_Builtin]]" member, a ptr value: called with (self,
// 0, the result) as a getter and (self, 0, the value) as a setter.
using CppBuiltinAccessor = bool (*)(ZZObjectBase* self, int32_t index, RValue* value);

// Calls a method with the caller's self as other: a bound method runs with its bound self, an unbound one with
// the caller's self. 0 after a call; 1 when the value holds no method (nothing is called, the result is kept).
int Method_Call(ZZObjectBase* self, RValue* result, const RValue* callable, int argc, RValue* args);
// As Method_Call; an unbound method runs with the given self and other, a bound one with its bound self and the
// caller's self as other.
int Method_CallWithOther(ZZObjectBase* self, ZZObjectBase* other, RValue* result, const RValue* callable, int argc,
                         RValue* args);
// Runs the method's function with the given self and other: a native handler with the contiguous arguments, a
// compiled function with pointers to them, an extension function through the extensions' call; self stays on the
// temporary-root stack meanwhile. Returns 0.
int Method_Invoke(ZZObjectBase* self, ZZObjectBase* other, RValue* result, CScriptRef* method, int argc,
                  RValue* args);

// The extensions' call of extension function `index` (installed by the extensions subsystem; false when nothing
// answers the index, the result untouched).
using ExtensionCallHook = bool (*)(ZZObjectBase* self, ZZObjectBase* other, int32_t index, int argc, RValue* args,
                                   RValue* result);
void Method_SetExtensionCall(ExtensionCallHook call);
// Calls extension function `index` through the installed call; false (result untouched) when nothing answers.
bool Method_CallExtension(ZZObjectBase* self, ZZObjectBase* other, int32_t index, int argc, RValue* args,
                          RValue* result);
// The interpreter's form of Method_Invoke, installed by script execution: true when it ran the method (its
// script is bytecode).
using MethodBytecodeInvoke = bool (*)(ZZObjectBase* self, ZZObjectBase* other, RValue* result, CScriptRef* method,
                                      int argc, RValue* args);
void Method_SetBytecodeInvoke(MethodBytecodeInvoke invoke);

// The getter (variable 0) of the accessor pair an object value holds, run with self as self and other and no
// arguments: an unset getter makes the result undefined, a null one does nothing. Values that hold no accessor
// pair are ignored.
void Accessor_CallGetter(ZZObjectBase* self, RValue* result, const RValue* accessor);
// The setter (variable 1) with the value as its one argument; the call's result is dropped. An unset or null
// setter does nothing.
void Accessor_CallSetter(ZZObjectBase* self, const RValue* value, const RValue* accessor);
