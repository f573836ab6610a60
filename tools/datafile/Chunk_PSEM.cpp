/*
 * Writes the particle emitter chunk. WriteParticleChunk lays out the head and the position table
 * and calls WriteEntry for each present emitter. WriteEntry emits a flat run of four-byte fields,
 * so the order of its calls is the file layout.
 */
#include "Chunk_PSEM.h"

namespace datafile {

namespace {

void WriteEntry(Writer& w, const ParticleEmitterEntry& e)
{
    // An absent name still takes its four bytes as 0, which keeps the later offsets fixed.
    if (e.name)
        w.StringRef(*e.name);
    else
        w.U32(0);
    w.I32(e.enabled ? 1 : 0);
    w.I32(e.mode);
    w.F32(e.number);
    w.I32(e.relative ? 1 : 0);
    w.F32(e.delayMin);
    w.F32(e.delayMax);
    w.I32(e.delayUnit);
    w.F32(e.intervalMin);
    w.F32(e.intervalMax);
    w.I32(e.intervalUnit);
    w.I32(e.distribution);
    w.I32(e.regionShape);
    for (float f : {e.centreX, e.centreY, e.width, e.height})
        w.F32(f);
    // Placeholder for offset 0x44; without it the sprite and all that follows would move down four
    // bytes.
    w.U32(0);
    w.I32(e.sprite);
    w.I32(e.shape);
    w.F32(e.frame);
    for (bool flag : {e.animate, e.stretch, e.random})
        w.I32(flag ? 1 : 0);
    for (uint32_t colour : e.colours)
        w.U32(colour);
    w.I32(e.additive ? 1 : 0);
    // These 26 floats fill 0x70 to 0xD7, so the order in the list matters.
    for (float f : {e.lifeMin, e.lifeMax, e.xscale, e.yscale, e.sizeXMin, e.sizeXMax, e.sizeYMin, e.sizeYMax,
                    e.sizeXIncr, e.sizeYIncr, e.sizeXWiggle, e.sizeYWiggle, e.speedMin, e.speedMax, e.speedIncr,
                    e.speedWiggle, e.gravityAmount, e.gravityDirection, e.directionMin, e.directionMax,
                    e.directionIncr, e.directionWiggle, e.angleMin, e.angleMax, e.angleIncr, e.angleWiggle})
        w.F32(f);
    w.I32(e.angleRelative ? 1 : 0);
    for (int32_t n : {e.deathType, e.deathNumber, e.stepType, e.stepNumber})
        w.I32(n);
}

} // namespace

void WritePSEM(Writer& writer, const std::vector<std::optional<ParticleEmitterEntry>>& entries)
{
    WriteParticleChunk(writer, "PSEM", entries, WriteEntry);
}

} // namespace datafile
