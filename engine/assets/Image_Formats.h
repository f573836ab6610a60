// The image kinds the runner accepts, recognised by their first bytes, and the one place that reads any of them:
// the size from the header alone, or the whole image decoded into 32-bit pixels.
//
//   first bytes        kind          header                           decoder
//   "RAW "             raw pixels    u32 width @4, u32 height @8      none: pixels follow the 16-byte header
//   "GIF8"             GIF           logical screen                   ReadGIF (GIF_Read.h)
//   89 50 4E 47        PNG           image header                     PNG_Decode (PNG_Decode.h)
//   "fioq", "2zoq"     run-length    u16 width @4, u16 height @6      QOI_Decode (QOI_Decode.h)
//   FF D8 FF           JPEG          frame header                     JPEG_Decode (JPEG_Main.h)
//   "DDS "             DDS           the DDS header                   DDS_CopyData (block data, no decoding)
//   13 AB A1 5C        ASTC          recognised, never decoded
//
// Decoded pixels are width x height words, rows top to bottom, bytes red, green, blue, alpha (format 6,
// rgba8unorm); a "RAW " image whose pixel kind (u32 @12) is 1 holds 16-bit rgba4unorm pixels (format 11).
//
// Every reader refuses, before it allocates, what it cannot hold or what the data cannot fill: a side of 0 or above
// 16384, or above the largest texture of the device in use (the renderer tells it, Image_SetLargestTexture), more
// pixels than the budget below, a size whose bytes overflow, and data too short for the pixels it claims (a "RAW "
// or DDS image shorter than its pixels, compressed data that could not expand to its size). A refusal is a null
// answer and one line on the debug console naming the decoder and the cause; nothing is read outside the data.
//
// The global texture scale (texture_global_scale: a power of two, 1 at start) halves PNG images decoded with
// scaling allowed. Any thread may decode; the scale is read atomically.
#pragma once

#include <cstdint>

enum ImageKind : int32_t {
    IMAGE_NONE = 0,
    IMAGE_RAW,
    IMAGE_GIF,
    IMAGE_PNG,
    IMAGE_QOI,     // "fioq" and "2zoq"
    IMAGE_JPEG,
    IMAGE_DDS,
    IMAGE_ASTC,
};

constexpr int32_t kImageLargestSide = 16384;
// The most pixels one image or video frame may have: a 4096 x 4096 page, 64 MiB decoded. A few bytes of compressed
// data can claim any size their header likes (runs, deflate, Huffman codes of one bit); the budget keeps what such a
// file costs to about a second of decoding, where 16384 x 16384 took a minute and gigabytes.
constexpr int64_t kImagePixelBudget = int64_t(4096) * 4096;
constexpr uint32_t kImageFormatRGBA8 = 6;
constexpr uint32_t kImageFormatRGBA4 = 11;

ImageKind Image_KindOf(const uint8_t* data, uint32_t length);

// Whether a decoder may allocate pixels of that size: both sides 1..16384, at most the device's largest texture, and
// no more pixels than the budget.
// Otherwise "<decoder> :: <width> x <height> pixels refused: <why>\n" on the debug console.
bool Image_SizeAllowed(const char* decoder, int64_t width, int64_t height);
// The largest texture side of the device in use; 0 (no device) leaves only the limit of 16384. Any thread reads it.
void Image_SetLargestTexture(int32_t side);
// Whether `length` bytes of data can yield `needed` units (pixels, or bytes of a decompressor's output) when each
// byte yields at most `perByte` of them; otherwise the refusal line names the decoder, the size and the length.
bool Image_DataCanHold(const char* decoder, int64_t width, int64_t height, uint64_t length, uint64_t needed,
                       uint64_t perByte);
// A block of width x height x bytesPerPixel bytes from the memory manager (cleared when asked); null when refused
// or out of memory.
uint8_t* Image_AllocPixels(const char* decoder, int64_t width, int64_t height, uint32_t bytesPerPixel, bool clear);

// --- the global texture scale
int32_t Image_GlobalScale();
// False (the scale kept) unless the value is a positive power of two.
bool Image_SetGlobalScale(int32_t scale);

// --- any kind
// What the header of an image says: its size, the texture format it decodes to, its pre-made mip levels (DDS) and
// the bits per pixel of that format.
struct ImageHeader {
    ImageKind kind;
    int32_t width, height;
    uint32_t format;
    int32_t mipCount;
    int32_t bitsPerPixel;
};
// False for data of no known kind, or whose header cannot be read.
bool Image_ReadHeader(const uint8_t* data, uint32_t length, ImageHeader* header);

// Decoded pixels and who frees them.
struct ImagePixels {
    uint8_t* pixels;  // null when decoding failed
    int32_t width, height;
    uint32_t format;
    int32_t mipCount; // levels stored one after another (DDS), else 1
    bool owned;       // a memory manager block the caller frees (Image_FreePixels); else inside the data
};
// Decodes any kind: PNG halved by the global scale when `scale` is set, GIF with or without colour bleed.
ImagePixels Image_Decode(const uint8_t* data, uint32_t length, bool scale, bool gifBleed);
void Image_FreePixels(ImagePixels* image);
