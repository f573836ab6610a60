// The window side of live-wallpaper mode. This platform has no desktop worker window to parent the game's window to
// and no system-wide mouse hook: the wallpaper is a borderless window over the area of the monitors "-monitor"
// chooses, and the mouse reaches it as it reaches any window. Switching the wallpaper's mouse mode on (the companion
// subscriptions' "desktop_mouse") still switches the frames to a frame timer: the main loop then waits for the
// timer, at most 33 ms at a time, and the frame runs when it is due, paced by the timer in place of the timing wait.
// Main thread only.
#pragma once

#include "shell/CommandLine.h"

#include <cstdint>

struct OSRect;

struct WallpaperArea {
    int32_t x, y, width, height;
};
// The area a wallpaper covers: every monitor (span: from the smallest left and top to the largest right and
// bottom), the numbered monitor, or the primary one (also for a number outside the list).
WallpaperArea Window_ChooseWallpaperArea(const OSRect* monitors, int32_t count, int32_t primary, MonitorMode mode,
                                         int32_t number);
// The top-left corner of the wallpaper's area on the desktop; 0, 0 outside live-wallpaper mode.
void Window_SetWallpaperOrigin(int32_t x, int32_t y);
void Window_GetWallpaperOrigin(int32_t* x, int32_t* y);

// The wallpaper's mouse mode: on, "#######!!!!!####### Hooking Mouse Input\n" (debug console), the timing wait off
// and the frame timer armed; off, the timer gone and the timing wait back. A repeated on or off does nothing.
void Window_SetMouseHook(bool on);
bool Window_MouseHookActive();
// Arms the frame timer for one frame period at the frame timer's rate; nothing while there is no timer.
void Window_ArmFrameTimer();
// In timer-driven mode, one turn of the main loop: waits for the frame timer (at most 33 ms), and when it is due runs
// the frame and arms the timer again.
void Window_RunTimerFrame();
