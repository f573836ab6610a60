/*
 * Gives readers bounds-checked access to a length-prefixed binary image held in memory. The walk
 * steps through the container, builds a chunk record for each body that fits and passes it to a
 * visitor. Readers then check ranges, follow absolute positions and decode little-endian values
 * through the helpers. A failed check prints one line on the diagnostics console and returns
 * false, leaving the caller to stop. String look-ups depend on the image set beforehand, while the
 * walk uses only its own arguments.
 */
#include "core/GameData_Chunk.h"

#include "core/Console.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kErrorTextBytes = 1024;

struct ImageState {
    uint8_t* image = nullptr;
    uint32_t size = 0;
};

// Holds a borrowed pointer: setting another image replaces it and frees nothing. With the initial
// size of 0, no string offset is valid.
ImageState g_image;

} // namespace

GameDataTagText::GameDataTagText(uint32_t tag)
{
    // The lowest byte comes first, so 0x384E4547 gives 0x47, 0x45, 0x4E, 0x38, which is "GEN8".
    for (int i = 0; i < 4; ++i) {
        char c = char((tag >> (8 * i)) & 0xFF);
        text[i] = c >= 0x20 && c < 0x7F ? c : '?';
    }
    text[4] = '\0';
}

void GameData_SetImage(uint8_t* image, uint32_t size)
{
    g_image = ImageState{image, size};
}

uint8_t* GameData_Image()
{
    return g_image.image;
}

uint32_t GameData_ImageSize()
{
    return g_image.size;
}

bool GameData_StringIsValid(uint32_t offset)
{
    // The offset test must come first: it keeps the subtraction from wrapping and the search
    // inside the image.
    return offset < g_image.size && std::memchr(g_image.image + offset, 0, g_image.size - offset) != nullptr;
}

bool GameData_ContainsPointer(const void* pointer)
{
    auto p = reinterpret_cast<uintptr_t>(pointer);
    auto start = reinterpret_cast<uintptr_t>(g_image.image);
    return g_image.image && p >= start && p <= start + g_image.size;
}

bool GameData_Require(const GameDataChunk& chunk, uint64_t end, const char* what)
{
    if (end <= chunk.length)
        return true;
    GameData_LoadError(chunk, uint64_t(chunk.offset) + chunk.length, "%s (%llu bytes of body), the chunk has %u",
                       what, static_cast<unsigned long long>(end), chunk.length);
    return false;
}

namespace {

void GameData_LoadErrorV(const char* where, uint64_t offset, const char* expectedFormat, va_list args)
{
    char expected[kErrorTextBytes];
    // Longer text is cut to 1023 characters and still ends with a NUL.
    std::vsnprintf(expected, sizeof expected, expectedFormat, args);
    g_DiagnosticsConsole.Output("Data file error: %s at offset %llu: expected %s\n", where,
                                static_cast<unsigned long long>(offset), expected);
}

} // namespace

void GameData_PlaceError(const char* where, uint64_t offset, const char* expectedFormat, ...)
{
    va_list args;
    va_start(args, expectedFormat);
    GameData_LoadErrorV(where, offset, expectedFormat, args);
    va_end(args);
}

void GameData_LoadError(const GameDataChunk& chunk, uint64_t offset, const char* expectedFormat, ...)
{
    char where[16];
    std::snprintf(where, sizeof where, "chunk \"%s\"", GameDataTagText(chunk.tag).text);
    va_list args;
    va_start(args, expectedFormat);
    GameData_LoadErrorV(where, offset, expectedFormat, args);
    va_end(args);
}

bool GameData_MeetRecord(const GameDataChunk& chunk, uint32_t position, uint64_t refAt, const char* what)
{
    // The query itself records the position, so asking twice about one record fails the second
    // time.
    if (chunk.met.First(position))
        return true;
    GameData_LoadError(chunk, refAt, "%s that no other position names, found position %u a second time", what,
                       position);
    return false;
}

