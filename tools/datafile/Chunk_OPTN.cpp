/*
 * Writes the options, or the marker alone when it is 0 or more; the other members are then
 * ignored.
 */
#include "Chunk_OPTN.h"

namespace datafile {

void WriteOPTN(Writer& writer, const Options& options)
{
    writer.BeginChunk("OPTN");
    writer.I32(options.marker);
    if (options.marker < 0) {
        writer.U32(options.layoutVersion);
        writer.U64(options.flags);
        writer.U32(0);
        writer.U32(options.windowColour);
        // These bytes put the constant count at byte 60 of the body and the first pair at 64.
        writer.Zeros(36);
        writer.U32(uint32_t(options.constants.size()));
        for (const OptionConstant& constant : options.constants) {
            writer.StringRef(constant.name);
            writer.StringRef(constant.value);
        }
    }
    writer.EndChunk();
}

} // namespace datafile
