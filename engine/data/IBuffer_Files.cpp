// The operations that exchange a buffer's bytes with the outside: files, base64, digests, surfaces, zlib.
#include "data/IBuffer.h"

#include "core/Base64.h"
#include "core/CRC32.h"
#include "core/Console.h"
#include "core/MD5.h"
#include "core/MemoryManager.h"
#include "core/SHA1.h"
#include "data/LoadSave.h"
#include "data/Zlib_Memory.h"

#include <algorithm>
#include <cstring>

namespace {

// Lengths leave these methods as int32_t, so sizes worked out in 64 bits are held against this
// bound before they are narrowed.
constexpr int64_t kLargestSize = 0x7FFFFFFF;
constexpr int64_t kFirstInflateBlock = 8192;

// Read afresh at the start of each Decompress and capped there at kLargestSize, so a larger
// setting has no further effect.
int64_t g_inflateLimit = kInflateLimit;

BufferSurfaceHooks g_surfaces{};

// "http://" or "https://" in any letter case.
bool IsUrl(const char* name)
{
    for (const char* scheme : {"http://", "https://"}) {
        size_t i = 0;
        // Setting bit 0x20 lowers ASCII letters and leaves ':' and '/' as they are, since both
        // already carry that bit.
        while (scheme[i] && name[i] && (name[i] | 0x20) == scheme[i])
            ++i;
        if (!scheme[i])
            return true;
    }
    return false;
}

void SetText(RValue* out, const char* text)
{
    RValue_SetString(out, text);
}

} // namespace

void Buffer_SetSurfaceHooks(const BufferSurfaceHooks& hooks)
{
    g_surfaces = hooks;
}

bool Buffer_SurfaceExists(int32_t surface)
{
    return g_surfaces.exists && g_surfaces.exists(surface);
}

// --- ranges

bool IBuffer::UsedRange(int32_t* offset, int32_t size, int32_t* length) const
{
    // On false neither offset nor length is written, so callers set length to 0 beforehand.
    if (m_usedSize <= 0 || !m_data)
        return false;
    // The start is pulled onto a used byte and the length is cut at the used end; a negative size
    // means up to that end. With 10 used bytes, offset 12 and size 4 give offset 9 and length 1.
    const int32_t from = std::clamp(*offset, 0, m_usedSize - 1);
    *offset = from;
    *length = size < 0 ? m_usedSize - from : std::min(size, m_usedSize - from);
    return true;
}

// Hands the range to piece in contiguous runs, measured against m_size and not the used size. In a
// wrapping buffer of 10 bytes, offset -3 becomes 7 and size 5 gives two runs, bytes 7 to 9 and
// then 0 to 1; a size above m_size goes round again. Otherwise the offset is clamped and the count
// stops at the end.
template <typename Piece>
bool IBuffer::DigestRange(int32_t offset, int32_t size, Piece&& piece) const
{
    if (m_size <= 0 || !m_data)
        return false;
    int64_t count = size < 0 ? m_size : size;
    int64_t at;
    if (Wraps()) {
        at = ((int64_t(offset) % m_size) + m_size) % m_size;
    } else {
        at = std::clamp<int64_t>(offset, 0, m_size - 1);
        count = std::min<int64_t>(count, m_size - at);
    }
    while (count > 0) {
        const int64_t length = std::min<int64_t>(count, m_size - at);
        piece(m_data + at, size_t(length));
        count -= length;
        at = 0;
    }
    return true;
}

// --- files

bool IBuffer::Save(const char* name, int32_t offset, int32_t size)
{
    // With no used bytes the offset has not been clamped, so it goes back to 0 before it is added
    // to m_data, and a length of 0 is written.
    int32_t length = 0;
    if (!UsedRange(&offset, size, &length))
        offset = 0;
    return LoadSave_WriteSaveFile(name, m_data ? m_data + offset : nullptr, uint32_t(length));
}

int32_t IBuffer::Load(const char* name, int32_t fileOffset, int32_t size, int32_t bufferOffset)
{
    if (!name || IsUrl(name))
        return 0;
    // A save file hides a bundle file of the same name: the bundle is asked only when no save file
    // exists, not when reading one gives null.
    uint32_t length = 0;
    uint8_t* file = nullptr;
    if (LoadSave_SaveFileExists(name))
        file = LoadSave_ReadSaveFile(name, &length);
    else if (LoadSave_FileExists(name))
        file = LoadSave_ReadBundleFile(name, &length);
    if (!file)
        return 0;
    // An offset at or past the end of the file copies nothing, yet the result is still 1: it tells
    // that the file was read, not that bytes arrived.
    if (length > 0 && int64_t(fileOffset) < int64_t(length))
        IBuffer_CopyMemory(this, file, int32_t(length), fileOffset, size, std::max(bufferOffset, 0), true, Wraps(),
                           false);
    MemoryManager::Free(file);
    return 1;
}

// --- base64

