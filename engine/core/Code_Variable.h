// The Variable_* family: the variable name registry - the names behind variable ids.
//
// Ids from 100000 are named variable slots, shared by every instance, struct and the global object: slot n has
// the id 100000 + n and keeps its name for the whole game (every new member name of a struct adds a slot). Ids
// below 10000 are built-in variables, whose names their own registry keeps (Variable_BuiltIn.h). Beside the slot
// names the registry keeps the global names (a global's index in that table is its global index), the name list
// of data files older than bytecode version 15, and the counts of the data file's variable chunk.
// The slot table grows from capacity c to (3c + 2) / 2 when full; no table ever shrinks while a game runs.
// Main thread only.
#pragma once

#include <cstdint>

// A name the compiled code looks up once (a variable, or a function it calls): its id starts at -1 and is
// resolved at load.
struct TSLNameRecord {
    const char* name;
    int64_t id; // the loader writes the low 32 bits
};
static_assert(sizeof(TSLNameRecord) == 16);

constexpr int32_t VARIABLE_ID_SLOT = 100000;

// Empties the global-name and slot-name tables and makes them anew with the capacities (0: no storage yet), with a
// new empty name map. Until the game's names are bound again, script errors are shown, not thrown.
// The old names are released here, so shutdown has nothing to free.
void Variable_InitTables(int32_t globalCapacity, int32_t slotCapacity);

// --- names to ids
// The form of the data file's rows and the compiled game's records: a global name gives its global index (below
// 100000), then a mapped name its id, then a built-in variable its index; else a new slot.
int32_t Variable_RegisterFromCode(const char* name);
// The form of the variable chunk's rows, with the row's kind and id: a row of kind -6, or of id -6, names a
// built-in variable, found before any global of that name; every other row takes the form above.
constexpr int32_t VARIABLE_KIND_BUILTIN = -6;
int32_t Variable_RegisterFromCode(const char* name, int32_t kind, int32_t id);
// The form of struct literals, struct functions and the JSON reader: a mapped name, else a built-in variable,
// else a new slot.
int32_t Variable_FindOrAddSlot(const char* name);
// The resolver of older data files: a built-in variable, else 100000 + the name's place in the older list
// (appended when new).
int32_t Variable_FindOrAddGlobalName(const char* name);
// The slot id of the name, or -1 (nothing is added; built-in variables have no slot).
int32_t Variable_FindSlot(const char* name);
// The slot id, else the built-in index, else -1.
int32_t Variable_FindSlotOrBuiltIn(const char* name);
// A built-in variable's index in every scope; else for the scopes 0, 1, 2 and 4 the slot id; else -1.
int32_t Variable_FindForDebugger(const char* name, int32_t scope);
// Enters a copy of the name for the id in the name map; an id from 100000 whose slot has no name yet also takes
// the name there (the slot count rising to cover it), so that the id gives its name back.
void Variable_AddSlotName(const char* name, int32_t id);

// --- ids to names
// Below 100000 the built-in variable's name; else the slot's name (the older list's entry with data older than
// bytecode version 15); "<unknown variable>" for an id without one.
const char* Variable_GetName(int32_t id);
// The slots of the table Variable_GetName reads (slot n is the id 100000 + n), and a slot's name or null.
int32_t Variable_SlotCount();
const char* Variable_SlotName(int32_t n);

// --- the compiled game's variable records (a list closed by a null entry), bound in two passes
// Before the data file's chunks: the tables are made for the game's counts (a count of 0 keeps the variable
// chunk's), and each of the first globalCount records is registered (Variable_RegisterFromCode), gets its id and
// joins the global names.
void Variable_LinkGlobals(TSLNameRecord* const* records, int32_t globalCount, int32_t instanceCount);
// After the chunks: a record whose id is below 100000 gets Variable_FindOrAddGlobalName of its name; a record
// from 100000 enters its name for its id (Variable_AddSlotName). From then on script errors are thrown. Returns
// the number of records.
int32_t Variable_LinkNames(TSLNameRecord* const* records);

// --- the variable chunk's counts
// The global count, the instance count (2 when 0: also the first variable capacity of new structs and objects)
// and the largest locals count of a code block.
void Variable_SetCounts(int32_t globalCount, int32_t instanceCount, int32_t localsCount);
int32_t Variable_GlobalCount();
int32_t Variable_InstanceCount();
int32_t Variable_LocalsCount();
