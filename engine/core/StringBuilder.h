// A growable text buffer {data, capacity, length}. The capacity grows by 3/2 and counts the
// terminator; the length does not. Storage comes from the memory manager. No lock.
#pragma once

#include <cstdint>

struct RValue;

class StringBuilder {
public:
    StringBuilder() = default;
    ~StringBuilder() { Free(); }
    StringBuilder(const StringBuilder&) = delete;
    StringBuilder& operator=(const StringBuilder&) = delete;

    // Makes room for n more characters and a terminator and returns the write position
    // (data + length). When the room is short, the capacity becomes (capacity, or n when it is 0)
    // x 3/2, raised to (n + length) x 3/2 when that is still smaller, and always to at least
    // n + length + 1 (room for the terminator). Null when the size does not fit in 32 bits or
    // memory ran out; the builder is then unchanged.
    char* Reserve(int32_t n);
    // Frees the text; data, capacity and length become 0.
    void Free();

    // Copies the text with its terminator to the write position and advances the length.
    // A null text appends nothing.
    void Append(const char* text);
    // Appends the decimal digits of the value.
    void AppendInt(int32_t value);
    // Appends the value's text form (RValue_AppendText).
    void AppendValue(const RValue* value);

    // The text so far; "" before anything was appended.
    const char* Text() const { return m_data ? m_data : ""; }
    int32_t Length() const { return m_length; }
    int32_t Capacity() const { return m_capacity; }

private:
    char* m_data = nullptr;
    int32_t m_capacity = 0;
    int32_t m_length = 0;
};
