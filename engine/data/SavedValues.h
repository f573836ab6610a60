// The typed values of saved games, read and written through a byte buffer: s32, u32, f32 and f64 numbers and
// NUL-terminated texts, each handed over as a script number as the buffer's own writes take them. A reader
// remembers the first read that failed (the buffer ended, a count larger than the bytes left), so that a record is
// read whole and then accepted or dropped. Main thread only.
#pragma once

#include <cstdint>
#include <string>

class IBuffer;
struct RValue;

struct SavedReader {
    IBuffer* buffer;
    bool ok = true;

    int32_t S32();
    uint32_t U32();
    float F32();
    double F64();
    // An s32 that is true above 0.5.
    bool Flag() { return S32() > 0; }
    // A new owned text (MemoryManager); null for the text that stands for none.
    char* String();
    // The text as a string: the text that stands for none reads as the empty string.
    std::string Text();
    // A count of records that each take at least minimumBytes: refused (ok false, 0) when negative or when the
    // buffer cannot hold that many.
    int32_t Count(int32_t minimumBytes);
};

struct SavedWriter {
    IBuffer* buffer;

    void S32(int32_t value);
    void U32(uint32_t value);
    void F32(float value);
    void F64(double value);
    void Flag(bool value) { S32(value ? 1 : 0); }
    // A script value: -1 for a method (an object value), else its integer.
    void Script(const RValue& value);
    // A null text is written as the text that stands for none (0x04).
    void Text(const char* text);
};
