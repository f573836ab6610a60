/*
 * Writes the shader chunk: one slot per shader, with the two GLSL texts as optional references.
 */
#include "Chunk_SHDR.h"

namespace datafile {

namespace {

void OptionalText(Writer& writer, const std::optional<std::string>& text)
{
    if (text)
        writer.StringRef(*text);
    else
        writer.U32(0);
}

} // namespace

void WriteSHDR(Writer& writer, const std::vector<std::optional<ShaderEntry>>& slots)
{
    writer.BeginChunk("SHDR");
    WriteSlots(writer, slots, [](Writer& w, const ShaderEntry& entry) {
        w.StringRef(entry.name);
        w.U32(entry.type | (entry.extended ? 0x80000000u : 0u));
        OptionalText(w, entry.vertex);
        OptionalText(w, entry.fragment);
        // 24 zero bytes: text references 3 to 6 as none, then both Direct3D 11 positions as 0.
        w.Zeros(4 * 4 + 8);
        w.I32(int32_t(entry.attributes.size()));
        for (const std::string& attribute : entry.attributes)
            w.StringRef(attribute);
        // Must agree with bit 31 above: version 1, then four empty 8-byte blobs.
        if (entry.extended) {
            w.I32(1);
            w.Zeros(32);
        }
    });
    writer.EndChunk();
}

} // namespace datafile
