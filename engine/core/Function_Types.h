// The two signatures of native code that objects hold and every layer calls: built-in handlers and compiled
// functions. The registry that names built-ins lives with script execution (script/Code_Function.h).
#pragma once

class ZZObjectBase;
struct RValue;

// A built-in: (result, self, other, argument count, contiguous arguments). The caller sets the result to
// undefined first. self and other are the objects the call runs for: instances, or structs when a method runs on
// one.
using BuiltinHandler = void (*)(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args);
// A compiled script, method or constructor: (self, other, result, argument count, pointers to the arguments);
// returns the result.
using TSLFunction = RValue* (*)(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args);
