// The control instructions: branches, calls, returns, with-environments and the extended instructions; and the
// opcode table that pre-decoding picks handlers from.
#include "core/GC.h"
#include "core/Method_Call.h"
#include "core/Profiler_Scope.h"
#include "core/RefArray.h"
#include "core/ScriptRef.h"
#include "core/Variable_Access.h"
#include "core/ZZObjectBase.h"
#include "script/Code_Constructor.h"
#include "script/Code_Function.h"
#include "script/Code_Main.h"
#include "script/Code_Method.h"
#include "script/Code_StackTrace.h"
#include "script/Instance_Target.h"
#include "script/Script_Class.h"
#include "script/Script_Error.h"
#include "script/Script_Main.h"
#include "script/VM_Internal.h"

#include <vector>

namespace {

// The limit itself is refused: BreakChkIndex accepts 0 to 31999 and raises an error for 32000.
constexpr int32_t kArrayIndexLimit = 32000;
// The low sixteen bits are zero, so the pair marker can OR in 40, the byte size of its record, and
// still differ from this one.
constexpr uint64_t kEnvMarker = 0x5EA1ED0E7E4E0000ull; // closes every with-environment record
// Closes a record that holds one more instance: an error's unwinding walks the stack down from the frame, where the
// record's words alone cannot tell it from a record with an item below.
constexpr uint64_t kEnvPairMarker = kEnvMarker | 40;
// 0 and -1 are the first words of the 32-byte and 48-byte records. EnvRecordBytes takes any other
// first word for an instance pointer, which means the 40-byte record.
constexpr int32_t kEnvNone = 0;
constexpr int32_t kEnvList = -1;

RValue Undefined()
{
    RValue value;
    RValue_InitUndefined(&value);
    return value;
}

// --- branches

void JumpBy(VMContext* c, uint32_t word)
{
    // The distance counts from c->current, the branch instruction's own offset, and not from pc,
    // which is already past it. With current at 100 and a distance of -40 the run goes on at 60.
    VM_Jump(c, c->current + Opcode_BranchDistance(word));
}

uint8_t* DoBranch(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* c)
{
    VM_CountBranch();
    JumpBy(c, word);
    return sp;
}

uint8_t* DoBranchTrue(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* c)
{
    // Counted before the condition is read, so a branch that is not taken counts as well.
    VM_CountBranch();
    if (!VM_NeedHeld(c, sp, 4))
        return sp;
    if (VM_Read<int32_t>(sp) != 0)
        JumpBy(c, word);
    // The 4-byte condition is popped whether or not the jump was made, so both paths go on with
    // the same stack depth.
    return sp + 4;
}

uint8_t* DoBranchFalse(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* c)
{
    VM_CountBranch();
    if (!VM_NeedHeld(c, sp, 4))
        return sp;
    if (VM_Read<int32_t>(sp) == 0)
        JumpBy(c, word);
    return sp + 4;
}

// --- calls

void ReleaseValues(uint8_t* p, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        // Each value is read into a local because p can lie on the bytecode stack, which also
        // holds 4-byte items and need not be aligned for an RValue. The slot's bytes are not
        // cleared, so a range must be released once only.
        RValue value;
        VM_LoadValue(&value, p + 16 * i);
        RValue_Free(&value);
    }
}

// The result of a native call takes the deepest argument's slot (a new slot when there were none).
uint8_t* PushResult(uint8_t* sp, int32_t argc, RValue* result)
{
    // With three arguments this is sp + 32, the slot of the last one; with none it is sp - 16, a
    // new slot below the stack top.
    uint8_t* slot = sp + 16 * argc - 16;
    VM_StoreValue(slot, result);
    return slot;
}

// After a native call: the context is current again and the arguments are released; the result takes their place,
// unless an exception is travelling to a bytecode handler (which resets the stack; the thrown value is held apart).
uint8_t* FinishNativeCall(uint8_t* sp, int32_t argc, RValue* args, RValue* result, VMContext* c)
{
    VM_SetCurrentContext(c);
    if (VM_Exception().unwinding) {
        ReleaseValues(reinterpret_cast<uint8_t*>(args), argc);
        RValue_Free(result);
        return sp;
    }
    // The arguments may have run from an aligned copy. Its bytes go back over the original slots
    // first, so that the release below sees what the callee left in them; memmove allows the two
    // ranges to overlap.
    if (reinterpret_cast<uint8_t*>(args) != sp)
        std::memmove(sp, args, size_t(16 * argc));
    // The release must come before the result is stored: the result takes the deepest argument's
    // slot, and the other order would free it.
    ReleaseValues(sp, argc);
    return PushResult(sp, argc, result);
}

// Runs a native call; a script error thrown out of it releases the call's arguments and result on its way, since
// whoever catches it drops the stack they lie on.
template <typename Call>
void RunNative(RValue* args, int32_t argc, RValue* result, Call&& call)
{
    // An error leaves a native call in one of two ways. A C++ throw is cleaned up here and never
    // reaches FinishNativeCall; an exception bound for bytecode returns normally with the
    // unwinding flag set and is cleaned up there. Either way the arguments are released once.
    try {
        call();
    } catch (...) {
        ReleaseValues(reinterpret_cast<uint8_t*>(args), argc);
        RValue_Free(result);
        throw;
    }
}

