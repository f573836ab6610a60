// The game-end code chunk ("TQEN"): u32 count, then count i32 code indices, in the order the blocks run when the
// game ends.
#pragma once

#include "Writer.h"

#include <vector>

namespace datafile {

void WriteTQEN(Writer& writer, const std::vector<int32_t>& codeIndices);

} // namespace datafile
