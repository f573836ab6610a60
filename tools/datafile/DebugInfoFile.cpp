/*
 * Writes the debug chunks, either one at a time from ready lists or all together from code blocks.
 * WriteDebugInfo lays line tables and texts down inside DBGI first, gathering their file offsets
 * as it goes. SCPT and INST then consist of those gathered offsets, so they have to come last.
 */
#include "DebugInfoFile.h"

namespace datafile {

namespace {

void Words(Writer& writer, const std::vector<uint32_t>& words)
{
    for (uint32_t word : words)
        writer.U32(word);
}

// A holder word pointing at the text that follows it; the holder's offset, or 0 without a text.
uint32_t HeldText(Writer& writer, const std::optional<std::string>& text)
{
    if (!text)
        return 0;
    // With the holder at 100, the word there is 104 and the text starts at 104. "abc" fills 4
    // bytes with its NUL and needs no padding; "abcd" takes 5 and gets 3 zeros.
    uint32_t holder = writer.Position();
    writer.U32(holder + 4);
    writer.Bytes(text->c_str(), text->size() + 1);
    writer.Zeros((4 - (text->size() + 1) % 4) % 4);
    return holder;
}

} // namespace

void WriteDBGI(Writer& writer, const DebugMap& map)
{
    writer.BeginChunk("DBGI");
    writer.U32(uint32_t(map.entries.size()));
    Words(writer, map.entries);
    writer.U32(uint32_t(map.offsets.size()));
    Words(writer, map.offsets);
    writer.EndChunk();
}

void WriteDebugSCPT(Writer& writer, uint32_t first, const std::vector<uint32_t>& list)
{
    writer.BeginChunk("SCPT");
    writer.U32(first);
    Words(writer, list);
    writer.EndChunk();
}

void WriteINST(Writer& writer, const std::vector<uint32_t>& list)
{
    writer.BeginChunk("INST");
    writer.U32(uint32_t(list.size()));
    Words(writer, list);
    writer.EndChunk();
}

void WriteDebugInfo(Writer& writer, const std::vector<DebugBlock>& blocks,
                    const std::vector<std::optional<std::string>>& instanceTexts)
{
    const auto count = uint32_t(blocks.size());
    writer.BeginChunk("DBGI");
    writer.U32(count);
    for (uint32_t i = 0; i < count; ++i)
        writer.U32(i);
    writer.U32(count);
    const uint32_t offsets = writer.Position();
    // Reserves one offset per block, patched below once each table's position is known. A block
    // without lines keeps 0, which means none.
    writer.Zeros(4 * size_t(count));
    for (uint32_t i = 0; i < count; ++i) {
        if (blocks[i].lines.empty())
            continue;
        writer.PatchU32(offsets + 4 * i, writer.Position());
        // Counts words, not pairs: three lines give 6.
        writer.U32(uint32_t(2 * blocks[i].lines.size()));
        for (const auto& [code, position] : blocks[i].lines) {
            writer.I32(code);
            writer.I32(position);
        }
    }
    // The holders must be written before EndChunk, as they belong to DBGI's body.
    std::vector<uint32_t> sources;
    for (const DebugBlock& block : blocks)
        sources.push_back(HeldText(writer, block.source));
    std::vector<uint32_t> instances;
    for (const std::optional<std::string>& text : instanceTexts)
        instances.push_back(HeldText(writer, text));
    writer.EndChunk();
    WriteDebugSCPT(writer, 0, sources);
    WriteINST(writer, instances);
}

} // namespace datafile
