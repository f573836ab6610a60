/*
 * Writes code blocks as records plus instruction words, in one of two layouts. The current layout
 * takes two passes, since the instructions start only after the last record; the older one puts
 * each block's words straight after its name and length. Either way the result has one position
 * per block, in input order.
 */
#include "Chunk_CODE.h"

namespace datafile {

namespace {

constexpr uint32_t kInstructionsField = 12; // the field the relative position counts from

void Words(Writer& writer, const std::vector<uint32_t>& words)
{
    for (uint32_t word : words)
        writer.U32(word);
}

} // namespace

std::vector<uint32_t> WriteCODE(Writer& writer, const std::vector<CodeBlock>& blocks, bool olderLayout)
{
    writer.BeginChunk("CODE");
    writer.U32(uint32_t(blocks.size()));
    uint32_t table = writer.Position();
    writer.Zeros(4 * blocks.size());
    std::vector<uint32_t> records;
    std::vector<uint32_t> instructions;
    for (const CodeBlock& block : blocks) {
        records.push_back(writer.Position());
        writer.StringRef(block.name);
        writer.U32(uint32_t(4 * block.words.size()));
        if (olderLayout) {
            instructions.push_back(writer.Position());
            Words(writer, block.words);
            continue;
        }
        writer.U16(block.localsCount);
        writer.U16(block.argumentWord);
        writer.I32(0); // patched once the instructions are placed
        writer.U32(block.entryOffset);
    }
    for (size_t i = 0; !olderLayout && i < blocks.size(); ++i) {
        instructions.push_back(writer.Position());
        // The distance counts from the field itself: with two blocks and the first record at 100,
        // its words start at 140, and the field at 112 gets 28.
        writer.PatchU32(records[i] + kInstructionsField, instructions[i] - (records[i] + kInstructionsField));
        Words(writer, blocks[i].words);
    }
    for (size_t i = 0; i < records.size(); ++i)
        writer.PatchU32(table + 4 * uint32_t(i), records[i]);
    writer.EndChunk();
    return instructions;
}

} // namespace datafile
