#include "rooms/Room_ChunkReader.h"

bool RoomChunkReader::Holds(uint32_t at, uint64_t bytes, const char* what) const
{
    if (uint64_t(at) + bytes <= chunk.length)
        return true;
    GameData_LoadError(chunk, uint64_t(chunk.offset) + at, "%s, %u bytes left in the chunk", what,
                       at < chunk.length ? chunk.length - at : 0);
    return false;
}

bool RoomChunkReader::Refers(uint32_t refAt, uint64_t bytes, const char* what, uint32_t* out) const
{
    uint32_t ref = U32(refAt);
    if (ref >= chunk.offset && uint64_t(ref - chunk.offset) + bytes <= chunk.length) {
        *out = ref - chunk.offset;
        return true;
    }
    GameData_LoadError(chunk, uint64_t(chunk.offset) + refAt, "the position of %s inside the chunk, found %u", what,
                       ref);
    return false;
}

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
