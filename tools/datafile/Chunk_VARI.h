// The variable chunk ("VARI"). Current layout (bytecode version 15 on): u32 global count, u32 instance count,
// u32 largest locals count, then 20-byte rows {u32 name reference, i32 instance type, i32 variable id, u32
// occurrence count, u32 absolute position of the first occurrence}, closed by a row of zeros. Older layout:
// 12-byte rows {u32 name reference, u32 occurrence count, u32 first occurrence}, nothing else.
#pragma once

#include "Writer.h"

#include <string>
#include <vector>

namespace datafile {

struct VariableRow {
    std::string name;
    int32_t instanceType = -1;
    int32_t variableId = -1;
    uint32_t occurrences = 0;
    uint32_t firstOccurrence = 0;
};

struct Variables {
    uint32_t globalCount = 0;
    uint32_t instanceCount = 0;
    uint32_t localsCount = 0;
    std::vector<VariableRow> rows;
    bool olderLayout = false;
};

void WriteVARI(Writer& writer, const Variables& variables);

} // namespace datafile
