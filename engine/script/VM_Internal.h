// What the interpreter's files share: raw stack access, the checks every pop makes, the jump and the frame
// operations, and the exception state. Internal to the interpreter. Main thread only.
#pragma once

#include "core/Profiler_Scope.h"
#include "core/RValue.h"
#include "core/RValue_Compare.h"
#include "core/RefArray.h"
#include "script/Code_Arguments.h"
#include "script/Code_Constructor.h"
#include "script/Code_Function.h"
#include "script/Code_Main.h"
#include "script/Opcode.h"
#include "script/VM_Exec.h"
#include "script/VM_Handlers.h"

#include <bit>
#include <cstring>

class CScriptRef;

// --- raw stack values: memcpy keeps the 4-byte aligned stack free of misaligned loads
template <typename T>
inline T VM_Read(const uint8_t* p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}
template <typename T>
inline void VM_Write(uint8_t* p, T value)
{
    std::memcpy(p, &value, sizeof value);
}
inline void VM_LoadValue(RValue* out, const uint8_t* p)
{
    std::memcpy(static_cast<void*>(out), p, sizeof(RValue));
}
inline void VM_StoreValue(uint8_t* p, const RValue* value)
{
    std::memcpy(p, static_cast<const void*>(value), sizeof(RValue));
}
// A value's 16 bytes as one register. Values the fast forms make or copy travel whole: a value built on the native
// stack in parts and then copied whole makes its 16-byte load wait for every part's store to drain (no store
// forwarding), a dozen cycles on every push.
using VMValueBits = uint64_t __attribute__((vector_size(16)));
inline void VM_StoreReal(uint8_t* p, double number)
{
    const VMValueBits value = {std::bit_cast<uint64_t>(number), uint64_t(VALUE_NUMBER) << 32};
    std::memcpy(p, &value, sizeof value);
}
// A copy of the value (reference kinds take a reference), as its bits.
inline VMValueBits VM_TakeCopy(const RValue* value)
{
    VMValueBits bits;
    std::memcpy(&bits, static_cast<const void*>(value), sizeof bits);
    if (RValue_IsReferenceKind(value->kind)) {
        RValue reference; // its payload is the value's; only the reference is wanted
        RValue_CopyRefPayload(&reference, value);
    }
    return bits;
}
inline void VM_StoreCopy(uint8_t* p, const RValue* value)
{
    const VMValueBits bits = VM_TakeCopy(value);
    std::memcpy(p, &bits, sizeof bits);
}

// The stack bytes between sp and the running call's frame record: what the call may pop.
inline int64_t VM_Held(const VMContext* c, const uint8_t* sp)
{
    return c->framePointer - sp;
}
// Raises "Stack underflow" unless the call holds n bytes above sp; false when it raised (errors suppressed).
bool VM_NeedHeld(VMContext* c, const uint8_t* sp, int64_t n);
// Grows the stack when fewer than n bytes (plus the margin) lie below sp; the moved stack pointer.
uint8_t* VM_NeedRoom(uint8_t* sp, VMContext* c, int64_t n);

inline void VM_Jump(VMContext* c, int32_t pc)
{
    c->pc = pc;
    c->next = pc < c->size ? c->offsets[pc / 4] : 0;
}

// The plain loop's step: the context moved onto the instruction at its pc, an instruction start inside its block;
// the list entry that runs it, and *word its word.
[[gnu::always_inline]] inline const VMRunEntry& VM_TakeStep(VMContext* c, uint32_t* word)
{
    const int32_t pc = c->pc;
    *word = VM_Read<uint32_t>(c->bytecode + pc);
    c->current = pc;
    const VMRunEntry& entry = c->run[c->next++];
    c->pc = entry.end;
    return entry;
}

// A form whose quick path can raise nothing and end nothing may take the next step itself, sparing the loop's tests
// after it, when the context stays inside a block. That call must be a jump, lest a chain of such steps grow the
// native stack with the depth of the script's calls: clang is told so, GCC makes it one when it optimizes (the
// build's -O2), and without optimization the form hands the step back to the loop.
#if defined(__clang__)
#define VM_JUMP_TO_STEP [[clang::musttail]]
constexpr bool kVMFormsTakeSteps = true;
#else
#define VM_JUMP_TO_STEP
#if defined(__OPTIMIZE__)
constexpr bool kVMFormsTakeSteps = true;
#else
constexpr bool kVMFormsTakeSteps = false;
#endif
#endif

