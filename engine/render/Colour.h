// Colour arithmetic: channels, RGB and HSV, blending and multiplying. Colours are ColourWords read in their low
// 24 bits (red 0-7, green 8-15, blue 16-23); every colour made here has alpha byte 0. Pure functions.
#pragma once

#include <cstdint>

struct RValue;

// Hue, saturation and value on the scale 0..255 (hue 255 is 360 degrees).
struct ColourHSV {
    float hue, saturation, value;
};

// Blue, green, red: the particle system fills one from three random components.
struct ColourTriple {
    uint8_t b, g, r;
};

int32_t Colour_Get_Red(int64_t colour);
int32_t Colour_Get_Green(int64_t colour);
int32_t Colour_Get_Blue(int64_t colour);
// (blue & 0xFF) << 16 | (green & 0xFF) << 8 | (red & 0xFF).
uint32_t Colour_Make_RGB(uint32_t red, uint32_t green, uint32_t blue);
// red + green x 256 + blue x 65536 in wrapping 32-bit arithmetic, unmasked (make_colour_rgb).
int32_t Colour_Make_RGB_Script(int32_t red, int32_t green, int32_t blue);
ColourHSV Colour_RGBToHSV(int32_t colour);
// Each component clamped to 0..255.
ColourHSV Colour_MakeHSV(float hue, float saturation, float value);
uint32_t Colour_HSVToRGB(const ColourHSV& hsv);
// Per channel a x (1 - t) + b x t in single precision, rounded to nearest even, low 8 bits; t not clamped.
uint32_t Colour_Merge(int32_t a, int32_t b, float t);
// Per channel a x b / 255 (integer division).
int32_t Colour_Multiply(int32_t a, int32_t b);
