// The function chunk ("FUNC"), current layout: u32 count, then count 12-byte rows {u32 name reference, u32
// occurrence count, u32 absolute position of the first occurrence}.
#pragma once

#include "Writer.h"

#include <string>
#include <vector>

namespace datafile {

struct FunctionRow {
    std::string name;
    uint32_t occurrences = 0;
    uint32_t firstOccurrence = 0;
};

void WriteFUNC(Writer& writer, const std::vector<FunctionRow>& rows);

} // namespace datafile
