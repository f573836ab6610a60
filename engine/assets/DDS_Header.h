// DDS images of block-compressed data, taken as they are (no decoding). Accepted: "DDS ", a header size of 124, a
// pixel-format size of 32 and pixel-format flags of exactly 4 (a four-character code alone), with the code
//   "DXT5"        format 5 (BC3)
//   "DX10"        format 16 (BC7) when the DXGI format (word 32) is 98; any other keeps format 6 (rgba8unorm)
//   0xFFFFFFFF    format 17 (no device format), its two reserved words (8 and 9) handed back on request
// The block data starts at byte 128, or 148 after a DX10 header, and runs to the end: a mip count above 1 stores
// that many levels one after another. A side of 0 or above 16384, or data shorter than the levels the header
// names, is refused; format 17 has no layout here and counts a byte a texel, as the texture record made from it
// keeps.
#pragma once

#include <cstdint>

constexpr uint32_t kDDSFormatNone = 17;

struct DDS_Info {
    int32_t width, height;
    int32_t mipCount; // at least 1
    uint32_t format;
    uint32_t reserved[2];
    uint32_t dataOffset; // 128 or 148
};

// True when the header is accepted.
bool DDS_ReadHeader(const uint8_t* data, uint32_t length, DDS_Info* info);
// A new block holding the data after the header; null when the header is not accepted.
uint8_t* DDS_CopyData(const uint8_t* data, uint32_t length, uint32_t* copied);
void DDS_FreeData(uint8_t* block);