// The handler of the instruction at the context's current offset, as the preparation picked it (with the stack
// check's guards); a break word the debugger planted there goes through the table.
inline VMHandler VM_HandlerAt(const VMContext* c, uint32_t word)
{
    return word == kVMBreakpointWord ? g_VMOpcodeTable[Opcode_Slot(word)] : c->handlers[c->offsets[c->current / 4]];
}

// The stack block's end, from which frame records count their positions.
inline uint8_t* VM_StackEnd(const VMContext* c)
{
    return c->stackBase + c->stackSize;
}
inline VMFrameRecord* VM_Frame(const VMContext* c)
{
    return reinterpret_cast<VMFrameRecord*>(c->framePointer);
}
// Ends the process as an internal fault: a frame record without its marker.
[[noreturn]] void VM_MarkerFault(const VMFrameRecord* frame);
// Checks a frame record's marker; another marker ends the process as an internal fault.
inline void VM_CheckMarker(const VMFrameRecord* frame)
{
    if (frame->marker != kVMFrameMarker) [[unlikely]]
        VM_MarkerFault(frame);
}
// Every frame of a context from the innermost outwards; false from the visit stops the walk (and is returned).
template <typename Visit>
bool VM_ForEachFrame(VMContext* c, Visit visit)
{
    uint8_t* end = VM_StackEnd(c);
    uint8_t* frame = c->framePointer;
    while (frame) {
        auto* record = reinterpret_cast<VMFrameRecord*>(frame);
        VM_CheckMarker(record);
        if (!visit(record))
            return false;
        frame = record->callerFrameOffset < 0 ? nullptr : end - record->callerFrameOffset;
    }
    return true;
}

// Enters a bytecode function: the arguments are the top argc values at sp. The new stack pointer (the callee's
// frame record), or sp with undefined pushed for a block without bytecode.
uint8_t* VM_CallScript(CCode* code, int32_t argc, uint8_t* sp, VMContext* c, ZZObjectBase* locals, bool ownsLocals);
// The top argc values released and undefined in their place: the answer of a call that calls nothing.
uint8_t* VM_CallAnswersUndefined(uint8_t* sp, int32_t argc);
// Leaves the running bytecode call; the stack pointer just above its argument area.
uint8_t* VM_PopFrame(uint8_t* sp, VMContext* c);

// --- the steps of a call, inline for the forms that call and return on the plain loop's hot path

// "-vmtrace" (VM_SetTrace).
extern bool g_VMTrace;
// Points the context at another block's code.
[[gnu::always_inline]] inline void VM_SwitchBlock(VMContext* c, CCode* code)
{
    VMBuffer* buffer = code->m_pBytecode;
    c->code = code;
    c->buffer = buffer;
    c->bytecode = buffer->m_pCode;
    c->size = buffer->m_size;
    c->handlers = buffer->m_pHandlers;
    c->offsets = buffer->m_pOffsets;
    c->run = buffer->m_pRun;
    c->debugWords = code->m_pDebugWords;
    c->source = code->m_pSource;
    c->name = code->m_pName;
}
// Removes a locals object from the collector's remembered sets and frees it; nothing for null.
void VM_FreeLocals(ZZObjectBase* locals);
// Frees the try records of a frame.
void VM_FreeTryRecords(VMFrameRecord* frame);

// Points the context at a block's code whose local cells are forgotten already; a call within the running block (a
// recursion) keeps what it has.
[[gnu::always_inline]] inline void VM_PointAtBlock(VMContext* c, CCode* code)
{
    if (c->code != code || c->run != code->m_pBytecode->m_pRun)
        VM_SwitchBlock(c, code);
}


// --- locals in the call's frame

