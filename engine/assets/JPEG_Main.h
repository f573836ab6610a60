// JPEG reading on libjpeg (API version 62) from memory, as rgba8unorm pixels (see Image_Formats.h for the
// refusals every decoder makes). One component gives grey with alpha 255, three give RGB with alpha 255, four are
// copied byte for byte; any other count leaves the pixels 0.
//
// libjpeg's fatal errors return to the decoder, which answers null after "JPEG_Decode :: <libjpeg's text>\n" on
// the debug console; data that ends early reads as the end of the image, never past the data. An image of more
// than 512 pixels a byte of data is refused from its header: Huffman coding spends at least a bit on every block
// (arithmetic-coded images that are flatter than that are refused with them).
#pragma once

#include <cstdint>

// The image's size from its header; false when the header cannot be read.
bool JPEG_ReadHeader(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height);
uint8_t* JPEG_Decode(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height);
void JPEG_FreeImage(uint8_t* pixels);
