// Breakpoints and the code the debugger sends to run.
//
// The debugger stops bytecode by having break words written over instruction words (the interpreter's table of
// 256 rows, script/VM_Exec.h; rows 0 to 254 take new breakpoints). An address from the wire is a code token plus
// a byte offset (script/Debug_Tokens.h); it is taken only when the token names a live bytecode block and the
// offset starts one of its instructions, so the runner writes only over its own instructions. Anything else is
// ignored.
//
// Code buffers (breakpoint conditions, evaluated expressions): a source text (carried, unused), the bytecode, the
// variables and functions it names with the offsets of the words that take their ids, its string list and the
// offsets of the pushes that index that list. Every offset is checked against the bytecode, and the linked block
// then passes the interpreter's own verification before it runs; a buffer that fails either is not run.
// Evaluation runs with errors silenced: a failure is "Unable to evaluate", never a dialog. It runs on a budget of
// about a million instructions (kDebugEvaluationTicks of the debugger loop's polls, which serve no poll meanwhile;
// code run from inside it, a condition too, shares it), so that code that never ends cannot hold the game and
// the link: a spent budget ends the evaluation at once, an expression as "Unable to evaluate", a condition as not
// met.
//
// Main thread (and the debugger thread while a modal dialog blocks the main thread).
#pragma once

#include "debug/Debug_Packets.h"

#include <cstdint>
#include <string>
#include <vector>

class VMBuffer;
struct RValue;
struct VMBreakpoint;
struct VMContext;

constexpr int32_t kDebugBreakpointRowsUsable = 255;

// Adds a row for the address with its condition (size 0: none). Nothing when a row has the address already, when
// the address is not an instruction start of a live block, or when the table is full; true when a row was added.
bool Debug_AddBreakpoint(uint64_t address, const uint8_t* condition, int32_t size);
// The row of the address goes, its instruction word put back.
void Debug_RemoveBreakpoint(uint64_t address);
// Every used row's word put back, every row freed (the debugger's disconnection).
void Debug_ClearWatchTable();
// Writes the break words, unless breakpoints are switched off (the restart command).
void Debug_ArmBreakpoints();
// Command 9: u32 n, then n x {u64 address, s32 set, u32 size, size bytes of condition}.
void Debug_SetBreakpoints(DebugReader& packet);
// Set by the first command 9 (the wait for a debugger at start-up waits for it).
bool Debug_BreakpointsReceived();
void Debug_ResetBreakpointsReceived();

// A code buffer read and linked into bytecode of its own.
struct DebugCodeBuffer {
    std::vector<uint32_t> words;
    std::vector<std::string> strings;
    bool unresolved = false; // a variable name the runner does not know
};
// Reads a code buffer; false when it does not fit the packet or an offset lies outside its bytecode. Unknown
// variables take the id bits of -1 and set unresolved.
bool Debug_ReadCodeBuffer(DebugReader& in, DebugCodeBuffer* out);

// An evaluation runs linked code where the game is paused (self, other, locals and arguments of the running
// bytecode, else a blank struct) for at most 50 polls of the interpreter's debugger loop.
// The interpreter's poll (the tick row of its debugger hooks passes it here first): while an evaluation runs, one
// poll of its budget is spent, and the evaluation is cut short once none is left; false, with nothing done, when no
// evaluation runs.
bool Debug_EvaluationTick();
// A breakpoint's condition: true to break (the run failed, or left a number above 0.5; not when it ran out of its
// budget).
bool Debug_ConditionBreaks(const uint8_t* bytes, int32_t size);
// Request 10: u32 n, then n x {u32 tag, code buffer}; the reply u32 n, n x {u32 tag, value}.
void Debug_EvaluateRequest(DebugReader& in, DebugWriter& out);
