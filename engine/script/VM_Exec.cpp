#include "script/VM_Exec.h"

#include "core/Console.h"
#include "core/GC.h"
#include "core/Method_Call.h"
#include "core/MemoryManager.h"
#include "core/Profiler_Scope.h"
#include "core/PropertyMap.h"
#include "core/RefArray.h"
#include "core/ScriptRef.h"
#include "core/Variable_Access.h"
#include "core/ZZObjectBase.h"
#include "script/Code_Arguments.h"
#include "script/Code_Constructor.h"
#include "script/Code_Function.h"
#include "script/Code_Main.h"
#include "script/Code_Method.h"
#include "script/Code_StackTrace.h"
#include "script/Instance_Target.h"
#include "script/Script_Error.h"
#include "script/Script_Main.h"
#include "script/VM_Internal.h"
#include "script/VM_Verify.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <vector>

namespace {

// --- state of the running code (main thread)

struct VMState {
    VMContext* head = nullptr;
    VMHooks hooks{};
    bool badRefsIgnored = false;
    bool debuggerAttached = false;
    bool stepping = false;
    bool breakpointsOff = false;
    int32_t debugInstructions = 0;
    VMDebugHooks debugHooks{};
    bool wallpaper = false;
    uint32_t referenceSequence = 0;
    // The holders of the arrays the latest element references point into, a ring with the newest at
    // newestReferenced; empty slots are null. Rooted while listed, emptied when the outermost block ends.
    GCArrayThing* referenced[kVMReferencedArrays]{};
    int32_t newestReferenced = 0;
    int64_t arrayRefOwner = 0;
    int64_t savedArrayRefOwner = 0;
    uint8_t* builtinCallSp = nullptr;
    VMExceptionState exception{};
    VMBreakpoint breakpoints[kVMBreakpointRows]{};
};

VMState g_vm;

} // namespace

uint32_t g_VMBranches = 0;
bool g_VMTrace = false;

namespace {

// --- the pool of 32 KB stack blocks (its own lock: blocks may be given back from any thread's cleanup)

std::mutex g_poolLock;
std::vector<uint8_t*>& Pool()
{
    static auto* pool = new std::vector<uint8_t*>();
    return *pool;
}

uint8_t* TakeBlock(int32_t size)
{
    if (size == kVMStackBlockBytes) {
        std::lock_guard<std::mutex> lock(g_poolLock);
        if (!Pool().empty()) {
            uint8_t* block = Pool().back();
            Pool().pop_back();
            return block;
        }
    }
    return static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(size), __FILE__, __LINE__, false));
}

void GiveBlock(uint8_t* block, int32_t size)
{
    if (size == kVMStackBlockBytes) {
        std::lock_guard<std::mutex> lock(g_poolLock);
        Pool().push_back(block);
        return;
    }
    MemoryManager::Free(block);
}

void EmptyPool()
{
    std::lock_guard<std::mutex> lock(g_poolLock);
    for (uint8_t* block : Pool())
        MemoryManager::Free(block);
    Pool().clear();
}

void PushUndefined(uint8_t* p)
{
    RValue value;
    RValue_InitUndefined(&value);
    VM_StoreValue(p, &value);
}

const char* NameOf(const CCode* code)
{
    return code && code->m_pName ? code->m_pName : "<unnamed>";
}

// Prepares a block's buffer; a block that fails its verification raises and gives false.
bool PrepareOrRaise(CCode* code)
{
    VMBuffer* buffer = code->m_pBytecode;
    if (buffer->m_pHandlers || buffer->Prepare())
        return true;
    Runtime_Error("Code block %s is malformed %s", NameOf(code), buffer->Error().c_str());
    return false;
}

} // namespace

// --- shared with the handlers

// The sequence moves in steps of 16 so that a stamp never carries the low attribute bits of a value's flags
// (FLAG_OWNS_POINTEE among them), whatever its wrap-around.
constexpr uint32_t kReferenceSequenceStep = 16;

uint32_t VM_ReferenceStamp()
{
    return g_vm.referenceSequence;
}

void VM_UseElementRef(RValue* value)
{
    if (!g_vm.wallpaper || value->Kind() != VALUE_PTR)
        return;
    const bool fresh = value->flags == g_vm.referenceSequence;
    g_vm.referenceSequence += kReferenceSequenceStep;
    // Not released first: an element reference owns nothing, and the stack may still hold the same bits.
    if (!fresh)
        RValue_InitObject(value, GC_GetGlobalObject());
}

