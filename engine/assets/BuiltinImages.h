// The images the program carries, painted by code: 17 images in one pack. 0 .. 14 are "RAW " images of
// 64 x 64 pixels (white, shaped by alpha: the particle shapes take 1 .. 14), 15 is a "RAW " image of 256 x 128 for
// the debug overlay, 16 a 64 x 64 PNG (the particles' 15th shape).
//
// The pack: u32 count, count pairs {u32 length, u32 offset from the start of the pack}, then the images, each on a
// 128-byte boundary. It is laid out when an image is first asked for, and each image is painted when its bytes are
// first read or decoded: a run draws few of them, and most runs none but the overlay's. Main thread only.
#pragma once

#include <cstdint>

struct GPUTexture;

constexpr int32_t kBuiltinImageCount = 17;

// Registers the pack (the first step of the pre-start); it is laid out (GR_BuiltinImage_Init) when an image is first
// asked for, since most runs ask for none.
void GR_BuiltinImage_Register();
// A GPU texture record of image i (scalable); null for an index outside 0 .. 16 or before the pack is registered.
// A RAW image's pixels are painted when the texture decodes it (GR_BuiltinImage_Prepare).
GPUTexture* GR_BuiltinImage_Texture(int32_t index);
// Image i's bytes, painted, and length; null outside.
const uint8_t* GR_BuiltinImage_Data(int32_t index, uint32_t* length);
// Paints the built-in image that starts at the pointer unless it is painted; any other pointer is left alone. The
// image decoders of textures call it first.
void GR_BuiltinImage_Prepare(const uint8_t* image);
// Whether the pointer lies inside the pack, from its start to the end of its last image (records of the built-in
// images never free them). Every image lies inside: the padding and the table count too.
bool GR_BuiltinImage_Contains(const void* pointer);
