// Bytecode's try/catch/finally: the try records of call frames, the search for a handler across the running
// contexts, and the support built-ins the compiled bytecode calls around its try blocks.
#include "core/GC.h"
#include "core/RValue_Local.h"
#include "core/ScriptRef.h"
#include "core/ZZObjectBase.h"
#include "script/Code_Arguments.h"
#include "script/Code_Constructor.h"
#include "script/Code_Function.h"
#include "script/Code_Main.h"
#include "script/Script_Class.h"
#include "script/Script_Error.h"
#include "script/Script_Main.h"
#include "script/VM_Internal.h"

namespace {

int32_t FromEnd(const VMContext* c, const void* p)
{
    return int32_t(VM_StackEnd(c) - static_cast<const uint8_t*>(p));
}

bool HasHandler(const VMTryRecord* record)
{
    return record && (record->catchOffset != -1 || record->finallyOffset != -1);
}

// Points the context at the head try record's handler and records where the handler resumes.
void EnterHandler(VMContext* c, const VMTryRecord* record)
{
    VMExceptionState& state = VM_Exception();
    VM_Jump(c, record->catchOffset != -1 ? record->catchOffset : record->finallyOffset);
    state.handlerContext = c;
    state.stackOffset = record->stackOffset;
    state.argumentCount = record->argumentCount;
    state.argumentOffset = record->argumentOffset;
    state.rootDepth = record->rootDepth;
    state.unwinding = true;
}

// Leaves frames until one with a try record; points that context at its catch (else its finally). Without one the
// value is thrown on (Exception_Throw).
void Exception_FindHandler()
{
    VMExceptionState& state = VM_Exception();
    for (VMContext* c = VM_CurrentContext(); c; c = c->caller) {
        while (c->depth > 0 && !HasHandler(VM_Frame(c)->tryRecord)) {
            VM_ReleaseHeld(c, c->framePointer);
            VM_PopFrame(c->framePointer, c);
        }
        if (HasHandler(VM_Frame(c)->tryRecord)) {
            // The handler runs at its try's depth: what lies below it goes.
            VM_ReleaseHeld(c, VM_StackEnd(c) - VM_Frame(c)->tryRecord->stackOffset);
            EnterHandler(c, VM_Frame(c)->tryRecord);
            return;
        }
    }
    // No handler: the value goes on as the native exception (or its report).
    state.pending = false;
    state.unwinding = false;
    state.handlerContext = nullptr;
    RValueLocal thrown(&state.value);
    Exception_Throw(thrown.v);
}

} // namespace

bool Exception_HandlerExists()
{
    for (VMContext* c = VM_CurrentContext(); c; c = c->caller) {
        bool found = !VM_ForEachFrame(c, [](VMFrameRecord* frame) { return !HasHandler(frame->tryRecord); });
        if (found)
            return true;
    }
    return false;
}

bool Exception_IsUnwinding()
{
    return VM_Exception().unwinding;
}

void Exception_Raise(const RValue& value)
{
    VMExceptionState& state = VM_Exception();
    state.value = value;
    state.pending = true;
    Exception_FindHandler();
}

uint8_t* VM_LandInHandler(VMContext* c)
{
    VMExceptionState& state = VM_Exception();
    uint8_t* sp = VM_StackEnd(c) - state.stackOffset - 16;
    RValue thrown;
    RValue_Copy(&thrown, &state.value);
    VM_StoreValue(sp, &thrown);
    state.unwinding = false;
    state.handlerContext = nullptr;
    // Native code the exception passed through may have left roots pushed: the handler runs at its try's depth.
    if (GC_RootDepth() > state.rootDepth)
        GC_PopRoots(GC_RootDepth() - state.rootDepth);
    c->argCount = state.argumentCount;
    c->args = state.argumentOffset < 0 ? nullptr : reinterpret_cast<RValue*>(VM_StackEnd(c) - state.argumentOffset);
    Code_SetArguments(c->argCount, c->args);
    return sp;
}

// --- the support built-ins of try blocks

