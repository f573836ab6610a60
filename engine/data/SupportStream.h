// A growable memory stream of little-endian fields with one cursor: the byte stream behind the data-structure
// texts (its upper-case hexadecimal form) and the zlib data that travels inside other data (ZDecompressStream).
//
// Writing stores at the cursor and moves it on, so a written stream's content is the bytes before the cursor; a
// write that does not fit grows the capacity to the larger of twice itself and what the write needs. Reading
// starts at the cursor of a stream whose capacity is its data length (from FromHex, a view or an inflate). Fields:
// 32- and 64-bit integers, 64-bit doubles, and strings as a 32-bit byte count and the bytes (no NUL; a null text
// is the count 0). A read whose field does not lie wholly within the data gives 0 (strings: null), leaves the
// cursor and records that the stream ran short, so that a reader can tell a truncated text from a whole one.
//
// No lock: a stream is used by one thread at a time.
#pragma once

#include <cstdint>

// The value of a hexadecimal digit of either case, -1 for any other character.
int SupportStream_HexValue(char c);

class SupportStream {
public:
    // Cursor 0; a cleared block of the capacity when it is above 0.
    explicit SupportStream(int64_t initialCapacity);
    // A view of someone else's bytes (external): read from, never freed; a write first copies them.
    SupportStream(const uint8_t* bytes, int64_t length);
    ~SupportStream();
    SupportStream(const SupportStream&) = delete;
    SupportStream& operator=(const SupportStream&) = delete;

    // Frees the bytes unless they are a view; capacity and cursor 0.
    void Free();
    // The low 32 bits of the capacity.
    uint32_t GetSize() const { return uint32_t(m_capacity); }

    void WriteInt(int32_t value);
    void WriteInt64(int64_t value);
    void WriteReal(double value);
    // The 32-bit byte count (0 for a null text), then the bytes.
    void WriteString(const char* text);
    // The count written: 0 for null bytes, a count of 0 or less, or memory running out.
    int64_t WriteBytes(const void* bytes, int64_t count);

    // The field at the cursor, which moves past it.
    int32_t ReadInt32();
    int64_t ReadInt64();
    double ReadReal();
    // A new zero-terminated text (freed with MemoryManager::Free) of the count's bytes, or of the bytes that
    // remain when fewer do; null for the count 0. A count field of fewer than 4 bytes takes the remaining bytes
    // as its low bytes.
    char* ReadString();
    // Up to count bytes from the cursor; the number copied (0 for a null target or nothing left).
    int64_t Read(void* bytes, int64_t count);

    // Origin 0 from the start, 1 from the cursor, 2 from the end (the capacity); another origin (taken as a 16-bit
    // number) changes nothing. The cursor never goes below 0. Returns its low 32 bits.
    uint32_t Seek(int64_t offset, int32_t origin);

    // A new zero-terminated text (freed with MemoryManager::Free): bytes 0 to cursor - 1 as upper-case digit
    // pairs. Null when the cursor is 0.
    char* ToHex() const;
    // Replaces the bytes with the leading run of complete hexadecimal pairs of the text (either case; the run ends
    // at the first pair that is not two digits): capacity = the pairs, cursor 0. An empty or null text changes
    // nothing. Returns the number of characters the run took.
    int64_t FromHex(const char* text);

    // Inflates the zlib stream from the cursor, 16 KiB of input at a time, appending the output to the
    // destination. 0 when the stream ended; a zlib error code (a dictionary request counts as a data error, and
    // input that runs out first gives -3), or -1 when the destination cannot grow.
    int32_t Inflate(SupportStream* destination);

    // Bytes between the cursor and the end.
    int64_t BytesLeft() const { return m_capacity > m_cursor ? m_capacity - m_cursor : 0; }
    // A read asked for more bytes than remained, or for a negative string length.
    bool RanShort() const { return m_ranShort; }

    bool m_external = false;
    int64_t m_capacity = 0;
    int64_t m_cursor = 0;
    uint8_t* m_data = nullptr;

private:
    bool Reserve(int64_t bytes);
    // Copies count bytes at the cursor into out and advances; false (nothing read) when they do not fit.
    bool Take(void* out, int64_t count);

    bool m_ranShort = false;
};

// Inflates zlib data at the source's cursor into a new stream (cursor 0, capacity = the inflated length; the
// caller deletes it), or null when it does not inflate. The source holds a 32-bit compressed length and that many
// bytes (cut at its end), after which its cursor stands; with a length of 0 the whole source from offset 0 is
// inflated and its cursor moves to its end.
SupportStream* ZDecompressStream(SupportStream* source);
