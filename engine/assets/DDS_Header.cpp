/*
 * Checks a DDS image in memory and describes its pixel data, then hands out a copy of that data
 * without the header. DDS_CopyData runs DDS_ReadHeader first and takes the payload's start from
 * the offset it found, so both refuse the same input. A copied block goes back through
 * DDS_FreeData.
 */
#include "assets/DDS_Header.h"

#include "assets/Image_Formats.h"
#include "core/MemoryManager.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

const char kDecoder[] = "DDS_ReadHeader";
constexpr uint32_t kHeaderBytes = 128;
constexpr uint32_t kDX10HeaderBytes = 148;
constexpr uint32_t kDXGI_BC7 = 98;
constexpr uint32_t kFormatBC3 = 5;
constexpr uint32_t kFormatBC7 = 16;

constexpr uint32_t FourCC(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}

// Reads the 32-bit word at byte 4 * index; memcpy allows data at any alignment. It checks no
// bounds, so the caller must have tested the length first.
uint32_t Word(const uint8_t* data, int index)
{
    uint32_t word;
    std::memcpy(&word, data + 4 * index, 4);
    return word;
}

// The bytes of every level of the format. A format without a layout here counts a byte a texel: the texture record
// made from the image keeps that much.
uint64_t LevelBytes(uint32_t format, int64_t width, int64_t height, int32_t levels)
{
    uint64_t total = 0;
    for (int32_t level = 0; level < levels; ++level) {
        // Block formats store 16 bytes per 4 x 4 block, partial blocks rounded up: 10 x 6 gives 3
        // * 2 * 16 = 96, and its next level, 5 x 3, gives 2 * 1 * 16 = 32.
        if (format == kFormatBC3 || format == kFormatBC7)
            total += uint64_t((width + 3) / 4) * uint64_t((height + 3) / 4) * 16;
        else
            total += uint64_t(width) * uint64_t(height) * (format == kImageFormatRGBA8 ? 4 : 1);
        width = std::max<int64_t>(width / 2, 1);
        height = std::max<int64_t>(height / 2, 1);
    }
    return total;
}

} // namespace

bool DDS_ReadHeader(const uint8_t* data, uint32_t length, DDS_Info* info)
{
    if (!data || length < kHeaderBytes || Word(data, 0) != FourCC("DDS ") || Word(data, 1) != 124 ||
        Word(data, 19) != 32 || Word(data, 20) != 4)
        return false;
    const uint32_t code = Word(data, 21);
    // A stored level count of 0 becomes 1. *info stays untouched until every check has passed.
    DDS_Info found{int32_t(Word(data, 4)), int32_t(Word(data, 3)), std::max<int32_t>(int32_t(Word(data, 7)), 1),
                   kImageFormatRGBA8, {0, 0}, kHeaderBytes};
    if (code == FourCC("DXT5")) {
        found.format = kFormatBC3;
    } else if (code == FourCC("DX10")) {
        // Word 32 lies just past the basic header, so the longer length must hold before it is
        // read.
        if (length < kDX10HeaderBytes)
            return false;
        found.dataOffset = kDX10HeaderBytes;
        if (Word(data, 32) == kDXGI_BC7)
            found.format = kFormatBC7;
    } else if (code == 0xFFFFFFFFu) {
        found.format = kDDSFormatNone;
        found.reserved[0] = Word(data, 8);
        found.reserved[1] = Word(data, 9);
    } else {
        return false;
    }
    if (!Image_SizeAllowed(kDecoder, found.width, found.height))
        return false;
    // More levels than the chain to 1 x 1 holds are none of the image's.
    found.mipCount = std::min(found.mipCount, int32_t(std::bit_width(uint32_t(std::max(found.width, found.height)))));
    if (!Image_DataCanHold(kDecoder, found.width, found.height, length - found.dataOffset,
                           LevelBytes(found.format, found.width, found.height, found.mipCount), 1))
        return false;
    *info = found;
    return true;
}

uint8_t* DDS_CopyData(const uint8_t* data, uint32_t length, uint32_t* copied)
{
    DDS_Info info;
    if (!DDS_ReadHeader(data, length, &info))
        return nullptr;
    *copied = length - info.dataOffset;
    // Asks for at least one byte, even for an empty payload. When allocation fails the result is
    // null, though *copied is already set.
    auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(std::max(*copied, 1u), __FILE__, __LINE__, false));
    if (block)
        std::memcpy(block, data + info.dataOffset, *copied);
    return block;
}

void DDS_FreeData(uint8_t* block)
{
    MemoryManager::Free(block);
}
