// What the start-up order and the per-game loop call of the main window. The window is not built yet: there is
// no window, message boxes go to the console (no dialog ever blocks a run without a display), and the other
// entry points do nothing until the window issue fills them. Main thread only, except Window_PostQuit.
#pragma once

#include <cstdint>

struct SDL_Window;

// "Create Window": the main window with the header's window size; false ends the start-up.
bool Window_Create(int32_t width, int32_t height);
// The frame timer of timer-driven (live-wallpaper) frames, armed before the main loop.
void Window_ArmFrameTimer();
// The SDL window the graphics device draws into; null while there is none (the device then draws headless).
SDL_Window* Window_GetSDLWindow();
// A top-most message box captioned with the game's display name; returns the id of the button pressed (0: none).
int32_t Window_MessageBox(const char* text);
// The display settings back to their defaults (Run_PreInit).
void Display_ResetSettings();

// Pumps the pending messages once (on the main thread; elsewhere nothing): the quit message clears the running
// flag and sets quit requested. The window's own messages join them with the window.
void Window_ProcessMessages();
// Audio_Quit, then posts the quit message; any thread.
void Window_PostQuit();
// A quit message not pumped by the end of a pass is dropped.
void Window_ForgetQuit();
