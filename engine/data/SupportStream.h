// A growable memory stream of little-endian fields, and its upper-case hexadecimal text form: the byte stream
// behind the data-structure texts.
//
// Writing appends at the position (which is then the number of bytes written); reading starts at position 0 of
// the bytes a hexadecimal text gave. A read whose field does not lie wholly within the bytes gives 0 (an empty
// text for strings) and records that the stream ran short, so that a reader can tell a truncated text from a
// whole one. Any thread; a stream belongs to its maker.
#pragma once

#include <cstdint>

// The value of a hexadecimal digit of either case, -1 for any other character.
int SupportStream_HexValue(char c);

class SupportStream {
public:
    // An empty stream; memory is allocated only for a capacity above 0.
    explicit SupportStream(int64_t initialCapacity);
    ~SupportStream();
    SupportStream(const SupportStream&) = delete;
    SupportStream& operator=(const SupportStream&) = delete;

    // Frees the bytes unless the stream does not own them.
    void Free();

    // Scans the text while both characters of a pair are hexadecimal digits (either case) and replaces the bytes
    // with the decoded pairs (capacity = pairs, position 0). An empty or null text changes nothing. Returns the
    // number of characters the scan consumed.
    int64_t FromHexText(const char* text);
    // A new zero-terminated text (freed with MemoryManager::Free): bytes 0 .. position-1 as upper-case digit
    // pairs, high half first. Null when the position is 0.
    char* ToHexText() const;

    void WriteInt(int32_t value);
    void WriteReal(double value);
    void WriteInt64(int64_t value);
    // The text's byte length as an int32, then its bytes without a terminator (only the length 0 for an empty
    // or null text).
    void WriteString(const char* text);

    // The field at the position, which advances past it; a field that does not fit reads as 0 and the position
    // stays.
    int32_t ReadInt();
    double ReadReal();
    int64_t ReadInt64();
    // An int32 length, then a new zero-terminated text (freed with MemoryManager::Free) of that many bytes, or
    // of the bytes that remain when fewer do; null for the length 0. A length field of fewer than 4 bytes takes
    // the remaining bytes as its low bytes.
    char* ReadString();

    // Bytes between the read position and the end.
    int64_t BytesLeft() const { return m_capacity > m_position ? m_capacity - m_position : 0; }
    // A read asked for more bytes than remained, or for a negative string length.
    bool RanShort() const { return m_ranShort; }

    int32_t m_notOwned = 0;
    int64_t m_capacity = 0;
    int64_t m_position = 0;
    uint8_t* m_pBytes = nullptr;

private:
    void Reserve(int64_t bytes);
    void Append(const void* bytes, int64_t count);
    // Copies count bytes at the position into out and advances; false (nothing read) when they do not fit.
    bool Take(void* out, int64_t count);

    bool m_ranShort = false;
};