uint8_t* CallBuiltin(int32_t id, int32_t argc, uint8_t* sp, VMContext* c)
{
    const BuiltinFunction* row = Function_GetRow(id);
    if (!row) {
        VM_Error(c, "attempting to call invalid function with script index %d", id);
        return sp;
    }
    // An already aligned stack is used in place; otherwise VM_AlignValues supplies the pointer,
    // and FinishNativeCall notices that it differs from sp.
    RValue* args = (reinterpret_cast<uintptr_t>(sp) & 7) == 0 ? reinterpret_cast<RValue*>(sp) : VM_AlignValues(sp, argc);
    RValue result = Undefined();
    VM_BuiltinCallSp() = sp;
    {
        const BuiltinFunction* saved = Function_CurrentRow();
        Function_SetCurrentRow(row);
        ScriptStackFrame frame;
        ScriptStackFrame_Push(&frame, row->name);
        frame.line = -1;
        // A destructor does the restoring so that it also happens when the handler throws. The
        // enclosing block ends before FinishNativeCall, so the frame is popped and the previous
        // row is current again by then.
        struct Restore {
            const BuiltinFunction* row;
            ScriptStackFrame* frame;
            ~Restore()
            {
                ScriptStackFrame_Pop(frame);
                Function_SetCurrentRow(row);
            }
        } restore{saved, &frame};
        ProfilerScope section(PROFILE_BUILTIN, uint32_t(id));
        RunNative(args, argc, &result, [&] { row->handler(result, c->self, c->other, argc, args); });
    }
    return FinishNativeCall(sp, argc, args, &result, c);
}

// A compiled script called from bytecode: a native call with pointers to the arguments. Kept apart from the id's
// look-up, which bytecode scripts take on every call.
[[gnu::noinline]] uint8_t* CallCompiledScript(const CScript* script, int32_t argc, uint8_t* sp, VMContext* c)
{
    RValue* args = VM_AlignValues(sp, argc);
    // The extra null entry gives data() real storage even when argc is 0.
    std::vector<RValue*> pointers(size_t(argc) + 1);
    for (int32_t i = 0; i < argc; ++i)
        pointers[size_t(i)] = &args[i];
    RValue result = Undefined();
    RunNative(args, argc, &result, [&] {
        reinterpret_cast<TSLFunction>(script->m_pCompiledEntry->function)(c->self, c->other, &result, argc,
                                                                          pointers.data());
    });
    return FinishNativeCall(sp, argc, args, &result, c);
}

uint8_t* CallScriptId(int32_t id, int32_t argc, uint8_t* sp, VMContext* c)
{
    CScript* script = Script_GetByIndex(id - FUNCTION_ID_SCRIPT);
    // Bytecode wins when a script has both forms; the compiled entry is used only when m_pCode is
    // null.
    if (script && !script->m_pCode && script->m_pCompiledEntry && script->m_pCompiledEntry->function)
        return CallCompiledScript(script, argc, sp, c);
    // An index without a script is passed on as null code, so it is VM_CallScript that answers for
    // it.
    return VM_CallScript(script ? script->m_pCode : nullptr, argc, sp, c, nullptr, true);
}

uint8_t* CallExtension(int32_t index, int32_t argc, uint8_t* sp, VMContext* c)
{
    if (!VM_Hooks().callExtension) {
        // The hook works with a bare index, so the base is added back to make the message show the
        // id the bytecode used.
        VM_Error(c, "attempting to call invalid function with script index %d", FUNCTION_ID_EXTENSION + index);
        return sp;
    }
    RValue* args = VM_AlignValues(sp, argc);
    RValue result = Undefined();
    RunNative(args, argc, &result, [&] { VM_Hooks().callExtension(c->self, c->other, index, argc, args, &result); });
    return FinishNativeCall(sp, argc, args, &result, c);
}

uint8_t* CallById(int32_t id, int32_t argc, uint8_t* sp, VMContext* c)
{
    // The id taken from the stack is counted in argc. With argc 3, the top value is the id and two
    // arguments remain: sp moves up 16 bytes and argc becomes 2.
    if (id == kCallScriptFromStack) {
        if (argc < 1) {
            VM_Error(c, "call of a script taken from the stack without its id");
            return sp;
        }
        RValue target;
        VM_LoadValue(&target, sp);
        id = RValue_ToInt32(&target);
        RValue_Free(&target);
        sp += 16;
        --argc;
    }
    // The ranges are tested from the top down, because an extension id would also pass the script
    // test below.
    if (id > FUNCTION_ID_EXTENSION)
        return CallExtension(id - FUNCTION_ID_EXTENSION, argc, sp, c);
    if (id >= FUNCTION_ID_SCRIPT)
        return CallScriptId(id, argc, sp, c);
    return CallBuiltin(id, argc, sp, c);
}

// --- callv: the top value is the callee, below it the self value, below that the arguments

ZZObjectBase* ObjectOf(const RValue& value, VMContext* c)
{
    ZZObjectBase* object = nullptr;
    if (VM_TargetObject(value, &object))
        return object;
    // Numbers mean the caller's self, whatever their value. A reference falls back to it when no
    // instance is found, and the remaining kinds give null.
    switch (value.Kind()) {
    case VALUE_REF: {
        ZZObjectBase* found = Instance_GetFirst(c->self, c->other, value.v32);
        return found ? found : c->self;
    }
    case VALUE_NUMBER:
    case VALUE_INT32:
    case VALUE_INT64:
        return c->self;
    default:
        return nullptr;
    }
}

bool IsNumberLike(uint32_t kind)
{
    return kind == VALUE_NUMBER || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL;
}

