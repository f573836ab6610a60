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
    writer.U32(uint32_t(slots.size()));
    const uint32_t list = writer.Position();
    writer.Zeros(4 * slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i])
            continue;
        const ShaderEntry& entry = *slots[i];
        writer.PatchU32(list + uint32_t(4 * i), writer.Position());
        writer.StringRef(entry.name);
        writer.U32(entry.type | (entry.extended ? 0x80000000u : 0u));
        OptionalText(writer, entry.vertex);
        OptionalText(writer, entry.fragment);
        writer.Zeros(4 * 4 + 8);
        writer.I32(int32_t(entry.attributes.size()));
        for (const std::string& attribute : entry.attributes)
            writer.StringRef(attribute);
        if (entry.extended) {
            writer.I32(1);
            writer.Zeros(32);
        }
    }
    writer.EndChunk();
}

} // namespace datafile