void VM_NoteElementRefArray(GCArrayThing* holder)
{
    if (g_vm.referenced[g_vm.newestReferenced] == holder)
        return;
    g_vm.newestReferenced = (g_vm.newestReferenced + 1) % kVMReferencedArrays;
    g_vm.referenced[g_vm.newestReferenced] = holder;
}

namespace {

// Whether the address is that of an element within the length of the holder's array.
bool IsElementOf(const GCArrayThing* holder, const void* address)
{
    const RefArray* array = holder->m_pArray;
    if (!array || !array->items)
        return false;
    const auto offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(array->items);
    return offset < uintptr_t(array->length) * sizeof(RValue) && offset % sizeof(RValue) == 0;
}

void ForgetReferencedArrays()
{
    if (!g_vm.referenced[g_vm.newestReferenced])
        return;
    std::fill(std::begin(g_vm.referenced), std::end(g_vm.referenced), nullptr);
}

} // namespace

bool VM_ElementRefLive(const RValue* value)
{
    if (value->Kind() != VALUE_PTR || !value->ptr)
        return true;
    for (int32_t i = 0; i < kVMReferencedArrays; ++i) {
        const GCArrayThing* holder =
            g_vm.referenced[(g_vm.newestReferenced - i + kVMReferencedArrays) % kVMReferencedArrays];
        if (!holder)
            break;
        if (IsElementOf(holder, value->ptr))
            return true;
    }
    return false;
}

bool VM_PtrTargetObject(void* pointer, ZZObjectBase** object)
{
    *object = pointer ? GC_FindObject(pointer) : nullptr;
    return *object || !pointer;
}

int64_t& VM_ArrayRefOwner()
{
    return g_vm.arrayRefOwner;
}

int64_t& VM_SavedArrayRefOwner()
{
    return g_vm.savedArrayRefOwner;
}

bool VM_BadRefsIgnored()
{
    return g_vm.badRefsIgnored;
}

void VM_SetCurrentContext(VMContext* c)
{
    g_vm.head = c;
}

VMExceptionState& VM_Exception()
{
    return g_vm.exception;
}

uint8_t*& VM_BuiltinCallSp()
{
    return g_vm.builtinCallSp;
}

bool VM_NeedHeld(VMContext* c, const uint8_t* sp, int64_t n)
{
    if (VM_Held(c, sp) >= n)
        return true;
    VM_Error(c, "Stack underflow in %s at offset %d: %lld bytes needed, %lld held", NameOf(c->code), c->current,
             static_cast<long long>(n), static_cast<long long>(VM_Held(c, sp)));
    return false;
}

namespace {

// Moves the stack into a block larger by amount: the contents keep their distance from the block's end, so frame
// records (which count from the end) need no change.
uint8_t* GrowBy(uint8_t* sp, VMContext* c, int32_t amount)
{
    // A distance of whole 16-byte steps keeps every aligned argument area and frame record aligned.
    int32_t size = c->stackSize + ((amount + 15) & ~15);
    uint8_t* block = TakeBlock(size);
    uint8_t* oldBase = c->stackBase;
    uint8_t* newPlace = block + (size - c->stackSize);
    std::memcpy(newPlace, oldBase, size_t(c->stackSize));
    auto moved = [oldBase, newPlace](uint8_t* p) { return newPlace + (p - oldBase); };
    bool runningArgs = Code_Arguments() == c->args;
    c->framePointer = moved(c->framePointer);
    c->args = reinterpret_cast<RValue*>(moved(reinterpret_cast<uint8_t*>(c->args)));
    if (runningArgs)
        Code_SetArguments(c->argCount, c->args);
    if (c->frameLocals)
        c->frameLocals = reinterpret_cast<RValue*>(moved(reinterpret_cast<uint8_t*>(c->frameLocals)));
    GiveBlock(oldBase, c->stackSize);
    c->stackBase = block;
    c->stackSize = size;
    return moved(sp);
}

} // namespace

uint8_t* VM_NeedRoom(uint8_t* sp, VMContext* c, int64_t n)
{
    if (sp - c->stackBase >= n + kVMStackMargin)
        return sp;
    return GrowBy(sp, c, int32_t(n + kVMStackGrowth));
}

