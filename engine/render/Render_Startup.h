// What the start-up order calls of the renderer. The renderer is not built yet: each entry point does nothing
// (GR_D3D_Init reports a started device) until the rendering issue fills it. Main thread only.
#pragma once

#include <cstdint>

// Circle precision 24 and its tables; before the window exists.
void GR_InitCircleTable();
// Starts the graphics device with the header's window size and flags; false ends the start-up.
bool GR_D3D_Init(int32_t width, int32_t height, uint32_t flags);
void Start_Frame();
// Empties the list of graphics features the data file asked for (start of the chunk walk).
void GR_SupportList_Reset();

struct RenderStateManager {
    // Pushes the render and sampler states on the GPU state stack (the last step of PrepareGame).
    static void PushStates();
};
