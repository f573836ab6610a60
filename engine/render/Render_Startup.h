// What the start-up order calls of the renderer: the device and frame entry points (GR_D3D.h), the render state
// pushed at the end of PrepareGame (RenderStateManager.h), and the renderer's joins to the layers around it.
// Main thread only.
#pragma once

#include "render/GR_D3D.h"
#include "render/RenderStateManager.h"

#include <cstdint>

// Joins the renderer's built-ins to their group of the registry (before the registry is filled).
void Render_InstallRegistrars();
// Circle precision 24 and its tables; before the window exists.
void GR_InitCircleTable();
// Empties the list of graphics features the data file asked for (start of the chunk walk).
void GR_SupportList_Reset();