void IBuffer::Base64Encode(RValue* out, int32_t offset, int32_t size)
{
    int32_t length = 0;
    // Four characters for every three bytes begun: 5 bytes give 4 * (7 / 3) = 8. The sum is 64-bit
    // because a large buffer's text can pass int32_t; such a length gives an empty string, and the
    // strict comparison leaves room for the + 1 passed to the encoder.
    const int64_t textLength = UsedRange(&offset, size, &length) ? 4 * ((int64_t(length) + 2) / 3) : 0;
    // Encoded straight into the script string.
    char* text = length > 0 && textLength < kLargestSize ? RValue_SetSizedString(out, int32_t(textLength)) : nullptr;
    if (text)
        Base64_Encode(m_data + offset, length, text, int32_t(textLength) + 1);
    else
        SetText(out, "");
}

bool IBuffer::Base64Decode(const char* text, int32_t offset, int32_t size)
{
    if (!text)
        return false;
    const int32_t capacity = Base64_DecodedLength(text);
    if (capacity <= 0)
        return false;
    // Decoding goes to a block of its own, so text that yields no bytes leaves the buffer
    // untouched.
    auto* bytes = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(capacity), __FILE__, __LINE__, false));
    if (!bytes)
        return false;
    const int32_t decoded = Base64_Decode(text, capacity, bytes, false);
    if (decoded > 0)
        IBuffer_CopyMemory(this, bytes, decoded, 0, size, offset, true, Wraps(), false);
    MemoryManager::Free(bytes);
    return decoded > 0;
}

// --- digests

void IBuffer::MD5(RValue* out, int32_t offset, int32_t size)
{
    MD5Context context;
    MD5_Init(&context);
    // Without any buffer memory out keeps its former value. A size of 0 on a buffer that has
    // memory still gives the digest of no bytes.
    if (!DigestRange(offset, size, [&](const uint8_t* bytes, size_t n) { MD5_Update(&context, bytes, n); }))
        return;
    MD5_Final(&context);
    // 32 hex digits and the terminator; the SHA-1 text below needs 40 and one.
    char text[33];
    MD5_ToText(&context, text);
    SetText(out, text);
}

void IBuffer::SHA1(RValue* out, int32_t offset, int32_t size)
{
    SHA1Context context;
    SHA1_Reset(&context);
    // The result is not checked: with no buffer memory nothing is fed in, and out gets the digest
    // of empty input.
    DigestRange(offset, size, [&](const uint8_t* bytes, size_t n) { SHA1_Input(&context, bytes, n); });
    SHA1_Result(&context);
    char text[41];
    SHA1_ToText(&context, text);
    SetText(out, text);
}

void IBuffer::CRC32(RValue* out, int32_t offset, int32_t size)
{
    // The checksum of no bytes is the seed that CRC32_Continue carries across the runs, and it is
    // the result when there are none.
    uint32_t crc = CRC32_Update(nullptr, 0);
    DigestRange(offset, size, [&](const uint8_t* bytes, size_t n) { crc = CRC32_Continue(crc, bytes, n); });
    RValue_Free(out);
    RValue_InitReal(out, double(crc));
}

// --- surfaces

void IBuffer::GetSurface(int32_t surface)
{
    ReadSurface(surface, false);
}

bool IBuffer::GetSurfaceDepth(int32_t surface)
{
    return ReadSurface(surface, true);
}

// The hook's pixel block is taken as tightly packed rows and appended through WriteArray at the
// buffer's current position, one row per call to keep each count within int32_t. The block is
// owned here and freed once read.
bool IBuffer::ReadSurface(int32_t surface, bool depth)
{
    int32_t width = 0, height = 0, bytesPerPixel = 0;
    uint8_t* pixels = g_surfaces.read ? g_surfaces.read(surface, depth, &width, &height, &bytesPerPixel) : nullptr;
    if (!pixels)
        return false;
    const int64_t row = int64_t(width) * bytesPerPixel;
    if (row <= kLargestSize) {
        for (int32_t y = 0; y < height; ++y)
            WriteArray(BUFFER_U8, pixels + y * row, int32_t(row));
    }
    MemoryManager::Free(pixels);
    return true;
}

// Gives 1 when written, 0 on failure, and otherwise the buffer size that would be needed: 16384
// surface bytes at offset 100 in a buffer of 16384 give 16484, capped at kLargestSize.
int32_t IBuffer::SetSurface(int32_t surface, int32_t offset)
{
    const int64_t bytes = g_surfaces.byteCount && g_surfaces.write ? g_surfaces.byteCount(surface, false) : -1;
    if (bytes < 0 || offset < 0)
        return 0;
    const int64_t end = int64_t(offset) + bytes;
    if (end > m_size)
        return int32_t(std::min(end, kLargestSize));
    return g_surfaces.write(surface, false, m_data + offset) ? 1 : 0;
}

bool IBuffer::SetSurfaceDepth(int32_t surface, int32_t offset)
{
    // The same bounds test as for colour, but a buffer that is too small gives plain false and not
    // the size needed.
    const int64_t bytes = g_surfaces.byteCount && g_surfaces.write ? g_surfaces.byteCount(surface, true) : -1;
    if (bytes < 0 || offset < 0 || int64_t(offset) + bytes > m_size)
        return false;
    return g_surfaces.write(surface, true, m_data + offset);
}

