// The Variable_* family: the global variables - the variables of the global object (GC_GetGlobalObject), keyed by
// variable id, and the scope table that marks which script variable ids are globals. Their saved-game form lives
// with the buffers (data/Variable_Global_Save.h).
//
// A global object made with a count hint of 0 takes no globals: reads fail and writes do nothing.
// Main thread only.
#pragma once

#include <cstdint>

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

// --- what the saved-game form reads and replaces
// The scope table's bytes and their count (null and 0 while released).
const uint8_t* Variable_Global_ScopeTable(int32_t* length);
// Takes over a table the memory manager made (null: none) in place of the current one.
void Variable_Global_ReplaceScopeTable(uint8_t* table, int32_t length);
// The whole value a read of the global gives, creating nothing: an accessor's getter runs, and an unset global
// named like a built-in function gives the method value a read makes.
void Variable_Global_ReadWhole(int32_t id, RValue* out);
