// The options chunk ("OPTN"). Current layout: i32 marker (negative), u32 layout version (2), u64 flags, u32 (0),
// u32 window colour 0xBBGGRR, 36 bytes (0), u32 constant count, then {u32 name reference, u32 value reference} per
// constant. An older layout is only its marker (0 or more).
#pragma once

#include "Writer.h"

#include <string>
#include <vector>

namespace datafile {

struct OptionConstant {
    std::string name;
    std::string value;
};

struct Options {
    int32_t marker = -1;
    uint32_t layoutVersion = 2;
    uint64_t flags = 0;
    uint32_t windowColour = 0xFFFFFF;
    std::vector<OptionConstant> constants;
};

void WriteOPTN(Writer& writer, const Options& options);

} // namespace datafile
