// The script chunk ("SCPT"): u32 count, count u32 positions (absolute; 0 for an empty slot), then the entries of
// the present slots, each a u32 name reference and a u32 code index (bit 31 marks a constructor).
#pragma once

#include "Writer.h"

#include <optional>
#include <string>
#include <vector>

namespace datafile {

struct ScriptEntry {
    std::string name;
    uint32_t codeIndex = 0;
};

// Slots without a value are empty.
void WriteSCPT(Writer& writer, const std::vector<std::optional<ScriptEntry>>& slots);

} // namespace datafile
