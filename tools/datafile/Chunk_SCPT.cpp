#include "Chunk_SCPT.h"

namespace datafile {

void WriteSCPT(Writer& writer, const std::vector<std::optional<ScriptEntry>>& slots)
{
    writer.BeginChunk("SCPT");
    writer.U32(uint32_t(slots.size()));
    uint32_t list = writer.Position();
    writer.Zeros(4 * slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i])
            continue;
        writer.PatchU32(list + uint32_t(4 * i), writer.Position());
        writer.StringRef(slots[i]->name);
        writer.U32(slots[i]->codeIndex);
    }
    writer.EndChunk();
}

} // namespace datafile
