// The script object model: named properties with attribute flags, accessor pairs, prototype chains searched
// through per-object hooks, function objects, arguments objects and the instance test.
//
// A property is a variable of the object, found by name through the variable name registry; its cell's flags
// word holds the attributes (ATTR_ENUMERABLE, ATTR_CONFIGURABLE, ATTR_WRITABLE). An accessor pair is an object of
// kind 2 whose variable 0 holds the getter and 1 the setter; a property holding an object value of such a pair is
// an accessor property. A lookup along a chain uses the first object of the chain (the object itself first) that
// has the hook, and calls it with the object the lookup started from. Outputs are values the caller owns, set
// unset when nothing is found. A script exception thrown by a getter, setter, "toString" or "valueOf" passes
// through these operations as the exception itself. Main thread only.
#pragma once

#include "core/RValue.h"

#include <cstdint>

class ZZObjectBase;

// Variables of an accessor pair.
constexpr int32_t ACCESSOR_GETTER_ID = 0;
constexpr int32_t ACCESSOR_SETTER_ID = 1;

// Answers of JS_DefineOwnProperty.
enum DefineResult : int {
    DEFINE_REFUSED = 0,
    DEFINE_DONE = 1,
    DEFINE_REFUSED_STRICT = 2,
};

// An object value that holds an accessor pair.
bool JS_IsAccessorPair(const RValue* value);

// --- the hooks
// The default delete hook; out becomes a bool. A configurable property becomes unset (true); a non-configurable
// one stays (false; in strict mode "Trying to delete a non-configurable variable in a strict mode script.").
void JS_DeleteProperty(ZZObjectBase* object, RValue* out, const char* name, bool strict);
// The default define hook: the descriptor's flags word holds the wanted attributes. DEFINE_DONE, or a refusal.
// Redefining an accessor pair as another accessor pair reports "these are both accessors i guess??".
int JS_DefineOwnProperty(ZZObjectBase* object, const char* name, RValue* descriptor, bool strict);

// Gives the object the three default hooks.
void JS_SetDefaultHooks(ZZObjectBase* object);

// --- lookups
// The first get-own hook of the chain applied to the object; unset when no object of the chain has one.
void JS_GetOwnProperty(ZZObjectBase* object, RValue* out, const char* name);
// The own property, else each prototype's in turn.
void JS_GetProperty(ZZObjectBase* object, RValue* out, const char* name);
bool JS_HasProperty(ZZObjectBase* object, const char* name);
// JS_GetProperty; an accessor pair's getter runs with the object as self (no getter: undefined).
void JS_Get(ZZObjectBase* object, RValue* out, const char* name);

// --- assignment
// Whether an assignment may write: an own accessor pair with a setter, an own writable data property, an
// inherited writable data property; otherwise the object's extensible flag. An own property holding undefined
// leaves the decision to the extensible flag.
bool JS_CanPut(ZZObjectBase* object, const char* name);
// Assignment: refused when JS_CanPut says no (strict: "NoMessage"); an accessor pair found on the chain gets its
// setter called; an own data property keeps its attributes; a new property gets attributes 7.
void JS_PutProperty(ZZObjectBase* object, const RValue* value, const char* name, bool strict);
// Same kind, and: numbers equal (NaN never), int32, int64 and refs by payload, strings by text, undefined and
// null always, objects by pointer. Every other kind is unequal.
bool JS_SameValue(const RValue* descriptor, const RValue* value);

// --- objects
// The result becomes a new plain struct: class "struct", extensible, the default hooks, under the root object
// prototype. Also the construct hook of constructible function objects (the other arguments are not used).
void JS_NewObject(RValue& result, ZZObjectBase* self = nullptr, ZZObjectBase* other = nullptr, int argc = 0,
                  RValue* args = nullptr);
// An arguments object (class "Arguments", "length" with attributes 6) over copies of the values.
ZZObjectBase* JS_NewArgumentsObject(int32_t count, const RValue* values);
// The instance test of function objects: whether the function's prototype object (its variable 0) is on the
// value's prototype chain. 0 false, 1 true, 2 when the function has no prototype object.
int JS_InstanceOf(ZZObjectBase* function, const RValue* value);
