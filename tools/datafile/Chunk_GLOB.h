// The global-script chunk ("GLOB"): u32 count, then count u32 code indices, in the order the scripts run.
#pragma once

#include "Writer.h"

#include <vector>

namespace datafile {

void WriteGLOB(Writer& writer, const std::vector<uint32_t>& codeIndices);

} // namespace datafile
