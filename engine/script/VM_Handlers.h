// The interpreter's handlers as the pre-decoding picks them: the 32-slot opcode table and the four fused forms of
// the commonest instructions (a local store, an int-to-value conversion, calls of a script or a built-in by a
// constant id). Internal to the interpreter's files. Main thread only.
#pragma once

#include "script/VM_Buffer.h"

#include <vector>

extern const VMHandler g_VMOpcodeTable[32];

// The value and variable instructions (the control ones are private to their file).
uint8_t* DoPush(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoPushLocal(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoPushGlobal(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoPushBuiltin(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoPushShort(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoPop(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoDup(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoConv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoMul(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoDiv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoRem(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoMod(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoAdd(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoSub(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoAnd(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoOr(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoXor(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoNeg(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoNot(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoShl(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoShr(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoSet(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoPopNull(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);

uint8_t* VM_FastPopLocal(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* VM_FastConvIntToValue(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* VM_FastCallScript(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* VM_FastCallBuiltin(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);

// The forms the stack check picks: a variable instruction or pushenv whose scope or target comes off the stack
// unknown to the check (the values that would take more items off the stack act as no instance), and a try hook
// call the check followed (only such calls may set a try record).
uint8_t* VM_GuardedVariable(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* VM_GuardedPushEnv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* VM_CallTryHook(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);

// Fills the plain loop's list of a prepared block (its handler list made): per instruction its form and what the
// form reads, and in *steps the steps of its expression forms (MemoryManager, the buffer's to free).
void VM_BuildRunList(const VMBuffer& buffer, const std::vector<int32_t>& starts, VMRunEntry* run, VMRunArgs* args,
                     const VMExprStep** steps);
