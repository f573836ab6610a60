// The debug-information file (".zzdebug" beside the data file): the data file's container, holding
//   "DBGI"  u32 n, n u32 entry numbers (one per code block index), u32 m, m u32 offsets into the file (0: none)
//           of the entries' line tables: u32 w, then w / 2 pairs {s32 code offset, s32 source position}
//   "SCPT"  a u32, then per code block index the offset of a u32 holding the offset of its source text
//   "INST"  u32 count, then per instance with creation code the offset of a u32 holding the offset of its
//           display text
// Offsets count from the start of the file; 0 is none, at either level. Each of the first three writers writes one
// chunk into a Writer (its container is the debug file's "FORM"); WriteDebugInfo writes a whole file's chunks.
#pragma once

#include "Writer.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace datafile {

struct DebugMap {
    std::vector<uint32_t> entries; // entry number of code block i
    std::vector<uint32_t> offsets; // record of entry e, from the start of the file
};

void WriteDBGI(Writer& writer, const DebugMap& map);
void WriteDebugSCPT(Writer& writer, uint32_t first, const std::vector<uint32_t>& list);
void WriteINST(Writer& writer, const std::vector<uint32_t>& list);

// What the file says of one code block.
struct DebugBlock {
    std::vector<std::pair<int32_t, int32_t>> lines; // {code offset, source position}; empty: no line table
    std::optional<std::string> source;
};

// DBGI with entry i for block i, its line tables after the lists, and after them the holders and texts (each text
// NUL-terminated and padded to 4 bytes) that SCPT and INST point at; then SCPT and INST.
void WriteDebugInfo(Writer& writer, const std::vector<DebugBlock>& blocks,
                    const std::vector<std::optional<std::string>>& instanceTexts);

} // namespace datafile