// The kind word of a frame slot whose local the call has not made: every kind test reads it as unset, and a read
// of it as a variable finds no variable.
constexpr uint32_t kVMAbsentLocal = 0xFFFFFFFFu;

// The frame slots a call of the block keeps its locals in when it is handed no locals object; -1 when such a call
// has no locals at all (a block that runs on none, or declares none).
[[gnu::always_inline]] inline int32_t VM_FrameLocalSlots(const CCode* code)
{
    return (code->m_flags & CODE_FLAG_NO_LOCALS) || code->m_localsCount <= 0 ? -1
                                                                             : code->m_pBytecode->m_frameLocalCount;
}

// The callee's frame locals, just below its argument area (slots < 0: none), none made yet.
[[gnu::always_inline]] inline void VM_OpenFrameLocals(VMContext* c, uint8_t* args, int32_t slots)
{
    if (slots < 0) {
        c->frameLocals = nullptr;
        return;
    }
    RValue* locals = reinterpret_cast<RValue*>(args) - slots;
    for (int32_t k = 0; k < slots; ++k) {
        locals[k].v64 = 0;
        locals[k].flags = 0;
        locals[k].kind = kVMAbsentLocal;
    }
    c->frameLocals = locals;
}

// The running call's frame locals give up their values.
[[gnu::always_inline]] inline void VM_ReleaseFrameLocals(VMContext* c)
{
    RValue* locals = c->frameLocals;
    if (!locals)
        return;
    for (int32_t k = 0, n = c->buffer->m_frameLocalCount; k < n; ++k)
        RValue_Free(&locals[k]);
}

// The running call's own local of the id (in its frame or its locals object): its cell, made (unset) when missing
// with make; null when it has none, or no locals at all. An id its block does not name moves the call's locals into
// their object first.
RValue* VM_OwnLocal(VMContext* c, int32_t id, bool make);

// The running call's count and values become the argument built-ins', and its self the owner of new arrays.
[[gnu::always_inline]] inline void VM_SetRunningArguments(VMContext* c)
{
    Code_SetArguments(c->argCount, c->args);
    Array_SetCurrentOwner(int64_t(reinterpret_cast<intptr_t>(c->self)));
}

// The running call's argument area gives up its values (they are the call's own copies).
[[gnu::always_inline]] inline void VM_ReleaseArguments(VMContext* c)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(c->args);
    for (const uint8_t* end = p + 16 * int64_t(c->argCount); p < end; p += 16) {
        RValue value;
        VM_LoadValue(&value, p);
        RValue_Free(&value);
    }
}

// A block an entry needs to check no further: prepared bytecode, no trace to print, not a constructor (whose
// entries the constructor support counts). Any other goes through VM_CallScript's checks, in their order.
[[gnu::always_inline]] inline bool VM_EntersPlainly(const CCode* code)
{
    const VMBuffer* buffer = code ? code->m_pBytecode : nullptr;
    return buffer && buffer->m_pHandlers && buffer->m_size != 0 && !(code->m_flags & CODE_FLAG_CONSTRUCTOR) &&
           !g_VMTrace;
}

// The room a call into the block makes below sp, beyond the arguments it adds: the frame record, an alignment gap
// and the most the block's code ever holds. Its instructions check none.
[[gnu::always_inline]] inline int64_t VM_EntryRoom(const VMBuffer* buffer)
{
    return int64_t(sizeof(VMFrameRecord)) + 8 + 16 * int64_t(buffer->m_frameLocalCount) + buffer->m_maxStackBytes;
}

