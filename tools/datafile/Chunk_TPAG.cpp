/*
 * Writes the texture page entries and returns their positions in the order given. Chunks that name
 * an entry by position, such as sprites through their frames, need these values first.
 */
#include "Chunk_TPAG.h"

namespace datafile {

PageEntry WholeImageEntry(int16_t width, int16_t height, int16_t texture)
{
    // Page area, crop and full size are all the image's size, with no offsets, as nothing is
    // trimmed.
    return {0, 0, width, height, 0, 0, width, height, width, height, texture};
}

std::vector<uint32_t> WriteTPAG(Writer& writer, const std::vector<PageEntry>& entries)
{
    writer.BeginChunk("TPAG");
    writer.U32(uint32_t(entries.size()));
    const uint32_t list = writer.Position();
    writer.Zeros(4 * entries.size());
    // The entries' 16-bit fields are read in place: they start on an even position.
    if (writer.Position() % 2 != 0)
        writer.U8(0);
    std::vector<uint32_t> positions;
    for (size_t i = 0; i < entries.size(); ++i) {
        const PageEntry& e = entries[i];
        // An entry is 22 bytes, so once the first starts on an even position the others do too.
        positions.push_back(writer.Position());
        writer.PatchU32(list + uint32_t(4 * i), positions.back());
        for (int16_t field : {e.x, e.y, e.width, e.height, e.xOffset, e.yOffset, e.cropWidth, e.cropHeight,
                              e.fullWidth, e.fullHeight, e.texture})
            writer.U16(uint16_t(field));
    }
    writer.EndChunk();
    return positions;
}

} // namespace datafile
