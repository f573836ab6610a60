// The debug-information file (".zzdebug" beside the data file): the data file's container, holding
//   "DBGI"  u32 n, n u32 entry numbers (one per code block index), u32 m, m u32 offsets into the file (0: none)
//   "SCPT"  a u32, then a u32 list kept for the remote debugger
//   "INST"  u32 count, then count u32 entries
// Each writer writes one chunk into a Writer (its container is the debug file's "FORM").
#pragma once

#include "Writer.h"

#include <vector>

namespace datafile {

struct DebugMap {
    std::vector<uint32_t> entries; // entry number of code block i
    std::vector<uint32_t> offsets; // record of entry e, from the start of the file
};

void WriteDBGI(Writer& writer, const DebugMap& map);
void WriteDebugSCPT(Writer& writer, uint32_t first, const std::vector<uint32_t>& list);
void WriteINST(Writer& writer, const std::vector<uint32_t>& list);

} // namespace datafile
