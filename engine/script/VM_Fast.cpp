// The plain loop's list: per instruction, a form for the operand types and locals that code uses most, and for
// the commonest short sequences (a statement that computes a local from locals and constants, a local compared
// and the branch on that bool) one form that runs the whole sequence.
//
// Every form first checks what it assumes: the kinds of the values it reads, the locals' cells, the stack bytes it
// takes. When anything else holds it runs its first instruction's own handler instead, so that every result, error
// text and side effect stays that handler's. A form that runs several instructions leaves the context as their last
// one would (current, pc, next), and nothing in it can raise before that. The debugger's loop never uses this list:
// its breakpoints and steps stop at every instruction start. Main thread only.
#include "core/Math_Util.h"
#include "core/MemoryManager.h"
#include "core/ScriptRef.h"
#include "core/Variable_BuiltIn.h"
#include "script/Code_Method.h"
#include "script/Function_Internals.h"
#include "core/RefArray.h"
#include "core/ZZObjectBase.h"
#include "script/Script_Main.h"
#include "script/VM_Internal.h"

#include <algorithm>
#include <vector>

namespace {

// --- what the forms assume of values

// Kinds a store writes by moving the bits (a string's reference moves with them), and kinds it overwrites by
// releasing them first: none the collector hears of (arrays, objects, accessors) and no pointer that may own its
// object.
[[gnu::always_inline]] inline bool MovesPlainly(uint32_t kind)
{
    switch (kind) {
    case VALUE_NUMBER:
    case VALUE_STRING:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_NULL:
    case VALUE_BOOL:
    case VALUE_REF:
        return true;
    default:
        return false;
    }
}

[[gnu::always_inline]] inline bool Overwritable(uint32_t kind)
{
    return kind == VALUE_UNSET || MovesPlainly(kind);
}

[[gnu::always_inline]] inline bool IsPropertyAccessor(const RValue* value)
{
    return value->Kind() == VALUE_OBJECT && value->obj && value->obj->m_kind == OBJECT_KIND_PROPERTY;
}

// A value a read of a local or an element copies as it is: anything but unset (an error) and a property accessor
// (its getter runs).
[[gnu::always_inline]] inline bool ReadsPlainly(const RValue* value)
{
    return value->Kind() != VALUE_UNSET && !IsPropertyAccessor(value);
}

// The same for a local read as a whole value, which first stamps an array it holds with the current owner.
[[gnu::always_inline]] inline bool LocalReadsPlainly(RValue* value)
{
    if (value->kind == VALUE_NUMBER)
        return true;
    if (!ReadsPlainly(value))
        return false;
    if (value->Kind() == VALUE_ARRAY && g_ArrayRefCounting && value->arr && value->arr->owner == 0)
        value->arr->owner = Array_GetCurrentOwner();
    return true;
}

// A store into a local kept in the call's frame moves the value's bits, an array's reference with them: the
// collector scans the frame, so it needs to hear of none. It leaves to the whole way a property accessor (which lives
// in a locals object) and an undefined that drops an array or an object (which the collector hears of).
[[gnu::always_inline]] inline bool MovesIntoFrame(const RValue* value, const RValue* cell)
{
    const uint32_t kind = value->Kind(), old = cell->Kind();
    return !IsPropertyAccessor(value) && !IsPropertyAccessor(cell) &&
           !(kind == VALUE_UNDEFINED && (old == VALUE_ARRAY || old == VALUE_OBJECT)) &&
           (Overwritable(old) || old == VALUE_ARRAY || old == VALUE_OBJECT) &&
           (MovesPlainly(kind) || kind == VALUE_ARRAY || kind == VALUE_OBJECT);
}

// A form's arguments, which the plain loop hands it as its operand.
[[gnu::always_inline]] inline const VMRunArgs& ArgsOf(const uint8_t* operand)
{
    return *reinterpret_cast<const VMRunArgs*>(operand);
}

// The operand the instruction's own handler reads: the word after the instruction word.
[[gnu::always_inline]] inline const uint8_t* CodeOperand(const VMContext* c)
{
    return c->bytecode + c->current + 4;
}

[[gnu::always_inline]] inline double RealOp(int32_t slot, double second, double top)
{
    switch (slot) {
    case OP_ADD: return second + top;
    case OP_SUB: return second - top;
    case OP_MUL: return second * top;
    default: return second / top;
    }
}

// A number on the stack as the arithmetic and the comparison read it when it is a real: a whole value holding a
// number, a raw real or a raw int32. False for anything else.
[[gnu::always_inline]] inline bool RealAt(uint32_t type, const uint8_t* p, double* out)
{
    switch (type) {
    case OPTYPE_V:
        if ((VM_Read<uint32_t>(p + 12) & KIND_MASK) != VALUE_NUMBER)
            return false;
        *out = VM_Read<double>(p);
        return true;
    case OPTYPE_D: *out = VM_Read<double>(p); return true;
    case OPTYPE_I: *out = double(VM_Read<int32_t>(p)); return true;
    default: return false;
    }
}

// The two operands of an arithmetic or comparison whose second is a whole value holding a number and whose top a
// real or an int32 (raw or whole): the real rules of both apply. Their stack bytes, or 0 when that is not so.
[[gnu::always_inline]] inline int32_t RealOperandsOf(uint32_t topType, uint32_t secondType, const uint8_t* sp,
                                                     const VMContext* c, double* second, double* top)
{
    if (secondType != OPTYPE_V || (topType != OPTYPE_V && topType != OPTYPE_D && topType != OPTYPE_I))
        return 0;
    const int32_t topBytes = int32_t(Opcode_SlotSize(topType));
    if (VM_Held(c, sp) < topBytes + 16 || !RealAt(topType, sp, top) || !RealAt(OPTYPE_V, sp + topBytes, second))
        return 0;
    return topBytes + 16;
}
[[gnu::always_inline]] inline int32_t RealOperands(uint32_t word, const uint8_t* sp, const VMContext* c, double* second,
                                                   double* top)
{
    return RealOperandsOf(Opcode_Type1(word), Opcode_Type2(word), sp, c, second, top);
}

// The context after the last instruction of a form's sequence.
[[gnu::always_inline]] inline void Finish(VMContext* c, const VMRunArgs& a)
{
    c->current = a.last;
    c->pc = a.end;
    c->next += a.count - 1;
}

// Where the branch that ends a form's sequence goes on the bool, once counted.
[[gnu::always_inline]] inline uint8_t* Land(VMContext* c, uint8_t* sp, const VMRunArgs& a, bool truth)
{
    const uint32_t word = VM_Read<uint32_t>(c->bytecode + a.last);
    c->current = a.last;
    if ((Opcode_Slot(word) == OP_BT) == truth) {
        c->pc = a.target;
        c->next = a.targetNext;
    }
    else {
        c->pc = a.end;
        c->next += a.count - 1;
    }
    return sp;
}

// The branch that ends a form's sequence, run as its handler would run it on the bool; its target and the list
// position there were found when the list was made.
[[gnu::always_inline]] inline uint8_t* Branch(VMContext* c, uint8_t* sp, const VMRunArgs& a, bool truth)
{
    VM_CountBranch();
    return Land(c, sp, a, truth);
}

// Whether the next branch counted pumps the window messages: a form's quick path leaves that one to its whole way.
[[gnu::always_inline]] inline bool PumpsNext()
{
    return (g_VMBranches & 0xFFF) == 0xFFF;
}

// The next instruction's step, taken by a form whose quick path raised nothing, ended nothing and left the context
// inside a block (it may have left the block's end). It has a handler's parameters, so that its call of the next
// handler may be a tail call: the word and operand are not used.
[[gnu::always_inline]] inline uint8_t* TakeNextStep(uint32_t, uint8_t* sp, const uint8_t*, VMContext* c)
{
    if (!kVMFormsTakeSteps || c->pc >= c->size)
        return sp;
    uint32_t next = 0;
    const VMRunEntry& step = VM_TakeStep(c, &next);
    VM_JUMP_TO_STEP return step.handler(next, sp, static_cast<const uint8_t*>(step.operand), c);
}

// A form's operand n that is not a local (slot -1) but an argument of the running call: its index is the id.
constexpr int8_t kArgumentSource = -2;

// The value an operand reads: a local's cell or the running call's argument; null when there is none.
[[gnu::always_inline]] inline RValue* SourceValue(VMContext* c, const VMRunArgs& a, int n)
{
    if (a.slot[n] != kArgumentSource)
        return VM_LocalCell(c, a.slot[n], a.id[n], false);
    return a.id[n] < c->argCount ? &c->args[a.id[n]] : nullptr;
}

// An operand holding a number, or null.
[[gnu::always_inline]] inline RValue* NumberCell(VMContext* c, const VMRunArgs& a, int n)
{
    RValue* cell = SourceValue(c, a, n);
    return cell && cell->Kind() == VALUE_NUMBER ? cell : nullptr;
}

// The value an operand reads when the call has it at hand - the argument, or a local whose cell it has looked up
// already - for a quick path, which looks nothing up; else null.
[[gnu::always_inline]] inline const RValue* KeptValue(const VMContext* c, const VMRunArgs& a, int n)
{
    if (a.slot[n] != kArgumentSource)
        return c->frameLocals ? c->frameLocals + a.slot[n] : nullptr;
    return a.id[n] < c->argCount ? &c->args[a.id[n]] : nullptr;
}

[[gnu::always_inline]] inline const RValue* KeptNumber(const VMContext* c, const VMRunArgs& a, int n)
{
    const RValue* value = KeptValue(c, a, n);
    return value && value->Kind() == VALUE_NUMBER ? value : nullptr;
}

// A local's cell to store a number into, or null.
[[gnu::always_inline]] inline RValue* StoreCell(VMContext* c, const VMRunArgs& a, int n)
{
    RValue* cell = VM_LocalCell(c, a.slot[n], a.id[n], true);
    return cell && Overwritable(cell->Kind()) ? cell : nullptr;
}

[[gnu::always_inline]] inline void StoreReal(RValue* cell, double value)
{
    RValue_Free(cell);
    RValue_InitReal(cell, value);
}

// The map a plain read or write of an object's own member looks in: none for an instance's built-in variables.
[[gnu::always_inline]] inline PropertyMap* PlainVariables(const ZZObjectBase* object, int32_t id)
{
    if (!object || (object->m_kind == OBJECT_KIND_INSTANCE && id < Variable_BuiltIn_FirstGlobalId()))
        return nullptr;
    return object->m_pVariables;
}

// An object's own member as a plain read or write reaches it.
[[gnu::always_inline]] inline RValue* PlainMember(ZZObjectBase* object, int32_t id, int32_t* hint)
{
    PropertyMap* variables = PlainVariables(object, id);
    return variables ? variables->FindHinted(id, hint) : nullptr;
}

// The object a whole value names as the target of scope -9 when it is a struct's or an instance's, else null.
[[gnu::always_inline]] inline ZZObjectBase* TargetAt(const uint8_t* p)
{
    RValue target;
    VM_LoadValue(&target, p);
    return target.Kind() == VALUE_OBJECT ? target.obj : nullptr;
}

// ====================================================================================================== one instruction

// The value operand n reads when the read copies it as it is (an argument's read copies anything but unset); else
// null.
[[gnu::always_inline]] inline RValue* PlainSource(VMContext* c, const VMRunArgs& a, int n)
{
    RValue* cell = SourceValue(c, a, n);
    if (!cell || !(a.slot[n] == kArgumentSource ? cell->Kind() != VALUE_UNSET : LocalReadsPlainly(cell)))
        return nullptr;
    return cell;
}

// The whole way of the form below.
[[gnu::noinline]] uint8_t* PushSource(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    RValue* cell = PlainSource(c, ArgsOf(operand), 0);
    if (!cell)
        return DoPush(word, sp, CodeOperand(c), c);
    sp -= 16;
    VM_StoreCopy(sp, cell);
    VM_JUMP_TO_STEP return TakeNextStep(0, sp, nullptr, c);
}

// The value operand n keeps at hand when its kind word is exactly a number; else null, for the whole way.
[[gnu::always_inline]] inline const RValue* FrameNumber(const VMContext* c, const VMRunArgs& a, int n)
{
    const RValue* cell = KeptValue(c, a, n);
    return cell && cell->kind == VALUE_NUMBER ? cell : nullptr;
}

// push.v local.x, push.v argscope.#n (depth 0): a number, the commonest, is copied here calling nothing, so that this
// way saves no registers.
uint8_t* RunPushSource(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    const RValue* cell = FrameNumber(c, ArgsOf(operand), 0);
    if (!cell)
        return PushSource(word, sp, operand, c);
    sp -= 16;
    std::memcpy(sp, cell, sizeof(RValue));
    VM_JUMP_TO_STEP return TakeNextStep(0, sp, nullptr, c);
}

// push.v self.x, push.v other.x: a member the object has of its own, as the read copies it.
uint8_t* RunPushMember(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    const VMRunArgs& a = ArgsOf(operand);
    RValue* cell = PlainMember(Opcode_Operand16(word) == -1 ? c->self : c->other, a.id[0], &a.hint);
    if (!cell || !LocalReadsPlainly(cell))
        return DoPush(word, sp, CodeOperand(c), c);
    sp -= 16;
    VM_StoreCopy(sp, cell);
    VM_JUMP_TO_STEP return TakeNextStep(0, sp, nullptr, c);
}

// push.v stack.x: the target on top replaced by its object's own member, as the read copies it.
uint8_t* RunPushStackMember(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    const VMRunArgs& a = ArgsOf(operand);
    RValue* cell = VM_Held(c, sp) >= 16 ? PlainMember(TargetAt(sp), a.id[0], &a.hint) : nullptr;
    if (!cell || !LocalReadsPlainly(cell))
        return DoPush(word, sp, CodeOperand(c), c);
    VM_StoreCopy(sp, cell);
    VM_JUMP_TO_STEP return TakeNextStep(0, sp, nullptr, c);
}

// pop.v.v stack.x: the value below the target moved into its object's own member, when the member's write is plain:
// a value and an old content none the collector hears of, no property accessor. An instance that refuses the write
// reports it, and the write counts as done.
uint8_t* RunPopStackMember(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    const VMRunArgs& a = ArgsOf(operand);
    ZZObjectBase* object = VM_Held(c, sp) >= 32 ? TargetAt(sp) : nullptr;
    RValue* cell = PlainMember(object, a.id[0], &a.hint);
    RValue value;
    VM_LoadValue(&value, sp + 16);
    if (!cell || !MovesPlainly(value.Kind()) || !Overwritable(cell->Kind()))
        return DoPop(word, sp, CodeOperand(c), c);
    if (object->m_kind == OBJECT_KIND_INSTANCE && ZZObjectBase_InstanceRefusesWrite(object, a.id[0], &value)) {
        RValue_Free(&value);
        VM_JUMP_TO_STEP return TakeNextStep(0, sp + 32, nullptr, c);
    }
    RValue_Free(cell);
    VM_LoadValue(cell, sp + 16);
    VM_JUMP_TO_STEP return TakeNextStep(0, sp + 32, nullptr, c);
}

// call.i of this, other or global (the form's id 0, 1, 2): the object pushed as the row's handler makes it.
uint8_t* RunPushThis(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    const VMRunArgs& a = ArgsOf(operand);
    if (g_ProfilerActive)
        return VM_FastCallBuiltin(word, sp, CodeOperand(c), c);
    RValue object;
    RValue_InitObject(&object, a.id[0] == 0 ? c->self : a.id[0] == 1 ? c->other : GC_GetGlobalObject());
    sp -= 16;
    VM_StoreValue(sp, &object);
    VM_JUMP_TO_STEP return TakeNextStep(0, sp, nullptr, c);
}

// push.v local.x[] (the index on top)
uint8_t* RunPushLocalElement(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    const VMRunArgs& a = ArgsOf(operand);
    RValue* cell = VM_Held(c, sp) >= 4 ? VM_LocalCell(c, a.slot[0], a.id[0], false) : nullptr;
    RefArray* array = cell && cell->Kind() == VALUE_ARRAY ? cell->arr : nullptr;
    const int32_t index = array ? VM_Read<int32_t>(sp) : -1;
    if (index < 0 || index >= array->length || !ReadsPlainly(&array->items[index]))
        return DoPush(word, sp, CodeOperand(c), c);
    if (array->owner == 0)
        array->owner = Array_GetCurrentOwner();
    sp -= 12;
    VM_StoreCopy(sp, &array->items[index]);
    VM_JUMP_TO_STEP return TakeNextStep(0, sp, nullptr, c);
}

// The whole way of the form below.
[[gnu::noinline]] uint8_t* PopLocal(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    const VMRunArgs& a = ArgsOf(operand);
    if (VM_Held(c, sp) >= 16) {
        RValue value;
        VM_LoadValue(&value, sp);
        RValue* cell = VM_LocalCell(c, a.slot[0], a.id[0], true);
        const bool plain = (value.kind == VALUE_NUMBER && cell && cell->kind == VALUE_NUMBER) ||
                           (MovesPlainly(value.Kind()) && Overwritable(cell ? cell->Kind() : VALUE_UNSET));
        if (cell && (plain || (c->frameLocals && MovesIntoFrame(&value, cell)))) {
            RValue_Free(cell);
            VM_LoadValue(cell, sp);
            VM_JUMP_TO_STEP return TakeNextStep(0, sp + 16, nullptr, c);
        }
    }
    return VM_FastPopLocal(word, sp, CodeOperand(c), c);
}

// pop.v.v local.x. A number over a number in the call's frame, the commonest store, asks nothing more and calls
// nothing, so that this way saves no registers; the form above takes every other.
uint8_t* RunPopLocal(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    RValue* frame = c->frameLocals;
    if (frame && VM_Held(c, sp) >= 16) {
        RValue* cell = frame + ArgsOf(operand).slot[0];
        if (VM_Read<uint32_t>(sp + offsetof(RValue, kind)) == VALUE_NUMBER && cell->kind == VALUE_NUMBER) {
            std::memcpy(static_cast<void*>(cell), sp, sizeof(RValue));
            VM_JUMP_TO_STEP return TakeNextStep(0, sp + 16, nullptr, c);
        }
    }
    return PopLocal(word, sp, operand, c);
}

// push.i, push.b, push.f; push.d, push.l; pushi, push.e: constants need no room check (the block's entry made it).
uint8_t* RunPush4(uint32_t, uint8_t* sp, const uint8_t* operand, VMContext*)
{
    sp -= 4;
    std::memcpy(sp, operand, 4);
    return sp;
}

uint8_t* RunPush8(uint32_t, uint8_t* sp, const uint8_t* operand, VMContext*)
{
    sp -= 8;
    std::memcpy(sp, operand, 8);
    return sp;
}

uint8_t* RunPushShort(uint32_t word, uint8_t* sp, const uint8_t*, VMContext*)
{
    sp -= 4;
    VM_Write<int32_t>(sp, Opcode_Operand16(word));
    return sp;
}

// add, sub, mul, div of reals.
template <uint32_t Slot>
uint8_t* RunArithmetic(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    double second = 0, top = 0;
    const int32_t bytes = RealOperands(word, sp, c, &second, &top);
    if (bytes == 0)
        return g_VMOpcodeTable[Slot](word, sp, operand, c);
    sp += bytes - 16;
    VM_StoreReal(sp, RealOp(int32_t(Slot), second, top));
    return sp;
}

// set of reals.
uint8_t* RunCompare(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    double second = 0, top = 0;
    const int32_t bytes = RealOperands(word, sp, c, &second, &top);
    if (bytes == 0)
        return DoSet(word, sp, operand, c);
    sp += bytes - 4;
    VM_Write<int32_t>(sp, VM_CompareReals(int32_t((word >> 8) & 0xF), second, top) ? 1 : 0);
    return sp;
}

// ====================================================================================================== sequences

// The values find(a, n) gives for the sequence's operands pushed in turn by copy: the new stack pointer, or null,
// with nothing pushed, when find gives null for one.
template <typename Cell, typename Find, typename Copy>
[[gnu::always_inline]] inline uint8_t* PushEach(const VMRunArgs& a, uint8_t* sp, Find find, Copy copy)
{
    Cell* sources[4];
    for (int n = 0; n < a.count; ++n) {
        sources[n] = find(a, n);
        if (!sources[n])
            return nullptr;
    }
    for (int n = 0; n < a.count; ++n) {
        sp -= 16;
        copy(sp, sources[n]);
    }
    return sp;
}

// The whole way of the form below.
[[gnu::noinline]] uint8_t* PushSources(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    const VMRunArgs& a = ArgsOf(operand);
    uint8_t* pushed = PushEach<RValue>(a, sp, [c](const VMRunArgs& args, int n) { return PlainSource(c, args, n); },
                                       VM_StoreCopy);
    if (!pushed)
        return RunPushSource(word, sp, operand, c);
    Finish(c, a);
    VM_JUMP_TO_STEP return TakeNextStep(0, pushed, nullptr, c);
}

// push.v of two to four locals or arguments in a row, each as its read copies it: all of them, or the first alone.
// Numbers only, the commonest, are copied here calling nothing, so that this way saves no registers.
uint8_t* RunPushSources(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    const VMRunArgs& a = ArgsOf(operand);
    uint8_t* pushed = PushEach<const RValue>(
        a, sp, [c](const VMRunArgs& args, int n) { return FrameNumber(c, args, n); },
        [](uint8_t* p, const RValue* value) { std::memcpy(p, value, sizeof(RValue)); });
    if (!pushed)
        return PushSources(word, sp, operand, c);
    Finish(c, a);
    VM_JUMP_TO_STEP return TakeNextStep(0, pushed, nullptr, c);
}

// A constant; conv to a whole value: the number pushed as one.
uint8_t* RunPushConstantValue(uint32_t, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    const VMRunArgs& a = ArgsOf(operand);
    sp -= 16;
    VM_StoreReal(sp, a.constant);
    Finish(c, a);
    VM_JUMP_TO_STEP return TakeNextStep(0, sp, nullptr, c);
}

// The whole way of the form below: the script looked up and kept as the form's callee when its call is quick, the
// call made as the call instruction makes it.
[[gnu::noinline]] uint8_t* CallScript(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    const VMRunArgs& a = ArgsOf(operand);
    const uint8_t* callOperand = CodeOperand(c);
    const CScript* script = Script_GetByIndex(VM_Read<int32_t>(callOperand) - FUNCTION_ID_SCRIPT);
    CCode* code = script ? script->m_pCode : nullptr;
    a.callee = VM_QuickCallee(code, Opcode_Operand16(word)) ? code : nullptr;
    a.calleeStamp = Code_Stamp();
    return VM_FastCallScript(word, sp, callOperand, c);
}

// call.i of a script by a constant id: its callee, kept while the blocks' stamp stays, entered quickly.
uint8_t* RunCallScript(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    const VMRunArgs& a = ArgsOf(operand);
    const int32_t argc = Opcode_Operand16(word);
    CCode* code = a.calleeStamp == Code_Stamp() ? a.callee : nullptr;
    if (!code || VM_Held(c, sp) < 16 * int64_t(argc) || !VM_EntersQuickly(code, sp, c))
        return CallScript(word, sp, operand, c);
    sp = VM_EnterQuickly(code, argc, sp, c, c->pc, c->next);
    VM_JUMP_TO_STEP return TakeNextStep(0, sp, nullptr, c);
}

// The running call left the way that releases and frees what it holds, its value on top moved to the caller's stack.
[[gnu::noinline]] uint8_t* LeaveWithValue(uint8_t* sp, VMContext* c)
{
    VMValueBits value;
    std::memcpy(&value, sp, sizeof value);
    sp = VM_LeaveCall(sp + 16, c) - 16;
    std::memcpy(sp, &value, sizeof value);
    return sp;
}

// ret.v with nothing held below the value, inside a call: the value moves to the caller's stack whole.
uint8_t* RunReturnValue(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    if (c->depth <= 0 || VM_Held(c, sp) < 16)
        return g_VMOpcodeTable[OP_RET](word, sp, CodeOperand(c), c);
    if (!VM_LeavesQuickly(c))
        return LeaveWithValue(sp, c);
    VMValueBits value;
    std::memcpy(&value, sp, sizeof value);
    sp = VM_LeaveQuickly(c) - 16;
    std::memcpy(sp, &value, sizeof value);
    VM_JUMP_TO_STEP return TakeNextStep(0, sp, nullptr, c);
}

// The bytecode a method value calls when its call of argc arguments at args enters quickly: a method whose function
// keeps its locals in its frame; null for any other value or call.
[[gnu::always_inline]] inline CCode* QuickMethod(const RValue& callee, int32_t argc, const uint8_t* args,
                                                 const VMContext* c)
{
    auto* method = callee.Kind() == VALUE_OBJECT && callee.obj && callee.obj->IsMethod()
                       ? static_cast<CScriptRef*>(callee.obj)
                       : nullptr;
    CCode* code = method && method->m_pScript ? method->m_pScript->m_pCode : nullptr;
    if (!code || !VM_QuickCallee(code, argc) || method->m_further.Kind() == VALUE_OBJECT ||
        (code->m_flags & CODE_FLAG_KEEP_LOCALS) || !VM_EntersQuickly(code, args, c))
        return nullptr;
    return code;
}

// Enters a quick method's code with the arguments at args, named the object its self value names: self and other
// then the method's, as the call instruction makes them.
[[gnu::always_inline]] inline uint8_t* EnterMethod(VMContext* c, const CScriptRef* method, CCode* code, int32_t argc,
                                                   uint8_t* args, ZZObjectBase* named)
{
    const bool bound = method->m_boundSelf.Kind() == VALUE_OBJECT;
    ZZObjectBase* newSelf = bound ? method->m_boundSelf.obj : named;
    ZZObjectBase* newOther = Method_KeepsCallerOther() ? c->other : bound ? named : c->self;
    uint8_t* sp = VM_EnterQuickly(code, argc, args, c, c->pc, c->next);
    c->self = newSelf;
    c->other = newOther;
    return sp;
}

// call.v of a method whose function is bytecode that keeps its locals in its frame, with the self value a number or
// an object: entered quickly as the call instruction enters it, self and other then the method's.
uint8_t* RunCallMethod(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    const int32_t argc = Opcode_Operand16(word);
    if (VM_Held(c, sp) < 32 + 16 * int64_t(argc))
        return g_VMOpcodeTable[OP_CALL](word, sp, CodeOperand(c), c);
    RValue callee, selfValue;
    VM_LoadValue(&callee, sp);
    VM_LoadValue(&selfValue, sp + 16);
    CCode* code = QuickMethod(callee, argc, sp + 32, c);
    const uint32_t selfKind = selfValue.Kind();
    if (!code ||
        !(selfKind == VALUE_NUMBER || selfKind == VALUE_INT32 || selfKind == VALUE_INT64 || selfKind == VALUE_OBJECT))
        return g_VMOpcodeTable[OP_CALL](word, sp, CodeOperand(c), c);
    sp = EnterMethod(c, static_cast<CScriptRef*>(callee.obj), code, argc, sp + 32,
                     selfKind == VALUE_OBJECT ? selfValue.obj : c->self);
    VM_JUMP_TO_STEP return TakeNextStep(0, sp, nullptr, c);
}

// The whole way of the form below.
[[gnu::noinline]] uint8_t* CallMemberMethod(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    const VMRunArgs& a = ArgsOf(operand);
    const int32_t argc = Opcode_Operand16(a.op);
    const RValue* cell = PlainMember(a.id[2] == -1 ? c->self : c->other, a.id[1], &a.hint);
    CCode* code = cell && VM_Held(c, sp) >= 16 * int64_t(argc) ? QuickMethod(*cell, argc, sp, c) : nullptr;
    if (!code)
        return RunPushThis(word, sp, operand, c);
    ZZObjectBase* named = a.id[0] == 0 ? c->self : a.id[0] == 1 ? c->other : GC_GetGlobalObject();
    Finish(c, a);
    sp = EnterMethod(c, static_cast<CScriptRef*>(cell->obj), code, argc, sp, named);
    VM_JUMP_TO_STEP return TakeNextStep(0, sp, nullptr, c);
}

// call.i of this, other or global; push.v self.x or other.x; call.v: the method the member holds called with the
// object as its self value, as the three instructions call it, neither value pushed; else the first alone. This or
// other with the member where the form found it last, the commonest, is called here calling nothing, so that this way
// saves no registers.
uint8_t* RunCallMemberMethod(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    const VMRunArgs& a = ArgsOf(operand);
    const int32_t argc = Opcode_Operand16(a.op);
    const PropertyMap* variables = a.id[0] != 2 ? PlainVariables(a.id[2] == -1 ? c->self : c->other, a.id[1]) : nullptr;
    const RValue* cell = variables ? variables->AtHint(a.id[1], a.hint) : nullptr;
    CCode* code = cell && VM_Held(c, sp) >= 16 * int64_t(argc) ? QuickMethod(*cell, argc, sp, c) : nullptr;
    if (!code)
        return CallMemberMethod(word, sp, operand, c);
    Finish(c, a);
    sp = EnterMethod(c, static_cast<CScriptRef*>(cell->obj), code, argc, sp, a.id[0] == 0 ? c->self : c->other);
    VM_JUMP_TO_STEP return TakeNextStep(0, sp, nullptr, c);
}

// set; bt / bf
uint8_t* RunCompareBranch(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    double second = 0, top = 0;
    const int32_t bytes = RealOperands(word, sp, c, &second, &top);
    if (bytes == 0)
        return DoSet(word, sp, CodeOperand(c), c);
    return Branch(c, sp + bytes, ArgsOf(operand), VM_CompareReals(int32_t((word >> 8) & 0xF), second, top));
}

int32_t KindOf(uint32_t test)
{
    return int32_t((test >> 8) & 0xF);
}

// The whole way of the call form below: the script looked up (and kept as the form's callee when its call is
// quick), a bytecode script whose call is plain entered here, any other call made as the call instruction makes it.
[[gnu::noinline]] uint8_t* SourceConstantCall(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    const VMRunArgs& a = ArgsOf(operand);
    RValue* x = NumberCell(c, a, 0);
    if (!x)
        return RunPushSource(word, sp, operand, c);
    sp -= 16;
    VM_StoreReal(sp, RealOp(int32_t(Opcode_Slot(a.op)), x->val, a.constant));
    Finish(c, a);
    const uint8_t* callOperand = c->bytecode + a.last + 4;
    const CScript* script = Script_GetByIndex(VM_Read<int32_t>(callOperand) - FUNCTION_ID_SCRIPT);
    CCode* code = script ? script->m_pCode : nullptr;
    a.callee = VM_QuickCallee(code, 1) ? code : nullptr;
    a.calleeStamp = Code_Stamp();
    if (uint8_t* entered = VM_EntersPlainly(code) ? VM_EnterPlainCall(code, 1, sp, c) : nullptr)
        return entered;
    return VM_FastCallScript(a.test, sp, callOperand, c);
}

// push.v local.a; a constant; add / sub / mul / div; call.i of a script with that one argument. Its callee, kept
// while the blocks' stamp stays, is entered quickly when the argument is at hand; anything else goes the whole way.
uint8_t* RunSourceConstantCall(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    const VMRunArgs& a = ArgsOf(operand);
    const RValue* x = KeptNumber(c, a, 0);
    CCode* code = a.calleeStamp == Code_Stamp() ? a.callee : nullptr;
    if (!x || !code || !VM_EntersQuickly(code, sp - 16, c))
        return SourceConstantCall(word, sp, operand, c);
    sp -= 16;
    VM_StoreReal(sp, RealOp(int32_t(Opcode_Slot(a.op)), x->val, a.constant));
    sp = VM_EnterQuickly(code, 1, sp, c, a.end, c->next + a.count - 1);
    if (!kVMFormsTakeSteps)
        return sp;
    uint32_t next = 0;
    const VMRunEntry& step = VM_TakeStep(c, &next);
    VM_JUMP_TO_STEP return step.handler(next, sp, static_cast<const uint8_t*>(step.operand), c);
}

// The whole way of the form below.
[[gnu::noinline]] uint8_t* ArithmeticReturn(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    double second = 0, top = 0;
    const int32_t bytes = c->depth > 0 ? RealOperands(word, sp, c, &second, &top) : 0;
    if (bytes == 0)
        return g_VMOpcodeTable[Opcode_Slot(word)](word, sp, CodeOperand(c), c);
    const double result = RealOp(int32_t(Opcode_Slot(word)), second, top);
    sp = VM_LeaveCall(sp + bytes, c) - 16;
    VM_StoreReal(sp, result);
    return sp;
}

// add / sub / mul / div of reals; ret.v, inside a call: one form per type of the top (a whole value, a real or an
// int32) - the second is a whole value.
template <uint32_t TopType>
uint8_t* RunArithmeticReturn(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    double second = 0, top = 0;
    if (c->depth <= 0 || !VM_LeavesQuickly(c) || RealOperandsOf(TopType, OPTYPE_V, sp, c, &second, &top) == 0)
        return ArithmeticReturn(word, sp, operand, c);
    const double result = RealOp(int32_t(Opcode_Slot(word)), second, top);
    sp = VM_LeaveQuickly(c) - 16;
    VM_StoreReal(sp, result);
    VM_JUMP_TO_STEP return TakeNextStep(0, sp, nullptr, c);
}

// The whole way of the form below.
template <int32_t Kind>
[[gnu::noinline]] uint8_t* SourceConstantBranch(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    const VMRunArgs& a = ArgsOf(operand);
    RValue* x = NumberCell(c, a, 0);
    if (!x)
        return RunPushSource(word, sp, operand, c);
    return Branch(c, sp, a, VM_CompareReals(Kind, x->val, a.constant));
}

// push.v local.a; a constant; set; bt / bf: one form per comparison kind (1 to 6), whose test is then known.
template <int32_t Kind>
uint8_t* RunSourceConstantBranch(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    const VMRunArgs& a = ArgsOf(operand);
    const RValue* x = KeptNumber(c, a, 0);
    if (!x || PumpsNext())
        return SourceConstantBranch<Kind>(word, sp, operand, c);
    ++g_VMBranches;
    sp = Land(c, sp, a, VM_CompareReals(Kind, x->val, a.constant));
    VM_JUMP_TO_STEP return TakeNextStep(0, sp, nullptr, c);
}
constexpr VMHandler kSourceConstantBranches[] = {
    RunSourceConstantBranch<1>, RunSourceConstantBranch<2>, RunSourceConstantBranch<3>,
    RunSourceConstantBranch<4>, RunSourceConstantBranch<5>, RunSourceConstantBranch<6>,
};

// The whole way of the form below.
[[gnu::noinline]] uint8_t* SourceSourceBranch(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    const VMRunArgs& a = ArgsOf(operand);
    RValue* x = NumberCell(c, a, 0);
    RValue* y = x ? NumberCell(c, a, 1) : nullptr;
    if (!y)
        return RunPushSource(word, sp, operand, c);
    return Branch(c, sp, a, VM_CompareReals(KindOf(a.test), x->val, y->val));
}

// push.v local.a; push.v local.b; set; bt / bf. Numbers in the call's frame or its arguments, the commonest, are
// compared here calling nothing, so that this way saves no registers.
uint8_t* RunSourceSourceBranch(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    const VMRunArgs& a = ArgsOf(operand);
    const RValue* x = FrameNumber(c, a, 0);
    const RValue* y = x ? FrameNumber(c, a, 1) : nullptr;
    if (!y || PumpsNext())
        return SourceSourceBranch(word, sp, operand, c);
    ++g_VMBranches;
    sp = Land(c, sp, a, VM_CompareReals(KindOf(a.test), x->val, y->val));
    VM_JUMP_TO_STEP return TakeNextStep(0, sp, nullptr, c);
}

// push.v local.a; a constant; add / sub / mul / div: the real pushed
uint8_t* RunSourceConstantArithmetic(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    const VMRunArgs& a = ArgsOf(operand);
    RValue* x = NumberCell(c, a, 0);
    if (!x)
        return RunPushSource(word, sp, operand, c);
    sp -= 16;
    VM_StoreReal(sp, RealOp(int32_t(Opcode_Slot(a.op)), x->val, a.constant));
    Finish(c, a);
    return sp;
}

// The statements that store a real into a local, each run when the values are what it assumes: true when it ran.

// push.v local.a; a constant; add / sub / mul / div; pop.v.v local.c
[[gnu::always_inline]] inline bool ConstantStatement(VMContext* c, const VMRunArgs& a)
{
    RValue* x = NumberCell(c, a, 0);
    RValue* z = x ? StoreCell(c, a, 2) : nullptr;
    if (!z)
        return false;
    StoreReal(z, RealOp(int32_t(Opcode_Slot(a.op)), x->val, a.constant));
    return true;
}

// push.v local.a; push.v local.b; add / sub / mul / div; pop.v.v local.c
bool SourceStatement(VMContext* c, const VMRunArgs& a)
{
    RValue* x = NumberCell(c, a, 0);
    RValue* y = x ? NumberCell(c, a, 1) : nullptr;
    RValue* z = y ? StoreCell(c, a, 2) : nullptr;
    if (!z)
        return false;
    StoreReal(z, RealOp(int32_t(Opcode_Slot(a.op)), x->val, y->val));
    return true;
}

// push.v local.a; push.v local.i; conv.v.i; push.v local.arr[]; add / sub / mul / div; pop.v.v local.c: an element
// read stamps its array's owner, as every element read does.
bool ElementStatement(VMContext* c, const VMRunArgs& a)
{
    RValue* x = NumberCell(c, a, 0);
    RValue* i = x ? NumberCell(c, a, 1) : nullptr;
    RValue* cell = i ? VM_LocalCell(c, a.slot[3], a.id[3], false) : nullptr;
    RefArray* array = cell && cell->Kind() == VALUE_ARRAY ? cell->arr : nullptr;
    const int32_t index = array ? int32_t(uint32_t(uint64_t(Math_TruncateToInt64(i->val)))) : -1;
    RValue* z = index >= 0 && index < array->length && array->items[index].Kind() == VALUE_NUMBER
                    ? StoreCell(c, a, 2)
                    : nullptr;
    if (!z)
        return false;
    if (array->owner == 0)
        array->owner = Array_GetCurrentOwner();
    StoreReal(z, RealOp(int32_t(Opcode_Slot(a.op)), x->val, array->items[index].val));
    return true;
}

using Statement = bool (*)(VMContext* c, const VMRunArgs& a);

template <Statement Run>
uint8_t* RunStatement(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    const VMRunArgs& a = ArgsOf(operand);
    if (!Run(c, a))
        return RunPushSource(word, sp, operand, c);
    Finish(c, a);
    VM_JUMP_TO_STEP return TakeNextStep(0, sp, nullptr, c);
}

// Step's quick way: the counter and the cell it stores in the call's frame, numbers both; false for any other.
[[gnu::always_inline]] inline bool FrameStep(VMContext* c, const VMRunArgs& a, bool* truth)
{
    const RValue* x = FrameNumber(c, a, 0);
    RValue* z = x && c->frameLocals ? c->frameLocals + a.slot[2] : nullptr;
    if (!z || z->kind != VALUE_NUMBER)
        return false;
    RValue_InitReal(z, RealOp(int32_t(Opcode_Slot(a.op)), x->val, a.constant));
    *truth = VM_CompareReals(KindOf(a.test), z->val, a.constant2);
    return true;
}

// The step of a counted loop: push.v local.a; a constant; add / sub / mul / div; pop.v.v local.c; push.v local.c;
// a constant; set; bt / bf. The local compared is the one just stored, a number. False when it did not run; else
// *truth is the comparison.
[[gnu::always_inline]] inline bool Step(VMContext* c, const VMRunArgs& a, bool* truth)
{
    if (!ConstantStatement(c, a))
        return false;
    *truth = VM_CompareReals(KindOf(a.test), VM_LocalCell(c, a.slot[2], a.id[2], false)->val, a.constant2);
    return true;
}

uint8_t* RunStepBranch(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    const VMRunArgs& a = ArgsOf(operand);
    bool truth = false;
    if (!Step(c, a, &truth))
        return RunPushSource(word, sp, operand, c);
    return Branch(c, sp, a, truth);
}

// Whether counting the next n branches pumps the window messages: a form's quick path leaves that to its whole way.
[[gnu::always_inline]] inline bool PumpsWithin(uint32_t n)
{
    return ((g_VMBranches & 0xFFF) + n) > 0xFFF;
}

// Where the test of a loop that tests first lands once its step ran: the test's branch (the form's last
// instruction) taken or not; the form itself lies elsewhere, so the list position after the test is looked up.
[[gnu::always_inline]] inline uint8_t* LandAfterTest(VMContext* c, uint8_t* sp, const VMRunArgs& a, bool truth)
{
    const uint32_t test = VM_Read<uint32_t>(c->bytecode + a.last);
    c->current = a.last;
    if ((Opcode_Slot(test) == OP_BT) == truth) {
        c->pc = a.target;
        c->next = a.targetNext;
    }
    else {
        c->pc = a.end;
        c->next = c->offsets[uint32_t(a.end) / 4];
    }
    return sp;
}

// The step of a loop that tests first: push.v local.c; a constant; add / sub / mul / div; pop.v.v local.c; b to the
// test: push.v local.c; a constant; set; bt / bf. Both branches are counted; the loop goes on where the test's
// branch lands. Take is the step's way, Otherwise the form taken when it does not apply.
template <bool (*Take)(VMContext*, const VMRunArgs&, bool*), VMHandler Otherwise>
[[gnu::noinline]] uint8_t* StepJumpTest(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    const VMRunArgs& a = ArgsOf(operand);
    bool truth = false;
    if (PumpsWithin(2) || !Take(c, a, &truth))
        return Otherwise(word, sp, operand, c);
    g_VMBranches += 2;
    VM_JUMP_TO_STEP return TakeNextStep(0, LandAfterTest(c, sp, a, truth), nullptr, c);
}
// A counter and its stored cell in the call's frame, numbers both, take their step calling nothing, so that this way
// saves no registers; the general step takes every other.
constexpr VMHandler RunStepJumpTest = StepJumpTest<FrameStep, StepJumpTest<Step, RunPushSource>>;

uint8_t* ExpressionWhole(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c);
bool StoreExpression(VMContext* c, const VMRunArgs& a);

// A loop whose statement is followed by its step, the step's branch going back to the statement (TestFirst: the
// step jumps to the loop's test, which falls through to the statement): iterations run here while the loop goes
// on, each counting its branches. A pump of the window messages (every 4096th branch) hands the loop back to the
// dispatch loop, which looks for an exception or an ended context as after any branch, and so does anything the
// forms do not assume, at the instruction where it meets it. Once a step has run, its cells hold numbers, and only
// this loop's stores of reals reach them until it hands back.
template <Statement Run, bool TestFirst>
uint8_t* RunLoopStatement(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    const VMRunArgs& a = ArgsOf(operand);
    const VMRunArgs& step = (&a)[a.count];
    const int32_t first = c->next - 1;
    const int32_t start = c->current;
    if (!Run(c, a))
        return Run == StoreExpression ? ExpressionWhole(word, sp, operand, c) : RunPushSource(word, sp, operand, c);
    bool truth = false;
    if (!Step(c, step, &truth)) {
        c->current = a.last;
        c->pc = a.end;
        c->next = first + a.count;
        return sp;
    }
    const RValue* counter = SourceValue(c, step, 0);
    RValue* stored = VM_LocalCell(c, step.slot[2], step.id[2], false);
    const int32_t op = int32_t(Opcode_Slot(step.op)), kind = KindOf(step.test);
    // The branch that goes on: the step's branch back when it is taken, the test's when it falls through.
    const bool goesOnWhen = (Opcode_Slot(VM_Read<uint32_t>(c->bytecode + step.last)) == OP_BT) != TestFirst;
    for (;;) {
        const bool pump = PumpsWithin(TestFirst ? 2 : 1);
        VM_CountBranch();
        if (TestFirst)
            VM_CountBranch();
        if (goesOnWhen != truth) {
            if (TestFirst)
                return LandAfterTest(c, sp, step, truth);
            c->current = step.last;
            c->pc = step.end;
            c->next = first + a.count + step.count;
            return sp;
        }
        if (pump || !Run(c, a)) {
            c->current = step.last;
            VM_Jump(c, start);
            return sp;
        }
        stored->val = RealOp(op, counter->val, step.constant);
        truth = VM_CompareReals(kind, stored->val, step.constant2);
    }
}

// The whole way of the form below: the copy is taken before the call's arguments go.
[[gnu::noinline]] uint8_t* SourceReturn(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    const VMRunArgs& a = ArgsOf(operand);
    RValue* x = c->depth > 0 ? PlainSource(c, a, 0) : nullptr;
    if (!x)
        return RunPushSource(word, sp, operand, c);
    const VMValueBits value = VM_TakeCopy(x);
    sp = VM_LeaveCall(sp, c) - 16;
    std::memcpy(sp, &value, sizeof value);
    return sp;
}

// push.v local.a; ret.v, inside a call
uint8_t* RunSourceReturn(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    const VMRunArgs& a = ArgsOf(operand);
    const RValue* x = c->depth > 0 ? KeptValue(c, a, 0) : nullptr;
    if (!x || x->Kind() == VALUE_UNSET || RValue_IsReferenceKind(x->kind) || !VM_LeavesQuickly(c))
        return SourceReturn(word, sp, operand, c);
    VMValueBits value;
    std::memcpy(&value, static_cast<const void*>(x), sizeof value);
    sp = VM_LeaveQuickly(c) - 16;
    std::memcpy(sp, &value, sizeof value);
    VM_JUMP_TO_STEP return TakeNextStep(0, sp, nullptr, c);
}

// push.v local.a; conv.v.i
uint8_t* RunSourceToInt(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    const VMRunArgs& a = ArgsOf(operand);
    RValue* x = NumberCell(c, a, 0);
    if (!x)
        return RunPushSource(word, sp, operand, c);
    sp -= 4;
    VM_Write<int32_t>(sp, int32_t(uint32_t(uint64_t(Math_TruncateToInt64(x->val)))));
    Finish(c, a);
    return sp;
}

// ====================================================================================================== expressions

// An expression form runs a statement's loads and operations over numbers at once: the numbers it holds are reals
// (whole values holding numbers or bools, or raw ints, reals and bools, each kept as a double) and it ends by
// storing the last into a local or a member, by branching on it, or by pushing what it holds as the instructions
// would. Any load that finds something else sends the form to the first instruction's own handler, before anything
// was stored; loads change nothing (an element read stamps its array's owner, as the read itself would).

// The numbers an expression form holds at most at once.
constexpr int32_t kExprDepth = 16;

enum ExprCode : uint8_t {
    EXPR_LOCAL,
    EXPR_ARGUMENT,
    EXPR_CONSTANT,
    EXPR_MEMBER,      // a member of an object: of a local's, an argument's, self or other (the step's kind)
    EXPR_ELEMENT,     // an element of the array a local holds, by the index on top
    EXPR_ADD,
    EXPR_SUB,
    EXPR_MUL,
    EXPR_DIV,
    EXPR_MOD,
    EXPR_REM,
    EXPR_NEG,
    EXPR_COMPARE,
    EXPR_TO_INT,
    EXPR_TO_BOOL,    // a number to a raw bool, as conv makes it
    EXPR_BOOL_VALUE, // a raw bool to a whole bool value
    // add, sub, mul, div of the top and a local, a constant or an argument loaded at once, in that order per source
    EXPR_ADD_LOCAL,
    EXPR_SUB_LOCAL,
    EXPR_MUL_LOCAL,
    EXPR_DIV_LOCAL,
    EXPR_ADD_CONSTANT,
    EXPR_SUB_CONSTANT,
    EXPR_MUL_CONSTANT,
    EXPR_DIV_CONSTANT,
    EXPR_ADD_ARGUMENT,
    EXPR_SUB_ARGUMENT,
    EXPR_MUL_ARGUMENT,
    EXPR_DIV_ARGUMENT,
    EXPR_PUSH, // ends: the values held, pushed
    EXPR_STORE_LOCAL,
    EXPR_STORE_MEMBER,
    EXPR_BRANCH,
    EXPR_RETURN, // inside a call: the call left with the value
    EXPR_STORE_ELEMENT, // the value below the top into the element of a local's array at the top's index
};

// The operations of the fused steps, in their order.
constexpr int32_t kFusedSlots[] = {OP_ADD, OP_SUB, OP_MUL, OP_DIV};

// The types of the values an expression form holds, as the instructions would leave them on the stack.
enum ExprType : uint32_t { EXPR_V, EXPR_I, EXPR_D, EXPR_B };

// A number an expression holds, with the word after the payload of the whole value it was loaded from (its attribute
// flags and kind: a number or a bool): a load and a store copy a value whole, while an operation's result is a plain
// number.
struct ExprNumber {
    double value;
    uint64_t tag;
};
constexpr uint64_t kNumberTag = uint64_t(VALUE_NUMBER) << 32;
constexpr uint64_t kBoolTag = uint64_t(VALUE_BOOL) << 32;

[[gnu::always_inline]] inline uint64_t TagOf(const RValue* value)
{
    return VM_Read<uint64_t>(reinterpret_cast<const uint8_t*>(value) + 8);
}

// A whole value an expression takes as a number - a number or a bool, which the arithmetic and the comparisons read
// as reals - or null.
[[gnu::always_inline]] inline const RValue* NumberOrNull(const RValue* value)
{
    return value && (value->kind == VALUE_NUMBER || value->kind == VALUE_BOOL) ? value : nullptr;
}

// The own cell of a member step's member as a plain read or write reaches it.
[[gnu::always_inline]] inline RValue* OwnMember(ZZObjectBase* object, const VMExprStep& s)
{
    return PlainMember(object, s.field, &s.hint);
}

// Where a member step finds its object (VMExprStep::kind).
enum ExprObject : uint8_t { EXPR_OF_LOCAL, EXPR_OF_ARGUMENT, EXPR_OF_SELF, EXPR_OF_OTHER };

// The object a member step reads or writes: the struct or instance a local or an argument holds (as a target of
// scope -9 takes it), self, other; or null.
[[gnu::always_inline]] inline ZZObjectBase* ObjectOf(VMContext* c, const VMExprStep& s)
{
    const RValue* value = nullptr;
    switch (s.kind) {
    case EXPR_OF_LOCAL: value = VM_LocalCell(c, s.slot, s.id, false); break;
    case EXPR_OF_ARGUMENT: value = s.id < c->argCount ? &c->args[s.id] : nullptr; break;
    case EXPR_OF_SELF: return c->self;
    default: return c->other;
    }
    return value && value->Kind() == VALUE_OBJECT ? value->obj : nullptr;
}

// A number as the whole value it stands for.
[[gnu::always_inline]] inline VMValueBits ValueOf(const ExprNumber& number)
{
    return VMValueBits{std::bit_cast<uint64_t>(number.value), number.tag};
}

// A number stored into a cell, its old content released.
[[gnu::always_inline]] inline void StoreNumber(RValue* cell, const ExprNumber& number)
{
    RValue_Free(cell);
    const VMValueBits value = ValueOf(number);
    std::memcpy(static_cast<void*>(cell), &value, sizeof value);
}

// A number pushed as a whole value.
[[gnu::always_inline]] inline void PushNumber(uint8_t* p, const ExprNumber& number)
{
    const VMValueBits value = ValueOf(number);
    std::memcpy(p, &value, sizeof value);
}

// Writes the number into the member's own cell as the member's write would; false when that write is not plain (no
// such cell yet, a property accessor). An instance that refuses the write reports it, and the write counts as done.
bool StoreMember(ZZObjectBase* object, const VMExprStep& s, const ExprNumber& number)
{
    RValue* cell = OwnMember(object, s);
    if (!cell || !Overwritable(cell->Kind()))
        return false;
    if (object->m_kind == OBJECT_KIND_INSTANCE) {
        RValue value;
        const VMValueBits bits = ValueOf(number);
        std::memcpy(static_cast<void*>(&value), &bits, sizeof bits);
        if (ZZObjectBase_InstanceRefusesWrite(object, s.field, &value))
            return true;
    }
    StoreNumber(cell, number);
    return true;
}

// The number an element read gives, stamping the array's owner as the read does; null when it gives none.
[[gnu::always_inline]] inline const RValue* ElementNumber(VMContext* c, const VMExprStep& s, double index)
{
    const RValue* value = VM_LocalCell(c, s.slot, s.id, false);
    RefArray* array = value && value->Kind() == VALUE_ARRAY ? value->arr : nullptr;
    const int32_t i = int32_t(index);
    if (!array || i < 0 || i >= array->length || !NumberOrNull(&array->items[i]))
        return nullptr;
    if (array->owner == 0)
        array->owner = Array_GetCurrentOwner();
    return &array->items[i];
}

// The integer quotient of two reals (div), its divisor not 0 once truncated.
[[gnu::always_inline]] inline double RealQuotient(double a, double b)
{
    const int64_t x = Math_TruncateToInt64(a), y = Math_TruncateToInt64(b);
    return double(y == -1 ? int64_t(0 - uint64_t(x)) : x / y);
}

// Pushes the values an expression form holds, with their types: below the top, the held values from the deepest.
uint8_t* PushHeld(uint8_t* sp, const ExprNumber* below, const ExprNumber& top, const VMExprStep& s)
{
    for (int32_t k = 0; k < int32_t(s.kind); ++k) {
        const ExprNumber& number = k + 1 == int32_t(s.kind) ? top : below[k];
        switch ((s.types >> (2 * k)) & 3) {
        case EXPR_V: sp -= 16; PushNumber(sp, number); break;
        case EXPR_D: sp -= 8; VM_Write<double>(sp, number.value); break;
        default: sp -= 4; VM_Write<int32_t>(sp, int32_t(number.value)); break;
        }
    }
    return sp;
}

// The whole way of an expression: its first instruction's form alone.
[[gnu::noinline]] uint8_t* ExpressionWhole(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    const VMRunArgs& a = ArgsOf(operand);
    return a.whole(word, sp, a.wholeReadsArgs ? operand : CodeOperand(c), c);
}

// Runs an expression's loads and operations: the step that ends it, with the top number in *top and the numbers
// below it in below[1..] (the first load pushes the empty top into below[0]); null when a load found something
// else. The top number stays in registers.
[[gnu::always_inline]] inline const VMExprStep* Evaluate(VMContext* c, const VMExprStep* s, ExprNumber* below,
                                                         ExprNumber* top)
{
    ExprNumber* held = below;
    double x = 0;
    uint64_t tag = kNumberTag;
    // Read once: the stores into the held numbers may, for the compiler, reach the context.
    RValue* const frame = c->frameLocals;
    const int32_t argCount = c->argCount;
    RValue* const args = c->args;
    auto local = [&](const VMExprStep* step) {
        return NumberOrNull(frame ? frame + step->slot : VM_FindLocalCell(c, step->id, false));
    };
    auto argument = [&](const VMExprStep* step) {
        return step->id < argCount ? NumberOrNull(&args[step->id]) : nullptr;
    };
    auto load = [&](const RValue* value) {
        *held++ = {x, tag};
        x = value->val;
        tag = TagOf(value);
    };
    auto operate = [&](double result) {
        x = result;
        tag = kNumberTag;
    };
    for (;; ++s) {
        switch (s->code) {
        case EXPR_LOCAL:
            if (const RValue* value = local(s))
                load(value);
            else
                return nullptr;
            break;
        case EXPR_ARGUMENT:
            if (const RValue* value = argument(s))
                load(value);
            else
                return nullptr;
            break;
        case EXPR_CONSTANT:
            *held++ = {x, tag};
            operate(s->constant);
            break;
        case EXPR_MEMBER:
            if (const RValue* value = NumberOrNull(OwnMember(ObjectOf(c, *s), *s)))
                load(value);
            else
                return nullptr;
            break;
        case EXPR_ELEMENT:
            if (const RValue* value = ElementNumber(c, *s, x)) {
                x = value->val;
                tag = TagOf(value);
            }
            else
                return nullptr;
            break;
        case EXPR_ADD: operate((--held)->value + x); break;
        case EXPR_SUB: operate((--held)->value - x); break;
        case EXPR_MUL: operate((--held)->value * x); break;
        case EXPR_DIV: operate((--held)->value / x); break;
        case EXPR_MOD:
            if (std::fabs(x) < 1e-10)
                return nullptr;
            operate(Math_RealRemainder((--held)->value, x));
            break;
        case EXPR_REM:
            if (Math_TruncateToInt64(x) == 0)
                return nullptr;
            operate(RealQuotient((--held)->value, x));
            break;
        case EXPR_NEG: operate(-x); break;
        case EXPR_COMPARE: operate(VM_CompareReals(s->kind, (--held)->value, x) ? 1 : 0); break;
        case EXPR_TO_INT: operate(double(int32_t(uint32_t(uint64_t(Math_TruncateToInt64(x)))))); break;
        case EXPR_TO_BOOL: operate(x > s->constant ? 1 : 0); break;
        case EXPR_ADD_LOCAL:
        case EXPR_SUB_LOCAL:
        case EXPR_MUL_LOCAL:
        case EXPR_DIV_LOCAL:
            if (const RValue* value = local(s))
                operate(RealOp(kFusedSlots[s->code - EXPR_ADD_LOCAL], x, value->val));
            else
                return nullptr;
            break;
        case EXPR_ADD_CONSTANT: operate(x + s->constant); break;
        case EXPR_SUB_CONSTANT: operate(x - s->constant); break;
        case EXPR_MUL_CONSTANT: operate(x * s->constant); break;
        case EXPR_DIV_CONSTANT: operate(x / s->constant); break;
        case EXPR_ADD_ARGUMENT:
        case EXPR_SUB_ARGUMENT:
        case EXPR_MUL_ARGUMENT:
        case EXPR_DIV_ARGUMENT:
            if (const RValue* value = argument(s))
                operate(RealOp(kFusedSlots[s->code - EXPR_ADD_ARGUMENT], x, value->val));
            else
                return nullptr;
            break;
        case EXPR_BOOL_VALUE:
            x = x != 0 ? 1 : 0;
            tag = kBoolTag;
            break;
        default:
            *top = {x, tag};
            return s;
        }
    }
}

// An expression's store of its number: false when the store is not plain.
[[gnu::always_inline]] inline bool StoreValue(VMContext* c, const VMExprStep& s, const ExprNumber& number)
{
    if (s.code == EXPR_STORE_LOCAL) {
        RValue* cell = VM_LocalCell(c, s.slot, s.id, true);
        if (!cell || !Overwritable(cell->Kind()))
            return false;
        StoreNumber(cell, number);
        return true;
    }
    return StoreMember(ObjectOf(c, s), s, number);
}

// The store into an element of a local's array, as the pop makes it (copy-on-write, growth, a setter, the errors it
// reports), the context at the pop, as a failing store leaves it: false when it did not run (a negative index, which
// the pop reports, or no locals).
bool StoreElement(VMContext* c, const VMRunArgs& a, const VMExprStep& s, const ExprNumber& number, int32_t index)
{
    RValue* cell = index >= 0 ? VM_LocalCell(c, s.slot, s.id, true) : nullptr;
    if (!cell)
        return false;
    Finish(c, a);
    RValue value;
    const VMValueBits bits = ValueOf(number);
    std::memcpy(static_cast<void*>(&value), &bits, sizeof bits);
    g_ArrayIndexError.pending = false;
    GCRootScope root(c->locals);
    VM_ReportStore(c, -7, s.id, index, RValue_SetToSlot(cell, &value, c->locals, index));
    return true;
}

// An expression that ends in a store, as a loop's statement: false when it did not run.
bool StoreExpression(VMContext* c, const VMRunArgs& a)
{
    ExprNumber below[kExprDepth + 1];
    ExprNumber top{};
    const VMExprStep* end = Evaluate(c, a.steps, below, &top);
    return end && StoreValue(c, *end, top);
}

uint8_t* RunExpression(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    const VMRunArgs& a = ArgsOf(operand);
    ExprNumber below[kExprDepth + 1];
    ExprNumber top{};
    const VMExprStep* end = Evaluate(c, a.steps, below, &top);
    if (!end)
        return ExpressionWhole(word, sp, operand, c);
    switch (end->code) {
    case EXPR_PUSH:
        sp = PushHeld(sp, below + 1, top, *end);
        break;
    case EXPR_BRANCH:
        if (PumpsNext())
            return ExpressionWhole(word, sp, operand, c);
        ++g_VMBranches;
        sp = Land(c, sp, a, top.value != 0);
        VM_JUMP_TO_STEP return TakeNextStep(0, sp, nullptr, c);
    case EXPR_STORE_ELEMENT:
        return StoreElement(c, a, *end, below[1], int32_t(top.value)) ? sp : ExpressionWhole(word, sp, operand, c);
    case EXPR_RETURN:
        if (c->depth <= 0)
            return ExpressionWhole(word, sp, operand, c);
        if (!VM_LeavesQuickly(c)) {
            sp = VM_LeaveCall(sp, c) - 16;
            PushNumber(sp, top);
            return sp;
        }
        sp = VM_LeaveQuickly(c) - 16;
        PushNumber(sp, top);
        VM_JUMP_TO_STEP return TakeNextStep(0, sp, nullptr, c);
    default:
        if (!StoreValue(c, *end, top))
            return ExpressionWhole(word, sp, operand, c);
        break;
    }
    Finish(c, a);
    VM_JUMP_TO_STEP return TakeNextStep(0, sp, nullptr, c);
}

// b: the branch counted and taken; its target's step taken here.
uint8_t* RunJump(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    const VMRunArgs& a = ArgsOf(operand);
    if (PumpsNext())
        return g_VMOpcodeTable[OP_B](word, sp, CodeOperand(c), c);
    ++g_VMBranches;
    c->pc = a.target;
    c->next = a.targetNext;
    VM_JUMP_TO_STEP return TakeNextStep(0, sp, nullptr, c);
}

// ====================================================================================================== the list

// What a sequence's form keeps besides its operands: its constants and the words of its operation and comparison.
struct Parts {
    double constant = 0;
    double constant2 = 0;
    uint32_t op = 0;
    uint32_t test = 0;
};

class RunListBuilder {
public:
    RunListBuilder(const VMBuffer& b, const std::vector<int32_t>& starts, VMRunEntry* run, VMRunArgs* args)
        : m_b(b), m_starts(starts), m_run(run), m_args(args), m_storesAt(starts.size(), false)
    {
    }

