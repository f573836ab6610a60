// The global variables: the variables of the global object (GC_GetGlobalObject), keyed by variable id, and the
// scope table that marks which script variable ids are globals. Their save into and load from saved games.
//
// A global object made with a count hint of 0 takes no globals: reads fail and writes do nothing.
// Saved-game form (every number an s32):
//   the registry's global variable count; the scope table's length n and its n bytes;
//   the number of globals, then per global in the order of the global object's map: its id and its value in the
//   binary form of values (RValue_Buffer.h) - the value a read gives, so an accessor's getter runs and an unset
//   global named like a built-in function is written as the method value a read makes.
// Main thread only.
#pragma once

#include <cstdint>

class IBuffer;
struct RValue;

// The scope table: 10000 zero bytes (start-up step "Variable_Global_Init()", before the game is prepared).
void Variable_Global_Init();
// Releases the scope table (shutdown).
void Variable_Global_FreeScopeTable();
// The scope byte of an id from 100000 inside the table (1: a global variable); 0 for every other id.
uint8_t Variable_IsGlobalId(int32_t id);

// Reads global id (index: INDEX_WHOLE_VALUE or an element) into out; the slot is made when absent, and with
// makeArray a slot that holds no array becomes a new empty array. A global that is unset and bears the name of
// a built-in function reads as a method value calling it. False without a global object or with a count hint of
// 0, and for an element outside the array (the index error record filled).
bool Variable_Global_Get(int32_t id, int32_t index, RValue* out, bool makeArray);
// Writes the value into global id (whole or an element); the slot keeps its attribute flags, or gets 7 when it
// was unset before.
void Variable_Global_Set(int32_t id, int32_t index, const RValue* value);

void Variable_Global_Save(IBuffer* buffer);
// Reads the saved form back. A different global variable count reports "Save game format has changed" and
// changes nothing; a different number of globals is reported after the scope table was replaced, as is a value
// no writer makes. Objects and accessors come back without their object, so a global that holds one keeps its
// current value. True when the globals were read.
bool Variable_Global_Load(IBuffer* buffer);
