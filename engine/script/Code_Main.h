// Code blocks and the link to the compiled game.
//
// Every piece of code the runner starts by itself (an object's event, a timeline moment, a room's or an
// instance's creation code, a global script, the game-end code) is one code block, a CCode: a row of the compiled
// game's script table, or a bytecode block. The compiled game's functions follow fixed calling conventions:
//   event                           void (self, other)
//   script, method, constructor     RValue* (self, other, result, argument count, pointers to the arguments)
// A script-signature function reads an argument at or past the count as undefined, pushes its stack-trace frame
// (Code_StackTrace.h) and sets the result to undefined before its first statement, and returns the result.
// Built-ins are called by row (Function_CallByIndex); method values by Method_CallValue (Code_Method.h).
// A code index past the compiled game's script table names an entry of the data file's code chunk: that block is
// bytecode and runs in the interpreter (VM_Exec.h). Main thread only.
#pragma once

#include "core/Code_Variable.h"
#include "script/Code_Function.h"
#include "script/Code_StackTrace.h"

#include <cstddef>
#include <cstdint>

class VMBuffer;
class ZZObjectBase;
struct RValue;

// --- the compiled game's link record

using TSLEventFunction = void (*)(ZZObjectBase* self, ZZObjectBase* other);
// The entry's function, called as TSLEventFunction or TSLFunction by the symbol's prefix.
using TSLEntryFunction = void (*)();

// A row of the compiled game's script table (24 bytes).
struct TSLScriptTableEntry {
    const char* name; // the symbol, e.g. "tsl_Object_obj_player_Step_0" or "tsl_Script_approach"
    TSLEntryFunction function;
    TSLNameRecord* record; // the script's name record, resolved at load; null for rows no code names
};
static_assert(sizeof(TSLScriptTableEntry) == 24);

// The compiled game's link record (56 bytes): the loader zeroes it and the game's link function fills it.
struct CompiledGameDescriptor {
    uint8_t* embeddedData;              // 0: the data file inside the program; null when it is a file of its own
    uint32_t embeddedSize;              // 8
    int32_t globalCount;                // 12: replaces the variable chunk's global count when above 0
    int32_t instanceCount;              // 16: the same for the instance count
    int32_t scriptCount;                // 20: rows of the script table
    TSLNameRecord* const* variables;    // 24: null-terminated; the first globalCount of them are the globals
    TSLNameRecord* const* functions;    // 32: null-terminated: the built-ins and scripts the code calls
    const TSLScriptTableEntry* scripts; // 40
    ScriptStackFrame** stackTraceHead;  // 48: the game's head of the stack-trace list
};
static_assert(sizeof(CompiledGameDescriptor) == 56);
static_assert(offsetof(CompiledGameDescriptor, embeddedSize) == 8 &&
              offsetof(CompiledGameDescriptor, globalCount) == 12 &&
              offsetof(CompiledGameDescriptor, instanceCount) == 16 &&
              offsetof(CompiledGameDescriptor, scriptCount) == 20 &&
              offsetof(CompiledGameDescriptor, variables) == 24 && offsetof(CompiledGameDescriptor, functions) == 32 &&
              offsetof(CompiledGameDescriptor, scripts) == 40 &&
              offsetof(CompiledGameDescriptor, stackTraceHead) == 48);

// Links the compiled game (null unlinks it): its script table serves the code blocks made from now on, and its
// stack-trace head becomes the list's head.
void Code_SetCompiledGame(const CompiledGameDescriptor* game);
const CompiledGameDescriptor* Code_GetCompiledGame();

// --- code blocks

constexpr uint32_t CODE_FLAG_CONSTRUCTOR = 0x80000000u;
// The flag bits of a bytecode entry's argument word (its bits 13-15), kept in the block's flags.
constexpr uint32_t CODE_FLAG_KEEP_LOCALS = 0x2; // the call's locals outlive it (a closure holds them)
constexpr uint32_t CODE_FLAG_NO_LOCALS = 0x4;   // the block runs on its caller's locals

