/*
 * Writes the texture group chunk in two passes. The first writes the group records, noting where
 * each one's four list positions belong; the second writes the lists and patches those positions.
 * All records therefore stand together, ahead of the lists.
 */
#include "Chunk_TGIN.h"

namespace datafile {

namespace {

void OptionalText(Writer& writer, const std::optional<std::string>& text)
{
    // An absent text is the word 0, while a present but empty one still goes through the string
    // table.
    if (text)
        writer.StringRef(*text);
    else
        writer.U32(0);
}

void List(Writer& writer, const std::vector<uint32_t>& items)
{
    writer.U32(uint32_t(items.size()));
    for (uint32_t item : items)
        writer.U32(item);
}

} // namespace

void WriteTGIN(Writer& writer, const std::vector<TextureGroupRecord>& groups, uint32_t version)
{
    writer.BeginChunk("TGIN");
    writer.U32(version);
    writer.U32(uint32_t(groups.size()));
    const uint32_t list = writer.Position();
    writer.Zeros(4 * groups.size());
    std::vector<uint32_t> listSlots;
    for (size_t i = 0; i < groups.size(); ++i) {
        const TextureGroupRecord& g = groups[i];
        writer.PatchU32(list + uint32_t(4 * i), writer.Position());
        OptionalText(writer, g.name);
        OptionalText(writer, g.directory);
        OptionalText(writer, g.extension);
        writer.U32(g.type);
        listSlots.push_back(writer.Position());
        writer.Zeros(16);
    }
    for (size_t i = 0; i < groups.size(); ++i) {
        const TextureGroupRecord& g = groups[i];
        const std::vector<uint32_t>* lists[4] = {&g.textures, &g.sprites, &g.fonts, &g.tilesets};
        for (int k = 0; k < 4; ++k) {
            // An empty list also gets a position, which leads to a count word of 0.
            writer.PatchU32(listSlots[i] + uint32_t(4 * k), writer.Position());
            List(writer, *lists[k]);
        }
    }
    writer.EndChunk();
}

} // namespace datafile
