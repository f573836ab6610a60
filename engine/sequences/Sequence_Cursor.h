// The cursor the sequence and curve readers walk records with: a position in the data-file image that may not
// leave the chunk being read. A read that would pass the chunk's end fails the cursor once, reported as a load
// error naming the chunk, the offset and what was expected; reads of a failed cursor give 0 and change nothing.
// Texts are read through their absolute offsets, anywhere in the image. Main thread only.
#pragma once

#include "core/GameData_Chunk.h"

#include <cstdint>

struct SequenceCursor {
    // At an absolute offset inside the chunk.
    SequenceCursor(const GameDataChunk& chunk, uint64_t at);

    // The next `bytes` lie inside the chunk; else the cursor fails, naming what was expected.
    bool Need(uint64_t bytes, const char* what);
    uint32_t U32(const char* what);
    int32_t I32(const char* what) { return int32_t(U32(what)); }
    float F32(const char* what);
    // The text at the offset the next word holds: null for 0; an offset with no terminated text in the image fails.
    const char* Text(const char* what);
    // The next multiple of 4 from the start of the image.
    void Align(const char* what);
    // Fails with the message at the current position.
    void Fail(const char* expected);

    const GameDataChunk& chunk;
    uint64_t at;  // absolute
    uint64_t end; // absolute end of the chunk's body
    bool failed = false;
};