    void Build(const VMExprStep** steps)
    {
        for (size_t n = 0; n < m_starts.size(); ++n) {
            const VMHandler handler = Choose(n);
            m_run[n] = {handler,
                        ReadsArgs(handler) ? static_cast<const void*>(&m_args[n])
                                           : static_cast<const void*>(m_b.m_pCode + m_starts[n] + 4),
                        End(n)};
        }
        for (size_t n = 0; n < m_starts.size(); ++n)
            m_run[n].handler = Looped(n);
        *steps = PlaceSteps();
    }

private:
    // A statement followed by a loop's step that goes back to it runs as the loop's form: the step's own branch back
    // (the loop tests last), or the test the step jumps to falling through to it (the loop tests first).
    VMHandler Looped(size_t n) const
    {
        const VMHandler handler = m_run[n].handler;
        const size_t step = n + size_t(m_args[n].count);
        if (step >= m_starts.size())
            return handler;
        const bool testsLast = m_run[step].handler == RunStepBranch &&
                               m_args[step].last + Opcode_BranchDistance(Word(step + 7)) == m_starts[n];
        const bool testsFirst = m_run[step].handler == RunStepJumpTest && m_args[step].end == m_starts[n];
        if (testsLast)
            return LoopOf<false>(n, handler);
        return testsFirst ? LoopOf<true>(n, handler) : handler;
    }
    template <bool TestFirst>
    VMHandler LoopOf(size_t n, VMHandler handler) const
    {
        return handler == RunStatement<ConstantStatement>  ? RunLoopStatement<ConstantStatement, TestFirst>
               : handler == RunStatement<SourceStatement>  ? RunLoopStatement<SourceStatement, TestFirst>
               : handler == RunStatement<ElementStatement> ? RunLoopStatement<ElementStatement, TestFirst>
               : handler == RunExpression && m_storesAt[n]  ? RunLoopStatement<StoreExpression, TestFirst>
                                                            : handler;
    }

