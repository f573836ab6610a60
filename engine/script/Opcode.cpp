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

uint32_t Opcode_SlotSize(uint32_t typeNibble)
{
    // .f is a 4-byte float wherever it lies, so that its push never reads past its 4-byte operand.
    constexpr uint32_t kSlotSizes[16] = {8, 4, 4, 8, 4, 16, 8, 8, 0, 0, 0, 0, 0, 0, 0, 4};
    return kSlotSizes[typeNibble & 0xF];
}