namespace {

// Grows the stack by amount when less than the margin lies below sp; the moved stack pointer.
uint8_t* VM_GrowStack(uint8_t* sp, VMContext* c, int32_t amount)
{
    if (sp - c->stackBase >= kVMStackMargin)
        return sp;
    return GrowBy(sp, c, amount);
}

} // namespace

void VM_MarkerFault(const VMFrameRecord* frame)
{
    std::fprintf(stderr, "Bytecode frame record without its marker (%08x): the interpreter's stack is corrupted\n",
                 frame->marker);
    std::abort();
}

RValue* VM_AlignValues(uint8_t* sp, int32_t count)
{
    if ((reinterpret_cast<uintptr_t>(sp) & 7) == 0)
        return reinterpret_cast<RValue*>(sp);
    std::memmove(sp - 4, sp, size_t(count) * sizeof(RValue));
    return reinterpret_cast<RValue*>(sp - 4);
}

void VM_FreeTryRecords(VMFrameRecord* frame)
{
    while (VMTryRecord* record = frame->tryRecord) {
        frame->tryRecord = record->next;
        delete record;
    }
}

// --- frames

void VM_FreeLocals(ZZObjectBase* locals)
{
    if (!locals)
        return;
    GC_RemoveFromRememberedSets(locals);
    locals->Recycle(false);
}

uint8_t* VM_CallAnswersUndefined(uint8_t* sp, int32_t argc)
{
    for (int32_t i = 0; i < argc; ++i) {
        RValue value;
        VM_LoadValue(&value, sp + 16 * i);
        RValue_Free(&value);
    }
    sp += 16 * argc - 16;
    PushUndefined(sp);
    return sp;
}

namespace {

// The checks an entry makes, in their order, for a block that cannot be entered plainly: false when the call cannot
// enter (it answers undefined, also after a raise that returns with errors suppressed).
[[gnu::noinline]] bool AdmitCall(CCode* code)
{
    if (!code) {
        Runtime_Error("call to non-existent script\n");
        return false;
    }
    if (!code->m_pBytecode || code->m_pBytecode->m_size == 0)
        return false;
    if (g_VMTrace)
        g_DebugConsole.Output("script call = %s\n", NameOf(code));
    if ((code->m_flags & CODE_FLAG_CONSTRUCTOR) && Constructor_GetPendingNew() <= 0) {
        Runtime_Error("calling a constructor directly - constructors should only be called using new");
        return false;
    }
    return PrepareOrRaise(code);
}

// The declared arguments a call did not pass become undefined after the passed ones; the area's new start.
[[gnu::noinline]] uint8_t* AddMissingArguments(uint8_t* sp, int32_t argc, int32_t declared)
{
    uint8_t* args = sp - 16 * (declared - argc);
    std::memmove(args, sp, size_t(16 * argc));
    for (int32_t i = argc; i < declared; ++i)
        PushUndefined(args + 16 * i);
    return args;
}

// The call's own locals: none for a block without them, the caller's when given, else in its frame.
[[gnu::always_inline]] inline void TakeLocals(VMContext* c, const CCode* code, uint8_t* args, int32_t slots,
                                              ZZObjectBase* locals, bool ownsLocals)
{
    if (code->m_flags & CODE_FLAG_NO_LOCALS) {
        if (ownsLocals)
            VM_FreeLocals(locals);
    }
    else if (locals) {
        c->frameLocals = nullptr;
        c->locals = locals;
        c->localsBorrowed = ownsLocals ? 0 : 1;
        return;
    }
    VM_TakeFrameLocals(c, code, args, slots);
}

// Any call: missing arguments added, the stack grown, the arguments aligned, locals given or kept in the frame.
[[gnu::noinline]] uint8_t* CallWithSetUp(CCode* code, int32_t argc, uint8_t* sp, VMContext* c, ZZObjectBase* locals,
                                         bool ownsLocals)
{
    const VMBuffer* buffer = code->m_pBytecode;
    const int32_t declared = code->m_argumentCount;
    const int32_t count = declared > argc ? declared : argc;
    sp = VM_NeedRoom(sp, c, 16 * int64_t(count - argc) + VM_EntryRoom(buffer));
    uint8_t* args = count > argc ? AddMissingArguments(sp, argc, declared) : sp;
    int32_t gap = 0;
    if (reinterpret_cast<uintptr_t>(args) & 7) {
        std::memmove(args - 4, args, size_t(16 * count));
        args -= 4;
        gap = 4;
    }
    const int32_t slots = locals ? -1 : VM_FrameLocalSlots(code);
    VMFrameRecord* frame = VM_PushFrame(c, args, gap, slots);
    TakeLocals(c, code, args, slots, locals, ownsLocals);
    return VM_EnterCall(c, code, frame, args, count);
}

} // namespace