// Whatever the callee is, it is first turned into a method value. From there the call either
// enters a bytecode frame, whose result arrives when it returns, or runs natively and has its
// result on the stack at once.
uint8_t* CallValue(int32_t argc, uint8_t* sp, VMContext* c)
{
    // Callee and self value take 32 bytes and each argument 16, so a call with two arguments needs
    // 64.
    if (!VM_NeedHeld(c, sp, 32 + 16 * int64_t(argc)))
        return sp;
    RValue callee, selfValue;
    VM_LoadValue(&callee, sp);
    VM_LoadValue(&selfValue, sp + 16);
    // Callee and self are off the stack from here on, so the exits below deal with the arguments
    // alone.
    sp += 32;
    RValue method = Undefined();
    // A reference keeps its type in the upper 32 bits of v64 and its id in the lower 32, so only a
    // reference of script type counts as a function id.
    bool fromId = IsNumberLike(callee.Kind()) || (callee.Kind() == VALUE_REF && (callee.v64 >> 32) == REFTYPE_SCRIPT);
    if (fromId) {
        int32_t id = callee.Kind() == VALUE_REF ? callee.v32 : RValue_ToInt32(&callee);
        if (!Function_IsValidId(id)) {
            RValue_Free(&selfValue);
            Runtime_Error("attempting to call invalid function with script index %d", id);
            // With errors suppressed the raise returns, and the bytecode that follows still
            // expects one result where the arguments were.
            return VM_CallAnswersUndefined(sp, argc);
        }
        // A built-in reads the arguments it is registered with: given fewer, it would read the stack below them.
        const BuiltinFunction* row = id < FUNCTION_ID_SCRIPT ? Function_GetRow(id) : nullptr;
        if (row && row->argc > argc) {
            RValue_Free(&selfValue);
            Runtime_Error("%s takes %d arguments, called with %d", row->name, row->argc, argc);
            return VM_CallAnswersUndefined(sp, argc);
        }
        Method_FromFunctionId(&method, id);
    }
    else if (callee.Kind() == VALUE_OBJECT && callee.obj && callee.obj->IsMethod())
        RValue_Copy(&method, &callee);
    RValue_Free(&callee);
    if (method.Kind() != VALUE_OBJECT) {
        RValue_Free(&selfValue);
        if (callee.Kind() == VALUE_UNSET)
            VM_Error(c, "Invalid callv target");
        else if (!VM_BadRefsIgnored())
            Runtime_Error("Invalid callv target #2");
        return VM_CallAnswersUndefined(sp, argc);
    }
    auto* function = static_cast<CScriptRef*>(method.obj);
    // A bound method runs on the object it was bound to; the self value on the stack then only
    // serves to find other.
    bool bound = function->m_boundSelf.Kind() == VALUE_OBJECT;
    ZZObjectBase* newSelf = bound ? function->m_boundSelf.obj : ObjectOf(selfValue, c);
    ZZObjectBase* newOther = c->other;
    // Only a call through a method value changes other. If instance A calls a method bound to S
    // and passes itself as the self value, the body sees self S and other A. For an unbound method
    // self comes from the self value and other is the caller's self. A call by id keeps the
    // caller's other.
    if (!fromId && !Method_KeepsCallerOther())
        newOther = bound ? ObjectOf(selfValue, c) : c->self;
    RValue_Free(&selfValue);
    CCode* code = function->m_pScript ? function->m_pScript->m_pCode : nullptr;
    if (code) {
        // Locals a closure keeps outlive the call: the collector takes them, not the return.
        uint8_t* entered = VM_CallScript(code, argc, sp, c, VM_NewMethodLocals(code, function),
                                         !(code->m_flags & CODE_FLAG_KEEP_LOCALS));
        // A changed pointer shows that the call was entered. Self and other are replaced only
        // then, so a call that did not start leaves the caller's pair as it was.
        if (entered != sp) {
            c->self = newSelf;
            c->other = newOther;
        }
        return entered;
    }
    // The extension index counts only when the method has neither a built-in nor a compiled
    // function, and it can be called only while the hook is installed.
    bool extension = !function->m_builtin && !function->m_compiled && function->m_extensionIndex >= 0;
    if (!function->m_builtin && !function->m_compiled && !(extension && VM_Hooks().callExtension)) {
        Runtime_Error("Invalid callv target #1");
        return VM_CallAnswersUndefined(sp, argc);
    }
    RValue* args = VM_AlignValues(sp, argc);
    RValue result = Undefined();
    RunNative(args, argc, &result, [&] {
        if (extension)
            VM_Hooks().callExtension(newSelf, newOther, function->m_extensionIndex, argc, args, &result);
        else
            Method_Invoke(newSelf, newOther, &result, function, argc, args);
    });
    return FinishNativeCall(sp, argc, args, &result, c);
}

uint8_t* DoCall(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    int32_t argc = Opcode_Operand16(word);
    switch (Opcode_Type1(word)) {
    case OPTYPE_I:
        if (!VM_NeedHeld(c, sp, 16 * int64_t(argc)))
            return sp;
        return CallById(VM_Read<int32_t>(operand), argc, sp, c);
    case OPTYPE_V:
        return CallValue(argc, sp, c);
    default:
        VM_Error(c, "DoCall :: Execution Engine type error");
        return sp;
    }
}

// --- returns

