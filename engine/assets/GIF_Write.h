// Recording animated GIFs: gif_open starts an image of a size, each gif_add_surface keeps one frame taken from a
// surface, and gif_save writes the GIF to a file or gif_save_buffer hands it over in a byte buffer. Frames stay in
// memory until the end; giflib's encoder (LZW) then writes the whole file through a callback into the GIF's grow
// buffer.
//
// The file: "GIF89a" when it has a frame ("GIF87a" without), the screen with the fixed palette as its global table
// (256 entries, index r x 32 + g x 4 + b of 3-3-2 levels: red and green 15, 47 .. 239, blue 31, 95, 159, 223), then
// each frame: a "NETSCAPE2.0" loop block (loop forever), a graphic control block (the delay in hundredths of a
// second, transparent index byte 0xFF without the transparency flag), the image of the whole screen with its own
// 256-entry table; then the trailer.
//
// A frame takes the surface's pixel (x offset + x, y offset + y) where it lies inside the surface. Quality 0 maps
// each pixel to its fixed-palette entry (pixels outside the surface keep the background entry); any other quality
// quantises the frame with NeuQuant into a palette of its own (pixels outside the surface are black), which needs
// at least 503 pixels ("Gif too small").
//
// Sides are 1 .. 65535 with at most 16384 x 16384 pixels; a write that giflib or the buffer refuses gives -1 and
// no file. Main thread only.
#pragma once

#include <cstdint>

// The GIF's id, or -1 (a size outside the limits, giflib refused).
int32_t Gif_Open(int32_t width, int32_t height, uint32_t backgroundColour);
// One frame from RGBA pixels of a surface of that size (null: the surface could not be read, the frame is the
// background); 0, or -1 for an unknown id or a refused frame. A quantised frame of fewer than 503 pixels raises
// "Gif too small".
int32_t Gif_AddFrame(int32_t id, const uint8_t* pixels, int32_t surfaceWidth, int32_t surfaceHeight, int32_t delay,
                     int32_t xOffset, int32_t yOffset, bool quantise);
// Writes the GIF into its buffer and frees the id: the buffer's id, or -1 (the buffer deleted) after a failure or
// for an unknown id.
int32_t Gif_SaveBuffer(int32_t id);
// Writes the GIF into the save-area file: 0, or -1.
int32_t Gif_Save(int32_t id, const char* fileName);
// The fixed palette's entry of a colour.
uint8_t Gif_FixedPaletteIndex(uint8_t red, uint8_t green, uint8_t blue);
// Frees every open GIF (game end).
void Gif_FreeAll();

// gif_open, gif_add_surface, gif_save, gif_save_buffer: in the misc group.
void Gif_RegisterBuiltins();
