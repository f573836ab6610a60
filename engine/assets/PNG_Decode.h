// PNG reading on libpng: grey becomes RGB, grey, RGB and palette images without transparency get alpha 0xFF, a
// palette's transparency chunk becomes alpha, 16-bit samples become 8-bit; the result is rgba8unorm pixels (see
// Image_Formats.h for the refusals every decoder makes). A decode answers a block the caller owns: any thread may
// decode, and no decode hands out an earlier one's image.
//
// Messages (debug console): "Not a PNG\n" then "ReadPNG :: a PNG error occured\n" for a wrong signature; libpng's
// own message ("ReadPNG :: <text>\n") then "ReadPNG :: a PNG error occured\n" for any error libpng reports.
#pragma once

#include <cstdint>

// The image's size; false with both sizes -1 when the data is no readable PNG.
bool PNG_ReadHeader(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height);
// The pixels (halved by the global texture scale when `scale` is set); null with sizes -1 on failure.
uint8_t* PNG_Decode(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height, bool scale);
void PNG_DecodeFree(uint8_t* pixels);
