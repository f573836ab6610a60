/*
 * Holds the view mapping records and the pair of port scales that the window-to-room conversion
 * reads. The getter hands out a reference to the stored record, so a later set or clear of that
 * index shows through it.
 */
#include "input/IO_ViewMapping.h"

namespace {

IO_ViewMapping g_mappings[kIO_ViewMappingCount];
const IO_ViewMapping kUnset{};
float g_portScaleX = 1, g_portScaleY = 1;

bool InRange(int32_t index)
{
    return index >= 0 && index < kIO_ViewMappingCount;
}

} // namespace

void Input_SetViewMapping(int32_t index, const IO_ViewMapping& mapping)
{
    if (!InRange(index))
        return;
    g_mappings[index] = mapping;
    // A stored mapping counts as set whatever flag the caller passed in.
    g_mappings[index].set = true;
}

void Input_ClearViewMapping(int32_t index)
{
    if (InRange(index))
        g_mappings[index] = IO_ViewMapping{};
}

const IO_ViewMapping& Input_GetViewMapping(int32_t index)
{
    return InRange(index) ? g_mappings[index] : kUnset;
}

void Input_SetPortScale(float sx, float sy)
{
    g_portScaleX = sx;
    g_portScaleY = sy;
}

float Input_GetPortScaleX()
{
    return g_portScaleX;
}

float Input_GetPortScaleY()
{
    return g_portScaleY;
}
