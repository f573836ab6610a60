// The path chunk ("PATH"): u32 count N, N u32 record positions (absolute; 0 for an empty slot), then each present
// path's record: u32 name (string reference), u32 kind (1 smooth, 0 straight), u32 closed (1 or 0), u32 precision,
// u32 point count P, then P x {f32 x, f32 y, f32 speed}.
#pragma once

#include "Writer.h"

#include <optional>
#include <string>
#include <vector>

namespace datafile {

struct PathPointRecord {
    float x = 0, y = 0, speed = 100;
};

struct PathRecord {
    std::string name;
    bool smooth = false;
    bool closed = false;
    uint32_t precision = 4;
    std::vector<PathPointRecord> points;
};

// Slots without a value are empty.
void WritePATH(Writer& writer, const std::vector<std::optional<PathRecord>>& slots);

} // namespace datafile