// --- compression

uint8_t* IBuffer::Compress(int32_t offset, int32_t size, int32_t* outSize)
{
    *outSize = 0;
    int32_t length = 0;
    if (!UsedRange(&offset, size, &length) || length <= 0)
        return nullptr;
    // compress2 does the work in one call, so the block must hold the worst case, which for
    // incompressible data is larger than the input. For 1000 bytes the first term is 10 + 1000 +
    // 12 = 1022.
    const uLong bound = std::max<uLong>(uLong(length) / 100 + uLong(length) + 12, compressBound(uLong(length)));
    auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(bound, __FILE__, __LINE__, false));
    if (!block)
        return nullptr;
    // Goes in as the room in the block and comes back as the bytes written.
    uLongf compressed = bound;
    if (compress2(block, &compressed, m_data + offset, uLong(length), Z_DEFAULT_COMPRESSION) != Z_OK ||
        compressed > uLongf(kLargestSize)) {
        MemoryManager::Free(block);
        return nullptr;
    }
    // If the cut fails the larger block is still valid and is returned as it is. The caller owns
    // the result.
    if (void* shrunk = MemoryManager::ReAlloc(block, compressed, __FILE__, __LINE__, false))
        block = static_cast<uint8_t*>(shrunk);
    *outSize = int32_t(compressed);
    return block;
}

void IBuffer_SetInflateLimit(int64_t bytes)
{
    g_inflateLimit = bytes;
}

uint8_t* IBuffer::Decompress(int32_t* outSize)
{
    *outSize = 0;
    if (!m_data || m_usedSize <= 0)
        return nullptr;
    z_stream stream{};
    // inflateInit allocates through the stream's allocator fields, so they must be set before it.
    Zlib_UseMemoryManager(&stream);
    // The whole input is handed over once; the loop below only has to supply more output room.
    stream.next_in = m_data;
    stream.avail_in = uInt(m_usedSize);
    int code = inflateInit(&stream);
    if (code != Z_OK) {
        g_ReleaseConsole.Output("inflateInit failed with error:%d\n", code);
        return nullptr;
    }
    // Doubling keeps the copies linear in the output. The block is cut to the output at the end only when more
    // than one first block's worth is left over: never more slack than growth by first blocks would leave. The
    // block grows to one byte past the limit at most: a byte there is output the limit refuses.
    const int64_t limit = std::min(g_inflateLimit, kLargestSize);
    const int64_t firstBlock = std::min(std::max<int64_t>(2 * int64_t(m_usedSize), kFirstInflateBlock), limit + 1);
    int64_t capacity = firstBlock;
    auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(capacity), __FILE__, __LINE__, false));
    code = block ? Z_OK : Z_MEM_ERROR;
    // With a limit of 20000 and a first block of 8192, the capacity goes 8192, 16384, 20001. A
    // block already at limit + 1 and full fails this test first, so growing always adds room.
    while (code == Z_OK && int64_t(stream.total_out) <= limit) {
        if (int64_t(stream.total_out) == capacity) {
            const int64_t grownCapacity = std::min(2 * capacity, limit + 1);
            void* grown = MemoryManager::ReAlloc(block, uint64_t(grownCapacity), __FILE__, __LINE__, false);
            // The old block is still held in block here, and the error path below frees it.
            if (!grown) {
                code = Z_MEM_ERROR;
                break;
            }
            block = static_cast<uint8_t*>(grown);
            capacity = grownCapacity;
        }
        stream.next_out = block + stream.total_out;
        stream.avail_out = uInt(capacity - int64_t(stream.total_out));
        code = inflate(&stream, Z_NO_FLUSH);
    }
    const int64_t total = int64_t(stream.total_out);
    // Tested before the code, because a stream can end properly on the very byte that passes the
    // limit.
    if (total > limit) {
        g_ReleaseConsole.Output("inflate refused: the output is larger than %lld bytes\n", (long long)limit);
        inflateEnd(&stream);
        MemoryManager::Free(block);
        return nullptr;
    }
    // Input that stops short also lands here: inflate can make no more progress, returns an error
    // code and so ends the loop.
    if (code != Z_STREAM_END) {
        g_ReleaseConsole.Output("inflate failed with error:%d %s\n", code, stream.msg ? stream.msg : "");
        inflateEnd(&stream);
        MemoryManager::Free(block);
        return nullptr;
    }
    inflateEnd(&stream);
    // A valid stream with no output gives null and size 0, just as a failure does.
    if (total == 0) {
        MemoryManager::Free(block);
        return nullptr;
    }
    // With a first block of 8192 and a capacity of 32768, 20000 bytes leave 12768 over and are
    // cut, while 30000 leave 2768 and stay.
    if (capacity - total > firstBlock) {
        if (void* shrunk = MemoryManager::ReAlloc(block, uint64_t(total), __FILE__, __LINE__, false))
            block = static_cast<uint8_t*>(shrunk);
    }
    *outSize = int32_t(total);
    return block;
}
