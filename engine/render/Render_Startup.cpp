#include "render/Render_Startup.h"

void GR_InitCircleTable() {}

bool GR_D3D_Init(int32_t, int32_t, uint32_t)
{
    return true;
}

void Start_Frame() {}

void GR_SupportList_Reset() {}

void RenderStateManager::PushStates() {}
