// The main window's geometry and presentation: client size and position, border, full screen (exclusive or
// borderless), size limits, centring, keeping the window on a monitor, the monitor list, caption, colour, cursor,
// the mouse lock, and the rectangle the application surface occupies in the window.
//
// Most operations only change the window and set requests: the renderer's display reset applies a requested
// canvas size or full-screen change at the start of the next frame (render/SharedRunnerBlock.h) and places the
// window through the shell's hooks (Window_PlaceForReset). Positions are the client area's, in screen pixels.
// Operations never fail towards scripts. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

struct GR_WindowPlace;

// --- the client area
// 0 without a window.
int32_t Window_GetClientWidth();
int32_t Window_GetClientHeight();
int32_t Window_GetClientX();
int32_t Window_GetClientY();

// --- full screen and border
bool Window_GetFullscreen();
// Nothing when it is already so. Entering saves the canvas size as the windowed size to return to. Exclusive full
// screen is the display reset's; with borderless full screen enabled the window is restyled here (keeping its
// client area) and, on leaving, returns to the saved windowed size.
void Window_SetFullscreen(bool on);
void Window_SetBorderlessFullscreen(bool on);
bool Window_GetBorderlessFullscreen();
// The windowed or the borderless style; nothing when it is the current one, only the style while full screen.
void Window_SetBorder(bool shown);
bool Window_GetShowBorder();

// --- place and size
// The client area's top-left corner on the screen; nothing while full screen is wanted. With a display reset
// pending, the reset moves the window there.
void Window_SetPosition(int32_t x, int32_t y);
// Ignored for a width or height of 0 or less and for the current client size; otherwise the size becomes the
// requested canvas size of a script (the window's own resizes then wait) and, in a window, the window takes it at
// once with a display reset requested.
void Window_SetSize(int32_t width, int32_t height);
// Centres the window on the display; nothing while full screen is wanted.
void Window_Center();
// Client sizes the user cannot drag past (0 or less: none).
void Window_SetMinWidth(int32_t value);
void Window_SetMaxWidth(int32_t value);
void Window_SetMinHeight(int32_t value);
void Window_SetMaxHeight(int32_t value);
void Window_Minimise();
void Window_Restore();
// The window as Window_Create made it: the style it has and the client size wanted in a window (the header's).
void Window_InitGeometry(uint32_t style, int32_t windowedWidth, int32_t windowedHeight);
// The client size wanted in a window.
void Window_GetWindowedSize(int32_t* width, int32_t* height);
// Before a relaunch: the window's state into the shared runner block for the new runner: client size (as the
// window size) and origin (as the window position), the style it has as the style to create with, and its
// placement (the normal rectangle of its frame). The saved windowed size and the style words are there already.
// Nothing without a window.
void Window_StoreForRelaunch();

// --- the monitors
// For each monitor attached to the desktop, in the system's order: the part of the rectangle on it (left, top,
// right, bottom; four zeros when they do not overlap), then its rectangle. Returns the count.
int32_t Display_GetMonitorRects(double x1, double y1, double x2, double y2, std::vector<double>* out);
// After a windowed display reset: a window on no monitor moves to the edge of the nearest one.
void Window_KeepOnMonitor();
// The display reset's placing of the window (installed as the renderer's hook).
void Window_PlaceForReset(const GR_WindowPlace& place);

// --- caption, colour, cursor, mouse
// A null text is the empty one; the title follows at once.
void Window_SetCaption(const char* text, bool force);
const char* Window_GetCaption();
// Stored with alpha 0xFF; the getter answers the low 24 bits.
void Window_SetColour(uint32_t colour);
uint32_t Window_GetColour();
// The script cursor constant is kept whatever its value; a constant with a cursor of the table shows it (the
// table's "none" while the mouse is locked), when the options show the cursor.
void Window_SetCursor(int32_t kind);
int32_t Window_GetCursor();
void Window_SetMouseLocked(bool on);
bool Window_GetMouseLocked();
// Moves the system cursor to a client point, only while the window has the focus.
void Window_SetMousePosition(int32_t x, int32_t y);
// The system cursor in screen coordinates; Display_SetMouse moves it, only while the window has the focus.
int32_t Display_MouseX();
int32_t Display_MouseY();
void Display_SetMouse(int32_t x, int32_t y);

// --- the application surface in the window
// Left, top, right, bottom: the canvas, or, when the aspect ratio is kept and the surface is in use this frame,
// the surface's shape letterboxed into the canvas.
void Window_GetAppSurfaceRect(int32_t rect[4]);
// A surface of a x b letterboxed into a canvas of w x h: centred at the surface's aspect ratio, in single
// precision, rounded to the nearest with halves to even.
void Window_LetterboxRect(int32_t w, int32_t h, int32_t a, int32_t b, int32_t rect[4]);
// The start-up defaults (Run_PreInit, once per game): the application surface on and in use, the GUI size
// settings, the caption, colour, cursor and mouse lock back to their defaults.
void Display_InitDefaults();
