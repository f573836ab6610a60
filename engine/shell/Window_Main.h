// The game's main window and its window procedure.
//
// The window is made once per game at "Create Window": an SDL window for the graphics device when a display can
// be reached, else (and always with "-headless") a headless window that keeps its size and state. It stays hidden
// until the first presented frame. Its events arrive as window messages (platform/window/WindowMessages.h), which
// Window_ProcessMessages hands to the window procedure, or, when they carry no window, to the game-side handler:
// keys, characters, buttons, the wheel and pointers go to the input state's event side, size changes become
// requests of the display reset, losing the activation to another program asks for the pause flag, and closing
// the window ends the game ("###game_end###254" on the debug console). The window's size, place, styles and focus
// live in the shared runner block (render/SharedRunnerBlock.h); its geometry is Window_Geometry.h's.
// Main thread only, except Window_PostQuit.
#pragma once

#include "platform/window/WindowMessages.h"

#include <cstdint>

class OSWindow;
struct SDL_Window;

// What the options chunk tells the window (defaults: both on).
struct WindowOptions {
    bool showCursor;        // the cursor shows over the window
    bool altEnterTogglesFullscreen;
};
void Window_SetOptions(const WindowOptions& options);
const WindowOptions& Window_GetOptions();
// The activation-debug switch: the window's diagnostic lines on the release console.
void Window_SetActivationDebug(bool on);

// "Create Window" with the header's window size: the size fitted to the screen, the styles, the window centred on
// the screen, the caption and the cursor. A runner started by another one (a game change, shell/Runner_Relaunch.h)
// opens instead the window that runner had, as its block holds it (Window_StoreForRelaunch), and the header's window
// size becomes that window's. False (after "Failed to create mainwindow\n" on the debug console) when no window
// could be made.
bool Window_Create(int32_t width, int32_t height);
// Destroys the window (end of the game).
void Window_Destroy();
// The window; null before it is made.
OSWindow* Window_Get();
// The SDL window the graphics device draws into; null for the headless window (the device then draws headless).
SDL_Window* Window_GetSDLWindow();
// Whether the window is on a display (an SDL window): dialogs and message boxes can be shown.
bool Window_OnDisplay();

// The window procedure: the message's result (the system's default handling for what it does not consume).
int64_t Window_WndProc(const WindowMessage& message);
// Mouse buttons held inside the window: the mouse is captured while the count is above 0.
int32_t Window_GetCaptureCount();

// Shows the window (at the first presented frame).
void Window_Show();
// Shows the window, brings it to the top and gives it the keyboard focus (the debugger pauses or resumes).
void Window_BringToFront();
// A message box above every window, captioned with the window's caption, with an OK button; returns 1 when it was
// pressed. Without a display the text goes to the release console and the answer is 0.
int32_t Window_MessageBox(const char* text);

// Pumps the pending messages once (on the main thread; elsewhere nothing); a posted quit then clears the running
// flag and sets quit requested.
void Window_ProcessMessages();
// Audio_Quit, then posts the quit message; any thread.
void Window_PostQuit();
// A quit message not pumped by the end of a pass is dropped.
void Window_ForgetQuit();
