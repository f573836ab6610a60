// The particle emitter chunk ("PSEM"): u32 (not read, written 1), u32 count, count u32 absolute entry positions (0:
// an empty slot), then the entries, 236 bytes each:
//   0x00 name (0: none), 0x04 i32 enabled, 0x08 i32 mode, 0x0C f32 number, 0x10 i32 relative, 0x14 f32 delay min,
//   0x18 f32 delay max, 0x1C i32 delay unit, 0x20 f32 interval min, 0x24 f32 interval max, 0x28 i32 interval unit,
//   0x2C i32 distribution, 0x30 i32 region shape, 0x34 f32 region centre x, 0x38 centre y, 0x3C width, 0x40 height,
//   0x44 (not read), 0x48 i32 sprite, 0x4C i32 shape, 0x50 f32 first frame, 0x54 i32 animate, 0x58 stretch,
//   0x5C random, 0x60 .. 0x68 three u32 colours (alpha in the top byte), 0x6C i32 additive, 0x70 f32 life min,
//   0x74 life max, 0x78 f32 x scale, 0x7C y scale, 0x80 .. 0x9C f32 size x min, x max, y min, y max, x increment,
//   y increment, x wiggle, y wiggle, 0xA0 .. 0xAC f32 speed min, max, increment, wiggle, 0xB0 f32 gravity amount,
//   0xB4 direction, 0xB8 .. 0xC4 f32 direction min, max, increment, wiggle, 0xC8 .. 0xD4 f32 angle min, max,
//   increment, wiggle, 0xD8 i32 angle relative, 0xDC i32 death type, 0xE0 death number, 0xE4 step type, 0xE8 step
//   number.
#pragma once

#include "Writer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace datafile {

struct ParticleEmitterEntry {
    std::optional<std::string> name;
    bool enabled = true;
    int32_t mode = 1;
    float number = 1;
    bool relative = false;
    float delayMin = 0, delayMax = 0;
    int32_t delayUnit = 1;
    float intervalMin = 0, intervalMax = 0;
    int32_t intervalUnit = 1;
    int32_t distribution = 0;
    int32_t regionShape = 0;
    float centreX = 0, centreY = 0, width = 0, height = 0;
    int32_t sprite = -1;
    int32_t shape = 0;
    float frame = 0;
    bool animate = true, stretch = false, random = false;
    uint32_t colours[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    bool additive = false;
    float lifeMin = 100, lifeMax = 100;
    float xscale = 1, yscale = 1;
    float sizeXMin = 1, sizeXMax = 1, sizeYMin = 1, sizeYMax = 1;
    float sizeXIncr = 0, sizeYIncr = 0, sizeXWiggle = 0, sizeYWiggle = 0;
    float speedMin = 0, speedMax = 0, speedIncr = 0, speedWiggle = 0;
    float gravityAmount = 0, gravityDirection = 270;
    float directionMin = 0, directionMax = 0, directionIncr = 0, directionWiggle = 0;
    float angleMin = 0, angleMax = 0, angleIncr = 0, angleWiggle = 0;
    bool angleRelative = false;
    int32_t deathType = 0, deathNumber = 0;
    int32_t stepType = 0, stepNumber = 0;
};

// The head both particle chunks share, then each entry by `write` at its position; an empty optional writes position
// 0 (an empty slot).
template <typename Entry, typename Write>
void WriteParticleChunk(Writer& writer, const char* tag, const std::vector<std::optional<Entry>>& entries, Write write)
{
    writer.BeginChunk(tag);
    writer.U32(1);
    writer.U32(uint32_t(entries.size()));
    const uint32_t list = writer.Position();
    writer.Zeros(4 * entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i])
            continue;
        writer.PatchU32(list + uint32_t(4 * i), writer.Position());
        write(writer, *entries[i]);
    }
    writer.EndChunk();
}

// An empty optional writes position 0 (an empty slot).
void WritePSEM(Writer& writer, const std::vector<std::optional<ParticleEmitterEntry>>& entries);

} // namespace datafile