bool GameData_ReadString(const GameDataChunk& chunk, uint32_t at, const char** text)
{
    uint32_t offset = GameData_U32(chunk.body + at);
    if (offset == 0) {
        *text = nullptr;
        return true;
    }
    if (!GameData_StringIsValid(offset)) {
        GameData_LoadError(chunk, uint64_t(chunk.offset) + at,
                           "a string offset below %u with a NUL before the end of the file, found %u",
                           g_image.size, offset);
        return false;
    }
    *text = reinterpret_cast<const char*>(g_image.image + offset);
    return true;
}

uint16_t GameData_U16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t GameData_U32(const uint8_t* p)
{
    // Each byte is widened to unsigned before its shift; as a signed int, a top byte of 0x80 or
    // more would not fit after a shift by 24.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t GameData_U64(const uint8_t* p)
{
    return uint64_t(GameData_U32(p)) | uint64_t(GameData_U32(p + 4)) << 32;
}

float GameData_F32(const uint8_t* p)
{
    uint32_t bits = GameData_U32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool GameDataReader::Holds(uint32_t at, uint64_t bytes, const char* what) const
{
    // The sum is made in 64 bits: at 0xFFFFFFFC plus 8 bytes would wrap to 4 in 32 bits and pass.
    if (uint64_t(at) + bytes <= chunk.length)
        return true;
    GameData_LoadError(chunk, uint64_t(chunk.offset) + at, "%s, %u bytes left in the chunk", what,
                       at < chunk.length ? chunk.length - at : 0);
    return false;
}

bool GameDataReader::Refers(uint32_t refAt, uint64_t bytes, const char* what, uint32_t* out) const
{
    uint32_t ref = U32(refAt);
    // A reference below the body is rejected before the subtraction could wrap. With a body at 108
    // of 40 bytes, reference 120 for 8 bytes gives 12 + 8 <= 40, so the result is 12.
    if (ref >= chunk.offset && uint64_t(ref - chunk.offset) + bytes <= chunk.length) {
        *out = ref - chunk.offset;
        // The output is already written when a repeated record makes this return false, so callers
        // must go by the result.
        return GameData_MeetRecord(chunk, ref, uint64_t(chunk.offset) + refAt, what);
    }
    GameData_LoadError(chunk, uint64_t(chunk.offset) + refAt, "the position of %s inside the chunk, found %u", what,
                       ref);
    return false;
}

namespace {

constexpr uint32_t kContainerHeaderBytes = 8;
constexpr uint32_t kChunkHeaderBytes = 8;

} // namespace

bool GameData_ContainerHeaderFits(uint32_t size)
{
    if (size >= kContainerHeaderBytes)
        return true;
    GameData_PlaceError("the container", 0, "8 bytes of \"FORM\" and length, the file has %u", size);
    return false;
}

bool GameData_WalkContainer(uint8_t* image, uint32_t size, const std::function<void(const GameDataChunk&)>& visit)
{
    if (!GameData_ContainerHeaderFits(size))
        return false;
    uint32_t offset = kContainerHeaderBytes;
    while (offset < size) {
        uint32_t left = size - offset;
        if (left < kChunkHeaderBytes) {
            GameData_PlaceError("a chunk header", offset, "8 bytes of tag and length, %u left in the file", left);
            return false;
        }
        GameDataChunk chunk{GameData_U32(image + offset), offset + kChunkHeaderBytes,
                            GameData_U32(image + offset + 4), image + offset + kChunkHeaderBytes};
        // At least 8 bytes are left here, so the subtraction cannot wrap. In a 40-byte image at
        // offset 8, 32 are left and the body may have 24, which ends the walk exactly at 40.
        if (chunk.length > left - kChunkHeaderBytes) {
            GameData_PlaceError(("chunk \"" + std::string(GameDataTagText(chunk.tag).text) + "\"").c_str(), offset,
                                "a body of %u bytes, %u left in the file", chunk.length, left - kChunkHeaderBytes);
            return false;
        }
        // Chunks before a damaged one have already been visited when the walk fails. The record
        // lives only for this turn of the loop, so a visitor must not keep its address.
        visit(chunk);
        offset = chunk.offset + chunk.length;
    }
    return true;
}
