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
#include "core/RefArray.h"
#include "core/ZZObjectBase.h"
#include "script/Script_Main.h"
#include "script/VM_Internal.h"

#include <algorithm>
#include <vector>

namespace {

// --- what the forms assume of values

// Kinds a read copies as they are (a string takes a reference): not an array (a read stamps its owner), not an
// object (an accessor runs its getter), not unset (an error).
[[gnu::always_inline]] inline bool CopiesPlainly(uint32_t kind)
{
    return kind != VALUE_UNSET && kind != VALUE_ARRAY && kind != VALUE_OBJECT;
}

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
        return c->cells[a.slot[n]];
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

// ====================================================================================================== one instruction

// push.v local.x, push.v argscope.#n (depth 0)
uint8_t* RunPushSource(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    RValue* cell = SourceValue(c, ArgsOf(operand), 0);
    if (!cell || !CopiesPlainly(cell->Kind()))
        return DoPush(word, sp, CodeOperand(c), c);
    sp -= 16;
    VM_StoreCopy(sp, cell);
    return sp;
}

// push.v local.x[] (the index on top)
uint8_t* RunPushLocalElement(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    const VMRunArgs& a = ArgsOf(operand);
    RValue* cell = VM_Held(c, sp) >= 4 ? VM_LocalCell(c, a.slot[0], a.id[0], false) : nullptr;
    RefArray* array = cell && cell->Kind() == VALUE_ARRAY ? cell->arr : nullptr;
    const int32_t index = array ? VM_Read<int32_t>(sp) : -1;
    if (index < 0 || index >= array->length || !CopiesPlainly(array->items[index].Kind()))
        return DoPush(word, sp, CodeOperand(c), c);
    if (array->owner == 0)
        array->owner = Array_GetCurrentOwner();
    sp -= 12;
    VM_StoreCopy(sp, &array->items[index]);
    return sp;
}

// pop.v.v local.x
uint8_t* RunPopLocal(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    const VMRunArgs& a = ArgsOf(operand);
    if (VM_Held(c, sp) >= 16 && MovesPlainly(VM_Read<uint32_t>(sp + 12) & KIND_MASK)) {
        RValue* cell = VM_LocalCell(c, a.slot[0], a.id[0], true);
        if (cell && Overwritable(cell->Kind())) {
            RValue_Free(cell);
            VM_LoadValue(cell, sp);
            return sp + 16;
        }
    }
    return VM_FastPopLocal(word, sp, CodeOperand(c), c);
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
    if (!kVMFormsTakeSteps || c->pc >= c->size)
        return sp;
    uint32_t next = 0;
    const VMRunEntry& step = VM_TakeStep(c, &next);
    VM_JUMP_TO_STEP return step.handler(next, sp, static_cast<const uint8_t*>(step.operand), c);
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
    return Land(c, sp, a, VM_CompareReals(Kind, x->val, a.constant));
}
constexpr VMHandler kSourceConstantBranches[] = {
    RunSourceConstantBranch<1>, RunSourceConstantBranch<2>, RunSourceConstantBranch<3>,
    RunSourceConstantBranch<4>, RunSourceConstantBranch<5>, RunSourceConstantBranch<6>,
};

// push.v local.a; push.v local.b; set; bt / bf
uint8_t* RunSourceSourceBranch(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    const VMRunArgs& a = ArgsOf(operand);
    RValue* x = NumberCell(c, a, 0);
    RValue* y = x ? NumberCell(c, a, 1) : nullptr;
    if (!y)
        return RunPushSource(word, sp, operand, c);
    return Branch(c, sp, a, VM_CompareReals(KindOf(a.test), x->val, y->val));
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
bool ConstantStatement(VMContext* c, const VMRunArgs& a)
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
    return sp;
}

// The step of a counted loop: push.v local.a; a constant; add / sub / mul / div; pop.v.v local.c; push.v local.c;
// a constant; set; bt / bf. The local compared is the one just stored, a number. False when it did not run; else
// *truth is the comparison.
bool Step(VMContext* c, const VMRunArgs& a, bool* truth)
{
    if (!ConstantStatement(c, a))
        return false;
    *truth = VM_CompareReals(KindOf(a.test), c->cells[a.slot[2]]->val, a.constant2);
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

// A loop whose statement is followed by its step, whose branch goes back to the statement: iterations run here
// while the branch is taken, each counting its branch. A pump of the window messages (every 4096th branch) hands
// the loop back to the dispatch loop, which looks for an exception or an ended context as after any branch, and
// so does anything the forms do not assume, at the instruction where it meets it. Once a step has run, its cells
// hold numbers, and only this loop's stores of reals reach them until it hands back.
template <Statement Run>
uint8_t* RunLoopStatement(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* c)
{
    const VMRunArgs& a = ArgsOf(operand);
    const VMRunArgs& step = (&a)[a.count];
    const int32_t first = c->next - 1;
    const int32_t start = c->current;
    if (!Run(c, a))
        return RunPushSource(word, sp, operand, c);
    bool truth = false;
    if (!Step(c, step, &truth)) {
        c->current = a.last;
        c->pc = a.end;
        c->next = first + a.count;
        return sp;
    }
    const RValue* counter = SourceValue(c, step, 0);
    RValue* stored = c->cells[step.slot[2]];
    const int32_t op = int32_t(Opcode_Slot(step.op)), kind = KindOf(step.test);
    const bool onTrue = Opcode_Slot(VM_Read<uint32_t>(c->bytecode + step.last)) == OP_BT;
    for (;;) {
        const bool pump = (g_VMBranches & 0xFFF) == 0xFFF;
        VM_CountBranch();
        if (onTrue != truth) {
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
    RValue* x = c->depth > 0 ? SourceValue(c, a, 0) : nullptr;
    if (!x || !CopiesPlainly(x->Kind()))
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
    if (!x || !CopiesPlainly(x->Kind()) || RValue_IsReferenceKind(x->kind) || !VM_LeavesQuickly(c))
        return SourceReturn(word, sp, operand, c);
    VMValueBits value;
    std::memcpy(&value, static_cast<const void*>(x), sizeof value);
    sp = VM_LeaveQuickly(c) - 16;
    std::memcpy(sp, &value, sizeof value);
    if (!kVMFormsTakeSteps || c->pc >= c->size)
        return sp;
    uint32_t next = 0;
    const VMRunEntry& step = VM_TakeStep(c, &next);
    VM_JUMP_TO_STEP return step.handler(next, sp, static_cast<const uint8_t*>(step.operand), c);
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
        : m_b(b), m_starts(starts), m_run(run), m_args(args)
    {
    }

    int32_t Build()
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
        return std::min(m_b.m_frameLocalCount, kVMCachedLocals);
    }

private:
    // A statement followed by a loop's step whose branch goes back to the statement runs as the loop's form.
    VMHandler Looped(size_t n) const
    {
        const VMHandler handler = m_run[n].handler;
        const size_t step = n + size_t(m_args[n].count);
        if (step >= m_starts.size() || m_run[step].handler != RunStepBranch ||
            m_args[step].last + Opcode_BranchDistance(Word(step + 7)) != m_starts[n])
            return handler;
        return handler == RunStatement<ConstantStatement> ? RunLoopStatement<ConstantStatement>
               : handler == RunStatement<SourceStatement> ? RunLoopStatement<SourceStatement>
               : handler == RunStatement<ElementStatement> ? RunLoopStatement<ElementStatement>
                                                            : handler;
    }

    // The forms handed their VMRunArgs in place of the instruction's operand.
    static bool ReadsArgs(VMHandler handler)
    {
        for (VMHandler form : {RunPushSource, RunPushLocalElement, RunPopLocal, RunCompareBranch,
                               RunSourceSourceBranch, RunSourceConstantArithmetic,
                               RunStatement<ConstantStatement>, RunStepBranch, RunStatement<SourceStatement>,
                               RunStatement<ElementStatement>, RunLoopStatement<ConstantStatement>,
                               RunLoopStatement<SourceStatement>, RunLoopStatement<ElementStatement>,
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

    // The cache slot of a local's id: its frame slot, -1 past the cached ones.
    int8_t SlotOf(int32_t id) const
    {
        const int32_t count = std::min(m_b.m_frameLocalCount, kVMCachedLocals);
        for (int32_t k = 0; k < count; ++k) {
            if (m_b.m_pFrameLocalIds[k] == id)
                return int8_t(k);
        }
        return -1;
    }

    // A local named in the word (scope -7, no instance scope, not created), by its reference; -1 when not one.
    int32_t LocalRef(size_t n, uint32_t slot, uint32_t typeByteMask, uint32_t typeByte, bool whole) const
    {
        const uint32_t word = Word(n);
        if (Opcode_Slot(word) != slot || ((word >> 16) & typeByteMask) != typeByte || !(word & kOpcodeHasOperand) ||
            Opcode_Operand16(word) != -7)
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
        if (Opcode_Slot(word) == OP_PUSHI) {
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

    VMHandler Choose(size_t n)
    {
        m_args[n] = VMRunArgs{1, m_starts[n], End(n), {-1, -1, -1, -1}, {0, 0, 0, 0}, 0, 0, 0.0, 0.0, 0, 0, nullptr, 0};
        if (VMHandler form = ChooseSequence(n))
            return form;
        m_args[n] = VMRunArgs{1, m_starts[n], End(n), {-1, -1, -1, -1}, {0, 0, 0, 0}, 0, 0, 0.0, 0.0, 0, 0, nullptr, 0};
        return ChooseSingle(n);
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

    VMHandler ChooseSingle(size_t n)
    {
        const uint32_t word = Word(n);
        const VMHandler own = m_b.m_pHandlers[n];
        if (word >= 0xFF000000u)
            return own;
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
};

} // namespace

int32_t VM_BuildRunList(const VMBuffer& buffer, const std::vector<int32_t>& starts, VMRunEntry* run,
                        VMRunArgs* args)
{
    return RunListBuilder(buffer, starts, run, args).Build();
}

RValue* VM_FindLocalCell(VMContext* c, int32_t slot, int32_t id, bool make)
{
    // A frame's slot is its local's cell, made or not: an unmade one reads as unset, which no form takes.
    if (RValue* slots = c->frameLocals)
        return c->cells[slot] = slots + slot;
    ZZObjectBase* locals = c->locals;
    if (!locals || (!make && !locals->m_pVariables))
        return nullptr;
    RValue* cell = make ? locals->GetOrAddOwnVarSlot(id) : locals->FindOwnVarSlot(id);
    c->cells[slot] = cell;
    return cell;
}


