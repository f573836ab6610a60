// The immediate-mode draw state: the colour word (draw alpha in its top byte), the draw alpha, the circle
// precision with its cosine and sine tables, the pixel offsets, the corner-id switch and the switches other
// subsystems read; and the colours of a quad's four corners, which every textured quad of the system uses.
//
// ColourWord: red in bits 0-7, green 8-15, blue 16-23, alpha 24-31. A script alpha a becomes the byte
// trunc(clamp(a, 0, 1) x 255), so 0.5 gives 127.
// Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t kMaxCirclePrecision = 64;

struct GR_DrawState {
    uint32_t colour;        // 0xFF000000 at start
    uint32_t defaultColour; // what GR_Text_Reset restores (the options' "@@DrawColour")
    int32_t alpha;          // 0..255
    float offsetX, offsetY; // pixel offsets, 1.0 unless the options turn them off
    int32_t precision;      // multiple of 4 in 4..64
    float cosTable[kMaxCirclePrecision + 1];
    float sinTable[kMaxCirclePrecision + 1];
    bool cornerIds;
    // Stored for others: vector-sprite anti-aliasing and skeleton blending.
    bool svgAA, swfAA;
    float svgAALevel, swfAALevel;
    bool skeletonBlendOverride, skeletonBlendModes;
    bool drawEvents; // false: the frame skips its whole drawing pass (carried by saved games)
};

GR_DrawState& GR_GetDrawState();
// The start values (the circle tables built for 24).
void GR_DrawState_Reset();

uint32_t GR_Draw_SetColour(uint32_t colour);
uint32_t GR_Draw_SetAlpha(float alpha);
uint32_t GR_Draw_GetColour();
float GR_Draw_GetAlpha();
int32_t GR_Draw_GetCirclePrecision();
// n below 4 gives 4, above 64 gives 64, otherwise n rounded down to a multiple of 4; the tables are rebuilt.
void GR_Draw_SetCirclePrecision(int32_t precision);

// trunc(clamp(alpha, 0, 1) x 255).
uint8_t Colour_FloatToByte(float alpha);
// (alpha << 24) | (colour & 0xFFFFFF).
uint32_t Colour_MakeARGB(uint32_t colour, uint32_t alpha);
// The script colour with the draw alpha.
uint32_t GR_Draw_WithAlpha(uint32_t colour);
// The corners top-left, top-right, bottom-right, bottom-left of a quad in the colour with the alpha; with the
// corner-id switch on, bit 0 of red plus twice bit 0 of blue carry the corner number. The result is valid until
// the next call.
const uint32_t* GR_Quad_CornerColours(uint32_t colour, float alpha);