// The callee's frame record below its argument area and its frame locals (slots < 0: none), holding what its return
// gives back to the caller. A running context always has a frame record (VM_Exec lays out the first), so the
// caller's offset is never -1 here. The caller resumes at pc, its list at next.
[[gnu::always_inline]] inline VMFrameRecord* VM_PushFrameResuming(VMContext* c, uint8_t* args, int32_t gap, int32_t pc,
                                                                  int32_t next, int32_t slots)
{
    uint8_t* end = VM_StackEnd(c);
    auto* frame = reinterpret_cast<VMFrameRecord*>(args - 16 * int64_t(slots > 0 ? slots : 0) - sizeof(VMFrameRecord));
    frame->marker = kVMFrameMarker;
    frame->savedPc = pc;
    frame->savedArgCount = c->argCount;
    frame->callerFrameOffset = int32_t(end - c->framePointer);
    frame->savedLocalsBorrowed = c->localsBorrowed;
    frame->callerArgsOffset = int32_t(end - reinterpret_cast<uint8_t*>(c->args));
    frame->alignGap = gap;
    frame->savedNext = next;
    frame->savedSelf = c->self;
    frame->savedOther = c->other;
    frame->savedCode = c->code;
    frame->tryRecord = nullptr;
    frame->savedLocals = c->locals;
    frame->savedFrameLocals = c->frameLocals ? int32_t(end - reinterpret_cast<uint8_t*>(c->frameLocals)) : -1;
    return frame;
}
[[gnu::always_inline]] inline VMFrameRecord* VM_PushFrame(VMContext* c, uint8_t* args, int32_t gap, int32_t slots)
{
    return VM_PushFrameResuming(c, args, gap, c->pc, c->next, slots);
}

// The callee's state from its entry on (its locals and cells already set): its block, frame, arguments and entry - a
// prepared block's entry is an instruction start inside it - and the call counted in the depth.
[[gnu::always_inline]] inline void VM_StartCall(VMContext* c, CCode* code, VMFrameRecord* frame, uint8_t* args,
                                                int32_t count)
{
    VM_PointAtBlock(c, code);
    c->framePointer = reinterpret_cast<uint8_t*>(frame);
    c->args = reinterpret_cast<RValue*>(args);
    c->argCount = count;
    const int32_t entry = code->m_pBytecode->m_entryOffset;
    c->pc = entry;
    c->next = c->offsets[uint32_t(entry) / 4];
    c->current = entry;
    VM_SetRunningArguments(c);
    ++c->depth;
}

// Switches the context (its locals already the callee's) to the callee at its entry with its arguments, and counts
// the call; the callee's stack pointer. Nothing is held at an entry: an error before its first instruction releases
// nothing of the caller's. Every frame entered here is left by VM_LeaveCall, on the error and exception paths too.
[[gnu::always_inline]] inline uint8_t* VM_EnterCall(VMContext* c, CCode* code, VMFrameRecord* frame, uint8_t* args,
                                                    int32_t count)
{
    VM_StartCall(c, code, frame, args, count);
    if (g_ProfilerActive)
        g_ProfilerHooks.enter(PROFILE_CODE, uint32_t(code->m_codeIndex));
    return reinterpret_cast<uint8_t*>(frame);
}

// The callee's own locals from its entry: in its frame (slots >= 0) or none, no locals object.
[[gnu::always_inline]] inline void VM_TakeFrameLocals(VMContext* c, const CCode* code, uint8_t* args, int32_t slots)
{
    VM_OpenFrameLocals(c, args, slots);
    c->locals = nullptr;
    c->localsBorrowed = (code->m_flags & CODE_FLAG_NO_LOCALS) ? 1 : 0;
}

// The plain call of a block that entered plainly (VM_EntersPlainly), with no locals object handed over: every
// declared argument given, aligned arguments and room enough below them. Its frame is laid out at once; null when
// the call is not plain, for VM_CallScript to set up.
[[gnu::always_inline]] inline uint8_t* VM_EnterPlainCall(CCode* code, int32_t argc, uint8_t* sp, VMContext* c)
{
    if (code->m_argumentCount > argc || (reinterpret_cast<uintptr_t>(sp) & 7) ||
        sp - c->stackBase < VM_EntryRoom(code->m_pBytecode) + kVMStackMargin)
        return nullptr;
    const int32_t slots = VM_FrameLocalSlots(code);
    VMFrameRecord* frame = VM_PushFrame(c, sp, 0, slots);
    VM_TakeFrameLocals(c, code, sp, slots);
    return VM_EnterCall(c, code, frame, sp, argc);
}

// --- the quick call: a plain call that calls nothing (no profiler, no trace), so that the forms that make it keep the
// running state in scratch registers. A form resolves its callee once per blocks' stamp.

