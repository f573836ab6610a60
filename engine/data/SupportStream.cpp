/*
 * Keeps a block of bytes with one cursor that reads and writes share, and builds hexadecimal text
 * and zlib inflation on top of it. Writes go through WriteBytes, which has Reserve make room
 * first; fixed-size reads go through Take, which copies a whole field or nothing. The capacity
 * serves as the end of the data when reading but as mere room when writing, so a written stream
 * must have its cursor reset, and its capacity cut to the content, before it is read.
 */
#include "data/SupportStream.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "data/Zlib_Memory.h"

#include <algorithm>
#include <bit>
#include <cstring>

// The fields are copied as they lie in memory: the target is little-endian (x86-64).
static_assert(std::endian::native == std::endian::little);

namespace {

const char kHexDigits[] = "0123456789ABCDEF";
constexpr int64_t kInflateChunk = 16384;

} // namespace

int SupportStream_HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

SupportStream::SupportStream(int64_t initialCapacity)
{
    if (initialCapacity > 0) {
        m_data = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(initialCapacity), __FILE__, __LINE__, true));
        m_capacity = m_data ? initialCapacity : 0;
    }
}

// The cast only lets a view share the field of owned bytes. Nothing is written through it, because
// Reserve moves a view into its own memory first when a write does not fit, and null bytes or a
// negative length give an empty stream.
SupportStream::SupportStream(const uint8_t* bytes, int64_t length)
    : m_external(true), m_capacity(bytes ? std::max<int64_t>(length, 0) : 0), m_data(const_cast<uint8_t*>(bytes))
{
}

SupportStream::~SupportStream()
{
    Free();
}

void SupportStream::Free()
{
    // The external flag decides ownership: a view only forgets its pointer.
    if (!m_external)
        MemoryManager::Free(m_data);
    m_data = nullptr;
    m_capacity = 0;
    m_cursor = 0;
}

// --- hexadecimal text

int64_t SupportStream::FromHex(const char* text)
{
    if (!text || !text[0])
        return 0;
    int64_t pairs = 0;
    // The second digit is read only when the first is valid, so the scan stops at the terminator:
    // "4A6" gives one pair, and the lone 6 is left out of the returned count of 2.
    while (SupportStream_HexValue(text[2 * pairs]) >= 0 && SupportStream_HexValue(text[2 * pairs + 1]) >= 0)
        ++pairs;
    // The run is counted before the old bytes go. A text that begins with no valid pair still
    // empties the stream; only a null or empty text leaves it alone.
    Free();
    m_external = false;
    m_ranShort = false;
    if (pairs > 0) {
        m_data = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(pairs), __FILE__, __LINE__, false));
        if (!m_data)
            return 0;
    }
    // For "4A" this is 4 << 4 | 10, the byte 74.
    for (int64_t i = 0; i < pairs; ++i)
        m_data[i] = uint8_t(SupportStream_HexValue(text[2 * i]) << 4 | SupportStream_HexValue(text[2 * i + 1]));
    // Set only once the bytes are in place, so a failed allocation leaves the stream empty.
    m_capacity = pairs;
    return 2 * pairs;
}

char* SupportStream::ToHex() const
{
    if (m_cursor <= 0)
        return nullptr;
    auto* text = static_cast<char*>(MemoryManager::Alloc(uint64_t(m_cursor) * 2 + 1, __FILE__, __LINE__, false));
    if (!text)
        return nullptr;
    for (int64_t i = 0; i < m_cursor; ++i) {
        text[2 * i] = kHexDigits[m_data[i] >> 4];
        text[2 * i + 1] = kHexDigits[m_data[i] & 15];
    }
    text[2 * m_cursor] = '\0';
    return text;
}

// --- writing

