// The timeline chunk ("TMLN"): u32 count N, N u32 record positions (absolute; 0 for an empty slot), then each present
// timeline: u32 name (string reference), i32 moment count M, M x {i32 time, u32 event record position}, then the
// moments' event records in the object chunk's layout: i32 subtype (the moment's time), u32 action count (1), u32
// action position; the action is 36 bytes of which the i32 at byte 32 is the code index (-1: no code).
#pragma once

#include "Writer.h"

#include <optional>
#include <string>
#include <vector>

namespace datafile {

struct TimelineMoment {
    int32_t time = 0;
    int32_t codeIndex = -1;
};

struct TimelineRecord {
    std::string name;
    std::vector<TimelineMoment> moments; // written in the order given
};

// Slots without a value are empty.
void WriteTMLN(Writer& writer, const std::vector<std::optional<TimelineRecord>>& slots);

} // namespace datafile
