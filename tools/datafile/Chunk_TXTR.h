// The texture chunk ("TXTR"): u32 count, count u32 positions (absolute) of 28-byte records, then the encoded
// images. A record: u32 flags (bit 0: may be decoded at a reduced size), u32 extra mip levels, u32 image length,
// u32 width, u32 height, u32 index within its texture group, u32 position of the image (0: not in the data file,
// the image comes from the group's file).
#pragma once

#include "Writer.h"

#include <vector>

namespace datafile {

constexpr uint32_t kTextureScalable = 1;

struct TextureRecord {
    uint32_t flags = 0;
    uint32_t mipLevels = 0;
    uint32_t width = 0, height = 0; // read only when the image is not in the data file
    uint32_t indexInGroup = 0;
    std::vector<uint8_t> image;     // empty: not in the data file
};

void WriteTXTR(Writer& writer, const std::vector<TextureRecord>& records);

} // namespace datafile
