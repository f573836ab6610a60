// The light table scripts define (8 lights as parallel arrays, sent to game shaders as they are), the lighting
// switch and the ambient colour; and the writers of the backend's own light copy that the lit built-in shader
// reads. The built-ins write both; neither is read back from the other. Nothing resets them at room changes.
// Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t kLightCount = 8;

struct GR_LightTable {
    float enabled[kLightCount];        // 1 on, 0 off
    int32_t type[kLightCount];         // 0 directional, 1 point
    float direction[kLightCount][4];   // directional: the negated, normalised direction and w 1; point: zero
    float posRange[kLightCount][4];    // point: x, y, z and range; directional: zero
    float colour[kLightCount][4];      // red, green, blue, alpha in 0..1 (alpha 1)
    uint8_t lighting;                  // the lighting switch (render state 21 mirrors it)
    uint32_t ambient;                  // ColourWord, 0xFF000000 at start
};

GR_LightTable& GR_Lights();
// All off, directional and zero; lighting off; ambient black with alpha 255.
void GR_Lights_Reset();

// The caller guarantees index 0..7.
void GR_Light_Enable(uint32_t index, bool enabled);
void GR_Light_SetAmbient(uint32_t colour);

// The script-side definitions (Algorithms of the light built-ins): table and backend copy together.
void GR_Lights_DefineDirection(int32_t index, float dx, float dy, float dz, uint32_t colour);
void GR_Lights_DefinePoint(int32_t index, float x, float y, float z, float range, uint32_t colour);