    // The forms handed their VMRunArgs in place of the instruction's operand.
    static bool ReadsArgs(VMHandler handler)
    {
        for (VMHandler form : {RunExpression, RunJump, RunCallScript, RunPushMember, RunPushThis, RunCallMemberMethod,
                               RunPushSources, RunPushStackMember, RunPopStackMember, RunPushConstantValue,
                               RunPushSource, RunPushLocalElement, RunPopLocal, RunCompareBranch, RunSourceSourceBranch,
                               RunSourceConstantArithmetic, RunStatement<ConstantStatement>, RunStepBranch,
                               RunStepJumpTest, RunStatement<SourceStatement>, RunStatement<ElementStatement>,
                               RunSourceReturn, RunSourceToInt, RunSourceConstantCall, ArithmeticReturn,
                               RunArithmeticReturn<OPTYPE_V>, RunArithmeticReturn<OPTYPE_D>,
                               RunArithmeticReturn<OPTYPE_I>}) {
            if (handler == form)
                return true;
        }
        for (VMHandler form : kSourceConstantBranches) {
            if (handler == form)
                return true;
        }
        return false;
    }

    uint32_t Word(size_t n) const { return VM_Read<uint32_t>(m_b.m_pCode + m_starts[n]); }
    uint32_t Operand(size_t n) const { return VM_Read<uint32_t>(m_b.m_pCode + m_starts[n] + 4); }
    int32_t End(size_t n) const { return m_starts[n] + int32_t(Opcode_InstructionSize(Word(n))); }
    bool Has(size_t n) const { return n < m_starts.size(); }

