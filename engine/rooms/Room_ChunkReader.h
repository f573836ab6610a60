// Checked reads of the ROOM chunk's layer records: the chunk reader of the core (GameDataReader: positions and
// lengths checked against the chunk) with the few checks the layer records add. A bad position, count or text is a load
// error naming the chunk, the offset of the bad word and what was expected. Body offsets throughout. Main thread only.
#pragma once

#include "core/GameData_Chunk.h"

#include <cstdint>

struct RoomChunkReader : GameDataReader {
    // The string reference at body offset `at` (4 bytes the caller has checked): null for 0.
    bool String(uint32_t at, const char** text) const { return GameData_ReadString(chunk, at, text); }
    // A count stored at `at` whose `itemBytes`-sized items follow it: the count fits the chunk.
    bool Count(uint32_t at, uint32_t itemBytes, const char* what, uint32_t* count) const;
    // Reports at body offset `at`.
    void Error(uint32_t at, const char* expected, int64_t found) const;
};
