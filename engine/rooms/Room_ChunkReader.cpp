/*
 * Adds checks for counted items and error reports to the core chunk reader, multiplying in 64 bits
 * so that a huge count cannot wrap.
 */
#include "rooms/Room_ChunkReader.h"

bool RoomChunkReader::Count(uint32_t at, uint32_t itemBytes, const char* what, uint32_t* count) const
{
    if (!Holds(at, 4, what))
        return false;
    *count = U32(at);
    return Holds(at + 4, uint64_t(*count) * itemBytes, what);
}

void RoomChunkReader::Error(uint32_t at, const char* expected, int64_t found) const
{
    GameData_LoadError(chunk, uint64_t(chunk.offset) + at, "%s, found %lld", expected,
                       static_cast<long long>(found));
}
