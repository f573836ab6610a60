// The Method_* family: method values of compiled code - calling a value that holds a function, and making method
// values for function declarations, structs and function ids. Main thread only.
#pragma once

#include "script/Code_Function.h"

#include <cstdint>

class ZZObjectBase;
struct RValue;

// A function id that names something to call: a built-in row, 100000 plus a present script, 500000 plus an
// extension function the packages name.
bool Function_IsValidId(int32_t id);
// The extension packages' name of extension function `index`, null for none (installed when they load).
using ExtensionNameLookup = const char* (*)(int32_t index);
void Function_SetExtensionNameLookup(ExtensionNameLookup lookup);
// A method value, or a valid function id given as a number, int32, int64, bool or script ref.
bool RValue_IsCallable(const RValue* value);

// The result (released first) becomes an unbound method for the function id, as the built-in method makes it: a
// function object over a built-in row (flags 1 in the value), or a method of a script's compiled function with
// the script's static struct, name and constructor mark, or a method of an extension function with its name. An id
// that names nothing leaves it undefined.
void Method_FromFunctionId(RValue* result, int32_t id);

// Calls a value that holds a function with pointers to the arguments and returns the result.
//   - a ref must be a script ref, else "argument is not a method, unable to call";
//   - a number-like value or script ref is a function id, made into a method ("attempting to call invalid
//     function with script index %d" when it names nothing);
//   - any other value that is no method raises "argument is not a method, unable to call", leaving the result;
//   - the result is set to undefined; a bound method runs with its bound self, an unbound one with the caller's
//     self; other is the caller's self unless the method was made from an id or the game keeps the caller's other
//     (Method_SetKeepCallerOther).
RValue* Method_CallValue(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, const RValue* callable,
                         RValue** args);
// The game options' flag (bit 32): set, a called method value keeps the caller's other. Clear at start.
void Method_SetKeepCallerOther(bool keep);
// Read inline: the interpreter asks at every method call.
extern bool g_MethodKeepsCallerOther;
inline bool Method_KeepsCallerOther()
{
    return g_MethodKeepsCallerOther;
}

// The result (released first) becomes a new method over the compiled function, bound to boundSelf when given.
// When the function is a script's, the method takes the script's static struct and its constructor mark.
void RValue_NewMethod(RValue* result, TSLFunction function, ZZObjectBase* boundSelf);
// The result (released first) becomes a new empty struct under the struct prototype.
void RValue_NewStruct(RValue* result);
// The result (released first) becomes a new unbound method without a function.
void RValue_NewScriptRef(RValue* result);
