#include "Chunk_PATH.h"

namespace datafile {

void WritePATH(Writer& writer, const std::vector<std::optional<PathRecord>>& slots)
{
    writer.BeginChunk("PATH");
    writer.U32(uint32_t(slots.size()));
    const uint32_t list = writer.Position();
    writer.Zeros(4 * slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i])
            continue;
        const PathRecord& p = *slots[i];
        writer.PatchU32(list + uint32_t(4 * i), writer.Position());
        writer.StringRef(p.name);
        writer.U32(p.smooth ? 1 : 0);
        writer.U32(p.closed ? 1 : 0);
        writer.U32(p.precision);
        writer.U32(uint32_t(p.points.size()));
        for (const PathPointRecord& point : p.points) {
            writer.F32(point.x);
            writer.F32(point.y);
            writer.F32(point.speed);
        }
    }
    writer.EndChunk();
}

} // namespace datafile
