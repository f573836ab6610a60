// The filter and effect definitions chunk ("FEDS"): u32 0 (not read by the runner), u32 count N, N u32 record
// positions (absolute), then the records: u32 name reference (0 for none), u32 reference to the definition's JSON
// text. Both texts are placed in the string chunk like every other string.
#pragma once

#include "Writer.h"

#include <optional>
#include <string>
#include <vector>

namespace datafile {

struct EffectDefinition {
    std::optional<std::string> name; // the registry name
    std::string json;                // the definition, a JSON object
};

void WriteFEDS(Writer& writer, const std::vector<EffectDefinition>& definitions);

} // namespace datafile