uint8_t* VM_CallScript(CCode* code, int32_t argc, uint8_t* sp, VMContext* c, ZZObjectBase* locals, bool ownsLocals)
{
    if (!VM_EntersPlainly(code) && !AdmitCall(code))
        return VM_CallAnswersUndefined(sp, argc);
    if (uint8_t* entered = locals ? nullptr : VM_EnterPlainCall(code, argc, sp, c))
        return entered;
    return CallWithSetUp(code, argc, sp, c, locals, ownsLocals);
}

uint8_t* VM_PopFrame(uint8_t* sp, VMContext* c)
{
    return VM_LeaveCall(sp, c);
}

namespace {

// The instruction whose held items the running call's stack holds: the current one, or the call before the pc
// once a callee has returned or been left.
int32_t HeldInstruction(const VMContext* c)
{
    const VMBuffer* buffer = c->buffer;
    if (!buffer || !buffer->m_pHeldSites)
        return -1;
    if (c->current >= 0)
        return c->current < c->size ? buffer->m_pOffsets[c->current / 4] : -1;
    if (c->pc >= c->size)
        return buffer->m_instructionCount - 1;
    const int32_t next = c->pc > 0 ? buffer->m_pOffsets[c->pc / 4] : -1;
    return next > 0 ? next - 1 : -1;
}

// Releases the held items of site n (an instruction, or the block's end) below keep; whole: all the items before
// the instruction, its operands too.
void ReleaseHeldAt(VMContext* c, int32_t n, const uint8_t* keep, bool whole = false)
{
    const VMBuffer* buffer = c->buffer;
    const int32_t* site = buffer->m_pHeldSites + kVMHeldSiteWords * n;
    const uint8_t* codes = buffer->m_pHeld + site[0];
    const int32_t count = whole ? site[2] : site[1];
    uint8_t* p = c->framePointer;
    for (int32_t k = 0; k < count; ++k) {
        const uint8_t code = codes[k];
        const int32_t bytes = code == VM_HELD_ENV      ? VM_EnvRecordBytesBelow(p)
                              : code == VM_HELD_STRING ? 8
                              : code == VM_HELD_VALUE  ? 16
                                                       : code;
        // Words that are no with-environment record leave nothing below them readable.
        if (bytes == 0)
            return;
        p -= bytes;
        if (p >= keep)
            continue;
        if (code == VM_HELD_ENV)
            VM_DropEnvRecord(p, bytes);
        else if (code == VM_HELD_STRING) {
            RValue value;
            value.str = VM_Read<RefString*>(p);
            value.flags = 0;
            value.kind = VALUE_STRING;
            if (value.str)
                RValue_Free(&value);
        }
        else if (code == VM_HELD_VALUE) {
            RValue value;
            VM_LoadValue(&value, p);
            RValue_Free(&value);
        }
    }
}

} // namespace

void VM_ReleaseHeld(VMContext* c, const uint8_t* keep)
{
    // A poll stands before its instruction only in the call it ran in: the callers wait at their calls.
    const bool whole = c->pollingBefore;
    c->pollingBefore = false;
    const int32_t n = HeldInstruction(c);
    if (n >= 0)
        ReleaseHeldAt(c, n, keep, whole);
}

// --- the loops

