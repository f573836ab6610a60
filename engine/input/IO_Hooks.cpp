/*
 * Keeps one table of callbacks into the window and display layer and wraps some of them, so
 * callers get a defined answer when an entry is unset. Each wrapper tests its pointer on every
 * call, so a replaced table takes effect at once.
 */
#include "input/IO_Hooks.h"

namespace {

IO_Hooks g_hooks{};

} // namespace

void IO_SetHooks(const IO_Hooks& hooks)
{
    g_hooks = hooks;
}

const IO_Hooks& IO_GetHooks()
{
    return g_hooks;
}

void IO_ClientSize(int32_t* width, int32_t* height)
{
    *width = *height = 0;
    // The zeros written first stand as the answer when no hook is installed.
    if (g_hooks.clientSize)
        g_hooks.clientSize(width, height);
}

bool IO_WindowVisible()
{
    return g_hooks.windowVisible && g_hooks.windowVisible();
}

void IO_WindowToGUI(float x, float y, float* outX, float* outY)
{
    // Identity matrix: with no hook, the point (30, 40) comes out as (30, 40).
    float m[6] = {1, 0, 0, 1, 0, 0};
    if (g_hooks.windowToGUIMatrix)
        g_hooks.windowToGUIMatrix(m);
    *outX = x * m[0] + y * m[2] + m[4];
    *outY = x * m[1] + y * m[3] + m[5];
}

void IO_GUISize(int32_t* width, int32_t* height)
{
    if (g_hooks.guiSize)
        g_hooks.guiSize(width, height);
    else
        IO_ClientSize(width, height);
}

void IO_AppSurfaceRect(int32_t rect[4])
{
    rect[0] = rect[1] = 0;
    // Whole client area first, which a hook may then overwrite.
    IO_ClientSize(&rect[2], &rect[3]);
    if (g_hooks.appSurfaceRect)
        g_hooks.appSurfaceRect(rect);
}

void IO_ProcessMessages()
{
    if (g_hooks.processMessages)
        g_hooks.processMessages();
}

bool IO_OverlayWantsKeyboard()
{
    return g_hooks.overlayWantsKeyboard && g_hooks.overlayWantsKeyboard();
}

bool IO_OverlayWantsMouse()
{
    return g_hooks.overlayWantsMouse && g_hooks.overlayWantsMouse();
}
