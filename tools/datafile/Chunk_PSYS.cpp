#include "Chunk_PSYS.h"

namespace datafile {

void WritePSYS(Writer& writer, const std::vector<std::optional<ParticleSystemEntry>>& entries)
{
    writer.BeginChunk("PSYS");
    writer.U32(1);
    writer.U32(uint32_t(entries.size()));
    const uint32_t list = writer.Position();
    writer.Zeros(4 * entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i])
            continue;
        const ParticleSystemEntry& e = *entries[i];
        writer.PatchU32(list + uint32_t(4 * i), writer.Position());
        if (e.name)
            writer.StringRef(*e.name);
        else
            writer.U32(0);
        writer.I32(e.xorigin);
        writer.I32(e.yorigin);
        writer.I32(e.drawOrder);
        writer.I32(e.globalSpace ? 1 : 0);
        writer.I32(int32_t(e.emitters.size()));
        for (int32_t emitter : e.emitters)
            writer.I32(emitter);
    }
    writer.EndChunk();
}

} // namespace datafile
