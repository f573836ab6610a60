/*
 * Splits packed colours into channels and builds new ones from RGB, HSV or two other colours.
 * Input colour words are read through Channel, so their bits above 23 have no effect on a result.
 * HSV work runs in floats, with components divided by 255 on entry and scaled back on exit.
 * Nothing is stored between calls.
 */
#include "render/Colour.h"

#include "core/RValue.h"
#include "core/RefArray.h"

#include <algorithm>
#include <cmath>

namespace {

uint32_t Channel(int64_t colour, int shift)
{
    return uint32_t(colour >> shift) & 0xFF;
}

} // namespace

int32_t Colour_Get_Red(int64_t colour)
{
    return int32_t(Channel(colour, 0));
}

int32_t Colour_Get_Green(int64_t colour)
{
    return int32_t(Channel(colour, 8));
}

int32_t Colour_Get_Blue(int64_t colour)
{
    return int32_t(Channel(colour, 16));
}

uint32_t Colour_Make_RGB(uint32_t red, uint32_t green, uint32_t blue)
{
    return (blue & 0xFF) << 16 | (green & 0xFF) << 8 | (red & 0xFF);
}

int32_t Colour_Make_RGB_Script(int32_t red, int32_t green, int32_t blue)
{
    // Unsigned arithmetic makes overflow wrap rather than be undefined. Components may carry: red
    // 256 gives the same word as green 1.
    return int32_t(uint32_t(red) + uint32_t(green) * 256u + uint32_t(blue) * 65536u);
}

ColourHSV Colour_RGBToHSV(int32_t colour)
{
    const float r = float(Channel(colour, 0)) / 255.0f, g = float(Channel(colour, 8)) / 255.0f,
                b = float(Channel(colour, 16)) / 255.0f;
    const float high = std::max({r, g, b}), low = std::min({r, g, b}), d = high - low;
    float h = 0.0f, s = 0.0f;
    // Black keeps hue and saturation 0, which avoids dividing by zero; the inner test does the
    // same for greys, where d is 0.
    if (high != 0.0f) {
        s = d / high;
        if (s != 0.0f) {
            if (r == high)
                h = (g - b) * 60.0f / d;
            else if (g == high)
                h = (b - r) * 60.0f / d + 120.0f;
            else
                h = (r - g) * 60.0f / d + 240.0f;
            // A red maximum with more blue than green gives a negative angle: magenta yields -60,
            // which becomes 300.
            if (h < 0.0f)
                h += 360.0f;
        }
    }
    return {std::clamp(h * 255.0f / 360.0f, 0.0f, 255.0f), std::clamp(s * 255.0f, 0.0f, 255.0f),
            std::clamp(high * 255.0f, 0.0f, 255.0f)};
}

ColourHSV Colour_MakeHSV(float hue, float saturation, float value)
{
    return {std::clamp(hue, 0.0f, 255.0f), std::clamp(saturation, 0.0f, 255.0f), std::clamp(value, 0.0f, 255.0f)};
}

uint32_t Colour_HSVToRGB(const ColourHSV& hsv)
{
    float h = hsv.hue * 360.0f / 255.0f;
    // Hue 255 is a full turn and must land in sector 0, not 6.
    if (h == 360.0f)
        h = 0.0f;
    const float s = hsv.saturation / 255.0f, v = hsv.value / 255.0f;
    float rgb[3] = {v, v, v};
    if (s != 0.0f) {
        h /= 60.0f;
        const int32_t i = int32_t(h);
        const float f = h - float(i);
        const float p = (1.0f - s) * v, q = (1.0f - f * s) * v, t = (1.0f - (1.0f - f) * s) * v;
        const float table[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
        const float* row = table[i >= 0 && i < 5 ? i : 5];
        std::copy(row, row + 3, rgb);
    }
    uint32_t word = 0;
    for (int c = 0; c < 3; ++c) {
        const int32_t k = std::clamp(int32_t(rgb[c] * 255.0f + 0.5f), 0, 255);
        word |= uint32_t(k) << (8 * c);
    }
    return word;
}

uint32_t Colour_Merge(int32_t a, int32_t b, float t)
{
    uint32_t word = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const float mixed = float(Channel(a, shift)) * (1.0f - t) + float(Channel(b, shift)) * t;
        // Going through int64_t lets a negative mix wrap: -10 becomes 246.
        word |= (uint32_t(int64_t(std::nearbyint(mixed))) & 0xFF) << shift;
    }
    return word;
}

int32_t Colour_Multiply(int32_t a, int32_t b)
{
    // Each quotient is at most 255, so the unmasked sum cannot carry between channels.
    return Colour_Make_RGB_Script(Colour_Get_Red(a) * Colour_Get_Red(b) / 255,
                                  Colour_Get_Green(a) * Colour_Get_Green(b) / 255,
                                  Colour_Get_Blue(a) * Colour_Get_Blue(b) / 255);
}