namespace {

ZZObjectBase* RunningStaticStruct()
{
    VMContext* c = VM_CurrentContext();
    if (!c || !c->code)
        return nullptr;
    ZZObjectBase* statics = VM_StaticStructOf(c);
    if (CScript* script = Script_FindByCodeIndex(c->code->m_codeIndex); script && !script->m_pStaticStruct)
        script->m_pStaticStruct = statics;
    return statics;
}

} // namespace

void Exception_ThrowScript(const RValue& value)
{
    if (VM_CurrentContext() && Exception_HandlerExists()) {
        Exception_Raise(value);
        return;
    }
    Exception_Throw(value);
}

bool& VM_TryHookChecked()
{
    static bool checked = false;
    return checked;
}

void F_TryHook(RValue&, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    VMContext* c = VM_CurrentContext();
    if (!c)
        return;
    if (!VM_TryHookChecked()) {
        Runtime_Error("@@try_hook@@ is called only by a try statement's own code");
        return;
    }
    VM_TryHookChecked() = false;
    auto* record = new VMTryRecord{};
    record->self = c->self;
    record->other = c->other;
    record->catchOffset = argc > 0 ? RValue_ToInt32(&args[0]) : -1;
    record->finallyOffset = argc > 1 ? RValue_ToInt32(&args[1]) : -1;
    // The stack as it stood before the hook's own two arguments were pushed.
    record->stackOffset = FromEnd(c, VM_BuiltinCallSp() + 16 * argc);
    record->argumentCount = c->argCount;
    record->argumentOffset = c->args ? FromEnd(c, c->args) : -1;
    // The loop pushes no root around a built-in's call: the depth here is the try statement's own.
    record->rootDepth = GC_RootDepth();
    VMFrameRecord* frame = VM_Frame(c);
    record->next = frame->tryRecord;
    frame->tryRecord = record;
}

void F_TryUnhook(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    VMContext* c = VM_CurrentContext();
    if (!c)
        return;
    VMFrameRecord* frame = VM_Frame(c);
    VMTryRecord* record = frame->tryRecord;
    if (!record)
        return;
    frame->tryRecord = record->next;
    c->self = record->self;
    c->other = record->other;
    delete record;
}

void F_ThrowValue(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Exception_ThrowScript(args[0]);
}

void F_FinishCatch(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    VMExceptionState& state = VM_Exception();
    state.pending = false;
    state.unwinding = false;
    state.handlerContext = nullptr;
    // The catch holds the value it was handed: the exception's own reference goes with it.
    RValue_Free(&state.value);
}

void F_FinishFinally(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    VMExceptionState& state = VM_Exception();
    if (!state.pending)
        return;
    RValue_Copy(&result, &state.value);
    Exception_FindHandler();
}

void F_CopyStatic(RValue&, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    ZZObjectBase* statics = RunningStaticStruct();
    if (!statics || argc < 1)
        return;
    int32_t id = RValue_ToInt32(&args[0]);
    CScript* script = Script_GetByIndex(id >= FUNCTION_ID_SCRIPT ? id - FUNCTION_ID_SCRIPT : id);
    if (!script)
        return;
    ZZObjectBase* parent = script->GetStaticStruct();
    if (!parent)
        return;
    statics->m_pPrototype = parent;
    GC_WriteBarrier(statics, parent);
}

void F_SetStatic(RValue&, ZZObjectBase* self, ZZObjectBase*, int, RValue*)
{
    ZZObjectBase* statics = RunningStaticStruct();
    if (!statics || !self)
        return;
    self->m_pPrototype = statics;
    GC_WriteBarrier(self, statics);
}

// --- methods whose script is bytecode

bool VM_InvokeMethod(ZZObjectBase* self, ZZObjectBase* other, RValue* result, CScriptRef* method, int argc,
                     RValue* args)
{
    CCode* code = method->m_pScript ? method->m_pScript->m_pCode : nullptr;
    if (!code)
        return false;
    ZZObjectBase* locals = VM_NewMethodLocals(code, method);
    VM_Exec(code, self, other, result, locals, argc, args);
    if (locals && !(code->m_flags & CODE_FLAG_KEEP_LOCALS)) {
        GC_RemoveFromRememberedSets(locals);
        locals->Recycle(false);
    }
    return true;
}
