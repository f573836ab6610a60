// Checked reads of the ROOM chunk: every record of a room (its layers, their elements, tilemap cells) is found
// through an absolute position stored in the chunk, and each is checked to lie inside the chunk before it is read.
// A bad position or count is a load error naming the chunk, the offset of the bad word and what was expected.
// Body offsets throughout (absolute position - chunk.offset). Main thread only.
#pragma once

#include "core/GameData_Chunk.h"

#include <cstdint>

struct RoomChunkReader {
    const GameDataChunk& chunk;

    uint32_t U32(uint32_t at) const { return GameData_U32(chunk.body + at); }
    int32_t I32(uint32_t at) const { return int32_t(GameData_U32(chunk.body + at)); }
    float F32(uint32_t at) const { return GameData_F32(chunk.body + at); }

    // Bytes [at, at + bytes) of the body exist; else reported at `at`.
    bool Holds(uint32_t at, uint64_t bytes, const char* what) const;
    // The absolute position stored at body offset refAt names `bytes` bytes inside the chunk: their body offset.
    bool Refers(uint32_t refAt, uint64_t bytes, const char* what, uint32_t* out) const;
    // The string reference at body offset `at` (4 bytes the caller has checked): null for 0.
    bool String(uint32_t at, const char** text) const { return GameData_ReadString(chunk, at, text); }
    // A count stored at `at` whose `itemBytes`-sized items follow it: the count fits the chunk.
    bool Count(uint32_t at, uint32_t itemBytes, const char* what, uint32_t* count) const;
    // Reports at body offset `at`.
    void Error(uint32_t at, const char* expected, int64_t found) const;
};