    // The frame slot of a local's id as the forms name it, -1 past the ones they name.
    int8_t SlotOf(int32_t id) const
    {
        const int32_t count = std::min(m_b.m_frameLocalCount, kVMFormLocals - 1);
        for (int32_t k = 0; k < count; ++k) {
            if (m_b.m_pFrameLocalIds[k] == id)
                return int8_t(k);
        }
        return -1;
    }

    // A local named in the word (scope -7, no instance scope, not created), by its reference; -1 when not one.
    int32_t LocalRef(size_t n, uint32_t slot, uint32_t typeByteMask, uint32_t typeByte, bool whole) const
    {
        return ScopedRef(n, slot, typeByteMask, typeByte, -7, whole);
    }
    // A variable of the scope named in the word (no instance scope, not created) whose first type is .v, so that
    // the word has its operand: the variable's id, -1 when not one.
    int32_t ScopedRef(size_t n, uint32_t slot, uint32_t typeByteMask, uint32_t typeByte, int32_t scope,
                      bool whole) const
    {
        const uint32_t word = Word(n);
        if (Opcode_Slot(word) != slot || ((word >> 16) & typeByteMask) != typeByte || !(word & kOpcodeHasOperand) ||
            Opcode_Operand16(word) != scope)
            return -1;
        const uint32_t ref = Operand(n);
        const uint32_t wanted = kVarRefScopeInWord | (whole ? kVarRefWhole : 0);
        if ((ref & (kVarRefScopeInWord | kVarRefWhole | kVarRefCreate | kVarRefInstanceScope)) != wanted)
            return -1;
        return int32_t(ref & kVarRefIdBits);
    }
    int32_t LocalRead(size_t n) const { return Has(n) ? LocalRef(n, OP_PUSH, 0xF, OPTYPE_V, true) : -1; }
    // The index of a read of the running call's argument (argscope, depth 0); -1 when not one.
    int32_t ArgumentRead(size_t n) const
    {
        if (!Has(n))
            return -1;
        const uint32_t word = Word(n);
        if (Opcode_Slot(word) != OP_PUSH || Opcode_Type1(word) != OPTYPE_V || !(word & kOpcodeHasOperand) ||
            Opcode_Operand16(word) != -13)
            return -1;
        const uint32_t ref = Operand(n);
        const uint32_t all = kVarRefScopeInWord | kVarRefWhole | kVarRefCreate | kVarRefInstanceScope;
        if ((ref & all) != (kVarRefScopeInWord | kVarRefWhole) || (ref & kVarRefIdBits) > 0xFF)
            return -1;
        return int32_t(ref & 0xFF);
    }
    // A local or an argument read, as an operand of a form (its id, and its slot or kArgumentSource).
    struct Source {
        int32_t id;
        bool argument;
    };
    bool SourceRead(size_t n, Source* out) const
    {
        out->id = LocalRead(n);
        out->argument = out->id < 0;
        if (out->argument)
            out->id = ArgumentRead(n);
        return out->id >= 0;
    }
    int32_t LocalElementRead(size_t n) const { return Has(n) ? LocalRef(n, OP_PUSH, 0xF, OPTYPE_V, false) : -1; }
    int32_t LocalStore(size_t n) const { return Has(n) ? LocalRef(n, OP_POP, 0xFF, 0x55, true) : -1; }

