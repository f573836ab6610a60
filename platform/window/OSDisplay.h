// The displays, the system cursor, the clipboard and message boxes. With a display (OSWindow_HasDisplay) they are
// SDL's; without one the monitors are the headless list (one 1920 x 1080 monitor unless a test sets others), the
// cursor stays where it was put, the clipboard holds nothing and no message box can be shown.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

struct OSRect {
    int32_t left, top, right, bottom;
};

// The monitors attached to the desktop, in the system's order (the primary first); returns how many there are and
// writes at most capacity of them.
int32_t OSDisplay_GetMonitors(OSRect* rects, int32_t capacity);
// The primary monitor's rectangle.
OSRect OSDisplay_Primary();
// The refresh rate of the monitor's current mode; 0 when it cannot be read.
int32_t OSDisplay_RefreshRate(int32_t monitor);
// Logical pixels per inch of the primary monitor; false when the system does not tell.
bool OSDisplay_GetDPI(float* x, float* y);
// The system cursor in screen coordinates.
void OSDisplay_GetCursor(int32_t* x, int32_t* y);
void OSDisplay_SetCursor(int32_t x, int32_t y);

// The headless monitors (tests: several monitors without a display); a count of 0 restores the one default monitor.
void OSDisplay_SetHeadlessMonitors(const OSRect* rects, int32_t count);

// The clipboard's text (UTF-8); "" when it holds none or there is no display.
bool OSClipboard_HasText();
std::string OSClipboard_GetText();
// An empty text empties the clipboard. False when there is no display or the system refuses.
bool OSClipboard_SetText(const char* text);

// A modal message box above every window, the game's window its parent, with up to four buttons (the first is the default, the last also
// answers Escape); returns the index of the button pressed, or -1 when no box can be shown.
int32_t OSMessageBox_Show(const char* caption, const char* text, const char* const* buttons, int32_t count,
                          bool error);
