/*
 * Writes the header chunk, whose length and field offsets depend on the version it carries. The
 * body holds no table of offsets, so the order of the writes is the format itself. Fields that
 * come in with later versions push the room order further back, and below version 8 the room order
 * ends the body.
 */
#include "Chunk_GEN8.h"

namespace datafile {

namespace {

// Only an absent text becomes 0; one that is present but empty still goes through StringRef.
void Name(Writer& writer, const std::optional<std::string>& text)
{
    if (text)
        writer.StringRef(*text);
    else
        writer.U32(0);
}

void RoomOrder(Writer& writer, const std::vector<uint32_t>& rooms)
{
    writer.U32(uint32_t(rooms.size()));
    for (uint32_t room : rooms)
        writer.U32(room);
}

} // namespace

void WriteGEN8(Writer& writer, const Gen8& h)
{
    writer.BeginChunk("GEN8");
    writer.U8(h.debuggerMessagesOff);
    writer.U8(h.version);
    writer.U16(0);
    Name(writer, h.name);
    Name(writer, h.configName);
    writer.U32(h.lastInstanceId);
    writer.U32(h.lastTileId);
    writer.U32(h.gameId);
    for (uint32_t value : h.kept18)
        writer.U32(value);
    Name(writer, h.projectName);
    if (h.version < 8) {
        RoomOrder(writer, h.roomOrder);
        // This path leaves early, so it has to close the chunk itself.
        writer.EndChunk();
        return;
    }
    for (uint32_t value : h.kept2C)
        writer.U32(value);
    writer.I32(h.windowWidth);
    writer.I32(h.windowHeight);
    writer.U32(h.flags);
    writer.U32(h.kept48);
    writer.Bytes(h.kept4C.data(), h.kept4C.size());
    writer.U64(h.kept5C);
    // From here on each step adds its field to the base offset 0x64. Version 12 adds 4, 8 and 8
    // bytes, which puts the room count at 0x78.
    if (h.version >= 10)
        Name(writer, h.displayName);
    if (h.version >= 11)
        writer.U64(h.kept68);
    if (h.version >= 12)
        writer.U64(h.featureBits);
    if (h.version >= 13)
        writer.U32(h.kept78);
    if (h.version >= 14)
        writer.U32(h.kept7C);
    RoomOrder(writer, h.roomOrder);
    if (h.version >= 14) {
        for (uint64_t value : h.keptAfterRooms)
            writer.U64(value);
        writer.F32(h.gameSpeed);
    }
    writer.EndChunk();
}

} // namespace datafile
