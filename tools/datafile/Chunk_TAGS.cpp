/*
 * Writes the tag chunk: the list of tag names, then one record per tagged asset, found through a
 * patched position list.
 */
#include "Chunk_TAGS.h"

namespace datafile {

void WriteTAGS(Writer& writer, const std::vector<std::string>& tags, const std::vector<AssetTags>& assets,
               uint32_t version)
{
    writer.BeginChunk("TAGS");
    writer.U32(version);
    writer.U32(uint32_t(tags.size()));
    for (const std::string& tag : tags)
        writer.StringRef(tag);
    writer.U32(uint32_t(assets.size()));
    const uint32_t list = writer.Position();
    writer.Zeros(4 * assets.size());
    for (size_t i = 0; i < assets.size(); ++i) {
        writer.PatchU32(list + uint32_t(4 * i), writer.Position());
        // The index keeps its low 24 bits: type 3 with index 5 gives 0x03000005. A larger index
        // would lose its upper bits.
        writer.U32((assets[i].type << 24) | (assets[i].index & 0xFFFFFF));
        writer.U32(uint32_t(assets[i].tags.size()));
        for (const std::string& tag : assets[i].tags)
            writer.StringRef(tag);
    }
    writer.EndChunk();
}

} // namespace datafile