    // A constant pushed as an int32 or a real: its type and value.
    bool Constant(size_t n, uint32_t* type, double* value) const
    {
        if (!Has(n))
            return false;
        const uint32_t word = Word(n);
        const bool shortForm = Opcode_Slot(word) == OP_PUSH && Opcode_Type1(word) == OPTYPE_E;
        if (Opcode_Slot(word) == OP_PUSHI || (shortForm && !(word & kOpcodeHasOperand))) {
            *type = OPTYPE_I;
            *value = Opcode_Operand16(word);
            return true;
        }
        if (Opcode_Slot(word) != OP_PUSH || !(word & kOpcodeHasOperand))
            return false;
        *type = Opcode_Type1(word);
        if (*type == OPTYPE_I)
            *value = double(int32_t(Operand(n)));
        else if (*type == OPTYPE_D)
            *value = VM_Read<double>(m_b.m_pCode + m_starts[n] + 4);
        return *type == OPTYPE_I || *type == OPTYPE_D;
    }

    // An instruction of the slot with the two types.
    bool Is(size_t n, uint32_t slot, uint32_t top, uint32_t second) const
    {
        return Has(n) && Word(n) < 0xFF000000u && !(Word(n) & kOpcodeHasOperand) && Opcode_Slot(Word(n)) == slot &&
               Opcode_Type1(Word(n)) == top && Opcode_Type2(Word(n)) == second;
    }
    bool IsArithmetic(size_t n, uint32_t top) const
    {
        return Is(n, OP_ADD, top, OPTYPE_V) || Is(n, OP_SUB, top, OPTYPE_V) || Is(n, OP_MUL, top, OPTYPE_V) ||
               Is(n, OP_DIV, top, OPTYPE_V);
    }
    bool IsBranchOnBool(size_t n) const
    {
        return Has(n) && Word(n) < 0xFF000000u &&
               (Opcode_Slot(Word(n)) == OP_BT || Opcode_Slot(Word(n)) == OP_BF);
    }