bool SupportStream::Reserve(int64_t bytes)
{
    // After a seek past the end the difference is negative, so the stream grows even for a small
    // write.
    if (m_capacity - m_cursor >= bytes)
        return true;
    // With capacity 8 and cursor 6, 5 more bytes need 11, so doubling to 16 wins; with cursor 100,
    // 4 bytes need 104 and that wins. Doubling keeps many small writes from each moving the block.
    const int64_t grown = std::max(m_cursor + bytes, m_capacity * 2);
    // A view is copied into memory of the stream's own before it is written.
    void* moved = m_external ? MemoryManager::Alloc(uint64_t(grown), __FILE__, __LINE__, true)
                             : MemoryManager::ReAlloc(m_data, uint64_t(grown), __FILE__, __LINE__, true);
    // Returns before any member changes, so the stream keeps its old state when memory runs out.
    if (!moved)
        return false;
    if (m_external && m_capacity > 0)
        std::memcpy(moved, m_data, size_t(m_capacity));
    m_data = static_cast<uint8_t*>(moved);
    m_capacity = grown;
    // The new block is the stream's own, so from here on Free releases it.
    m_external = false;
    return true;
}

int64_t SupportStream::WriteBytes(const void* bytes, int64_t count)
{
    if (!bytes || count <= 0 || !Reserve(count))
        return 0;
    std::memcpy(m_data + m_cursor, bytes, size_t(count));
    m_cursor += count;
    return count;
}

void SupportStream::WriteInt(int32_t value)
{
    WriteBytes(&value, sizeof value);
}

void SupportStream::WriteInt64(int64_t value)
{
    WriteBytes(&value, sizeof value);
}

void SupportStream::WriteReal(double value)
{
    WriteBytes(&value, sizeof value);
}

void SupportStream::WriteString(const char* text)
{
    const int32_t length = text ? int32_t(std::strlen(text)) : 0;
    WriteInt(length);
    WriteBytes(text, length);
}

// --- reading

bool SupportStream::Take(void* out, int64_t count)
{
    // The flag stays set until FromHex loads new bytes, so one RanShort test after a run of reads
    // covers them all.
    if (BytesLeft() < count) {
        m_ranShort = true;
        return false;
    }
    std::memcpy(out, m_data + m_cursor, size_t(count));
    m_cursor += count;
    return true;
}

int32_t SupportStream::ReadInt32()
{
    int32_t value = 0;
    return Take(&value, sizeof value) ? value : 0;
}

int64_t SupportStream::ReadInt64()
{
    int64_t value = 0;
    return Take(&value, sizeof value) ? value : 0;
}

double SupportStream::ReadReal()
{
    double value = 0;
    return Take(&value, sizeof value) ? value : 0;
}

char* SupportStream::ReadString()
{
    int32_t length = 0;
    if (BytesLeft() < 4) {
        // A cut count field: the bytes that remain are its low bytes.
        const int64_t left = BytesLeft();
        // With the two bytes 05 00 left, length becomes 5 but no text bytes remain, so the result
        // is an empty text, not null, and the stream counts as short.
        if (left > 0)
            std::memcpy(&length, m_data + m_cursor, size_t(left));
        m_cursor += left;
        m_ranShort = true;
    } else {
        length = ReadInt32();
    }
    if (length == 0)
        return nullptr;
    if (length < 0) {
        m_ranShort = true;
        return nullptr;
    }
    const int64_t count = std::min<int64_t>(length, BytesLeft());
    if (count < length)
        m_ranShort = true;
    // The block is cleared and one byte longer than the text, which supplies the terminator that
    // Read does not write.
    auto* text = static_cast<char*>(MemoryManager::Alloc(uint64_t(count) + 1, __FILE__, __LINE__, true));
    if (!text)
        return nullptr;
    Read(text, count);
    return text;
}

int64_t SupportStream::Read(void* bytes, int64_t count)
{
    // Taking fewer bytes than asked is normal here and does not mark the stream as short, unlike
    // in Take.
    count = std::min(count, BytesLeft());
    if (!bytes || count <= 0)
        return 0;
    std::memcpy(bytes, m_data + m_cursor, size_t(count));
    m_cursor += count;
    return count;
}

