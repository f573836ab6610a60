// The bytecode interpreter: contexts, call frames, the dispatch loops and the control instructions.
//
// VM_Exec runs a bytecode block (its CCode) on a stack block of its own taken from a pool of 32 KB blocks. The
// stack grows downward; values lie raw by type (4 bytes for .i, .b, .f, .e; 8 for .d, .l and string records;
// 16 for a whole value). A bytecode call from bytecode stays in the same loop: the callee's VMFrameRecord lies
// just below its argument area and holds the caller's state, with stack positions counted from the block's end so
// that they survive the block's growth. Calls of built-ins, compiled functions and extensions leave the loop for
// native code and come back. A running context heads the list of contexts (its caller is the context that was
// running when it began); the exception machinery walks that list.
//
// Invariants: a context's stack pointer never rises above its current frame record (a handler that would pop more
// than its frame holds raises "Stack underflow"); the argument area of every call is 8-byte aligned; a frame record
// carries the marker 0xaabbccdd, and a frame walk that meets another marker stops the process as an internal fault.
// Script errors go through VM_Error (Script_Error.h) unless an instruction's text says otherwise.
// Main thread only.
#pragma once

#include "script/VM_Buffer.h"

#include <cstdint>

class CCode;
class CScriptRef;
class ZZObjectBase;
struct RValue;

constexpr uint32_t kVMFrameMarker = 0xaabbccddu;
constexpr int32_t kVMStackBlockBytes = 32768;
constexpr int32_t kVMStackMargin = 1024;
constexpr int32_t kVMStackGrowth = 16384;

// A try block active in a call frame. Stack and argument positions count from the stack block's end.
struct VMTryRecord {
    VMTryRecord* next;
    ZZObjectBase* self;
    ZZObjectBase* other;
    int32_t stackOffset;
    int32_t catchOffset;   // -1: none
    int32_t finallyOffset; // -1: none
    int32_t argumentCount;
    int32_t argumentOffset;
    int32_t rootDepth;
};

struct VMContext {
    VMContext* callee;
    VMContext* caller;
    uint8_t* stackBase;
    int32_t localsBorrowed;
    ZZObjectBase* locals;
    ZZObjectBase* self;
    ZZObjectBase* other;
    CCode* code;
    RValue* args;
    int32_t argCount;
    const uint8_t* bytecode;
    uint8_t* framePointer;
    VMBuffer* buffer;
    const char* name;
    VMBuffer* debugWords;
    const char* source;
    int32_t stackSize;
    int32_t pc;
    int32_t next;
    int32_t depth;
    int32_t size;
    int32_t current;
    const VMHandler* handlers;
    const int32_t* offsets;
    // Set by an error while errors are suppressed: the context ends at its next loop test.
    bool aborted;
    // The outermost code returned a value ("ret" or "exit" at depth 0) into result, releasing what it held.
    bool returned;
    // Set while the debugger's poll runs before the instruction at current, and kept when the poll ends the
    // context: the running call then holds all the stack holds before that instruction, its operands too.
    bool pollingBefore;
    RValue* result;
    // The current buffer's list for the plain loop.
    const VMRunEntry* run;
    // The running call's locals in its frame (the block's frame slots, VMBuffer::m_pFrameLocalIds), or null when
    // it keeps them in a locals object or has none. A call keeps its locals in its frame unless something needs
    // them as an object: a caller's or a closure's locals object, a block that keeps its locals past the call, the
    // debugger; then they move into a locals object for the rest of the call (VM_RunningLocals).
    RValue* frameLocals;
};

// What a return needs of the caller, and no more: the caller's buffer, bytecode, debug words, source and name are
// its code block's, taken from savedCode again when the call is left.
struct VMFrameRecord {
    uint32_t marker;
    int32_t savedPc;
    int32_t savedArgCount;
    int32_t callerFrameOffset; // from the block's end; -1: none
    int32_t savedLocalsBorrowed;
    int32_t callerArgsOffset; // from the block's end
    int32_t alignGap;         // bytes the arguments were moved down to align them
    int32_t savedNext;        // the caller's list position at savedPc (the plain loop's; the debugger's reads none)
    ZZObjectBase* savedSelf;
    ZZObjectBase* savedOther;
    CCode* savedCode;
    VMTryRecord* tryRecord;
    ZZObjectBase* savedLocals;
    int32_t savedFrameLocals; // the caller's frame locals, from the block's end; -1: none
    uint8_t reserved[44];
};
static_assert(sizeof(VMFrameRecord) == 120);

// --- running
// Runs the block with self and other and count contiguous arguments (borrowed: copied bitwise); locals, when given,
// is the caller's and stays so. The result receives what the outermost code returned (unchanged when it ran off
// its end). A block that fails its verification raises "Code block %s is malformed %s" and runs nothing.
void VM_Exec(CCode* code, ZZObjectBase* self, ZZObjectBase* other, RValue* result, ZZObjectBase* locals,
             int32_t argc, RValue* args);
