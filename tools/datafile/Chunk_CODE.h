// The code chunk ("CODE"): u32 count, count u32 absolute positions of the code blocks' records, then the records.
// Current layout (bytecode version 15 on), 20-byte records: u32 name reference, u32 length of the instructions in
// bytes, u16 locals count, u16 argument word (13 bits of argument count, 3 flag bits), i32 position of the
// instructions relative to this field (byte 12), u32 entry offset; the instructions of every block follow all the
// records. Older layout: u32 name reference, u32 length, then the block's instructions at once.
#pragma once

#include "Writer.h"

#include <string>
#include <vector>

namespace datafile {

struct CodeBlock {
    std::string name;
    std::vector<uint32_t> words; // the instructions, operands included
    uint16_t localsCount = 0;
    uint16_t argumentWord = 0;
    uint32_t entryOffset = 0;
};

// Returns the absolute position of each block's first instruction word (where the tables' chains may point).
std::vector<uint32_t> WriteCODE(Writer& writer, const std::vector<CodeBlock>& blocks, bool olderLayout = false);

} // namespace datafile
