/*
 * Writes the path chunk by handing WriteSlots a lambda that emits one path: a fixed five-word
 * head, then as many points as the head's last word announces.
 */
#include "Chunk_PATH.h"

namespace datafile {

void WritePATH(Writer& writer, const std::vector<std::optional<PathRecord>>& slots)
{
    writer.BeginChunk("PATH");
    WriteSlots(writer, slots, [](Writer& w, const PathRecord& p) {
        w.StringRef(p.name);
        w.U32(p.smooth ? 1 : 0);
        w.U32(p.closed ? 1 : 0);
        w.U32(p.precision);
        w.U32(uint32_t(p.points.size()));
        for (const PathPointRecord& point : p.points) {
            w.F32(point.x);
            w.F32(point.y);
            w.F32(point.speed);
        }
    });
    writer.EndChunk();
}

} // namespace datafile
