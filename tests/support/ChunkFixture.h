// One chunk of a data file written with tools/datafile, handed to its subsystem's reader as the loader hands it:
// the file becomes the image being read (its string references resolve there) and the chunk is found by its
// tag. For the tests of a subsystem's own chunk reader, without the loader.
#pragma once

#include "core/GameData_Chunk.h"

#include <cstdint>
#include <vector>

// The first chunk with the tag; a chunk without body when the file has none.
inline GameDataChunk ChunkOf(std::vector<uint8_t>& file, const char (&tag)[5])
{
    GameData_SetImage(file.data(), uint32_t(file.size()));
    const uint32_t wanted = GameData_Tag(tag);
    for (uint32_t at = 8; at + 8 <= file.size();) {
        uint32_t length = GameData_U32(&file[at + 4]);
        if (GameData_U32(&file[at]) == wanted)
            return GameDataChunk{wanted, at + 8, length, &file[at + 8]};
        at += 8 + length;
    }
    return GameDataChunk{wanted, 0, 0, nullptr};
}
