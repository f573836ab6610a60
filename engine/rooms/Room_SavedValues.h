// The typed values of the rooms' parts of a saved game (cameras, layers), read and written through a byte buffer:
// s32, u32 and f32 numbers and NUL-terminated texts. A reader remembers the first read that failed (the buffer
// ended), so that a record is read whole and then accepted or dropped. Main thread only.
#pragma once

#include <cstdint>

class IBuffer;

struct SavedReader {
    IBuffer* buffer;
    bool ok = true;

    int32_t S32();
    uint32_t U32();
    float F32();
    bool Flag() { return S32() != 0; }
    // A new owned text (MemoryManager); null for the text that stands for none.
    char* String();
    // A count of records that each take at least minimumBytes: refused (ok false, 0) when negative or when the
    // buffer cannot hold that many.
    int32_t Count(int32_t minimumBytes);
};

struct SavedWriter {
    IBuffer* buffer;

    void S32(int32_t value);
    void U32(uint32_t value);
    void F32(float value);
};
