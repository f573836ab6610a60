// The animation curve chunk ("ACRV"): u32 (not read, 0 here), u32 count N, N u32 positions (absolute; 0 an empty
// slot) of curve entries; an entry is a u32 name reference followed by a curve body.
//
// Curve body (also embedded in sequence tracks and keys): u32 (not read, 0 here), u32 channel count C, then C channel
// records: u32 name reference, i32 type, i32 iterations, u32 point count P, P points of six f32 (posx, value,
// in-handle x and y, out-handle x and y). An empty name is written as no text (0).
#pragma once

#include "Writer.h"

#include <optional>
#include <string>
#include <vector>

namespace datafile {

struct CurvePointRecord {
    float posx = 0, value = 0;
    float inX = 0, inY = 0, outX = 0, outY = 0;
};

struct CurveChannelRecord {
    std::string name;
    int32_t type = 0; // 0 linear, 1 Catmull-Rom, 2 Bezier
    int32_t iterations = 16;
    std::vector<CurvePointRecord> points;
};

struct CurveRecord {
    std::string name; // ACRV entries only
    std::vector<CurveChannelRecord> channels;
};

// A name, or 0 for an empty text.
void WriteOptionalText(Writer& writer, const std::string& text);
// The body alone, at the current position.
void WriteCurveBody(Writer& writer, const CurveRecord& curve);
// An absent curve is an empty slot.
void WriteACRV(Writer& writer, const std::vector<std::optional<CurveRecord>>& curves);

} // namespace datafile
