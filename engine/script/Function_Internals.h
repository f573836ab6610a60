// The support built-ins of compiled code: the language constructs that compiled code and bytecode express as calls
// of built-ins whose names scripts cannot write ("@@NewTSLObject@@" for new, "@@typeof@@", "@@instanceof@@", the
// struct and array literals, accessor properties, this, other, global, null, throw and the try hooks), and the
// pieces of the call machinery they lean on. Registered at the end of the "Zavok.." group. Main thread only.
#pragma once

#include <cstdint>

class ZZObjectBase;
struct RValue;

// Registers the support built-ins (flag 1).
void Function_RegisterInternals();

// this, other and global: the result becomes the object (this and other may be null). The interpreter pushes them
// itself where these rows are called.
void F_This(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args);
void F_Other(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args);
void F_Global(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args);

// new: the result becomes a new struct; with arguments, argument 0 is the constructor (a method value, or a script
// id whose method value the global object keeps under the script's short name, made once) and the rest its
// arguments. The constructor runs with the struct as self (its prototype the constructor's static struct) and the
// pending-new counter at 1. Errors: "Trying to find a constructor which does not exist" (a ReferenceError, for an
// unset argument), "Trying to construct something that isn't a function", "target function for 'new' must be a
// constructor".
void F_NewTSLObject(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args);

// The array literal of compiled code: the result (released first) becomes a new array of copies of the n values
// (each an RValue pointer), written from index 0 up. The owner stays a temporary root meanwhile, and the array
// records no copy-on-write owner.
RValue* Array_FromValues(RValue* result, ZZObjectBase* owner, int32_t n, ...);
// A member of an object value, copied into out (released first). An array holder (object kind 5) is indexed by the
// key read as an integer (a number truncated): an undefined key, or an index outside the array, gives undefined.
// Any other object gives its own variable named by the key's text; false when it has none, and for a value that is
// no object.
bool JS_GetMember(const RValue* object, const RValue* key, RValue* out);

// Throws an Error struct (name "ReferenceError", the text as its message, an empty callstack) as a script throw;
// returns only while errors are suppressed.
void VM_ThrowReferenceError(const char* text);
