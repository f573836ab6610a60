/*
 * Turns light definitions into two forms: rows of the table, and entries of the backend's light
 * copy. A definition normalises or copies its vector, fills the table row, then passes the same
 * light on through one shared writer. Switching a light on and setting the ambient colour here
 * reach the backend alone.
 */
#include "render/GR_Lights.h"

#include "render/StateManagerM.h"

#include <cmath>

namespace {

GR_LightTable g_table = {{}, {}, {}, {}, {}, 0, 0xFF000000};

// Red comes first because it is the lowest byte; the factor is 1/255.
void ColourFloats(uint32_t colour, float out[4])
{
    for (int i = 0; i < 4; ++i)
        out[i] = float((colour >> (8 * i)) & 0xFF) * 0.003921569f;
}

void WriteBackend(uint32_t index, int32_t type, float x, float y, float z, float range, uint32_t colour)
{
    // A negative index arrives as a large unsigned number and is dropped here too.
    if (index > 7)
        return;
    // Reading the light first keeps its enabled switch, which a definition does not change.
    GR_BackendLight light = GR_D3D_GetLight(index);
    light.type = type;
    light.colour[0] = float(colour & 0xFF) / 255.0f;
    light.colour[1] = float((colour >> 8) & 0xFF) / 255.0f;
    light.colour[2] = float((colour >> 16) & 0xFF) / 255.0f;
    light.colour[3] = 1.0f;
    light.posdir[0] = x;
    light.posdir[1] = y;
    light.posdir[2] = z;
    light.range = range;
    GR_D3D_SetLight(index, light);
}

} // namespace

GR_LightTable& GR_Lights()
{
    return g_table;
}

// Resets the table alone; the backend's lights and ambient colour are not written.
void GR_Lights_Reset()
{
    g_table = {};
    g_table.ambient = 0xFF000000;
}

namespace {

void GR_Light_SetDirectional(uint32_t index, float x, float y, float z, uint32_t colour)
{
    // A directional light has no range of its own, so the stored one is written back.
    WriteBackend(index, 0, x, y, z, index <= 7 ? GR_D3D_GetLight(index).range : 0.0f, colour);
}

// The backend copy; every write marks the backend's light constants dirty. An index above 7 is ignored.
void GR_Light_SetPoint(uint32_t index, float x, float y, float z, float range, uint32_t colour)
{
    WriteBackend(index, 1, x, y, z, range, colour);
}

} // namespace

void GR_Light_Enable(uint32_t index, bool enabled)
{
    GR_BackendLight light = GR_D3D_GetLight(index);
    light.enabled = enabled;
    GR_D3D_SetLight(index, light);
}

void GR_Light_SetAmbient(uint32_t colour)
{
    GR_D3D_SetAmbient(colour);
}

void GR_Lights_DefineDirection(int32_t index, float dx, float dy, float dz, uint32_t colour)
{
    // A zero direction is not guarded: it gives non-numbers, as the built-in has always done.
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float nx = dx / length, ny = dy / length, nz = dz / length;
    // Forces the table's fourth colour component to 1.
    colour |= 0xFF000000u;
    g_table.type[index] = 0;
    // The table points towards the light and the backend along it: (0, 0, 2) gives (0, 0, -1) here
    // and (0, 0, 1) there.
    const float direction[4] = {-nx, -ny, -nz, 1.0f};
    for (int i = 0; i < 4; ++i) {
        g_table.direction[index][i] = direction[i];
        g_table.posRange[index][i] = 0.0f;
    }
    ColourFloats(colour, g_table.colour[index]);
    GR_Light_SetDirectional(uint32_t(index), nx, ny, nz, colour);
}

void GR_Lights_DefinePoint(int32_t index, float x, float y, float z, float range, uint32_t colour)
{
    colour |= 0xFF000000u;
    g_table.type[index] = 1;
    const float posRange[4] = {x, y, z, range};
    for (int i = 0; i < 4; ++i) {
        // Clears what an earlier directional definition left in the row.
        g_table.direction[index][i] = 0.0f;
        g_table.posRange[index][i] = posRange[i];
    }
    ColourFloats(colour, g_table.colour[index]);
    GR_Light_SetPoint(uint32_t(index), x, y, z, range, colour);
}
