/*
 * Sets the circle precision to 24; the feature-list reset does nothing.
 */
#include "render/Render_Startup.h"

#include "render/GR_DrawState.h"

void GR_InitCircleTable()
{
    GR_Draw_SetCirclePrecision(24);
}

void GR_SupportList_Reset() {}
