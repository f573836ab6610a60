/*
 * Writes the script chunk through WriteSlots, each entry being a name reference and a code index.
 */
#include "Chunk_SCPT.h"

namespace datafile {

void WriteSCPT(Writer& writer, const std::vector<std::optional<ScriptEntry>>& slots)
{
    writer.BeginChunk("SCPT");
    WriteSlots(writer, slots, [](Writer& w, const ScriptEntry& script) {
        w.StringRef(script.name);
        w.U32(script.codeIndex);
    });
    writer.EndChunk();
}

} // namespace datafile