uint32_t SupportStream::Seek(int64_t offset, int32_t origin)
{
    int64_t cursor = m_cursor;
    // Only the low 16 bits choose the case, so an origin of 65537 acts as 1.
    switch (int16_t(origin)) {
    case 0:
        cursor = offset;
        break;
    case 1:
        cursor += offset;
        break;
    case 2:
        cursor = m_capacity + offset;
        break;
    default:
        break;
    }
    // A cursor before the data would make every later read and write reach outside it.
    m_cursor = std::max<int64_t>(cursor, 0);
    return uint32_t(m_cursor);
}

// --- zlib data

int32_t SupportStream::Inflate(SupportStream* destination)
{
    z_stream stream{};
    Zlib_UseMemoryManager(&stream);
    int code = inflateInit(&stream);
    if (code != Z_OK)
        return code;
    uint8_t output[kInflateChunk];
    while (code != Z_STREAM_END) {
        const int64_t input = std::min(BytesLeft(), kInflateChunk);
        if (input <= 0)
            break;
        stream.next_in = m_data + m_cursor;
        stream.avail_in = uInt(input);
        // The cursor moves by the whole piece handed to zlib, so it can end up past the last byte
        // of the zlib data when other bytes follow it.
        m_cursor += input;
        // A full output block may mean that more is waiting, so the same input is drained until a
        // block comes back partly empty: 40000 bytes arrive as 16384, 16384 and 7232.
        do {
            stream.next_out = output;
            stream.avail_out = uInt(kInflateChunk);
            code = inflate(&stream, Z_NO_FLUSH);
            if (code == Z_NEED_DICT)
                code = Z_DATA_ERROR;
            // Z_BUF_ERROR is left out on purpose: it only says that no progress was possible, as
            // when the output ended exactly at a full block, and the next input can go on.
            if (code == Z_DATA_ERROR || code == Z_MEM_ERROR || code == Z_STREAM_ERROR) {
                inflateEnd(&stream);
                return code;
            }
            const int64_t produced = kInflateChunk - int64_t(stream.avail_out);
            if (produced > 0 && destination->WriteBytes(output, produced) != produced) {
                inflateEnd(&stream);
                return -1;
            }
        } while (stream.avail_out == 0);
    }
    inflateEnd(&stream);
    // Leaving the loop without the end mark means that the input ran out, even if the last call
    // returned Z_OK.
    return code == Z_STREAM_END ? Z_OK : Z_DATA_ERROR;
}

SupportStream* ZDecompressStream(SupportStream* source)
{
    // ReadInt32 also gives 0 when fewer than 4 bytes remain, so such a source takes the branch for
    // length 0.
    const int32_t length = source->ReadInt32();
    SupportStream* input;
    if (length != 0) {
        // A length past the end of the source (a cut or damaged one) takes only what is there.
        const int64_t count = std::clamp<int64_t>(length, 0, source->BytesLeft());
        // The view shares the source's bytes, which is sound because input is deleted before this
        // function returns. A negative length is clamped to an empty view, which fails to inflate
        // and gives null.
        input = new SupportStream(source->m_data + source->m_cursor, count);
        source->m_cursor += count;
    } else {
        input = new SupportStream(int64_t(0));
        input->WriteBytes(source->m_data, source->m_capacity);
        source->m_cursor = source->m_capacity;
    }
    g_DebugConsole.Output("ZDecompressStream %d\n", length);
    // Needed after the copy above, whose cursor stands at its end; a view already starts at 0.
    input->m_cursor = 0;
    auto* output = new SupportStream(int64_t(0));
    const bool inflated = input->Inflate(output) == Z_OK;
    delete input;
    if (!inflated) {
        delete output;
        return nullptr;
    }
    g_DebugConsole.Output("Done ZDecompressStream\n");
    // The inflated bytes become a stream to read: its capacity is their length.
    output->m_capacity = output->m_cursor;
    output->m_cursor = 0;
    return output;
}
