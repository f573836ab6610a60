// The particle system chunk ("PSYS"): u32 (not read, written 1), u32 count, count u32 absolute entry positions (0: an
// empty slot), then the entries: 0x00 name (0: none), 0x04 i32 x origin, 0x08 i32 y origin, 0x0C i32 draw order
// (0: oldest first), 0x10 i32 global space, 0x14 i32 emitter count m, 0x18 m i32 emitter indices (PSEM positions).
#pragma once

#include "Writer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace datafile {

struct ParticleSystemEntry {
    std::optional<std::string> name;
    int32_t xorigin = 0, yorigin = 0;
    int32_t drawOrder = 0;
    bool globalSpace = false;
    std::vector<int32_t> emitters;
};

void WritePSYS(Writer& writer, const std::vector<std::optional<ParticleSystemEntry>>& entries);

} // namespace datafile