    // The sequence n .. n + count - 1 with the operands it names (an id below 0: none).
    VMHandler Sequence(size_t n, size_t count, VMHandler form, std::initializer_list<Source> sources,
                       const Parts& parts = Parts{})
    {
        VMRunArgs& a = m_args[n];
        a.count = int32_t(count);
        a.last = m_starts[n + count - 1];
        a.end = End(n + count - 1);
        // Where the sequence's last instruction would branch to, were it a branch (as VM_Jump finds it).
        a.target = a.last + Opcode_BranchDistance(Word(n + count - 1));
        a.targetNext = a.target >= 0 && a.target < m_b.m_size ? m_b.m_pOffsets[a.target / 4] : 0;
        a.constant = parts.constant;
        a.constant2 = parts.constant2;
        a.op = parts.op;
        a.test = parts.test;
        int k = 0;
        for (const Source& source : sources) {
            a.id[k] = source.id;
            a.slot[k] = source.id < 0 ? int8_t(-1) : source.argument ? kArgumentSource : SlotOf(source.id);
            if (source.id >= 0 && a.slot[k] == -1)
                return nullptr;
            ++k;
        }
        return form;
    }
    static Source Local(int32_t id) { return Source{id, false}; }
    static constexpr Source kNone{-1, false};

    void ClearArgs(size_t n)
    {
        m_args[n] = VMRunArgs{1, m_starts[n], End(n), {-1, -1, -1, -1}, {0, 0, 0, 0}, 0, 0, 0.0, 0.0, 0, 0, nullptr, 0,
                              -1, nullptr, nullptr, false};
    }

    // The form that runs the most instructions from n: a sequence's, an expression's, else one instruction's.
    VMHandler Choose(size_t n)
    {
        ClearArgs(n);
        const VMHandler single = ChooseSingle(n);
        const VMRunArgs singleArgs = m_args[n];
        ClearArgs(n);
        VMHandler sequence = ChooseSequence(n);
        if (!sequence) {
            ClearArgs(n);
            sequence = ChoosePushes(n);
        }
        const VMRunArgs sequenceArgs = m_args[n];
        m_args[n] = singleArgs;
        std::vector<VMExprStep> steps;
        if (ChooseExpression(n, &steps) && m_args[n].count > (sequence ? sequenceArgs.count : 1)) {
            m_args[n].whole = single;
            m_args[n].wholeReadsArgs = ReadsArgs(single);
            m_stepsAt.push_back({n, m_steps.size()});
            m_steps.insert(m_steps.end(), steps.begin(), steps.end());
            m_storesAt[n] = steps.back().code == EXPR_STORE_LOCAL || steps.back().code == EXPR_STORE_MEMBER;
            return RunExpression;
        }
        m_args[n] = sequence ? sequenceArgs : singleArgs;
        return sequence ? sequence : single;
    }

    // --- expression forms

    // The type an instruction names as an expression's: a whole value, a raw int, real or (only where it says so)
    // bool; ~0u for any other.
    static uint32_t ExprTypeOf(uint32_t typeNibble, bool boolToo = false)
    {
        switch (typeNibble) {
        case OPTYPE_V: return EXPR_V;
        case OPTYPE_I: return EXPR_I;
        case OPTYPE_D: return EXPR_D;
        case OPTYPE_B: return boolToo ? EXPR_B : ~0u;
        default: return ~0u;
        }
    }

    // What an expression form holds while it is made: its steps and the types of the values it holds.
    struct Expression {
        std::vector<VMExprStep> steps;
        std::vector<uint32_t> types;

        bool Push(const VMExprStep& step, uint32_t type)
        {
            if (types.size() >= size_t(kExprDepth))
                return false;
            steps.push_back(step);
            types.push_back(type);
            return true;
        }
        // The top value and the one below it are of the types the instruction names.
        bool TakesTwo(uint32_t word) const
        {
            const size_t n = types.size();
            return n >= 2 && types[n - 1] == ExprTypeOf(Opcode_Type1(word)) &&
                   types[n - 2] == ExprTypeOf(Opcode_Type2(word));
        }
        // The top value is a whole value read from a local or an argument, which a member access takes as its
        // target: the step that reads it, or null.
        VMExprStep* TopTarget()
        {
            const bool read = !steps.empty() && types.back() == EXPR_V &&
                              (steps.back().code == EXPR_LOCAL || steps.back().code == EXPR_ARGUMENT);
            return read ? &steps.back() : nullptr;
        }
    };

