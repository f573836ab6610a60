#include "script/Opcode.h"

namespace {

// By type nibble: .d .f .i .l .b .v .s .ds, then the types that carry no extra operand.
constexpr uint32_t kOperandSizes[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};

} // namespace

uint32_t Opcode_OperandSize(uint32_t typeNibble)
{
    return kOperandSizes[typeNibble & 0xF];
}

uint32_t Opcode_InstructionSize(uint32_t word)
{
    return 4 + ((word & kOpcodeHasOperand) ? Opcode_OperandSize(word >> 16) : 0);
}
