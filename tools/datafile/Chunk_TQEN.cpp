/*
 * Writes the game-end code indices as a count and a flat list, keeping their order.
 */
#include "Chunk_TQEN.h"

namespace datafile {

void WriteTQEN(Writer& writer, const std::vector<int32_t>& codeIndices)
{
    writer.BeginChunk("TQEN");
    writer.U32(uint32_t(codeIndices.size()));
    for (int32_t index : codeIndices)
        writer.I32(index);
    writer.EndChunk();
}

} // namespace datafile