    static bool IsOperation(uint8_t code) { return code >= EXPR_ELEMENT && code <= EXPR_DIV_ARGUMENT; }

    static VMExprStep ExprStep(uint8_t code)
    {
        VMExprStep step{};
        step.code = code;
        step.slot = -1;
        step.hint = -1;
        return step;
    }

    // The expression form from n: every instruction it can take, up to a store or a branch that ends it; false when
    // it would take fewer than two. Its args and steps are made.
    bool ChooseExpression(size_t n, std::vector<VMExprStep>* steps)
    {
        Expression e, operated;
        size_t k = n, operatedEnd = n;
        bool ended = false;
        for (; Has(k) && !ended; ++k) {
            const int taken = TakeIntoExpression(k, &e);
            if (taken == 0)
                break;
            ended = taken == 2;
            if (!ended && IsOperation(e.steps.back().code)) {
                operated = e;
                operatedEnd = k + 1;
            }
        }
        // Values only loaded and left on the stack (a call's arguments) may be anything: they are left to their own
        // forms, and the expression ends with its last operation.
        if (!ended) {
            e = operated;
            k = operatedEnd;
        }
        if (k - n < 2 || (!ended && e.types.empty()))
            return false;
        if (!ended) {
            VMExprStep push = ExprStep(EXPR_PUSH);
            push.kind = uint8_t(e.types.size());
            for (size_t i = 0; i < e.types.size(); ++i)
                push.types |= e.types[i] << (2 * i);
            e.steps.push_back(push);
        }
        Sequence(n, k - n, RunExpression, {});
        *steps = std::move(e.steps);
        return true;
    }

    // Takes instruction k into the expression: 0 when it cannot, 1 when it did, 2 when it ends the expression.
    int TakeIntoExpression(size_t k, Expression* e) const
    {
        const uint32_t word = Word(k);
        if (word >= 0xFF000000u)
            return 0;
        if (int taken = TakeLoad(k, e))
            return taken;
        if (int taken = TakeOperation(word, e))
            return taken;
        return TakeEnd(k, e);
    }

    int TakeLoad(size_t k, Expression* e) const
    {
        Source source{};
        uint32_t type = 0;
        VMExprStep step = ExprStep(EXPR_CONSTANT);
        if (SourceRead(k, &source)) {
            step.code = source.argument ? EXPR_ARGUMENT : EXPR_LOCAL;
            step.id = source.id;
            step.slot = source.argument ? int8_t(-1) : SlotOf(source.id);
            return (source.argument || step.slot >= 0) && e->Push(step, EXPR_V) ? 1 : 0;
        }
        if (Constant(k, &type, &step.constant))
            return e->Push(step, type == OPTYPE_D ? EXPR_D : EXPR_I) ? 1 : 0;
        const uint32_t word = Word(k);
        if (Opcode_Slot(word) == OP_PUSH && Opcode_Type1(word) == OPTYPE_B && (word & kOpcodeHasOperand)) {
            step.constant = int32_t(Operand(k)) != 0 ? 1 : 0;
            return e->Push(step, EXPR_B) ? 1 : 0;
        }
        for (const auto& [scope, object] : {std::pair{-1, EXPR_OF_SELF}, std::pair{-2, EXPR_OF_OTHER}}) {
            if (int32_t field = ScopedRef(k, OP_PUSH, 0xF, OPTYPE_V, scope, true); field >= 0) {
                step.code = EXPR_MEMBER;
                step.kind = object;
                step.field = field;
                return e->Push(step, EXPR_V) ? 1 : 0;
            }
        }
        if (int32_t field = ScopedRef(k, OP_PUSH, 0xF, OPTYPE_V, -9, true); field >= 0) {
            VMExprStep* target = e->TopTarget();
            if (!target)
                return 0;
            target->kind = target->code == EXPR_LOCAL ? EXPR_OF_LOCAL : EXPR_OF_ARGUMENT;
            target->code = EXPR_MEMBER;
            target->field = field;
            return 1;
        }
        if (int32_t id = LocalElementRead(k); id >= 0 && !e->types.empty() && e->types.back() == EXPR_I) {
            step.code = EXPR_ELEMENT;
            step.id = id;
            step.slot = SlotOf(id);
            if (step.slot < 0)
                return 0;
            e->steps.push_back(step);
            e->types.back() = EXPR_V;
            return 1;
        }
        return 0;
    }

    int TakeOperation(uint32_t word, Expression* e) const
    {
        if ((word & (kOpcodeHasOperand | 0xF0FF)) != 0 || e->types.empty())
            return 0;
        uint32_t& top = e->types.back();
        const uint32_t slot = Opcode_Slot(word);
        if (slot == OP_CONV && (word & 0xFFFF) == 0)
            return TakeConversion(word, e);
        if (slot == OP_NEG && Opcode_Type1(word) == OPTYPE_V && (word & 0xFFFF) == 0 && top == EXPR_V) {
            e->steps.push_back(ExprStep(EXPR_NEG));
            return 1;
        }
        const int32_t kind = int32_t((word >> 8) & 0xF);
        if (slot == OP_SET && kind >= 1 && kind <= 6 && e->TakesTwo(word)) {
            VMExprStep step = ExprStep(EXPR_COMPARE);
            step.kind = uint8_t(kind);
            e->steps.push_back(step);
            e->types.pop_back();
            e->types.back() = EXPR_B;
            return 1;
        }
        static constexpr struct {
            uint32_t slot;
            uint8_t code;
        } kOperations[] = {{OP_ADD, EXPR_ADD}, {OP_SUB, EXPR_SUB}, {OP_MUL, EXPR_MUL},
                           {OP_DIV, EXPR_DIV}, {OP_MOD, EXPR_MOD}, {OP_REM, EXPR_REM}};
        for (const auto& operation : kOperations) {
            if (operation.slot != slot || (word & 0xFFFF) != 0 || !e->TakesTwo(word) ||
                (Opcode_Type1(word) != OPTYPE_V && Opcode_Type2(word) != OPTYPE_V))
                continue;
            if (!Fuse(operation.code, &e->steps.back()))
                e->steps.push_back(ExprStep(operation.code));
            e->types.pop_back();
            e->types.back() = EXPR_V;
            return 1;
        }
        return 0;
    }

    // add, sub, mul or div whose top was just loaded from a local, a constant or an argument: the load takes the
    // operation into one step. False when it cannot.
    static bool Fuse(uint8_t operation, VMExprStep* load)
    {
        const int32_t offset = operation - EXPR_ADD;
        if (offset < 0 || offset > 3)
            return false;
        switch (load->code) {
        case EXPR_LOCAL: load->code = uint8_t(EXPR_ADD_LOCAL + offset); return true;
        case EXPR_CONSTANT: load->code = uint8_t(EXPR_ADD_CONSTANT + offset); return true;
        case EXPR_ARGUMENT: load->code = uint8_t(EXPR_ADD_ARGUMENT + offset); return true;
        default: return false;
        }
    }

    // conv from the top's type, as conv makes it: a whole value or a real to an int32 truncates it; a whole value or
    // a real to a bool is above 0.5, an int above 0; a bool to a whole value is a bool value; the others keep the
    // number.
    static int TakeConversion(uint32_t word, Expression* e)
    {
        const uint32_t from = ExprTypeOf(Opcode_Type1(word), true), to = ExprTypeOf(Opcode_Type2(word), true);
        uint32_t& top = e->types.back();
        if (from != top || to == ~0u || from == to)
            return 0;
        if ((from == EXPR_V || from == EXPR_D) && to == EXPR_I)
            e->steps.push_back(ExprStep(EXPR_TO_INT));
        if (to == EXPR_B) {
            VMExprStep step = ExprStep(EXPR_TO_BOOL);
            step.constant = from == EXPR_I ? 0.0 : 0.5;
            e->steps.push_back(step);
        }
        if (from == EXPR_B && to == EXPR_V)
            e->steps.push_back(ExprStep(EXPR_BOOL_VALUE));
        top = to;
        return 1;
    }

    // The ends: a store of the one value held into a local, self's member or the member of the object a local holds
    // (read just before the store), or a branch on the one bool held.
    int TakeEnd(size_t k, Expression* e) const
    {
        const uint32_t word = Word(k);
        if (IsBranchOnBool(k)) {
            if (e->types.size() != 1 || e->types.back() != EXPR_B)
                return 0;
            e->steps.push_back(ExprStep(EXPR_BRANCH));
            return 2;
        }
        if (IsReturnOfValue(k)) {
            if (e->types.size() != 1 || e->types.back() != EXPR_V)
                return 0;
            e->steps.push_back(ExprStep(EXPR_RETURN));
            return 2;
        }
        const uint32_t valueType = ExprTypeOf(Opcode_Type2(word));
        const uint32_t typeByte = (Opcode_Type2(word) << 4) | OPTYPE_V;
        if (Opcode_Slot(word) != OP_POP || valueType == ~0u)
            return 0;
        VMExprStep step = ExprStep(EXPR_STORE_LOCAL);
        if (int32_t id = ScopedRef(k, OP_POP, 0xFF, typeByte, -7, true); id >= 0) {
            step.id = id;
            step.slot = SlotOf(id);
            if (step.slot < 0 || e->types.size() != 1 || e->types.back() != valueType)
                return 0;
        }
        else if (int32_t field = ScopedRef(k, OP_POP, 0xFF, typeByte, -1, true); field >= 0) {
            if (e->types.size() != 1 || e->types.back() != valueType)
                return 0;
            step.code = EXPR_STORE_MEMBER;
            step.kind = EXPR_OF_SELF;
            step.field = field;
        }
        else if (int32_t field = ScopedRef(k, OP_POP, 0xFF, typeByte, -2, true); field >= 0) {
            if (e->types.size() != 1 || e->types.back() != valueType)
                return 0;
            step.code = EXPR_STORE_MEMBER;
            step.kind = EXPR_OF_OTHER;
            step.field = field;
        }
        else if (int32_t id = ScopedRef(k, OP_POP, 0xFF, typeByte, -7, false); id >= 0) {
            step.code = EXPR_STORE_ELEMENT;
            step.id = id;
            step.slot = SlotOf(id);
            if (step.slot < 0 || e->types.size() != 2 || e->types.front() != valueType || e->types.back() != EXPR_I)
                return 0;
        }
        else if (int32_t field = ScopedRef(k, OP_POP, 0xFF, typeByte, -9, true); field >= 0) {
            const VMExprStep* target = e->TopTarget();
            if (e->types.size() != 2 || e->types.front() != valueType || !target)
                return 0;
            step = *target;
            step.kind = target->code == EXPR_LOCAL ? EXPR_OF_LOCAL : EXPR_OF_ARGUMENT;
            step.code = EXPR_STORE_MEMBER;
            step.field = field;
            e->steps.pop_back();
            e->types.pop_back();
        }
        else
            return 0;
        e->steps.push_back(step);
        return 2;
    }

    // Every expression form's steps in one block; each form's args point at its own.
    const VMExprStep* PlaceSteps()
    {
        auto* steps = static_cast<VMExprStep*>(
            MemoryManager::Alloc(sizeof(VMExprStep) * (m_steps.size() + 1), __FILE__, __LINE__, true));
        std::copy(m_steps.begin(), m_steps.end(), steps);
        for (const auto& [n, at] : m_stepsAt)
            m_args[n].steps = steps + at;
        return steps;
    }

    // A call of a script by a constant id with argc arguments, as the fused script call runs it.
    bool IsScriptCall(size_t n, int32_t argc) const
    {
        return Has(n) && m_b.m_pHandlers[n] == VM_FastCallScript && Opcode_Operand16(Word(n)) == argc;
    }
    // A return that leaves nothing below its value: the fused forms leave the call without releasing any.
    bool IsReturnOfValue(size_t n) const
    {
        return Has(n) && Word(n) < 0xFF000000u && !(Word(n) & kOpcodeHasOperand) &&
               Opcode_Slot(Word(n)) == OP_RET && Opcode_Type1(Word(n)) == OPTYPE_V &&
               m_b.m_pHeldSites[kVMHeldSiteWords * n + 1] == 0;
    }

    // A call of this, other or global with no arguments: 0, 1, 2; -1 when not one.
    int32_t ObjectBuiltin(size_t n) const
    {
        const uint32_t word = Word(n);
        if (Opcode_Slot(word) != OP_CALL || Opcode_Type1(word) != OPTYPE_I || Opcode_Operand16(word) != 0 ||
            !(word & kOpcodeHasOperand))
            return -1;
        const BuiltinFunction* row = Function_GetRow(int32_t(Operand(n)));
        const BuiltinHandler handler = row ? row->handler : nullptr;
        return handler == F_This ? 0 : handler == F_Other ? 1 : handler == F_Global ? 2 : -1;
    }