namespace {

// What a call that ran off its block's end still holds: a return or an exit released its own already.
void ReleaseAtTheEnd(VMContext* c)
{
    if (c->buffer && c->buffer->m_pHeldSites)
        ReleaseHeldAt(c, c->buffer->m_instructionCount, c->framePointer);
}

uint8_t* LeaveOffTheEnd(uint8_t* sp, VMContext* c)
{
    ReleaseAtTheEnd(c);
    sp = VM_PopFrame(sp, c) - 16;
    RValue zero;
    RValue_InitReal(&zero, 0.0);
    VM_StoreValue(sp, &zero);
    return sp;
}

// The debugger's poll before the instruction at the pc. It may end the code that runs (an evaluation out of its
// budget throws, an error raised meanwhile ends the context): the unwinding then releases all the running call holds
// before that instruction, its operands too, rather than what an error inside the last one would leave.
void PollBefore(VMContext* c, void (*tick)())
{
    c->current = c->pc;
    c->pollingBefore = true;
    tick();
    c->pollingBefore = c->aborted;
}

// The debugger's moments before an instruction: the poll every kVMDebugTickInstructions, and the step test. True
// when a step broke there, after the break ran the instruction itself.
bool DebugBeforeInstruction(VMContext* c, uint8_t** sp)
{
    VM_SetCurrentContext(c);
    const VMDebugHooks& hooks = g_vm.debugHooks;
    if (++g_vm.debugInstructions >= kVMDebugTickInstructions) {
        g_vm.debugInstructions = 0;
        if (hooks.tick)
            PollBefore(c, hooks.tick);
    }
    if (!g_vm.stepping || !hooks.stepBreak)
        return false;
    c->current = c->pc;
    if (!hooks.stepBreak(c))
        return false;
    *sp = VM_BreakAndRun(*sp, c, true);
    return true;
}

// Runs until the outermost code ends, the context is aborted, or an exception pending for another context
// leaves it. Debug: every word through the opcode table, with the debugger's moments.
template <bool Debug>
uint8_t* RunInstructions(VMContext* c, uint8_t* sp)
{
    VMExceptionState& exception = g_vm.exception;
    for (;;) {
        while (c->pc < c->size) {
            // The plain loop's room was made when the block was entered; a break word may run any instruction.
            if (Debug && sp - c->stackBase < kVMStackMargin)
                sp = VM_GrowStack(sp, c, kVMStackGrowth);
            if (!Debug) {
                uint32_t word = 0;
                const VMRunEntry& entry = VM_TakeStep(c, &word);
                sp = entry.handler(word, sp, static_cast<const uint8_t*>(entry.operand), c);
            }
            // The debugger's moments may end the context (an error raised while it polled): nothing more runs then.
            else if (!DebugBeforeInstruction(c, &sp) && c->pc < c->size) {
                const int32_t pc = c->pc;
                const uint32_t word = VM_Read<uint32_t>(c->bytecode + pc);
                c->current = pc;
                c->pc = pc + int32_t(Opcode_InstructionSize(word));
                sp = VM_HandlerAt(c, word)(word, sp, c->bytecode + pc + 4, c);
            }
            if (exception.unwinding && exception.pending) {
                if (exception.handlerContext != c)
                    return sp;
                sp = VM_LandInHandler(c);
            }
            if (c->aborted)
                return sp;
        }
        if (c->depth == 0) {
            if (!c->returned)
                ReleaseAtTheEnd(c);
            return sp;
        }
        sp = LeaveOffTheEnd(sp, c);
    }
}

template <bool Debug>
void RunLoop(VMContext* c)
{
    uint8_t* sp = c->framePointer;
    for (;;) {
        try {
            RunInstructions<Debug>(c, sp);
            return;
        }
        catch (const DEDUDEvoruvuvu& thrown) {
            VM_SetCurrentContext(c);
            if (!Exception_HandlerExists())
                throw;
            Exception_Raise(thrown.Value());
            VMExceptionState& exception = g_vm.exception;
            if (!exception.pending || exception.handlerContext != c)
                return;
            sp = VM_LandInHandler(c);
        }
    }
}

// Leaves every bytecode call still open in the context (an error or an exception left it early); released: what
// each call held on the stack when the error took it.
void CloseFrames(VMContext* c, bool released)
{
    while (c->depth > 0) {
        if (released)
            VM_ReleaseHeld(c, c->framePointer);
        VM_PopFrame(c->framePointer, c);
    }
    if (released)
        VM_ReleaseHeld(c, c->framePointer);
    VM_FreeTryRecords(VM_Frame(c));
}

// The dispatch loops VM_Exec runs a context with: the plain one over the pre-decoded handler list, and the
// debugger's, which dispatches every word through the opcode table (its stepping belongs to the debugger).
// Each runs until the outermost code ends, the context is aborted, or an exception leaves it for an outer one.
void VM_ExecLoop(VMContext* c)
{
    RunLoop<false>(c);
}

void VM_ExecLoopDebug(VMContext* c)
{
    RunLoop<true>(c);
}

} // namespace

