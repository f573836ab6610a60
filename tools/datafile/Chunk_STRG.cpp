/*
 * Writes the string chunk from the texts the writer has gathered, so a string first named after
 * this call is not in it.
 */
#include "Chunk_STRG.h"

namespace datafile {

void WriteSTRG(Writer& writer)
{
    const std::vector<std::string>& strings = writer.Strings();
    writer.BeginChunk("STRG");
    writer.U32(uint32_t(strings.size()));
    uint32_t list = writer.Position();
    writer.Zeros(4 * strings.size());
    for (size_t i = 0; i < strings.size(); ++i) {
        writer.U32(uint32_t(strings[i].size()));
        uint32_t text = writer.Position();
        writer.PatchU32(list + uint32_t(4 * i), text);
        // The position is that of the first character, not of the length word 4 bytes before it.
        writer.PlaceString(i, text);
        writer.Bytes(strings[i].data(), strings[i].size());
        writer.U8(0);
    }
    writer.EndChunk();
}

} // namespace datafile