// A callee of argc arguments whose plain call stays quick while the block lives: prepared bytecode, not a constructor,
// every declared argument given.
[[gnu::always_inline]] inline bool VM_QuickCallee(const CCode* code, int32_t argc)
{
    const VMBuffer* buffer = code ? code->m_pBytecode : nullptr;
    return buffer && buffer->m_pHandlers && buffer->m_size != 0 && !(code->m_flags & CODE_FLAG_CONSTRUCTOR) &&
           code->m_argumentCount <= argc;
}

// What a quick callee's call needs at the moment: no trace to print, no profiler to tell, aligned arguments at sp and
// room enough below them.
[[gnu::always_inline]] inline bool VM_EntersQuickly(const CCode* code, const uint8_t* sp, const VMContext* c)
{
    return !g_VMTrace && !g_ProfilerActive && !(reinterpret_cast<uintptr_t>(sp) & 7) &&
           sp - c->stackBase >= VM_EntryRoom(code->m_pBytecode) + kVMStackMargin;
}

// VM_EnterPlainCall of a quick callee that enters quickly, from a form whose caller resumes at pc, its list at next.
[[gnu::always_inline]] inline uint8_t* VM_EnterQuickly(CCode* code, int32_t argc, uint8_t* sp, VMContext* c,
                                                       int32_t pc, int32_t next)
{
    const int32_t slots = VM_FrameLocalSlots(code);
    VMFrameRecord* frame = VM_PushFrameResuming(c, sp, 0, pc, next, slots);
    VM_TakeFrameLocals(c, code, sp, slots);
    VM_StartCall(c, code, frame, sp, argc);
    return reinterpret_cast<uint8_t*>(frame);
}

// The caller's state back from the left call's frame.
[[gnu::always_inline]] inline void VM_ResumeCaller(VMContext* c, const VMFrameRecord* frame)
{
    uint8_t* end = VM_StackEnd(c);
    c->self = frame->savedSelf;
    c->other = frame->savedOther;
    c->framePointer = end - frame->callerFrameOffset;
    c->locals = frame->savedLocals;
    c->localsBorrowed = frame->savedLocalsBorrowed;
    c->frameLocals = frame->savedFrameLocals < 0 ? nullptr : reinterpret_cast<RValue*>(end - frame->savedFrameLocals);
    c->argCount = frame->savedArgCount;
    c->args = reinterpret_cast<RValue*>(end - frame->callerArgsOffset);
    VM_PointAtBlock(c, frame->savedCode);
    c->pc = frame->savedPc;
    c->next = frame->savedNext;
    // The caller's instruction is the call before its pc (VM_ReleaseHeld).
    c->current = -1;
    VM_SetRunningArguments(c);
}

// The stack pointer just above the running call's argument area.
[[gnu::always_inline]] inline uint8_t* VM_ArgumentsEnd(const VMContext* c, const VMFrameRecord* frame)
{
    return reinterpret_cast<uint8_t*>(c->args) + 16 * c->argCount + frame->alignGap;
}

// Leaves the running bytecode call: its arguments and frame locals released, its owned locals freed, its try records
// deleted, the caller's state back; the stack pointer just above the left call's argument area. The frame left is one
// an entry pushed, so its caller's offset is a real one.
[[gnu::always_inline]] inline uint8_t* VM_LeaveCall(uint8_t*, VMContext* c)
{
    if (g_ProfilerActive)
        g_ProfilerHooks.leave();
    --c->depth;
    VMFrameRecord* frame = VM_Frame(c);
    VM_CheckMarker(frame);
    uint8_t* argsEnd = VM_ArgumentsEnd(c, frame);
    VM_ReleaseArguments(c);
    VM_ReleaseFrameLocals(c);
    if (!c->localsBorrowed && c->locals)
        VM_FreeLocals(c->locals);
    if (frame->tryRecord)
        VM_FreeTryRecords(frame);
    VM_ResumeCaller(c, frame);
    return argsEnd;
}

// The kinds RValue_Free releases something of (strings, arrays), by the same test of the kind word.
[[gnu::always_inline]] inline bool VM_KindReleases(uint32_t kind)
{
    return ((1u << (kind & 31)) & 0x06u) != 0;
}

