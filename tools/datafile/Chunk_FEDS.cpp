/*
 * Writes effect definitions as pairs of name and JSON references behind a patched position list.
 */
#include "Chunk_FEDS.h"

namespace datafile {

void WriteFEDS(Writer& writer, const std::vector<EffectDefinition>& definitions)
{
    writer.BeginChunk("FEDS");
    writer.U32(0);
    writer.U32(uint32_t(definitions.size()));
    const uint32_t list = writer.Position();
    writer.Zeros(4 * definitions.size());
    for (size_t i = 0; i < definitions.size(); ++i) {
        writer.PatchU32(list + uint32_t(4 * i), writer.Position());
        // Only an absent name becomes 0; an empty string that is present still goes through
        // StringRef.
        if (definitions[i].name)
            writer.StringRef(*definitions[i].name);
        else
            writer.U32(0);
        writer.StringRef(definitions[i].json);
    }
    writer.EndChunk();
}

} // namespace datafile
