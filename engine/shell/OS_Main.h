// The facts about the system and the device that scripts and other subsystems read, and the small pieces of display
// state the OS built-ins share with the frame: the pause flag of a lost activation, the GUI size settings and the
// window-to-GUI matrix, and the application surface switches. Main thread only.
#pragma once

#include <cstdint>
#include <string>

// --- the system
// 0: the system the games were written for (they may branch on it; os_type reads it).
constexpr int32_t OS_GetType()
{
    return 0;
}
// Logical pixels per inch of the screen; 96 when the system does not tell.
float OS_GetDPIX();
float OS_GetDPIY();
// The language ("en") and the region ("US") of the user's locale, at most 15 bytes each.
std::string OS_GetLanguage();
std::string OS_GetRegion();
// The machine's id as scripts see it ("udid"): a hash of the machine id keyed for this engine, 40 hexadecimal
// digits, so that the id the system keeps never leaves it; "NOT SUPPORTED" when the machine has none.
std::string OS_GetDeviceId();

// --- the pause flag: the window asks for it when it is deactivated in favour of another program; the frame's
// pause step makes os_is_paused true for that one frame.
void OS_RequestPause();
// After input is stepped: a request becomes the paused frame ("Pause event has been registered for this frame\n");
// a paused frame without a new request ends ("Pause event has been unregistered\n").
void OS_PauseStep();
bool OS_IsPaused();

// --- the GUI size (shared with the GUI transform of the frame draw)
struct GUISettings {
    int32_t width, height; // -1: follow the application surface
    float xScale, yScale;
    double xOffset, yOffset; // kGUINoOffset: none given
    bool maximise;
    // The window-to-GUI mapping: (x, y) -> (x·m00 + y·m10 + m30, x·m01 + y·m11 + m31).
    float m00, m01, m10, m11, m30, m31;
};
constexpr double kGUINoOffset = 2147483648.0;
extern GUISettings g_GUISettings;
// The defaults (whenever a data file is loaded).
void GUI_ResetSettings();
int32_t Display_GetGUIWidth();
int32_t Display_GetGUIHeight();
void Display_WindowToGUI(float x, float y, float* outX, float* outY);

// --- the application surface switches (shared with the renderer and the frame draw)
struct AppSurfaceState {
    bool enabled;
    bool inUse;       // this frame draws through it
    bool drawAuto;    // drawn to the window by the frame
    int32_t savedWidth, savedHeight;
};
extern AppSurfaceState g_AppSurface;
// The application surface's size; false (sizes -1) while it is off or not made.
bool AppSurface_GetSize(int32_t* width, int32_t* height);

// --- conversions
// The window position of device 0..9; 0 for another number.
int32_t IO_GetMouseWindowX(int32_t device);
int32_t IO_GetMouseWindowY(int32_t device);
