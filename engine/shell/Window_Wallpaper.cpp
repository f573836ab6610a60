/*
 * Works out the desktop rectangle a wallpaper covers, stores its origin, and paces frames by a
 * software timer while the mouse mode is on. All of it shares one state struct, in which the
 * timer's due time doubles as its on/off flag. Window_SetMouseHook starts the timer; from then on
 * each Window_RunTimerFrame sleeps, ticks once the time has come and arms the next period.
 */
#include "shell/Window_Wallpaper.h"

#include "core/Console.h"
#include "core/Timing.h"
#include "platform/window/OSDisplay.h"
#include "render/FramePacing.h"
#include "shell/FrameTimer.h"
#include "shell/MainLoop.h"

#include <algorithm>

namespace {

// In microseconds, like the due time and the clock it is compared with.
constexpr int64_t kLongestWait = 33000;
constexpr int64_t kNoTimer = -1;

struct WallpaperWindowState {
    int32_t originX = 0, originY = 0;
    bool hookActive = false;
    int64_t timerDue = kNoTimer; // when the armed frame timer fires; kNoTimer while there is no timer
};
WallpaperWindowState g_wallpaperWindow;

WallpaperArea AreaOf(const OSRect& rect)
{
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

} // namespace

WallpaperArea Window_ChooseWallpaperArea(const OSRect* monitors, int32_t count, int32_t primary, MonitorMode mode,
                                         int32_t number)
{
    // An empty list must stop here: below, monitors[0] is read and the clamp's upper bound would
    // be -1.
    if (count <= 0)
        return {0, 0, 0, 0};
    if (mode == kMonitorSpan) {
        OSRect all = monitors[0];
        for (int32_t i = 1; i < count; ++i) {
            all.left = std::min(all.left, monitors[i].left);
            all.top = std::min(all.top, monitors[i].top);
            all.right = std::max(all.right, monitors[i].right);
            all.bottom = std::max(all.bottom, monitors[i].bottom);
        }
        return AreaOf(all);
    }
    if (mode == kMonitorNumber && number >= 0 && number < count)
        return AreaOf(monitors[number]);
    return AreaOf(monitors[std::clamp(primary, 0, count - 1)]);
}

void Window_SetWallpaperOrigin(int32_t x, int32_t y)
{
    g_wallpaperWindow.originX = x;
    g_wallpaperWindow.originY = y;
}

void Window_GetWallpaperOrigin(int32_t* x, int32_t* y)
{
    *x = g_wallpaperWindow.originX;
    *y = g_wallpaperWindow.originY;
}

void Window_SetMouseHook(bool on)
{
    if (on == g_wallpaperWindow.hookActive)
        return;
    g_wallpaperWindow.hookActive = on;
    g_FramePacing.timingWaitEnabled = !on;
    if (!on) {
        g_wallpaperWindow.timerDue = kNoTimer;
        return;
    }
    g_DebugConsole.Output("#######!!!!!####### Hooking Mouse Input\n");
    // Any value but kNoTimer gets past the guard in Window_ArmFrameTimer, which replaces this 0 at
    // once with the real due time.
    g_wallpaperWindow.timerDue = 0;
    Window_ArmFrameTimer();
}

bool Window_MouseHookActive()
{
    return g_wallpaperWindow.hookActive;
}

void Window_ArmFrameTimer()
{
    if (g_wallpaperWindow.timerDue == kNoTimer)
        return;
    // The rate is cut to a whole number and held at 1 or more, so the division cannot be by zero;
    // 60 gives a period of 16666 microseconds.
    const int32_t fps = std::max(1, int32_t(g_FrameTimer.GetFPS()));
    g_wallpaperWindow.timerDue = Timing_GetTimeMicros() + 1000000 / fps;
}

void Window_RunTimerFrame()
{
    const int64_t left = g_wallpaperWindow.timerDue - Timing_GetTimeMicros();
    if (left > 0)
        Timing_Sleep(std::min(left, kLongestWait), false);
    // The sleep may have been capped before the due time, so the clock is read again; the caller
    // then simply comes back for another turn.
    if (g_wallpaperWindow.timerDue == kNoTimer || Timing_GetTimeMicros() < g_wallpaperWindow.timerDue)
        return;
    MainLoop_Tick();
    // Armed after the tick, so the period counts from the frame's end; if the tick switched the
    // mouse mode off, this does nothing.
    Window_ArmFrameTimer();
}