uint8_t* DoRet(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* c)
{
    uint32_t type = Opcode_Type1(word);
    // Type E carries no value: nothing is read from the stack and the call answers undefined.
    int32_t size = type == OPTYPE_E ? 0 : int32_t(Opcode_SlotSize(type));
    if (!VM_NeedHeld(c, sp, size))
        return sp;
    // Made undefined up front: assigning into it would first release whatever the native stack left there.
    RValue value = Undefined();
    // A V slot already holds a whole value. The other types lie on the stack in raw form and are
    // converted into one.
    if (type == OPTYPE_V)
        VM_LoadValue(&value, sp);
    else if (size != 0)
        VM_RawToValue(type, sp, &value);
    // What the call still holds below its value (a return out of a loop or a with-statement) goes with it.
    VM_ReleaseHeld(c, c->framePointer);
    // At depth 0 there is no bytecode caller to push for, so the value goes to c->result, or is
    // released if nobody asked for one.
    if (c->depth == 0) {
        if (c->result) {
            RValue_Free(c->result);
            // The old result was released just above, so the bytes are copied plainly and
            // ownership of the value moves with them.
            std::memcpy(static_cast<void*>(c->result), &value, sizeof value);
        }
        else
            RValue_Free(&value);
        c->returned = true;
        // An offset equal to the code size means the end of the run; VM_BreakAndRun tests for the
        // same condition.
        VM_Jump(c, c->size);
        return sp + size;
    }
    // Popping the frame gives the caller's stack top, and 16 bytes below it is the slot for the
    // call's one result.
    sp = VM_PopFrame(sp, c) - 16;
    VM_StoreValue(sp, &value);
    return sp;
}

uint8_t* DoExit(uint32_t, uint8_t* sp, const uint8_t*, VMContext* c)
{
    VM_ReleaseHeld(c, c->framePointer);
    // The outermost call leaves c->result untouched here. A nested one has to push undefined,
    // since its caller expects a value from every call.
    if (c->depth == 0) {
        c->returned = true;
        VM_Jump(c, c->size);
        return sp;
    }
    sp = VM_PopFrame(sp, c) - 16;
    RValue undefined = Undefined();
    VM_StoreValue(sp, &undefined);
    return sp;
}

// --- with-environments: records of 8-byte words on the stack, closed by a marker word:
//   nothing more to run   0, other, self, marker
//   one more instance     that instance, 0, other, self, pair marker
//   a list                -1, end, start, other, self, marker

uint8_t* PushEnvRecord(uint8_t* sp, VMContext* c)
{
    // The stack grows downwards, so the first word lies lowest and the marker highest. The record
    // takes self and other as they are now, so it must be pushed before they change, or be
    // corrected afterwards as EnterInstances does.
    sp -= 32;
    VM_Write<int64_t>(sp, kEnvNone);
    VM_Write(sp + 8, c->other);
    VM_Write(sp + 16, c->self);
    VM_Write(sp + 24, kEnvMarker);
    return sp;
}

// The record is pushed although the body does not run, because the jump leads to the popenv, which
// needs one to remove. Its first word is 0, so popenv leaves at once and restores the pair.
uint8_t* SkipBody(uint8_t* sp, VMContext* c, uint32_t word)
{
    sp = PushEnvRecord(sp, c);
    JumpBy(c, word);
    return sp;
}

bool GatherInstance(ZZObjectBase* object, void* context)
{
    static_cast<std::vector<ZZObjectBase*>*>(context)->push_back(object);
    return true;
}

uint8_t* EnterInstances(uint8_t* sp, VMContext* c, uint32_t word, int32_t target)
{
    // The instances are gathered before the body starts, so one that the body creates does not
    // join the loop.
    std::vector<ZZObjectBase*> found;
    Instance_WalkTarget(target, c->self, c->other, GatherInstance, &found);
    if (found.empty())
        return SkipBody(sp, c, word);
    ZZObjectBase* savedSelf = c->self;
    ZZObjectBase* savedOther = c->other;
    // Inside the body other is the instance that ran the with-statement. It stays the same for
    // each pass; popenv changes only self between them.
    c->other = savedSelf;
    // One or two instances fit into the record on the stack, which spares the heap list for the
    // common small cases.
    if (found.size() <= 2) {
        sp = PushEnvRecord(sp, c);
        // PushEnvRecord stored the already changed other, so both words are written again with the
        // saved pair.
        VM_Write(sp + 8, savedOther);
        VM_Write(sp + 16, savedSelf);
        c->self = found[0];
        if (found.size() == 2) {
            // The second instance goes below the record, making it 40 bytes. The marker has to
            // change with it so that the size can still be told from above.
            VM_Write(sp + 24, kEnvPairMarker);
            sp -= 8;
            VM_Write(sp, found[1]);
        }
        return sp;
    }
    // The list's first entry is null and ends the walk; the last instance runs first, then backwards.
    size_t count = found.size();
    // The record owns this array through its start word. LeaveEnv frees it when the loop ends, and
    // VM_DropEnvRecord when the record is discarded without that.
    auto** list = new ZZObjectBase*[count];
    list[0] = nullptr;
    // For A, B, C the list becomes null, A, B and C starts as self. The end word points at list +
    // 3; each popenv steps back before reading, which gives B, then A, then the null that ends the
    // loop.
    for (size_t i = 0; i + 1 < count; ++i)
        list[i + 1] = found[i];
    c->self = found[count - 1];
    sp -= 48;
    VM_Write<int64_t>(sp, kEnvList);
    VM_Write(sp + 8, list + count);
    VM_Write(sp + 16, list);
    VM_Write(sp + 24, savedOther);
    VM_Write(sp + 32, savedSelf);
    VM_Write(sp + 40, kEnvMarker);
    return sp;
}

uint8_t* EnterObject(uint8_t* sp, VMContext* c, ZZObjectBase* object)
{
    sp = PushEnvRecord(sp, c);
    c->other = c->self;
    c->self = object;
    return sp;
}