// Whether VM_LeaveCall of the running call (inside one) would call nothing: no profiler, a sound frame with no try
// record, no locals object of its own, and no argument or frame local holding a reference.
[[gnu::always_inline]] inline bool VM_LeavesQuickly(const VMContext* c)
{
    const VMFrameRecord* frame = VM_Frame(c);
    if (g_ProfilerActive || frame->marker != kVMFrameMarker || frame->tryRecord || (!c->localsBorrowed && c->locals))
        return false;
    for (int32_t k = 0; k < c->argCount; ++k) {
        if (VM_KindReleases(c->args[k].kind))
            return false;
    }
    if (const RValue* locals = c->frameLocals) {
        for (int32_t k = 0, n = c->buffer->m_frameLocalCount; k < n; ++k) {
            if (VM_KindReleases(locals[k].kind))
                return false;
        }
    }
    return true;
}

// VM_LeaveCall of a call that leaves quickly.
[[gnu::always_inline]] inline uint8_t* VM_LeaveQuickly(VMContext* c)
{
    --c->depth;
    const VMFrameRecord* frame = VM_Frame(c);
    uint8_t* argsEnd = VM_ArgumentsEnd(c, frame);
    VM_ResumeCaller(c, frame);
    return argsEnd;
}

// Releases what the running call holds on its stack below its instruction's operands (the handler of a failing
// instruction drops its own), except the items at keep or above: the frame pointer releases them all. For an
// error's unwinding only: the slots are left as they are.
void VM_ReleaseHeld(VMContext* c, const uint8_t* keep);
// The bytes of the with-environment record whose marker word ends at top, 0 when no record ends there; and the
// release of what a record at sp owns (a list's instances). For an error's unwinding, which walks the stack down from
// the frame and leaves the slots as they are.
int32_t VM_EnvRecordBytesBelow(const uint8_t* top);
void VM_DropEnvRecord(const uint8_t* sp, int32_t bytes);
// Copies count values to an 8-byte aligned place (moving them 4 bytes down when needed); their address.
RValue* VM_AlignValues(uint8_t* sp, int32_t count);

// --- the running call's local cells by the block's frame slots
// The local's cell in the running call's locals object, found (make: made); null when there is none (or no locals
// object).
RValue* VM_FindLocalCell(VMContext* c, int32_t id, bool make);
// The local's cell: its frame's slot (made or not: an unmade one reads as unset, which no form takes), or in a locals
// object the cell found there.
inline RValue* VM_LocalCell(VMContext* c, int32_t slot, int32_t id, bool make)
{
    RValue* slots = c->frameLocals;
    return slots ? slots + slot : VM_FindLocalCell(c, id, make);
}

// The branches counted so far (VM_BranchCounter).
extern uint32_t g_VMBranches;
// Pumps the window messages (every 4096th branch).
void VM_PumpMessages();
// Counts a branch: every 4096th pumps the window messages.
inline void VM_CountBranch()
{
    if ((g_VMBranches++ & 0xFFF) == 0xFFF)
        VM_PumpMessages();
}

// The comparisons of numbers by their kind (1 less, 2 less or equal, 3 equal, 4 not equal, 5 greater or equal, 6
// greater) over d = second - top within the epsilon; a d that is not a number is only not equal.
[[gnu::always_inline]] inline bool VM_ByDifference(int32_t kind, double d)
{
    const double e = g_MathEpsilon;
    if (d != d)
        return kind == 4;
    switch (kind) {
    case 1: return d < -e;
    case 2: return d <= e;
    case 3: return d >= -e && d <= e;
    case 4: return d < -e || d > e;
    case 5: return d >= -e;
    case 6: return d > e;
    default: return false;
    }
}
// Two reals compared: infinities of one sign are equal.
[[gnu::always_inline]] inline bool VM_CompareReals(int32_t kind, double second, double top)
{
    if (__builtin_isinf(second) && __builtin_isinf(top) && (second > 0) == (top > 0))
        return VM_ByDifference(kind, 0.0);
    return VM_ByDifference(kind, second - top);
}

