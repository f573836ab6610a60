/*
 * Holds the one draw state of the program and turns colours and alphas into the words that
 * vertices carry. The setters keep the draw alpha in the colour's top byte, so drawing code can
 * use the stored colour as it is. Setting the precision refills the circle tables that curve
 * drawing walks. Quad corner colours come from a small cache beside the state, and a reset puts
 * both back to their start values.
 */
#include "render/GR_DrawState.h"

#include <algorithm>
#include <cmath>

namespace {

// White is kept apart from other colours so that a run of white quads with one alpha needs no
// rebuilding. The start values already match alpha 1.
struct CornerCache {
    float alpha = 1.0f;
    uint32_t plain[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    uint32_t withIds[4] = {0xFFFEFFFE, 0xFFFEFFFF, 0xFFFFFFFE, 0xFFFFFFFF};
    uint32_t other[4] = {};
};

GR_DrawState g_state;
CornerCache g_corners;

// Fills precision + 1 entries: the last is the full turn, so a loop may read k + 1 and a strip
// closes by itself. With 24, entry 6 is a quarter turn.
void BuildTables(int32_t precision)
{
    for (int32_t k = 0; k <= precision; ++k) {
        const float angle = float(k * 2) * 3.1415927f / float(precision);
        g_state.cosTable[k] = std::cos(angle);
        g_state.sinTable[k] = std::sin(angle);
    }
}

uint8_t AlphaByte(float alpha)
{
    const int32_t b = int32_t(alpha * 255.0f);
    return uint8_t(std::clamp(b, 0, 255));
}

// Defined after the state and the cache, since objects of one file are constructed in order and
// the reset writes to both.
struct StartState {
    StartState() { GR_DrawState_Reset(); }
};
StartState g_start;

} // namespace

GR_DrawState& GR_GetDrawState()
{
    return g_state;
}

void GR_DrawState_Reset()
{
    g_state = {};
    g_state.colour = g_state.defaultColour = 0xFF000000;
    g_state.alpha = 255;
    g_state.offsetX = g_state.offsetY = 1.0f;
    g_state.svgAALevel = g_state.swfAALevel = 1.0f;
    g_state.skeletonBlendOverride = true;
    g_state.drawEvents = true;
    g_corners = CornerCache{};
    // Must follow the clearing above, which leaves the precision and both tables at zero.
    GR_Draw_SetCirclePrecision(24);
}

uint8_t Colour_FloatToByte(float alpha)
{
    return uint8_t(std::clamp(alpha, 0.0f, 1.0f) * 255.0f);
}

uint32_t Colour_MakeARGB(uint32_t colour, uint32_t alpha)
{
    return (alpha << 24) | (colour & 0xFFFFFF);
}

uint32_t GR_Draw_WithAlpha(uint32_t colour)
{
    return Colour_MakeARGB(colour, uint32_t(g_state.alpha));
}

uint32_t GR_Draw_SetColour(uint32_t colour)
{
    g_state.colour = GR_Draw_WithAlpha(colour);
    return g_state.colour;
}

uint32_t GR_Draw_SetAlpha(float alpha)
{
    g_state.alpha = Colour_FloatToByte(alpha);
    // The stored colour takes the new top byte at once; alpha 0.5 makes 0xFF0000FF into
    // 0x7F0000FF.
    g_state.colour = GR_Draw_WithAlpha(g_state.colour);
    return g_state.colour;
}

uint32_t GR_Draw_GetColour()
{
    return g_state.colour;
}

float GR_Draw_GetAlpha()
{
    return float(g_state.alpha) / 255.0f;
}

int32_t GR_Draw_GetCirclePrecision()
{
    return g_state.precision;
}

void GR_Draw_SetCirclePrecision(int32_t precision)
{
    int32_t p = precision >= 4 ? precision : 4;
    // For example 30 gives 28.
    p = p > kMaxCirclePrecision ? kMaxCirclePrecision : p / 4 * 4;
    g_state.precision = p;
    BuildTables(p);
}

const uint32_t* GR_Quad_CornerColours(uint32_t colour, float alpha)
{
    const uint32_t b = AlphaByte(alpha);
    if ((colour & 0xFFFFFF) == 0xFFFFFF) {
        // The tolerance is far below one alpha step of 1/255.
        if (std::fabs(alpha - g_corners.alpha) > 0.0001f) {
            const uint32_t w = (b << 24) | 0xFFFFFF;
            const uint32_t cleared = w & 0xFFFEFFFE;
            const uint32_t plain[4] = {w, w, w, w};
            const uint32_t ids[4] = {cleared, cleared | 1, cleared | 0x10000, w};
            std::copy(plain, plain + 4, g_corners.plain);
            std::copy(ids, ids + 4, g_corners.withIds);
            g_corners.alpha = alpha;
        }
        return g_state.cornerIds ? g_corners.withIds : g_corners.plain;
    }
    const uint32_t w = (b << 24) | (colour & 0xFFFFFF);
    if (g_state.cornerIds) {
        // Pure red at alpha 1 gives 0xFF0000FE, 0xFF0000FF, 0xFF0100FE and 0xFF0100FF.
        const uint32_t cleared = w & ~0x10001u;
        const uint32_t ids[4] = {cleared, cleared + 1, cleared + 0x10000, w | 0x10001};
        std::copy(ids, ids + 4, g_corners.other);
    } else {
        std::fill(g_corners.other, g_corners.other + 4, w);
    }
    return g_corners.other;
}