// A target value of pushenv's -9 form: number-like kinds become a target number (0 and below mean nothing to
// run: -1 here is the self target); an object runs once.
uint8_t* EnterValue(uint8_t* sp, VMContext* c, uint32_t word, bool* handled, int32_t* target)
{
    *handled = true;
    // handled is set before this check, so a return from here tells DoPushEnv to stop. Only the
    // number-like kinds clear it and hand a target back.
    if (!VM_NeedHeld(c, sp, 16))
        return sp;
    RValue value;
    VM_LoadValue(&value, sp);
    sp += 16;
    switch (value.Kind()) {
    case VALUE_NUMBER:
    case VALUE_STRING:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
    case VALUE_REF:
        *target = RValue_ToInt32(&value);
        RValue_Free(&value);
        *handled = false;
        return sp;
    // An undefined target is no error: the body is simply skipped.
    case VALUE_UNDEFINED:
        return SkipBody(sp, c, word);
    case VALUE_OBJECT:
    case VALUE_PTR: {
        ZZObjectBase* object = nullptr;
        // A false answer means the value is no usable target and leads to the error below; a true
        // answer with a null object just skips the body.
        if (!VM_TargetObject(value, &object))
            break;
        return object ? EnterObject(sp, c, object) : SkipBody(sp, c, word);
    }
    default:
        break;
    }
    RValue_Free(&value);
    Runtime_Error("invalid with reference");
    // A raise that returns (errors suppressed) skips the body, leaving the record popenv expects.
    return SkipBody(sp, c, word);
}

uint8_t* DoPushEnv(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* c)
{
    // Room is made before anything is popped or pushed; the largest record takes 48 bytes. The
    // stack pointer may come back changed, so the returned one must be used from here on.
    sp = VM_NeedRoom(sp, c, 64);
    // This bit says that the target is an object value of 16 bytes on the stack and not a 4-byte
    // target number.
    if (word & 0x800000) {
        if (!VM_NeedHeld(c, sp, 16))
            return sp;
        RValue value;
        VM_LoadValue(&value, sp);
        if (value.Kind() != VALUE_OBJECT || !value.obj) {
            VM_Error(c, "FOo");
            return sp;
        }
        return EnterObject(sp + 16, c, value.obj);
    }
    if (!VM_NeedHeld(c, sp, 4))
        return sp;
    int32_t target = VM_Read<int32_t>(sp);
    sp += 4;
    // -9 is no target itself: it says that the real one is the 16-byte value beneath it.
    if (target == -9) {
        bool handled = false;
        sp = EnterValue(sp, c, word, &handled, &target);
        if (handled)
            return sp;
    }
    switch (target) {
    // Self stays as it is and the body runs once; only other changes, to that same self.
    case -1:
    case -6:
        sp = PushEnvRecord(sp, c);
        c->other = c->self;
        return sp;
    // Self and other trade places for one pass, and the record keeps the original pair.
    case -2: {
        sp = PushEnvRecord(sp, c);
        ZZObjectBase* self = c->self;
        c->self = c->other;
        c->other = self;
        return sp;
    }
    case -5:
        VM_Error(c, "Cannot use global in with statement");
        return sp;
    case -7:
        VM_Error(c, "Cannot use local in with statement");
        return sp;
    default:
        // -3 and numbers from 0 up may match several instances. What is left, such as -4, names
        // nothing to run.
        if (target == -3 || target >= 0)
            return EnterInstances(sp, c, word, target);
        return SkipBody(sp, c, word);
    }
}

// The record's size from its first word; 0 when the words above sp are no environment record.
int32_t EnvRecordBytes(VMContext* c, const uint8_t* sp)
{
    if (VM_Held(c, sp) < 32)
        return 0;
    int64_t first = VM_Read<int64_t>(sp);
    // The first word only suggests a size. The marker at the end of that size must agree, or
    // ordinary stack contents could pass for a record; the held bytes are checked again before
    // that word is read.
    int32_t bytes = first == kEnvNone ? 32 : first == kEnvList ? 48 : 40;
    if (VM_Held(c, sp) < bytes || VM_Read<uint64_t>(sp + bytes - 8) != (bytes == 40 ? kEnvPairMarker : kEnvMarker))
        return 0;
    return bytes;
}

uint8_t* LeaveEnv(uint8_t* sp, VMContext* c, int32_t bytes)
{
    if (bytes == 48)
        delete[] VM_Read<ZZObjectBase**>(sp + 16);
    // Other, self and marker are the last three words of all three layouts, so counting from the
    // end serves each: offsets 8 and 16 for 32 bytes, 16 and 24 for 40, 24 and 32 for 48.
    c->other = VM_Read<ZZObjectBase*>(sp + bytes - 24);
    c->self = VM_Read<ZZObjectBase*>(sp + bytes - 16);
    return sp + bytes;
}

uint8_t* DoPopEnv(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* c)
{
    int32_t bytes = EnvRecordBytes(c, sp);
    if (bytes == 0) {
        VM_Error(c, "popenv without its with-environment at offset %d", c->current);
        return sp;
    }
    // The 0xF0 byte leaves the loop early: the record goes and no jump is made, however many
    // instances remain.
    if (((word >> 16) & 0xFF) == 0xF0 || bytes == 32)
        return LeaveEnv(sp, c, bytes);
    // The waiting instance becomes self and its word is dropped. What remains is a plain 32-byte
    // record starting with 0, so its marker must become the plain one, and the next popenv leaves.
    if (bytes == 40) {
        c->self = VM_Read<ZZObjectBase*>(sp);
        VM_Write(sp + 32, kEnvMarker);
        JumpBy(c, word);
        return sp + 8;
    }
    // The end word points one past the next instance, so it is moved back first and then read.
    ZZObjectBase** end = VM_Read<ZZObjectBase**>(sp + 8) - 1;
    if (!*end)
        return LeaveEnv(sp, c, bytes);
    VM_Write(sp + 8, end);
    c->self = *end;
    JumpBy(c, word);
    return sp;
}

