/*
 * Writes the code indices in the order given, which is the order the scripts run in.
 */
#include "Chunk_GLOB.h"

namespace datafile {

void WriteGLOB(Writer& writer, const std::vector<uint32_t>& codeIndices)
{
    writer.BeginChunk("GLOB");
    writer.U32(uint32_t(codeIndices.size()));
    for (uint32_t index : codeIndices)
        writer.U32(index);
    writer.EndChunk();
}

} // namespace datafile