    // A b whose target is a loop's test of the local: push.v local.c; a constant; set; bt / bf. The test's first
    // instruction, its constant and its comparison.
    bool JumpsToTestOf(size_t n, int32_t local, size_t* test, Parts* parts) const
    {
        if (!Has(n) || Word(n) >= 0xFF000000u || Opcode_Slot(Word(n)) != OP_B)
            return false;
        const int64_t target = int64_t(m_starts[n]) + Opcode_BranchDistance(Word(n));
        const int32_t at = target >= 0 && target < m_b.m_size ? m_b.m_pOffsets[target / 4] : -1;
        uint32_t type = 0;
        if (at < 0 || LocalRead(size_t(at)) != local || !Constant(size_t(at) + 1, &type, &parts->constant2) ||
            !Is(size_t(at) + 2, OP_SET, type, OPTYPE_V) || !IsBranchOnBool(size_t(at) + 3))
            return false;
        *test = size_t(at);
        parts->test = Word(size_t(at) + 2);
        return true;
    }

    // The step n .. n + 4 of a loop whose test at test .. test + 3 comes first: the form ends as the test's branch.
    VMHandler StepJumpTest(size_t n, size_t test, std::initializer_list<Source> sources, const Parts& parts)
    {
        const VMHandler form = Sequence(n, 5, RunStepJumpTest, sources, parts);
        VMRunArgs& a = m_args[n];
        a.last = m_starts[test + 3];
        a.end = End(test + 3);
        a.target = a.last + Opcode_BranchDistance(Word(test + 3));
        a.targetNext = a.target >= 0 && a.target < m_b.m_size ? m_b.m_pOffsets[a.target / 4] : 0;
        return form;
    }

    // The arithmetic-and-return form for the type of the arithmetic's top: the whole way for a type no quick path
    // takes.
    static VMHandler ArithmeticReturnFor(uint32_t topType)
    {
        switch (topType) {
        case OPTYPE_V: return RunArithmeticReturn<OPTYPE_V>;
        case OPTYPE_D: return RunArithmeticReturn<OPTYPE_D>;
        case OPTYPE_I: return RunArithmeticReturn<OPTYPE_I>;
        default: return ArithmeticReturn;
        }
    }

    VMHandler ChooseSequence(size_t n)
    {
        Source a{}, b{};
        if (!SourceRead(n, &a)) {
            uint32_t type = 0;
            Parts number;
            if (Constant(n, &type, &number.constant) && Is(n + 1, OP_CONV, type, OPTYPE_V) &&
                (Word(n + 1) & 0xFFFF) == 0)
                return Sequence(n, 2, RunPushConstantValue, {}, number);
            if (VMHandler call = ChooseMemberMethodCall(n))
                return call;
            if (IsArithmetic(n, Opcode_Type1(Word(n))) && IsReturnOfValue(n + 1))
                return Sequence(n, 2, ArithmeticReturnFor(Opcode_Type1(Word(n))), {});
            return Is(n, OP_SET, Opcode_Type1(Word(n)), OPTYPE_V) && IsBranchOnBool(n + 1)
                       ? Sequence(n, 2, RunCompareBranch, {})
                       : nullptr;
        }
        uint32_t type = 0;
        Parts parts;
        if (Constant(n + 1, &type, &parts.constant)) {
            parts.op = Has(n + 2) ? Word(n + 2) : 0;
            parts.test = parts.op;
            if (IsArithmetic(n + 2, type) && LocalStore(n + 3) >= 0) {
                const int32_t stored = LocalStore(n + 3);
                uint32_t type2 = 0;
                if (LocalRead(n + 4) == stored && Constant(n + 5, &type2, &parts.constant2) &&
                    Is(n + 6, OP_SET, type2, OPTYPE_V) && IsBranchOnBool(n + 7)) {
                    parts.test = Word(n + 6);
                    return Sequence(n, 8, RunStepBranch, {a, kNone, Local(stored)}, parts);
                }
                if (size_t test = 0; JumpsToTestOf(n + 4, stored, &test, &parts))
                    return StepJumpTest(n, test, {a, kNone, Local(stored)}, parts);
                return Sequence(n, 4, RunStatement<ConstantStatement>, {a, kNone, Local(stored)}, parts);
            }
            if (IsArithmetic(n + 2, type) && IsScriptCall(n + 3, 1)) {
                parts.test = Word(n + 3);
                return Sequence(n, 4, RunSourceConstantCall, {a}, parts);
            }
            if (IsArithmetic(n + 2, type))
                return Sequence(n, 3, RunSourceConstantArithmetic, {a}, parts);
            const int32_t kind = Has(n + 2) ? KindOf(Word(n + 2)) : 0;
            if (Is(n + 2, OP_SET, type, OPTYPE_V) && IsBranchOnBool(n + 3) && kind >= 1 && kind <= 6)
                return Sequence(n, 4, kSourceConstantBranches[kind - 1], {a}, parts);
            return nullptr;
        }
        if (SourceRead(n + 1, &b)) {
            parts.op = Has(n + 2) ? Word(n + 2) : 0;
            parts.test = parts.op;
            if (IsArithmetic(n + 2, OPTYPE_V) && LocalStore(n + 3) >= 0)
                return Sequence(n, 4, RunStatement<SourceStatement>, {a, b, Local(LocalStore(n + 3))}, parts);
            if (Is(n + 2, OP_SET, OPTYPE_V, OPTYPE_V) && IsBranchOnBool(n + 3))
                return Sequence(n, 4, RunSourceSourceBranch, {a, b}, parts);
            if (Is(n + 2, OP_CONV, OPTYPE_V, OPTYPE_I) && LocalElementRead(n + 3) >= 0 &&
                IsArithmetic(n + 4, OPTYPE_V) && LocalStore(n + 5) >= 0) {
                parts.op = Word(n + 4);
                return Sequence(n, 6, RunStatement<ElementStatement>,
                                {a, b, Local(LocalStore(n + 5)), Local(LocalElementRead(n + 3))}, parts);
            }
            return nullptr;
        }
        if (Is(n + 1, OP_CONV, OPTYPE_V, OPTYPE_I))
            return Sequence(n, 2, RunSourceToInt, {a});
        if (IsReturnOfValue(n + 1))
            return Sequence(n, 2, RunSourceReturn, {a});
        return nullptr;
    }

    // call.i of this, other or global; push.v self.x or other.x; call.v.
    VMHandler ChooseMemberMethodCall(size_t n)
    {
        const int32_t object = Word(n) < 0xFF000000u ? ObjectBuiltin(n) : -1;
        if (object < 0 || !Has(n + 2) || m_b.m_pHandlers[n] != VM_FastCallBuiltin ||
            m_b.m_pHandlers[n + 1] != DoPush || m_b.m_pHandlers[n + 2] != g_VMOpcodeTable[OP_CALL] ||
            Opcode_Slot(Word(n + 2)) != OP_CALL || Opcode_Type1(Word(n + 2)) != OPTYPE_V)
            return nullptr;
        for (int32_t scope : {-1, -2}) {
            if (int32_t id = ScopedRef(n + 1, OP_PUSH, 0xF, OPTYPE_V, scope, true); id >= 0) {
                Parts parts;
                parts.op = Word(n + 2);
                VMHandler form = Sequence(n, 3, RunCallMemberMethod, {}, parts);
                m_args[n].id[0] = object;
                m_args[n].id[1] = id;
                m_args[n].id[2] = scope;
                return form;
            }
        }
        return nullptr;
    }

    // Two to four locals or arguments pushed in a row.
    VMHandler ChoosePushes(size_t n)
    {
        Source sources[4];
        size_t count = 0;
        while (count < 4 && SourceRead(n + count, &sources[count]) &&
               (sources[count].argument || SlotOf(sources[count].id) >= 0))
            ++count;
        if (count < 2)
            return nullptr;
        return Sequence(n, count, RunPushSources,
                        count == 2   ? std::initializer_list<Source>{sources[0], sources[1]}
                        : count == 3 ? std::initializer_list<Source>{sources[0], sources[1], sources[2]}
                                     : std::initializer_list<Source>{sources[0], sources[1], sources[2], sources[3]});
    }

    VMHandler ChooseSingle(size_t n)
    {
        const uint32_t word = Word(n);
        const VMHandler own = m_b.m_pHandlers[n];
        if (word >= 0xFF000000u)
            return own;
        for (int32_t scope : {-1, -2}) {
            if (int32_t id = ScopedRef(n, OP_PUSH, 0xF, OPTYPE_V, scope, true); id >= 0 && own == DoPush) {
                m_args[n].id[0] = id;
                return RunPushMember;
            }
        }
        if (int32_t id = ScopedRef(n, OP_PUSH, 0xF, OPTYPE_V, -9, true); id >= 0 && own == DoPush) {
            m_args[n].id[0] = id;
            return RunPushStackMember;
        }
        if (int32_t id = ScopedRef(n, OP_POP, 0xFF, 0x55, -9, true); id >= 0 && own == g_VMOpcodeTable[OP_POP]) {
            m_args[n].id[0] = id;
            return RunPopStackMember;
        }
        if (Opcode_Slot(word) == OP_CALL && Opcode_Type1(word) == OPTYPE_V && own == g_VMOpcodeTable[OP_CALL])
            return RunCallMethod;
        if (own == VM_FastCallScript)
            return RunCallScript;
        if (int32_t object = ObjectBuiltin(n); object >= 0 && own == VM_FastCallBuiltin) {
            m_args[n].id[0] = object;
            return RunPushThis;
        }
        if (IsReturnOfValue(n) && own == g_VMOpcodeTable[OP_RET])
            return RunReturnValue;
        if (int32_t id = LocalRead(n); id >= 0)
            return Single(n, RunPushSource, id, own);
        if (int32_t index = ArgumentRead(n); index >= 0 && own == DoPush) {
            m_args[n].id[0] = index;
            m_args[n].slot[0] = kArgumentSource;
            return RunPushSource;
        }
        if (int32_t id = LocalElementRead(n); id >= 0)
            return Single(n, RunPushLocalElement, id, own);
        if (int32_t id = LocalStore(n); id >= 0 && own == VM_FastPopLocal)
            return Single(n, RunPopLocal, id, own);
        const uint32_t slot = Opcode_Slot(word), type = Opcode_Type1(word);
        if (own != g_VMOpcodeTable[slot])
            return own;
        switch (slot) {
        case OP_PUSHI: return RunPushShort;
        case OP_PUSH:
            if (type == OPTYPE_E)
                return RunPushShort;
            if (!(word & kOpcodeHasOperand))
                return own;
            return type == OPTYPE_I || type == OPTYPE_B || type == OPTYPE_F ? RunPush4
                   : type == OPTYPE_D || type == OPTYPE_L                  ? RunPush8
                                                                           : own;
        case OP_B: return Sequence(n, 1, RunJump, {});
        case OP_ADD: return RunArithmetic<OP_ADD>;
        case OP_SUB: return RunArithmetic<OP_SUB>;
        case OP_MUL: return RunArithmetic<OP_MUL>;
        case OP_DIV: return RunArithmetic<OP_DIV>;
        case OP_SET: return RunCompare;
        default: return own;
        }
    }

    VMHandler Single(size_t n, VMHandler form, int32_t id, VMHandler own)
    {
        m_args[n].id[0] = id;
        m_args[n].slot[0] = SlotOf(id);
        return m_args[n].slot[0] < 0 ? own : form;
    }

    const VMBuffer& m_b;
    const std::vector<int32_t>& m_starts;
    VMRunEntry* m_run;
    VMRunArgs* m_args;
    std::vector<VMExprStep> m_steps;
    std::vector<std::pair<size_t, size_t>> m_stepsAt; // an expression form's instruction and its first step
    std::vector<bool> m_storesAt;                     // per instruction: an expression form there ends in a store
};

} // namespace

void VM_BuildRunList(const VMBuffer& buffer, const std::vector<int32_t>& starts, VMRunEntry* run, VMRunArgs* args,
                     const VMExprStep** steps)
{
    RunListBuilder(buffer, starts, run, args).Build(steps);
}

RValue* VM_FindLocalCell(VMContext* c, int32_t id, bool make)
{
    ZZObjectBase* locals = c->locals;
    if (!locals)
        return nullptr;
    return make ? locals->GetOrAddOwnVarSlot(id) : locals->FindOwnVarSlot(id);
}