// --- extended instructions

uint8_t* PushBool(uint8_t* sp, bool truth)
{
    // A truth value is a 4-byte integer, the form in which the conditional branches read it.
    sp -= 4;
    VM_Write<int32_t>(sp, truth ? 1 : 0);
    return sp;
}

// The slot an element reference or array value on the stack designates.
RValue* SlotOf(RValue* value)
{
    return value->Kind() == VALUE_PTR && value->ptr ? static_cast<RValue*>(value->ptr) : value;
}

uint8_t* BreakChkIndex(uint8_t* sp, VMContext* c)
{
    if (!VM_NeedHeld(c, sp, 4))
        return sp;
    // The index is only looked at and stays on the stack for the instruction that uses it.
    int32_t index = VM_Read<int32_t>(sp);
    if (index < 0)
        VM_Error(c, "Array index must be positive");
    else if (index >= kArrayIndexLimit)
        VM_Error(c, "Array index must be < %d", kArrayIndexLimit);
    return sp;
}

// A stale element reference in the stack slot at sp: it becomes undefined (a reference owns nothing) and its use
// raises the error of any other bad reference.
uint8_t* RefuseElementRef(uint8_t* sp)
{
    RValue undefined;
    RValue_InitUndefined(&undefined);
    VM_StoreValue(sp, &undefined);
    Runtime_Error("Array setup incorrect");
    return sp;
}

uint8_t* BreakPushAf(uint8_t* sp, VMContext* c)
{
    // A 4-byte index lies on top of the 16-byte array or element reference. The element read goes
    // into the latter's slot, so the instruction leaves 16 bytes.
    if (!VM_NeedHeld(c, sp, 20))
        return sp;
    int32_t index = VM_Read<int32_t>(sp);
    sp += 4;
    RValue value;
    VM_LoadValue(&value, sp);
    VM_UseElementRef(&value);
    if (!VM_ElementRefLive(&value))
        return RefuseElementRef(sp);
    RValue out;
    RValue_InitUnset(&out);
    // Cleared first, so that a pending flag found after the read belongs to this read and not to
    // an earlier one.
    g_ArrayIndexError.pending = false;
    bool read = RValue_GetFromSlot(&out, SlotOf(&value), c->self, index, false, false);
    RValue_Free(&value);
    // The slot is filled before the error is raised, so the stack holds a proper value whichever
    // way the raise goes.
    VM_StoreValue(sp, &out);
    if (!read && g_ArrayIndexError.pending)
        Runtime_Error("Variable Index [%d] out of range [%d]", index, g_ArrayIndexError.length);
    return sp;
}

uint8_t* BreakPopAf(uint8_t* sp, VMContext* c)
{
    // From the top: the index at 0, the element reference at 4 and the value to store at 20, which
    // makes 36 bytes.
    if (!VM_NeedHeld(c, sp, 36))
        return sp;
    int32_t index = VM_Read<int32_t>(sp);
    RValue reference, value;
    VM_LoadValue(&reference, sp + 4);
    VM_LoadValue(&value, sp + 20);
    VM_UseElementRef(&reference);
    // All three are popped before the checks, so the failing path leaves the same stack depth as a
    // store.
    sp += 36;
    if (reference.Kind() != VALUE_PTR || !reference.ptr || !VM_ElementRefLive(&reference)) {
        RValue_Free(&reference);
        RValue_Free(&value);
        Runtime_Error("Array setup incorrect");
        return sp;
    }
    auto* owner = reinterpret_cast<ZZObjectBase*>(VM_ArrayRefOwner());
    // The object that holds the array, noted by BreakPushAc, is rooted while the store runs, so a
    // collection in the meantime does not take it.
    GCRootScope root(owner);
    g_ArrayIndexError.pending = false;
    bool stored = RValue_SetToSlot(static_cast<RValue*>(reference.ptr), &value, c->self, index);
    // The note is used up by this store, so that a later one does not root an object that has
    // nothing to do with it.
    VM_ArrayRefOwner() = 0;
    RValue_Free(&value);
    if (!stored && g_ArrayIndexError.pending)
        Runtime_Error("Variable Index [%d] out of range [%d]", index, g_ArrayIndexError.length);
    return sp;
}