// --- entry

ZZObjectBase* VM_NewLocals(int32_t n)
{
    if (n <= 0)
        return nullptr;
    ZZObjectBase* locals = ZZObjectBase_Alloc(n, VALUE_UNSET, OBJECT_KIND_STRUCT);
    locals->m_pClassName = "Locals";
    return locals;
}

ZZObjectBase* VM_LocalsOuter(const ZZObjectBase* locals)
{
    return locals ? locals->m_pPrototype : nullptr;
}

void VM_SetLocalsOuter(ZZObjectBase* locals, ZZObjectBase* outer)
{
    locals->m_pPrototype = outer;
    GC_WriteBarrier(locals, outer);
}

ZZObjectBase* VM_NewMethodLocals(const CCode* code, const CScriptRef* method)
{
    if (code->m_flags & CODE_FLAG_NO_LOCALS)
        return nullptr;
    ZZObjectBase* captured = method->m_further.Kind() == VALUE_OBJECT ? method->m_further.obj : nullptr;
    // A call that keeps no locals past its end and reaches no captured ones keeps its locals in its frame.
    if (!captured && !(code->m_flags & CODE_FLAG_KEEP_LOCALS))
        return nullptr;
    ZZObjectBase* locals = VM_NewLocals(captured ? std::max(code->m_localsCount, 1) : code->m_localsCount);
    if (captured)
        VM_SetLocalsOuter(locals, captured);
    return locals;
}

VMContext* VM_CurrentContext()
{
    return g_vm.head;
}

// --- locals kept in a call's frame, and their move into a locals object

namespace {

// The frame's made locals of the block's call move into a new locals object; the slots are left as none made.
ZZObjectBase* MoveIntoObject(const CCode* code, RValue* slots)
{
    const VMBuffer* buffer = code->m_pBytecode;
    ZZObjectBase* locals = VM_NewLocals(code->m_localsCount);
    GCRootScope root(locals);
    for (int32_t k = 0; k < buffer->m_frameLocalCount; ++k) {
        RValue& slot = slots[k];
        if (slot.kind == kVMAbsentLocal)
            continue;
        if (RValue* cell = locals->GetOrAddOwnVarSlot(buffer->m_pFrameLocalIds[k]))
            *cell = slot;
        RValue_Free(&slot);
        slot.kind = kVMAbsentLocal;
    }
    return locals;
}

} // namespace

ZZObjectBase* VM_RunningLocals(VMContext* c)
{
    if (!c->frameLocals)
        return c->locals;
    c->locals = MoveIntoObject(c->code, c->frameLocals);
    c->localsBorrowed = 0;
    c->frameLocals = nullptr;
    return c->locals;
}

ZZObjectBase* VM_CallerLocals(VMContext* c, VMFrameRecord* frame)
{
    if (frame->savedFrameLocals < 0)
        return frame->savedLocals;
    auto* slots = reinterpret_cast<RValue*>(VM_StackEnd(c) - frame->savedFrameLocals);
    frame->savedLocals = MoveIntoObject(frame->savedCode, slots);
    frame->savedLocalsBorrowed = 0;
    frame->savedFrameLocals = -1;
    return frame->savedLocals;
}

RValue* VM_OwnLocal(VMContext* c, int32_t id, bool make)
{
    if (RValue* slots = c->frameLocals) {
        const VMBuffer* buffer = c->buffer;
        for (int32_t k = 0; k < buffer->m_frameLocalCount; ++k) {
            if (buffer->m_pFrameLocalIds[k] != id)
                continue;
            RValue* cell = &slots[k];
            if (cell->kind == kVMAbsentLocal) {
                if (!make)
                    return nullptr;
                RValue_InitUnset(cell);
            }
            return cell;
        }
        VM_RunningLocals(c);
    }
    ZZObjectBase* locals = c->locals;
    if (!locals)
        return nullptr;
    return make ? locals->GetOrAddOwnVarSlot(id) : locals->FindOwnVarSlot(id);
}