// A new "Locals" object with room for n variables; null when n <= 0.
ZZObjectBase* VM_NewLocals(int32_t n);
// The locals object of the context's running call: when the call keeps its locals in its frame they move into a new
// one, for the rest of the call; null when the call has no locals. For the debugger, which shows a call's locals and
// evaluates in them as an object.
ZZObjectBase* VM_RunningLocals(VMContext* context);
// The same for the caller that a frame record resumes.
ZZObjectBase* VM_CallerLocals(VMContext* context, VMFrameRecord* frame);
// The outer link of a Locals object: the captured locals that its argument scopes of depth 1 and more reach. It is
// kept in the object's prototype field, which reads and writes of locals never consult (and the collector marks).
ZZObjectBase* VM_LocalsOuter(const ZZObjectBase* locals);
void VM_SetLocalsOuter(ZZObjectBase* locals, ZZObjectBase* outer);
// The Locals object of a call of a method whose function is the block: none for a block that runs on its caller's
// locals, nor for a call that keeps its locals in its frame (no captured locals, none kept past the call); otherwise
// room for the block's locals and, when the method carries captured locals (an object), those as the outer link -
// made then even for a block that declares no locals, so that the link has a holder.
ZZObjectBase* VM_NewMethodLocals(const CCode* code, const CScriptRef* method);
// The running context (the head of the list), or null.
VMContext* VM_CurrentContext();
// Start-up: empties the breakpoint table and the stack pool, resets the branch counter and installs the
// interpreter's calls of method values.
void VM_Init();

// --- what the interpreter needs of other subsystems and of the run options, handed over at start-up
struct VMHooks {
    void (*pumpMessages)(); // every 4096th branch
    // Variable access through a target number (-3, object indices, instance ids); false when nothing was read.
    bool (*getOnTarget)(int32_t target, int32_t id, int32_t index, RValue* out, bool create);
    bool (*setOnTarget)(int32_t target, int32_t id, int32_t index, const RValue* value);
    // The owner's name in the texts of missing variables, and the flag a target that named no instance sets.
    const char* (*ownerName)(ZZObjectBase* object, ZZObjectBase* other, int32_t target, int32_t id);
    bool (*notFound)();
    void (*clearNotFound)();
    // An extension function by its index; null: extension functions cannot be called.
    void (*callExtension)(ZZObjectBase* self, ZZObjectBase* other, int32_t index, int32_t argc, RValue* args,
                          RValue* result);
};
void VM_SetHooks(const VMHooks& hooks);
// "-vmtrace": "script = %s\n" and "script call = %s\n" on the debug console. Bad references ignored: reads of
// undefined targets give undefined and stores to them are dropped.
void VM_SetTrace(bool on);
void VM_SetBadRefsIgnored(bool ignored);
// Live-wallpaper mode ("-wallpaper"): every use of an element reference (by pushaf, popaf, pushac and scope -9
// reads) checks its stamp against the reference sequence number, which then moves on, so that a reference serves
// the one use it was made for; a stale one stands for the global object. Outside the mode stamps are not checked.
void VM_SetWallpaperMode(bool on);
bool VM_WallpaperMode();

// --- the remote debugger's side. While a debugger is attached every block runs in the debugger's loop, which
// reads each word from the code itself, so that the break words the debugger writes there take effect.
struct VMBreakpoint {
    uint32_t savedWord;
    uint32_t* address; // null: a free row
    int32_t conditionSize;
    uint8_t* condition; // a code buffer owned by the row (MemoryManager), or null
};
constexpr int32_t kVMBreakpointRows = 256;
constexpr uint32_t kVMBreakpointWord = 0xFFFF0000u;
// The debugger's loop offers a poll after this many instructions.
constexpr int32_t kVMDebugTickInstructions = 20000;
VMBreakpoint* VM_Breakpoints();
// Writes the saved word of every used row back into its address.
void VM_ClearBreakpoints();
// Writes the break word at every used row's address, unless breakpoints are switched off.
void VM_PlantBreakpoints();
// Frees the row that patches the address (and its condition); the code is not touched.
void VM_ClearBreakpointAt(const uint32_t* address);
void VM_SetBreakpointsOff(bool off);
bool VM_BreakpointsOff();
void VM_SetDebuggerAttached(bool attached);

// What the debugger does at the interpreter's moments; null entries do nothing.
struct VMDebugHooks {
    void (*tick)(); // every kVMDebugTickInstructions instructions of the debugger's loop
    // Before each instruction while stepping (VM_SetStepping): true to break there.
    bool (*stepBreak)(VMContext* context);
    // A breakpoint row with a condition: true to break.
    bool (*condition)(const VMBreakpoint* row);
    // The break itself: the game waits in the debugger until it lets go. Breakpoints are disarmed meanwhile and
    // context->pc is the instruction that runs next.
    void (*wait)(VMContext* context);
};
void VM_SetDebugHooks(const VMDebugHooks& hooks);
const VMDebugHooks& VM_GetDebugHooks();
void VM_SetStepping(bool on);
bool VM_Stepping();
// Bad references ignored (VM_SetBadRefsIgnored), for those who set it for a while and put it back.
bool VM_BadRefsIgnored();

// --- the exceptions of bytecode try blocks
// True when some frame of some running context has a try record with a catch or a finally.
bool Exception_HandlerExists();
// The value becomes the pending exception and the handler is searched.
void Exception_Raise(const RValue& value);
// True while an exception travels to a bytecode handler.
bool Exception_IsUnwinding();
// A value a script throws: to the bytecode handler when one is active, else on as the native exception.
void Exception_ThrowScript(const RValue& value);

// --- the support built-ins of compiled bytecode around try blocks and static structs
// "@@try_hook@@"(catch offset, finally offset): a try record on the running frame.
void F_TryHook(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args);
// "@@try_unhook@@"(): the frame's head record goes; self and other come back from it.
void F_TryUnhook(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args);
// "@@throw@@"(value).
void F_ThrowValue(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args);
// "@@finish_catch@@"(): the exception is handled.
void F_FinishCatch(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args);
// "@@finish_finally@@"(): an exception still pending travels on; the result is its value.
void F_FinishFinally(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args);
// "@@CopyStatic@@"(script): the running block's static struct takes the script's static struct as prototype.
void F_CopyStatic(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args);
// "@@SetStatic@@"(): the running block's static struct becomes the prototype of the struct in self.
void F_SetStatic(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args);
