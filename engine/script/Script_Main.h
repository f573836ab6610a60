// Scripts: the table of the game's named functions, their lookups, running a script by id, the global scripts
// that run once before the first room, and the script built-ins.
//
// The table holds one CScript per entry of the data file's SCPT chunk (an entry may be empty) and a copy of each
// name ("Missing Func" for an empty entry); the script with index n has the id 100000 + n. The start-up reads
// the chunk (Script_Load), then, after the variables' initialisation and before the first room, Script_Prepare
// binds every script to its compiled row and runs the GLOB chunk's global scripts in order.
// Main thread only.
#pragma once

#include "script/Code_Function.h"
#include "script/Script_Class.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class ZZObjectBase;
struct GameDataChunk;
struct RValue;

// Arguments handed over as one block; a null block means none.
struct ScriptArgs {
    int32_t count;
    RValue* values; // count contiguous values
};

// --- the table
// Empties the table (printing "Script_Init called with Script_Main_number %d\n" when one exists).
void Script_Init();
// The SCPT chunk's reader: a u32 count, then per entry the u32 position of {u32 name, u32 code index} or 0 for an
// empty slot. A position outside the chunk or a bad name is a load error.
bool Script_Load(const GameDataChunk& chunk);
// Makes the table anew from the entries (a null name is an empty slot) and lets Function_Find resolve the names.
void Script_Load(int32_t count, const char* const* names, const int32_t* codeIndices);
// Binds every present script to its row of the compiled game's script table, in index order.
void Script_PrepareAll();
// Makes the function-object prototype when the game has none yet, prepares every script, waits for the remote
// debugger when asked to (the scripts' code is then there for its breakpoints), then makes and runs one code block
// per global script (the GLOB chunk's u32 code indices) in order with the global object as self and other, stopping
// when the game end has been requested meanwhile. True.
bool Script_Prepare(uint32_t globalScriptCount, const uint8_t* globalScripts);
// Deletes every script and global-script block and empties the table (printing "Script_Free called with %d and
// global %d\n").
void Script_Free();
// The shell answers whether the game end was requested (next room -100); unset, it never is.
void Script_SetGameEndQuery(bool (*requested)());
// The shell's wait for the remote debugger ("-debugwait"), run by Script_Prepare; unset (null), there is none.
void Script_SetDebuggerWait(void (*wait)());

// --- lookups
int32_t Script_Count();
// Null outside 0 .. count - 1 and for an empty slot.
CScript* Script_GetByIndex(int32_t index);
// An index, or an id of 100000 and above, that names a present script.
bool Script_IsValid(int32_t indexOrId);
// The index of the present script with exactly that name, or -1 (Function_Find asks it).
int32_t Script_FindByCodeName(const char* name);
// The id of the script named "tsl_Script_" + name or name itself, the highest index winning; -1 when none.
int32_t Script_FindByName(const char* name);
// The stored name without "tsl_Script_"; "<undefined>" for an index or id that names no script.
const char* Script_GetName(int32_t indexOrId);
// The script whose compiled function this is, or null.
CScript* Script_FindByFunction(TSLFunction function);
// The script whose own bytecode block has that code index, or null.
CScript* Script_FindByCodeIndex(int32_t codeIndex);
// Appends 100000 + i for every index of the table.
void Script_ListIds(std::vector<int32_t>& ids);

// --- running
// Runs a script (id 100000 + index) or a built-in row (id below 100000) with count contiguous arguments, which
// are the running call's arguments meanwhile: a compiled script gets (self, other, result, count, pointers to
// the arguments); a built-in runs as the current row under a stack-trace frame of line -1. False, with the
// result untouched, for an id that names nothing.
bool Script_Execute(int32_t id, ZZObjectBase* self, ZZObjectBase* other, int32_t argc, RValue* result, RValue* args);
// Script_Execute with the block's values; at most the block's count of them are passed.
bool Script_ExecuteArgs(int32_t id, ZZObjectBase* self, ZZObjectBase* other, int32_t argc, RValue* result,
                        const ScriptArgs* args);

// --- built-ins (registered in the "Resource.." group)
// script_execute(script, arguments...): a method value or a function id; a constructor may be called this way.
// An id that names no script raises "Trying to execute non-existing script.".
void F_ScriptExecute(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args);
// script_execute_ext(script, [array], [offset], [count]): the array's elements from offset, at most count of
// them. Errors: "array base offset %d is out of range 0..%d", "script_execute_ext : argument 2 is not an array".
void F_ScriptExecuteExt(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args);
// script_exists(script): 1 when the value names a present script, else 0.
void F_ScriptExists(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args);
// script_get_name(script): a method's name; "<undefined>" for a negative id, a built-in's name, "<unknown>" for
// another id below 100000, Script_GetName for a script id.
void F_ScriptGetName(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args);
// The four rows, in the resource group's order (the asset layer's registrar registers them).
const BuiltinFunction* Script_BuiltinRows(size_t* count);
