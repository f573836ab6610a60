// The debug overlay's state words and settings, shared with the command line, "options.ini" and the built-ins that
// open the overlay or one of its windows.
//
// g_DebugOverlayFlags: bit 30 shows the overlay; every other bit is one built-in window, set while it is open.
// g_DebugOverlayCollapsed: the same window bits, set while that window is collapsed to its title bar. Bit 30 of
// either word is never cleared by a window. Main thread only.
#pragma once

#include <cstdint>

constexpr uint32_t kDebugOverlayOpenBit = 0x40000000;
// The window bits, in the order of the overlay's window list.
constexpr uint32_t kDebugWindowFPS = 0x2;
constexpr uint32_t kDebugWindowLog = 0x4;
constexpr uint32_t kDebugWindowAudio = 0x10;
constexpr uint32_t kDebugWindowTextureGroups = 0x80;
constexpr uint32_t kDebugWindowDebugView = 0x100;
constexpr uint32_t kDebugWindowMemory = 0x200;
constexpr uint32_t kDebugWindowTexture = 0x400;
constexpr uint32_t kDebugWindowFlexPanel = 0x1000;
// Shown with the frame-time window open (and, in the collapsed word, collapsed).
constexpr uint32_t kDebugOverlayOpen = kDebugOverlayOpenBit | kDebugWindowFPS;

extern uint32_t g_DebugOverlayFlags;
extern uint32_t g_DebugOverlayCollapsed;

struct DebugOverlaySettings {
    float scale = 1.0f;          // kept within 0.5 to 4
    float alpha = 0.8f;          // every window's background alpha, kept within 0 to 1
    bool gamepadNavigation = true;
    int32_t gamepadIndex = -1;   // -1: every connected pad
};
extern DebugOverlaySettings g_DebugOverlay;

inline bool DebugOverlay_IsShown()
{
    return (g_DebugOverlayFlags & kDebugOverlayOpenBit) != 0;
}
// Shows the overlay with the window open (the DebugView window for views and controls that scripts make).
inline void DebugOverlay_OpenWindow(uint32_t bit)
{
    g_DebugOverlayFlags |= kDebugOverlayOpenBit | bit;
}
