/*
 * Writes a flat list of name and entry pairs; the entry positions are copied unchanged, so they
 * must be final by now.
 */
#include "Chunk_EMBI.h"

namespace datafile {

void WriteEMBI(Writer& writer, const std::vector<EmbeddedTexture>& textures, uint32_t version)
{
    writer.BeginChunk("EMBI");
    writer.U32(version);
    writer.U32(uint32_t(textures.size()));
    for (const EmbeddedTexture& texture : textures) {
        writer.StringRef(texture.name);
        writer.U32(texture.entry);
    }
    writer.EndChunk();
}

} // namespace datafile
