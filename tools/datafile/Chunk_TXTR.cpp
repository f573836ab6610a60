/*
 * Writes the texture chunk in two passes: first the fixed-size records, then the image bytes,
 * whose positions are patched back into the records. The order of the input is the record index
 * other chunks use.
 */
#include "Chunk_TXTR.h"

namespace datafile {

void WriteTXTR(Writer& writer, const std::vector<TextureRecord>& records)
{
    writer.BeginChunk("TXTR");
    writer.U32(uint32_t(records.size()));
    const uint32_t list = writer.Position();
    writer.Zeros(4 * records.size());
    std::vector<uint32_t> imageSlots;
    for (size_t i = 0; i < records.size(); ++i) {
        const TextureRecord& r = records[i];
        writer.PatchU32(list + uint32_t(4 * i), writer.Position());
        writer.U32(r.flags);
        writer.U32(r.mipLevels);
        writer.U32(uint32_t(r.image.size()));
        writer.U32(r.width);
        writer.U32(r.height);
        writer.U32(r.indexInGroup);
        imageSlots.push_back(writer.Position());
        writer.U32(0);
    }
    for (size_t i = 0; i < records.size(); ++i) {
        // The record keeps image length 0 and position 0, which marks the image as outside the
        // data file.
        if (records[i].image.empty())
            continue;
        writer.PatchU32(imageSlots[i], writer.Position());
        writer.Bytes(records[i].image.data(), records[i].image.size());
    }
    writer.EndChunk();
}

} // namespace datafile
