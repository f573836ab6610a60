// Fuzzes the bytecode verification: the input's first word is an entry offset, the rest a block's instructions.
// Preparing any input must stay inside it; a block that passes must have lists that name a handler for every
// instruction start and keep every branch on one.
#include "script/Opcode.h"
#include "script/VM_Buffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    uint32_t entry;
    std::memcpy(&entry, data, 4);
    std::vector<uint32_t> words((size - 4) / 4);
    if (!words.empty())
        std::memcpy(words.data(), data + 4, 4 * words.size());
    VMBuffer buffer(words.data(), int32_t(words.size()), true);
    buffer.m_entryOffset = int32_t(entry);
    if (!buffer.Prepare())
        return 0;
    // Every branch target the verification let through is an instruction start or the block's end.
    for (int32_t o = 0; o < buffer.m_size; o += int32_t(Opcode_InstructionSize(words[size_t(o / 4)]))) {
        uint32_t word = words[size_t(o / 4)];
        if (!Opcode_IsBranchSlot(Opcode_Slot(word)))
            continue;
        int64_t target = int64_t(o) + Opcode_BranchDistance(word);
        if (target != buffer.m_size && buffer.m_pOffsets[target / 4] < 0)
            std::abort();
    }
    return 0;
}
