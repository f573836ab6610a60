#include "DebugInfoFile.h"

namespace datafile {

namespace {

void Words(Writer& writer, const std::vector<uint32_t>& words)
{
    for (uint32_t word : words)
        writer.U32(word);
}

} // namespace

void WriteDBGI(Writer& writer, const DebugMap& map)
{
    writer.BeginChunk("DBGI");
    writer.U32(uint32_t(map.entries.size()));
    Words(writer, map.entries);
    writer.U32(uint32_t(map.offsets.size()));
    Words(writer, map.offsets);
    writer.EndChunk();
}

void WriteDebugSCPT(Writer& writer, uint32_t first, const std::vector<uint32_t>& list)
{
    writer.BeginChunk("SCPT");
    writer.U32(first);
    Words(writer, list);
    writer.EndChunk();
}

void WriteINST(Writer& writer, const std::vector<uint32_t>& list)
{
    writer.BeginChunk("INST");
    writer.U32(uint32_t(list.size()));
    Words(writer, list);
    writer.EndChunk();
}

} // namespace datafile
