/*
 * Passes each question to a function pointer in one shared table, or gives a fixed answer when
 * that pointer is null. Room_SetShellHooks replaces the whole table, so an entry left null in a
 * later call drops the function set earlier.
 */
#include "rooms/Room_Hooks.h"

namespace {

RoomShellHooks g_hooks;

} // namespace

void Room_SetShellHooks(const RoomShellHooks& hooks)
{
    g_hooks = hooks;
}

void Room_GUITransform(Matrix4* view, float* scaleX, float* scaleY, float* offsetX, float* offsetY)
{
    if (g_hooks.guiTransform) {
        // The hook has to write all five outputs, since the defaults below are skipped.
        g_hooks.guiTransform(view, scaleX, scaleY, offsetX, offsetY);
        return;
    }
    *view = Matrix_Identity();
    *scaleX = *scaleY = 1;
    *offsetX = *offsetY = 0;
}

void Room_ApplyDeferredChanges()
{
    if (g_hooks.applyDeferredChanges)
        g_hooks.applyDeferredChanges();
}

float Room_ViewToWindowX(float x)
{
    return g_hooks.viewToWindowX ? g_hooks.viewToWindowX(x) : x;
}

float Room_ViewToWindowY(float y)
{
    return g_hooks.viewToWindowY ? g_hooks.viewToWindowY(y) : y;
}

uint32_t Room_ClearColour()
{
    return g_hooks.clearColour ? g_hooks.clearColour() : 0;
}

double Room_FramesPerSecond()
{
    return g_hooks.framesPerSecond ? g_hooks.framesPerSecond() : 30.0;
}
