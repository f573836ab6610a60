// The debug overlay's frame: tool windows drawn over the game at the end of every frame with Dear ImGui 1.86.
//
// The renderer begins the overlay when it begins the scene (DebugOverlay_BeginFrame) and draws it when it ends the
// scene (DebugOverlay_Draw), so the overlay is begun and drawn once per presented frame whether or not it is shown.
// The UI context and the eight built-in windows are made by the first begin and live until the process ends. While
// the overlay is hidden (bit 30 of g_DebugOverlayFlags clear) nothing of it is drawn and it captures no input; the
// UI frame then stays open from one frame to the next, so a new one starts only after the previous one was rendered.
// The first UI frame (and with it the font atlas and its texture) starts when the overlay is first shown: at the
// begin that finds it shown, or at the draw of the frame that showed it.
// Docked windows of the original layout are ordinary windows here (the library has no docking).
//
// Window positions and sizes persist in "imgui.ini" in the working folder; it is read when the context is made and
// written whole (a temporary file renamed over it) when the library asks for a save.
// Main thread only, except the log text (DebugOverlay_LogSink).
#pragma once

#include <cstdint>
#include <string>

// What the overlay reads of the layers above it, installed by the shell.
struct DebugOverlayHooks {
    int64_t (*deltaTimeMicros)() = nullptr; // delta_time
    bool (*drawEventEnabled)() = nullptr;   // draw_enable_drawevent's switch; unset: on
    // The menu bar's version line: the runner's and, with a loaded header, the game's.
    std::string (*versionText)() = nullptr;
    // The data file's string table (the console's completion offers its single words).
    uint32_t (*stringCount)() = nullptr;
    const char* (*string)(uint32_t index) = nullptr;
};
const DebugOverlayHooks& DebugOverlay_GetHooks();
void DebugOverlay_SetHooks(const DebugOverlayHooks& hooks);

// The renderer's hooks (GR_OverlayHooks) pointed at the functions below.
void DebugOverlay_InstallRendererHooks();

void DebugOverlay_BeginFrame();
void DebugOverlay_Draw();

// True while the overlay is shown and an overlay text field or the navigation has the keyboard; the game's keyboard
// event pass raises nothing then.
bool DebugOverlay_WantsKeyboard();
// The same for the mouse: the pointer is over an overlay window or drags one.
bool DebugOverlay_WantsMouse();

// delta_time through the shell's hook (0 without one).
int64_t DebugOverlay_DeltaTimeMicros();
// Whether the UI context was made (by the first begin).
bool DebugOverlay_Created();
// The frame rate stored by the last draw, for the frame-time window's title.
double DebugOverlay_LastFrameRate();
// The time DebugOverlay_BeginFrame took as the frame's start (microseconds).
int64_t DebugOverlay_FrameStartTime();
// DebugOverlay_BeginFrame ran and DebugOverlay_Draw did not yet.
bool DebugOverlay_FrameBegun();
// The UI frame was started and not yet rendered.
bool DebugOverlay_UIFrameOpen();
