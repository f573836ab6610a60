/*
 * Writes one 12-byte row per function, with the occurrence count and first position copied as the
 * caller gives them.
 */
#include "Chunk_FUNC.h"

namespace datafile {

void WriteFUNC(Writer& writer, const std::vector<FunctionRow>& rows)
{
    writer.BeginChunk("FUNC");
    writer.U32(uint32_t(rows.size()));
    for (const FunctionRow& row : rows) {
        writer.StringRef(row.name);
        writer.U32(row.occurrences);
        writer.U32(row.firstOccurrence);
    }
    writer.EndChunk();
}

} // namespace datafile
