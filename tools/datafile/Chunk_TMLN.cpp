#include "Chunk_TMLN.h"

namespace datafile {

namespace {

constexpr size_t kActionBytes = 36;

// The name, the moments' times and event positions, then the event records with their one action each.
void WriteTimeline(Writer& w, const TimelineRecord& t)
{
    w.StringRef(t.name);
    w.I32(int32_t(t.moments.size()));
    const uint32_t moments = w.Position();
    for (const TimelineMoment& m : t.moments) {
        w.I32(m.time);
        w.U32(0);
    }
    for (size_t m = 0; m < t.moments.size(); ++m) {
        w.PatchU32(moments + uint32_t(8 * m + 4), w.Position());
        w.I32(t.moments[m].time);
        w.U32(1);
        w.U32(w.Position() + 4);
        w.Zeros(kActionBytes - 4);
        w.I32(t.moments[m].codeIndex);
    }
}

} // namespace

void WriteTMLN(Writer& writer, const std::vector<std::optional<TimelineRecord>>& slots)
{
    writer.BeginChunk("TMLN");
    WriteSlots(writer, slots, WriteTimeline);
    writer.EndChunk();
}

} // namespace datafile