namespace {

// The context's life: linked at the head while it runs; on every way out its open calls are left, the
// arguments and the caller's running state come back and its stack and owned locals are released.
class ContextScope {
public:
    ContextScope(VMContext* c, int32_t savedArgCount, RValue* savedArgs, int64_t savedOwner)
        : m_c(c), m_savedCount(savedArgCount), m_savedArgs(savedArgs), m_savedOwner(savedOwner),
          m_uncaught(std::uncaught_exceptions())
    {
        c->caller = g_vm.head;
        if (c->caller)
            c->caller->callee = c;
        g_vm.head = c;
    }
    ~ContextScope()
    {
        // An error leaving the context or ending it (errors suppressed), or a thrown value on its way to an outer
        // context's handler, drops the stack with what it holds; an ordinary end leaves nothing on it.
        const VMExceptionState& exception = g_vm.exception;
        const bool thrownPast =
            exception.unwinding && exception.pending && exception.handlerContext && exception.handlerContext != m_c;
        CloseFrames(m_c, std::uncaught_exceptions() > m_uncaught || thrownPast || m_c->aborted);
        VM_ReleaseArguments(m_c);
        VM_ReleaseFrameLocals(m_c);
        if (!m_c->localsBorrowed)
            VM_FreeLocals(m_c->locals);
        g_vm.head = m_c->caller;
        if (g_vm.head)
            g_vm.head->callee = nullptr;
        else
            ForgetReferencedArrays();
        if (g_vm.exception.handlerContext == m_c)
            g_vm.exception.handlerContext = nullptr;
        Code_SetArguments(m_savedCount, m_savedArgs);
        Array_SetCurrentOwner(m_savedOwner);
        GiveBlock(m_c->stackBase, m_c->stackSize);
    }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    VMContext* m_c;
    int32_t m_savedCount;
    RValue* m_savedArgs;
    int64_t m_savedOwner;
    int m_uncaught;
};

} // namespace

void VM_Exec(CCode* code, ZZObjectBase* self, ZZObjectBase* other, RValue* result, ZZObjectBase* locals,
             int32_t argc, RValue* args)
{
    if (!code || !code->m_pBytecode)
        return;
    if (g_VMTrace)
        g_DebugConsole.Output("script = %s\n", NameOf(code));
    if (!PrepareOrRaise(code))
        return;
    int32_t passed = args && argc > 0 ? argc : 0;
    int32_t n = code->m_argumentCount > passed ? code->m_argumentCount : passed;
    const int32_t slots = locals ? -1 : VM_FrameLocalSlots(code);
    int64_t needed = 16 + 16 * int64_t(n) + VM_EntryRoom(code->m_pBytecode) + kVMStackMargin;
    int32_t size = needed <= kVMStackBlockBytes ? kVMStackBlockBytes : int32_t(needed + kVMStackGrowth);

    VMContext c{};
    c.stackBase = TakeBlock(size);
    c.stackSize = size;
    uint8_t* area = c.stackBase + size - 16 - 16 * n;
    for (int32_t i = 0; i < n; ++i) {
        RValue value;
        if (i < passed)
            RValue_Copy(&value, &args[i]);
        else {
            RValue_InitUndefined(&value);
        }
        VM_StoreValue(area + 16 * i, &value);
    }
    auto* frame = reinterpret_cast<VMFrameRecord*>(area - 16 * int64_t(slots > 0 ? slots : 0) - sizeof(VMFrameRecord));
    std::memset(static_cast<void*>(frame), 0, sizeof *frame);
    frame->marker = kVMFrameMarker;
    frame->callerFrameOffset = -1;
    frame->savedFrameLocals = -1;
    frame->savedArgCount = n;
    frame->callerArgsOffset = int32_t(c.stackBase + size - area);
    c.self = self;
    c.other = other;
    c.framePointer = reinterpret_cast<uint8_t*>(frame);
    c.args = reinterpret_cast<RValue*>(area);
    c.argCount = n;
    c.result = result;
    if (locals) {
        c.locals = locals;
        c.localsBorrowed = 1;
    }
    else
        VM_OpenFrameLocals(&c, area, slots);
    VM_PointAtBlock(&c, code);
    ContextScope scope(&c, Code_ArgumentCount(), Code_Arguments(), Array_GetCurrentOwner());
    VM_Jump(&c, code->m_pBytecode->m_entryOffset);
    c.current = c.pc;
    GCRootScope localsRoot(c.locals);
    VM_SetRunningArguments(&c);
    if (g_vm.debuggerAttached)
        VM_ExecLoopDebug(&c);
    else
        VM_ExecLoop(&c);
}

