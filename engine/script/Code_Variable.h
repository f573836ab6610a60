// The variable name registry: the names behind variable ids.
//
// Ids from 100000 are named variable slots, shared by every instance, struct and the global object: slot n has
// the id 100000 + n and keeps its name for the whole game (every new member name of a struct adds a slot).
// Ids below 10000 are built-in variables, whose names their own registry keeps. Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t VARIABLE_ID_SLOT = 100000;

// The slot id of the name, made when the name is new.
int32_t Variable_FindOrAddSlot(const char* name);
// The slot id of the name, or -1 (nothing is added).
int32_t Variable_FindSlot(const char* name);
// The name of an id; "<unknown variable>" for an id without one.
const char* Variable_GetName(int32_t id);
