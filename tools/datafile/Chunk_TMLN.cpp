#include "Chunk_TMLN.h"

namespace datafile {

namespace {

constexpr size_t kActionBytes = 36;

} // namespace

void WriteTMLN(Writer& writer, const std::vector<std::optional<TimelineRecord>>& slots)
{
    writer.BeginChunk("TMLN");
    writer.U32(uint32_t(slots.size()));
    const uint32_t list = writer.Position();
    writer.Zeros(4 * slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i])
            continue;
        const TimelineRecord& t = *slots[i];
        writer.PatchU32(list + uint32_t(4 * i), writer.Position());
        writer.StringRef(t.name);
        writer.I32(int32_t(t.moments.size()));
        const uint32_t moments = writer.Position();
        for (const TimelineMoment& m : t.moments) {
            writer.I32(m.time);
            writer.U32(0);
        }
        for (size_t m = 0; m < t.moments.size(); ++m) {
            writer.PatchU32(moments + uint32_t(8 * m + 4), writer.Position());
            writer.I32(t.moments[m].time);
            writer.U32(1);
            writer.U32(writer.Position() + 4);
            writer.Zeros(kActionBytes - 4);
            writer.I32(t.moments[m].codeIndex);
        }
    }
    writer.EndChunk();
}

} // namespace datafile
