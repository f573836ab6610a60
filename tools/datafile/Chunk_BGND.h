// The background chunk ("BGND"), the tile sets: u32 count, count u32 positions (absolute; 0 an empty slot) of
// records. Record: @0x00 name (string reference), @0x04 transparent, @0x08 smooth, @0x0C preload, @0x10 texture page
// entry position (0 none), @0x14 version; from version 2: @0x18 tile width, tile height, horizontal separator,
// vertical separator, border x, border y, columns, frames per tile, tile count (u32 each), @0x3C i32 sprite index,
// @0x40 i64 frame length in microseconds, @0x48 the frames: for each tile its frames per tile u32 entries.
#pragma once

#include "Writer.h"

#include <optional>
#include <string>
#include <vector>

namespace datafile {

struct BackgroundRecord {
    std::string name;
    uint32_t transparent = 0, smooth = 0, preload = 0;
    uint32_t pageEntry = 0; // absolute position of its TPAG entry
    uint32_t version = 2;
    uint32_t tileWidth = 0, tileHeight = 0;
    uint32_t separatorX = 0, separatorY = 0;
    uint32_t borderX = 0, borderY = 0;
    uint32_t columns = 0;
    uint32_t framesPerTile = 0;
    uint32_t tileCount = 0;
    int32_t sprite = -1;
    int64_t frameLength = 0;
    std::vector<uint32_t> frames; // written as given (tile count x frames per tile in a good record)
};

// A record that is absent is an empty slot. The positions of the records (0 for an empty slot).
std::vector<uint32_t> WriteBGND(Writer& writer, const std::vector<std::optional<BackgroundRecord>>& backgrounds);

} // namespace datafile