// The static struct of the running block's script (int64: a debugger block's index lies past the script ids).
inline ZZObjectBase* VM_StaticStructOf(const VMContext* c)
{
    return c && c->code ? Script_GetStaticStruct(int64_t(FUNCTION_ID_SCRIPT) + c->code->m_codeIndex) : nullptr;
}

// --- globals of the running code
// The stamp pushac writes into the flags word of an element reference it makes.
uint32_t VM_ReferenceStamp();
// An element reference (a ptr value) about to be used: in live-wallpaper mode its stamp is compared with the
// sequence number, which then advances; a stale reference is replaced by the global object. Other values pass.
void VM_UseElementRef(RValue* value);
// An element reference can outlive the storage it points into (its array grown, shrunk or collected meanwhile),
// so every mode checks one before following it. pushac names the array of each reference it makes; the last
// kVMReferencedArrays such arrays are kept alive while code runs and forgotten when the outermost block ends, so a
// reference kept past them, or past its run, is refused.
constexpr int32_t kVMReferencedArrays = 32;
void VM_NoteElementRefArray(GCArrayThing* holder);
// A non-null ptr value about to be followed as an element reference (by pushaf, popaf or pushac): true when it
// points at an element within the length of one of those arrays. Other values pass.
bool VM_ElementRefLive(const RValue* value);
// The object a value picks as a target (scopes -9 and -10, pushenv, a method's self): an object value's object; a
// ptr value's only when it points at a live collected object (collision lists hand instances out as ptr values),
// since element and variable references and native handles are ptr values too. A null ptr is a null object. False
// for anything else: the site's bad target. Object values stay on the inline path; only a ptr pays a look-up.
bool VM_PtrTargetObject(void* pointer, ZZObjectBase** object);
inline bool VM_TargetObject(const RValue& value, ZZObjectBase** object)
{
    if (value.Kind() == VALUE_OBJECT) {
        *object = value.obj;
        return true;
    }
    return value.Kind() == VALUE_PTR && VM_PtrTargetObject(value.ptr, object);
}
int64_t& VM_ArrayRefOwner();
int64_t& VM_SavedArrayRefOwner();
void VM_SetCurrentContext(VMContext* c);

// --- exceptions: the pending state the loops test after every instruction
struct VMExceptionState {
    bool pending;
    bool unwinding;
    VMContext* handlerContext;
    int32_t stackOffset; // from the handler context's stack end
    int32_t argumentCount;
    int32_t argumentOffset; // from the stack end; -1: no arguments
    int32_t rootDepth;
    RValue value;
};
VMExceptionState& VM_Exception();
// Resumes the handler context at its handler: the thrown value on top; the new stack pointer.
uint8_t* VM_LandInHandler(VMContext* c);
// Set while a try hook call that the stack check followed runs: the try hook refuses any other caller, whose
// handler offsets and stack no check has seen.
bool& VM_TryHookChecked();
// The stack position of the last built-in call's arguments, for the try hook.
uint8_t*& VM_BuiltinCallSp();

// The hooks handed over at start-up.
const VMHooks& VM_Hooks();
// The debugger's break at the context's pc (an instruction start): breakpoints disarmed, the wait when broke, the
// instruction there run as it is (a break word without a row runs nothing), breakpoints armed again.
uint8_t* VM_BreakAndRun(uint8_t* sp, VMContext* c, bool broke);
// Runs a method whose script is bytecode (Method_Invoke's interpreter form); false for any other method.
bool VM_InvokeMethod(ZZObjectBase* self, ZZObjectBase* other, RValue* result, CScriptRef* method, int argc,
                     RValue* args);
// The errors a store by pop reports once it ran: an index out of range (the array's index error pending, which the
// store's caller clears before it), else a store that failed.
void VM_ReportStore(VMContext* c, int32_t scope, int32_t id, int32_t index, bool stored);
// A raw stack value of the type as a whole value, written over out without releasing it (a string slot's reference
// moves into it); a type that sizes no value makes undefined.
void VM_RawToValue(uint32_t type, const uint8_t* p, RValue* out);
