// Bytecode instruction words: the encoding the loader steps through and the interpreter runs.
//
// An instruction is one little-endian 32-bit word: bits 0-15 a 16-bit operand, bits 16-19 the first type nibble,
// bits 20-23 the second, bits 24-31 the opcode byte. When bit 6 of the opcode byte (word bit 30) is set, an extra
// operand follows the word; its size comes from the first type nibble alone. The opcode byte's low 5 bits pick
// one of 32 handler slots. Branch forms (b, bt, bf, pushenv, popenv) keep a signed 23-bit offset in words,
// relative to the branch's own byte offset, in bits 0-22.
#pragma once

#include <cstdint>

constexpr uint32_t kOpcodeHasOperand = 0x40000000u;

// The type nibbles, by their suffix in listings.
enum OpcodeType : uint32_t {
    OPTYPE_D = 0,  // 64-bit float
    OPTYPE_F = 1,  // 32-bit float
    OPTYPE_I = 2,  // 32-bit integer
    OPTYPE_L = 3,  // 64-bit integer
    OPTYPE_B = 4,  // bool as a 32-bit 0 or 1
    OPTYPE_V = 5,  // a whole value; as an operand, a variable reference
    OPTYPE_S = 6,  // string; as an operand, a string-table index
    OPTYPE_DS = 7, // string of a debugger program
    OPTYPE_DELETE = 8,
    OPTYPE_NONE = 9,
    OPTYPE_E = 15, // the 16-bit operand is the value
};

// The handler slots (opcode byte AND 0x1F).
enum OpcodeSlot : uint32_t {
    OP_PUSH = 0, OP_PUSHLOC = 1, OP_PUSHGLB = 2, OP_PUSHBLTN = 3, OP_PUSHI = 4, OP_POP = 5, OP_DUP = 6,
    OP_CONV = 7, OP_MUL = 8, OP_DIV = 9, OP_REM = 10, OP_MOD = 11, OP_ADD = 12, OP_SUB = 13, OP_AND = 14,
    OP_OR = 15, OP_XOR = 16, OP_NEG = 17, OP_NOT = 18, OP_SHL = 19, OP_SHR = 20, OP_SET = 21, OP_B = 22,
    OP_BT = 23, OP_BF = 24, OP_CALL = 25, OP_PUSHENV = 26, OP_POPENV = 27, OP_RET = 28, OP_EXIT = 29,
    OP_POPZ = 30, OP_BREAK = 31,
};

// Sub-operations of the extended instruction (opcode 0xFF), the signed 16-bit operand.
enum OpcodeBreak : int32_t {
    BREAK_BREAKPOINT = 0, BREAK_CHKINDEX = -1, BREAK_PUSHAF = -2, BREAK_POPAF = -3, BREAK_PUSHAC = -4,
    BREAK_SETOWNER = -5, BREAK_ISSTATICOK = -6, BREAK_SETSTATIC = -7, BREAK_SAVEAREF = -8, BREAK_RESTOREAREF = -9,
    BREAK_ISNULLISH = -10, BREAK_PUSHREF = -11,
};

// The variable reference operand.
constexpr uint32_t kVarRefIdBits = 0x07FFFFFFu;
constexpr uint32_t kVarRefCreate = 0x10000000u;     // push: create; pop: clear the configurable attribute
constexpr uint32_t kVarRefScopeInWord = 0x20000000u; // the scope is the 16-bit operand, else popped
constexpr uint32_t kVarRefInstanceScope = 0x40000000u; // add 100000 to the scope
constexpr uint32_t kVarRefWhole = 0x80000000u;      // no array index on the stack
constexpr uint32_t kInstanceScopeBase = 100000;    // what kVarRefInstanceScope adds

// Whether a reference takes an array index off the stack: unless it names the whole variable, though a whole
// reference that creates takes one all the same.
inline bool Opcode_RefTakesIndex(uint32_t ref)
{
    return !(ref & kVarRefWhole) || (ref & (kVarRefWhole | kVarRefCreate)) == (kVarRefWhole | kVarRefCreate);
}

// The call operand that takes the script id from the stack.
constexpr int32_t kCallScriptFromStack = 499999;

inline uint32_t Opcode_Slot(uint32_t word) { return (word >> 24) & 0x1F; }
inline uint32_t Opcode_Type1(uint32_t word) { return (word >> 16) & 0xF; }
inline uint32_t Opcode_Type2(uint32_t word) { return (word >> 20) & 0xF; }
inline int32_t Opcode_Operand16(uint32_t word) { return int16_t(word & 0xFFFF); }
// The byte distance of a branch form's target from the branch itself.
inline int32_t Opcode_BranchDistance(uint32_t word) { return (int32_t(word << 9) >> 9) * 4; }
inline bool Opcode_IsBranchSlot(uint32_t slot) { return slot >= OP_B && slot <= OP_BF; }
// Whether the word's low 23 bits are a jump distance: b, bt, bf, pushenv and popenv, except popenv's early leave
// (type byte 0xF0), which jumps nowhere.
inline bool Opcode_IsBranchForm(uint32_t word)
{
    uint32_t slot = Opcode_Slot(word);
    bool earlyLeave = slot == OP_POPENV && ((word >> 16) & 0xFF) == 0xF0;
    return word < 0xFF000000u && !earlyLeave && (Opcode_IsBranchSlot(slot) || slot == OP_PUSHENV || slot == OP_POPENV);
}

// The extra operand's size for a type nibble (only its low 4 bits count): 8 for .d and .l, 4 for .f, .i, .b, .v,
// .s and .ds, 0 for the others.
inline uint32_t Opcode_OperandSize(uint32_t typeNibble)
{
    static constexpr uint32_t kOperandSizes[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
    return kOperandSizes[typeNibble & 0xF];
}
// The bytes an instruction takes: 4, plus its extra operand when the word says one follows.
inline uint32_t Opcode_InstructionSize(uint32_t word)
{
    return 4 + ((word & kOpcodeHasOperand) ? Opcode_OperandSize(word >> 16) : 0);
}
// The stack bytes a value of the type takes: 4 for .i, .b, .f and .e, 8 for .d, .l, .s and .ds, 16 for .v, 0 for
// the rest. A .f is a 4-byte float wherever it lies, so that its push never reads past its 4-byte operand.
inline uint32_t Opcode_SlotSize(uint32_t typeNibble)
{
    static constexpr uint32_t kSlotSizes[16] = {8, 4, 4, 8, 4, 16, 8, 8, 0, 0, 0, 0, 0, 0, 0, 4};
    return kSlotSizes[typeNibble & 0xF];
}
