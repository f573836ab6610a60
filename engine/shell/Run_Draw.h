// The frame's draw, in a fixed order: the application surface kept in step with its switches, Pre-Draw, the room
// drawn into the application surface once per visible view (or once without views: Draw Begin, the layers deepest
// first, Draw End), Post-Draw in window space, the application surface copied to the window (letterboxed when the
// aspect ratio is kept), then the GUI pass through the GUI transform: Draw Begin of the GUI-space UI layers' instances,
// Draw GUI Begin, the GUI-space layers, Draw GUI, Draw End of the GUI-space instances, Draw GUI End. The deferred
// changes follow every event draw. A surface left set at the end is reported ("Unbalanced surface stack. You MUST use
// surface_reset_target() for each set. {%d}\n"); otherwise the cursor sprite comes last, at the mouse's window
// position.
//
// The GUI transform maps GUI coordinates onto the window: without maximising, the GUI size (the setting, else the
// application surface's size) stretched onto the application surface's rectangle in the window; maximised, the
// maximise scales around the window's centre, shifted by the maximise offsets when given. Main thread only.
#pragma once

#include <cstdint>

struct Matrix4;

void Run_Draw();
// The application surface's size forgotten when a game ends: the next game's follows its own window.
void Run_ForgetDrawSize();
// What the rooms' drawing reaches above itself: the GUI transform, the deferred changes, the window's colour, the
// sprites of instances and tiles; the rooms' internal instances as the collector's extra roots; and the tilemaps as
// collision targets.
void Run_InstallRoomHooks();

// The GUI view matrix and its inverse (window to GUI), with the scales and offsets they are built from.
struct GUITransform {
    float scaleX, scaleY;
    float offsetX, offsetY;
};
// The window's area in GUI coordinates: left, top, right, bottom.
void GUI_GetVisibleRect(int32_t rect[4]);
// The transform made current (the view matrix and the window-to-GUI mapping of Display_WindowToGUI) with the visible
// rectangle as the drawing area; the GUI-size built-ins call it.
void GUI_UpdateVisibleRect();
