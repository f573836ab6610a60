// The Variable_* family: variable access on one object by id - reading and writing a variable (whole, or one
// element) of a struct, method, instance or the global object. Access through targets (self, other, every
// instance of the room, an object index, an instance id) builds on it in the objects subsystem
// (objects/Variable_Target.h).
//
// Ids: below the first global built-in id an instance variable of the built-in registry (Variable_BuiltIn.h),
// which only instances have: on any other object that id is an ordinary variable of the object; up to 9999 a
// global built-in; from 100000 a named variable (Code_Variable.h). Globals live in script/Variable_Global.h.
// Array index: INDEX_WHOLE_VALUE for the whole variable, else an element. An out-of-range element fills the
// array index error record (RefArray.h). Reports go through Runtime_Error, which throws the script exception on
// the main thread. Main thread only.
#pragma once

#include <cstdint>

class ZZObjectBase;
struct RValue;

// An instance's instance built-in goes to the row's getter; anything else reads the object's own variable, else
// the first one along its prototype chain. A missing variable gives false and out unset, unless create is set:
// then the object gets the variable as a new empty array, and the read prepares an element write (the array grows
// to the index and out points at the element).
bool Variable_GetFromObject(ZZObjectBase* object, int32_t id, int32_t index, RValue* out, bool create);
// The write of one object is ZZObjectBase::SetVariable.

// The variable becomes a new empty array (its attribute flags kept), owner being the write barrier's container.
void Variable_MakeEmptyArray(ZZObjectBase* owner, RValue* variable);
