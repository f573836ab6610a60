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

// Takes the object's own variable out of its map (its cell back to the pool); prototypes are never touched.
void Struct_RemoveVariableId(ZZObjectBase* object, int32_t id);