// --- what running code holds, for a collection that happens inside it

namespace {

void AddValueRoot(const RValue& value)
{
    if (value.Kind() == VALUE_OBJECT || value.Kind() == VALUE_ACCESSOR)
        GC_AddExtraRoot(value.obj);
    else if (value.Kind() == VALUE_ARRAY && value.arr)
        GC_AddExtraRoot(value.arr->holder);
}

// Every running context's self, other and locals, its try records' self and other, the exception on its way to a
// handler, and the contexts' stack blocks: values and frame records lie there raw and untyped, so the blocks are
// scanned conservatively.
void AddRunningRoots()
{
    std::vector<GCSpan> spans;
    for (VMContext* c = g_vm.head; c; c = c->caller) {
        for (ZZObjectBase* object : {c->self, c->other, c->locals})
            GC_AddExtraRoot(object);
        VM_ForEachFrame(c, [](VMFrameRecord* frame) {
            for (VMTryRecord* record = frame->tryRecord; record; record = record->next) {
                GC_AddExtraRoot(record->self);
                GC_AddExtraRoot(record->other);
            }
            return true;
        });
        spans.push_back({c->stackBase, c->stackBase + c->stackSize});
    }
    if (g_vm.exception.pending)
        AddValueRoot(g_vm.exception.value);
    for (GCArrayThing* holder : g_vm.referenced)
        GC_AddExtraRoot(holder);
    if (!spans.empty())
        GC_AddExtraRootsInSpans(spans.data(), int32_t(spans.size()));
}

} // namespace

// --- start-up, hooks, options

void VM_Init()
{
    GC_AddExtraRootSource(AddRunningRoots);
    VM_ClearBreakpoints();
    for (VMBreakpoint& row : g_vm.breakpoints) {
        MemoryManager::Free(row.condition);
        row = VMBreakpoint{};
    }
    EmptyPool();
    g_VMBranches = 0;
    g_vm.debugInstructions = 0;
    g_vm.arrayRefOwner = 0;
    ForgetReferencedArrays();
    Method_SetBytecodeInvoke(VM_InvokeMethod);
}

void VM_SetHooks(const VMHooks& hooks)
{
    g_vm.hooks = hooks;
}

const VMHooks& VM_Hooks()
{
    return g_vm.hooks;
}

void VM_SetTrace(bool on)
{
    g_VMTrace = on;
}

void VM_SetBadRefsIgnored(bool ignored)
{
    g_vm.badRefsIgnored = ignored;
}

void VM_SetWallpaperMode(bool on)
{
    g_vm.wallpaper = on;
}

bool VM_WallpaperMode()
{
    return g_vm.wallpaper;
}

// --- breakpoints

VMBreakpoint* VM_Breakpoints()
{
    return g_vm.breakpoints;
}

void VM_ClearBreakpoints()
{
    for (VMBreakpoint& row : g_vm.breakpoints) {
        if (row.address)
            *row.address = row.savedWord;
    }
}

void VM_ClearBreakpointAt(const uint32_t* address)
{
    for (VMBreakpoint& row : g_vm.breakpoints) {
        if (row.address == address) {
            MemoryManager::Free(row.condition);
            row = VMBreakpoint{};
        }
    }
}

void VM_PlantBreakpoints()
{
    if (g_vm.breakpointsOff)
        return;
    for (VMBreakpoint& row : g_vm.breakpoints) {
        if (row.address)
            *row.address = kVMBreakpointWord;
    }
}

void VM_SetBreakpointsOff(bool off)
{
    g_vm.breakpointsOff = off;
}

bool VM_BreakpointsOff()
{
    return g_vm.breakpointsOff;
}

void VM_SetDebuggerAttached(bool attached)
{
    g_vm.debuggerAttached = attached;
}

void VM_SetDebugHooks(const VMDebugHooks& hooks)
{
    g_vm.debugHooks = hooks;
}

const VMDebugHooks& VM_GetDebugHooks()
{
    return g_vm.debugHooks;
}

void VM_SetStepping(bool on)
{
    g_vm.stepping = on;
}

bool VM_Stepping()
{
    return g_vm.stepping;
}