// Serves nested indexing. For a[1][2] = x this instruction turns a and 1 into a reference to the
// element a[1], and BreakPopAf then stores x at index 2 through it.
uint8_t* BreakPushAc(uint8_t* sp, VMContext* c)
{
    if (!VM_NeedHeld(c, sp, 20))
        return sp;
    int32_t index = VM_Read<int32_t>(sp);
    sp += 4;
    RValue value;
    VM_LoadValue(&value, sp);
    VM_UseElementRef(&value);
    if (!VM_ElementRefLive(&value))
        return RefuseElementRef(sp);
    RValue* slot = SlotOf(&value);
    if (slot->Kind() != VALUE_ARRAY || !slot->arr) {
        Runtime_Error("variable is not an array");
        return sp;
    }
    if (index < 0) {
        Runtime_Error("Variable Index [%d] out of range [%d]", index, slot->arr->length);
        return sp;
    }
    // An array without an owner takes the current one, which BREAK_SETOWNER sets.
    if (slot->arr->owner == 0)
        slot->arr->owner = Array_GetCurrentOwner();
    RValue* element = RValue_ArrayLValue(slot, index);
    if (!element) {
        Runtime_Error("Variable Index [%d] out of range [%d]", index, slot->arr->length);
        return sp;
    }
    // Read before the stack's value is released below, after which the array should no longer be
    // reached through slot.
    GCArrayThing* arrayHolder = slot->arr->holder;
    ZZObjectBase* holder = arrayHolder;
    // An element that is not yet an array becomes an empty one, so whatever it held before is
    // replaced.
    if (element->Kind() != VALUE_ARRAY)
        Variable_MakeEmptyArray(holder, element);
    // Here the stack held the array itself and not a reference to its slot, so that hold is given
    // up before the slot is overwritten.
    if (slot == &value)
        RValue_Free(&value);
    VM_NoteElementRefArray(arrayHolder);
    RValue reference;
    reference.ptr = element;
    reference.flags = VM_ReferenceStamp();
    reference.kind = VALUE_PTR;
    VM_StoreValue(sp, &reference);
    VM_ArrayRefOwner() = int64_t(reinterpret_cast<intptr_t>(holder));
    return sp;
}

// The presence of this variable in a function's static struct marks its statics as set up:
// BREAK_SETSTATIC adds it and BREAK_ISSTATICOK looks for it.
constexpr int32_t kStaticLinkId = 99999;

uint8_t* BreakPushRef(uint8_t* sp, const uint8_t* operand)
{
    // The top byte is the kind and the low 24 bits are the index. 0x02000005 gives kind 2 and
    // index 5, stored as REFTYPE_ASSET + 2 in the upper half of v64 and 5 in the lower; kinds 14
    // and 15 have types of their own.
    uint32_t word = VM_Read<uint32_t>(operand);
    uint32_t kind = word >> 24;
    int64_t type = kind == 14   ? int64_t(REFTYPE_INSTANCE)
                   : kind == 15 ? int64_t(REFTYPE_PARTICLE_SYSTEM_INSTANCE)
                                : int64_t(REFTYPE_ASSET) + kind;
    RValue value;
    value.v64 = (type << 32) | int64_t(word & 0xFFFFFF);
    value.flags = 0;
    value.kind = VALUE_REF;
    sp -= 16;
    VM_StoreValue(sp, &value);
    return sp;
}

const VMBreakpoint* FindBreakpoint(const uint8_t* at)
{
    const VMBreakpoint* rows = VM_Breakpoints();
    for (int32_t i = 0; i < kVMBreakpointRows; ++i) {
        // Rows with a zero address are unused and are passed over.
        if (rows[i].address && reinterpret_cast<const uint8_t*>(rows[i].address) == at)
            return &rows[i];
    }
    return nullptr;
}

// A planted word: back to its place, the row's condition decides, the break, then the instruction it replaced.
uint8_t* BreakBreakpoint(uint8_t* sp, VMContext* c)
{
    // pc has already moved past the 4-byte break word. Going back makes it the address to look up
    // and the place where VM_BreakAndRun reads the restored instruction.
    c->pc -= 4;
    const VMBreakpoint* row = FindBreakpoint(c->bytecode + c->pc);
    // The condition's own code must not meet the break words.
    VM_ClearBreakpoints();
    const VMDebugHooks& hooks = VM_GetDebugHooks();
    // The break is skipped only when a condition exists, a hook can evaluate it and the answer is
    // false. Without a row, a condition or a hook it happens.
    bool broke = !row || !row->condition || !hooks.condition || hooks.condition(row);
    return VM_BreakAndRun(sp, c, broke);
}

} // namespace

// Reads a record from its upper end, where only the marker is at a known place. A pair record also
// has 0 at top - 32, so without its own marker it would pass for 32 bytes and leave its extra
// instance behind. A list has its non-null start pointer there, which is why the second test looks
// at top - 48.
int32_t VM_EnvRecordBytesBelow(const uint8_t* top)
{
    const uint64_t marker = VM_Read<uint64_t>(top - 8);
    if (marker == kEnvPairMarker)
        return 40;
    if (marker != kEnvMarker)
        return 0;
    if (VM_Read<int64_t>(top - 32) == kEnvNone)
        return 32;
    return VM_Read<int64_t>(top - 48) == kEnvList ? 48 : 0;
}

// Frees what the record owns without restoring self and other; LeaveEnv does both.
void VM_DropEnvRecord(const uint8_t* sp, int32_t bytes)
{
    if (bytes == 48)
        delete[] VM_Read<ZZObjectBase**>(sp + 16);
}

uint8_t* VM_BreakAndRun(uint8_t* sp, VMContext* c, bool broke)
{
    VM_ClearBreakpoints();
    const VMDebugHooks& hooks = VM_GetDebugHooks();
    if (broke && hooks.wait)
        hooks.wait(c);
    // The wait may have ended the context.
    if (c->pc >= c->size) {
        VM_PlantBreakpoints();
        return sp;
    }
    // Read after the break words are cleared and after the wait, so this is the real instruction
    // at the pc as it now stands.
    uint32_t word = VM_Read<uint32_t>(c->bytecode + c->pc);
    // Handlers rely on both offsets: branches count from current, and pc must already be past the
    // instruction when one of them jumps or enters a call.
    c->current = c->pc;
    c->pc += int32_t(Opcode_InstructionSize(word));
    VM_SetCurrentContext(c);
    // A break word still found here belongs to the bytecode itself. It is stepped over, since
    // running its handler would lead straight back here.
    uint8_t* result = word == kVMBreakpointWord ? sp : VM_HandlerAt(c, word)(word, sp, c->bytecode + c->current + 4, c);
    // Planted again only after the replaced instruction has run, so the same place breaks the next
    // time it is reached.
    VM_PlantBreakpoints();
    return result;
}

