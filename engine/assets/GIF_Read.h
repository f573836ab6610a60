// GIF reading on giflib: the first image of the file on its logical screen, as rgba8unorm pixels (see
// Image_Formats.h for the refusals every decoder makes). The first image's raster is what the data must be able to
// fill, and its sides are held to the same limits as the screen's.
//
// The transparent index comes from the graphic control block before the first image; a transparent pixel has
// alpha 0. The image lies on the screen at its own position, interlaced rows in their places; screen pixels it
// does not cover, and raster indexes past the colour table in use, stay 0 (transparent black). The colour table is
// the global one, else the image's own; with neither the pixels stay 0.
//
// Colour bleed (texture pages and the decode job): every transparent pixel takes the average colour of its opaque
// neighbours among the eight around it, keeping alpha 0, so that filtering at an edge does not darken it.
//
// A failure writes giflib's reason ("ReadGIF :: <text>\n") and then "ReadGIF :: a GIF error occured\n" on the
// debug console.
#pragma once

#include <cstdint>

// The logical screen's size; false when giflib cannot open the data.
bool GIF_ReadHeader(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height);
// The pixels of the first image, or null.
uint8_t* ReadGIF(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height, bool colourBleed);
void GIF_FreeImage(uint8_t* pixels);
// The bleed on its own, over rgba8unorm pixels.
void GIF_BleedColours(uint8_t* pixels, int32_t width, int32_t height);
