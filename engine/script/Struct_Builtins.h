// Struct and variable built-ins: variables reached by name or by variable id instead of by compiled access (the
// variable_instance_*, variable_struct_* and struct_* families, the global trio, variable_get_hash) and the static
// struct of a struct or function (static_get, static_set). Registered in the "Misc.." group.
//
// Targets: an object value is used directly; any other value is read as an integer and resolved through the
// instance iterator (-1 self, -2 other, -3 all, -5 global, an object index, an instance id). A target that cannot
// be found is no error: reads give undefined, writes and removals do nothing, existence is false. A variable
// holding unset counts as absent everywhere. Main thread only.
#pragma once

#include <cstdint>

class ZZObjectBase;
struct RValue;

void Struct_RegisterBuiltins();

// The id a name reads with: a built-in variable's index, else a known variable's id; -1 for none.
int32_t Struct_FindVariableId(const char* name);
// An instance has the variable when a read of it gives a value; another object when its own cell, else the first
// cell along its prototypes, holds a value. A negative id is never there.
bool Struct_HasVariableId(ZZObjectBase* object, int32_t id);
// Takes the object's own variable out of its map (its cell back to the pool); prototypes are never touched.
void Struct_RemoveVariableId(ZZObjectBase* object, int32_t id);
// The result becomes a new array of the names of the object's own variables (table order), leaving out unset
// ones, the static-initialised marker and unnamed ids.
void Struct_GetNames(ZZObjectBase* object, RValue* result);
// The own variables that hold a value and have a name; the static-initialised marker counts.
int32_t Struct_NamesCount(ZZObjectBase* object);
// The struct's prototype becomes the static struct; false after "static_set :: infinite loop detected, unable
// to set" when the struct lies on the static struct's chain.
bool Static_Set(ZZObjectBase* object, ZZObjectBase* staticStruct);