namespace {

uint8_t* VM_DoBreak(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    switch (Opcode_Operand16(word)) {
    case BREAK_BREAKPOINT:
        return BreakBreakpoint(sp, c);
    case BREAK_CHKINDEX:
        return BreakChkIndex(sp, c);
    case BREAK_PUSHAF:
        return BreakPushAf(sp, c);
    case BREAK_POPAF:
        return BreakPopAf(sp, c);
    case BREAK_PUSHAC:
        return BreakPushAc(sp, c);
    case BREAK_SETOWNER:
        if (!VM_NeedHeld(c, sp, 4))
            return sp;
        // Unlike the index check above, this one pops its 4-byte operand.
        Array_SetCurrentOwner(VM_Read<int32_t>(sp));
        return sp + 4;
    case BREAK_ISSTATICOK: {
        ZZObjectBase* statics = VM_StaticStructOf(c);
        return PushBool(sp, statics && statics->FindOwnVarSlot(kStaticLinkId));
    }
    case BREAK_SETSTATIC:
        if (ZZObjectBase* statics = VM_StaticStructOf(c))
            statics->AddRealById(kStaticLinkId, 1.0, 0);
        return sp;
    case BREAK_SAVEAREF:
        // There is a single saved place, so a second save before the restore replaces the first.
        // The restore empties it.
        VM_SavedArrayRefOwner() = VM_ArrayRefOwner();
        return sp;
    case BREAK_RESTOREAREF:
        VM_ArrayRefOwner() = VM_SavedArrayRefOwner();
        VM_SavedArrayRefOwner() = 0;
        return sp;
    case BREAK_ISNULLISH: {
        if (!VM_NeedHeld(c, sp, 16))
            return sp;
        RValue value;
        VM_LoadValue(&value, sp);
        // The value stays on the stack with the 4-byte answer on top of it. A null pointer counts
        // as nullish, just as undefined does.
        return PushBool(sp, value.Kind() == VALUE_UNDEFINED || (value.Kind() == VALUE_PTR && !value.ptr));
    }
    case BREAK_PUSHREF:
        return BreakPushRef(sp, operand);
    default:
        VM_Error(c, "Unhandled break instruction %08x", word & 0xFFFF);
        return sp;
    }
}

} // namespace

void VM_PumpMessages()
{
    if (VM_Hooks().pumpMessages)
        VM_Hooks().pumpMessages();
}

// Slots 30 and 31: a word of 0xFF000000 or more is an extended instruction, anything else the pop-and-discard.
uint8_t* DoBreakOrPopNull(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    if (word >= 0xFF000000u)
        return VM_DoBreak(word, sp, operand, c);
    return DoPopNull(word, sp, operand, c);
}

// The short way for a call already known to name a script: no type switch and no id ranges. The
// operand must really be a script id, because the base is subtracted without a test.
uint8_t* VM_FastCallScript(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    int32_t argc = Opcode_Operand16(word);
    if (!VM_NeedHeld(c, sp, 16 * int64_t(argc)))
        return sp;
    return CallScriptId(VM_Read<int32_t>(operand), argc, sp, c);
}

// As with scripts, the range tests of CallById are passed over, but an id without a row still
// raises an error in CallBuiltin.
uint8_t* VM_FastCallBuiltin(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    int32_t argc = Opcode_Operand16(word);
    if (!VM_NeedHeld(c, sp, 16 * int64_t(argc)))
        return sp;
    return CallBuiltin(VM_Read<int32_t>(operand), argc, sp, c);
}

// Turns -9 into -4, which DoPushEnv answers by skipping the body, so EnterValue does not take the
// next 16 bytes for a target. Words with the 0x800000 bit are left alone, as they have an object
// value on top and no number.
uint8_t* VM_GuardedPushEnv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    // A target computed as -9 has no value under it: it is no instance, as compiled code reads it.
    if (!(word & 0x800000) && VM_Held(c, sp) >= 4 && VM_Read<int32_t>(sp) == -9)
        VM_Write<int32_t>(sp, -4);
    return DoPushEnv(word, sp, operand, c);
}

uint8_t* VM_CallTryHook(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    // The flag holds just for this one call; clearing it in a destructor covers a handler that
    // throws.
    struct Checked {
        Checked() { VM_TryHookChecked() = true; }
        ~Checked() { VM_TryHookChecked() = false; }
    } checked;
    return VM_FastCallBuiltin(word, sp, operand, c);
}

// Entries are found by position, so their order is part of the instruction encoding: DoBranch has
// to stay in slot 22 and DoCall in slot 25.
const VMHandler g_VMOpcodeTable[32] = {
    DoPush,  DoPushLocal, DoPushGlobal, DoPushBuiltin, DoPushShort,   DoPop,         DoDup,    DoConv,
    DoMul,   DoDiv,       DoRem,        DoMod,         DoAdd,         DoSub,         DoAnd,    DoOr,
    DoXor,   DoNeg,       DoNot,        DoShl,         DoShr,         DoSet,         DoBranch, DoBranchTrue,
    DoBranchFalse, DoCall, DoPushEnv,   DoPopEnv,      DoRet,         DoExit,        DoBreakOrPopNull,
    DoBreakOrPopNull,
};
