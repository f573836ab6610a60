// Values that name a script, as cameras and layers store and run them: a number (real, int32, int64 or bool) that
// is a script index or function id, a method value, or a reference of type script. -1 names no script.
// Main thread only.
#pragma once

#include <cstdint>

class ZZObjectBase;
struct RValue;

// ScriptValue_IsReference, else "%s :: invalid script reference" with the name, and false.
bool ScriptValue_Check(const RValue* value, const char* name);
// A method, or a non-object value whose integer is 0 or more.
bool ScriptValue_IsSet(const RValue* value);
// Runs the value with self and other and no arguments, the result released: a method through Method_CallWithOther,
// a number through Script_Execute (an id that names no script runs nothing). False for a value that names no script.
bool ScriptValue_Run(const RValue* value, ZZObjectBase* self, ZZObjectBase* other);
