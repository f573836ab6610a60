/*
 * Writes the particle system chunk with the head and position table that WriteParticleChunk shares
 * with the emitter chunk.
 */
#include "Chunk_PSYS.h"

#include "Chunk_PSEM.h"

namespace datafile {

void WritePSYS(Writer& writer, const std::vector<std::optional<ParticleSystemEntry>>& entries)
{
    WriteParticleChunk(writer, "PSYS", entries, [](Writer& w, const ParticleSystemEntry& e) {
        if (e.name)
            w.StringRef(*e.name);
        else
            w.U32(0);
        w.I32(e.xorigin);
        w.I32(e.yorigin);
        w.I32(e.drawOrder);
        w.I32(e.globalSpace ? 1 : 0);
        // Entries vary in length, so the count goes before the indices.
        w.I32(int32_t(e.emitters.size()));
        for (int32_t emitter : e.emitters)
            w.I32(emitter);
    });
}

} // namespace datafile