// A bytecode entry of the data file's code chunk, checked against the chunk by the loader. Not owned.
struct CodeEntry {
    const char* name;
    const uint8_t* code; // the body's first byte; entries of one body share it
    int32_t length;      // of the body, in bytes
    int32_t localsCount;
    uint16_t argumentWord; // bits 0-12 the argument count, 13-15 flags
    int32_t entryOffset;
};
// The entries the blocks made from now on take their bytecode from (null: none). The table is not copied.
void Code_SetEntries(const CodeEntry* entries, int32_t count);
int32_t Code_EntryCount();

// The debug information of a bytecode block: its line table words (pairs of offset and source position) and its
// source text; false when the block has none. The shell answers from the debug-information file.
using CodeDebugLookup = bool (*)(int32_t codeIndex, const uint32_t** words, int32_t* wordCount, const char** source);
void Code_SetDebugLookup(CodeDebugLookup lookup);

class CCode {
public:
    // The index's bit 31 marks a constructor; the rest is the row of the compiled game's script table (no row
    // when there is none, or the index lies outside the table). The block joins the list of all blocks.
    explicit CCode(int32_t codeIndex);
    virtual ~CCode();
    CCode(const CCode&) = delete;
    CCode& operator=(const CCode&) = delete;

    CCode* m_pNext = nullptr;
    // The list is linked both ways so that a block leaves it at once: a game end deletes every block, and a search
    // from the head for each would cost the square of their number.
    CCode* m_pPrev = nullptr;
    VMBuffer* m_pBytecode = nullptr; // the bytecode of a bytecode block; null for compiled blocks
    VMBuffer* m_pDebugWords = nullptr; // its line table, when the debug information has one
    const char* m_pSource = nullptr;   // its source text, when the debug information has one
    int32_t m_localsCount = 0;
    int32_t m_argumentCount = 0;
    const char* m_pName = nullptr;
    int32_t m_codeIndex;
    const TSLScriptTableEntry* m_pCompiledEntry = nullptr;
    // The name begins "tsl_Script" or "tsl_GlobalScript": the function has the script signature.
    bool m_usesScriptSignature = false;
    uint32_t m_flags = 0;
    ZZObjectBase* m_pStaticStruct = nullptr; // made on first use (Script_GetStaticStruct)
};

// The blocks' stamp: it moves on whenever a block is made or deleted. A script's block is made when the script is
// prepared and deleted with it, so a callee resolved from a script id at one stamp stays that script's live block
// while the stamp stays.
extern uint64_t g_CodeStamp;
inline uint64_t Code_Stamp()
{
    return g_CodeStamp;
}
inline void Code_MoveStamp()
{
    ++g_CodeStamp;
}

// The first block of the list of all blocks (the newest), and the block with that code index.
CCode* Code_FirstBlock();
CCode* Code_FindByCodeIndex(int32_t codeIndex);

// Appends a block to the code table and gives its index (0 when the table could not grow). A new block is made
// when the compiled game is linked or bytecode entries exist and the index is not -1; otherwise the entry is null.
int32_t Code_CreateBlock(int32_t codeIndex);
// Null for an index outside the table.
CCode* Code_GetBlock(int32_t index);
// Deletes every block of the table and empties it (shutdown).
void Code_FreeTable();

// "-oldexec", handed over at start-up: no block runs.
void Code_SetExecutionOff(bool off);
// Runs a block with self and other: a compiled event gets (self, other), a compiled script (self, other,
// result, 0, null), a bytecode block VM_Exec with the running call's arguments. Clears the error-pending flag
// first. With execution off nothing runs. Always true.
bool Code_Execute(ZZObjectBase* self, ZZObjectBase* other, CCode* code, RValue* result);
// The form through which events, creation code, global scripts and the game-end code run: Code_Execute.
bool Code_ExecuteChecked(ZZObjectBase* self, ZZObjectBase* other, CCode* code, RValue* result);
// The self of the innermost block Code_Execute runs (null outside any): error texts name it where code named self
// by -1.
ZZObjectBase* Code_CurrentSelf();
