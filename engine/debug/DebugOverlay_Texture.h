// What the texture windows compute, apart from drawing. Main thread only.
#pragma once

#include <cstdint>

// The width a texture page is shown at: the largest power of two below the content width (the width rounded up
// to a power of two, halved): 600 gives 512, 512 gives 256.
int32_t TextureView_ImageWidth(float contentWidth);
// The zoomed region's left (or top) edge in image pixels: centred on the mouse, kept inside the image.
float TextureView_ZoomEdge(float mouse, float origin, float side, float region);
// The status text of a texture group status (0 to 3), "Unknown" for any other.
const char* TextureGroupView_StatusText(int32_t status);
