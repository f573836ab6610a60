// What the start-up order calls of the renderer: the device and frame entry points (GR_D3D.h), the render state
// pushed at the end of PrepareGame (RenderStateManager.h), the circle table and the list of graphics features.
// Main thread only.
#pragma once

#include "render/GR_D3D.h"
#include "render/RenderStateManager.h"

#include <cstdint>

// Circle precision 24 and its tables; before the window exists.
void GR_InitCircleTable();
// Empties the list of graphics features the data file asked for (start of the chunk walk).
void GR_SupportList_Reset();
