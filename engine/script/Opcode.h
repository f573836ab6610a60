// Bytecode instruction words: what the loader needs to step through a block without running it.
//
// An instruction is one little-endian 32-bit word: bits 0-15 a 16-bit operand, bits 16-19 the first type nibble,
// bits 20-23 the second, bits 24-31 the opcode byte. When bit 6 of the opcode byte (word bit 30) is set, an extra
// operand follows the word; its size comes from the first type nibble alone.
#pragma once

#include <cstdint>

constexpr uint32_t kOpcodeHasOperand = 0x40000000u;

// The extra operand's size for a type nibble (only its low 4 bits count): 8 for .d and .l, 4 for .f, .i, .b, .v,
// .s and .ds, 0 for the others.
uint32_t Opcode_OperandSize(uint32_t typeNibble);
// The bytes an instruction takes: 4, plus its extra operand when the word says one follows.
uint32_t Opcode_InstructionSize(uint32_t word);
