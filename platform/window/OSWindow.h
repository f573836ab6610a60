// The game's one top-level window: an SDL window the graphics layer draws into with OpenGL, or a headless window
// that only keeps its size and state (no display, "-headless", tests). Both answer the same questions, so the
// shell's window code runs the same way with or without a display.
//
// Conventions at this boundary: positions and sizes are of the client area (the window system places the frame
// around it), in screen pixels; the frame's own size is FrameMetrics'. The window's messages arrive through
// OSWindow_PollMessage. Main thread only.
#pragma once

#include "platform/window/WindowMessages.h"

#include <cstdint>
#include <memory>
#include <string>

struct SDL_Window;

// The system cursors by the cursor table's index: 0 arrow, 1 none, 2 cross, 3 I-beam, 4 diagonal size NE-SW,
// 5 vertical size, 6 diagonal size NW-SE, 7 horizontal size, 8 up arrow, 9 wait, 10 hand, 11 "no", 12 arrow with
// hourglass, 13 help, 14 size all, 15 none. The window system has no up arrow and no help cursor: both show the
// arrow.
constexpr int32_t kCursorCount = 16;
constexpr int32_t kCursorNone = 1;

struct OSWindowDesc {
    const char* title = "";
    int32_t x = 0, y = 0;          // the client area's top-left corner
    int32_t width = 640, height = 480;
    bool bordered = true;          // a caption and a frame
    bool resizable = false;        // the frame can be dragged
    bool hidden = true;            // shown by Show
};

class OSWindow {
public:
    virtual ~OSWindow() = default;

    // The window the graphics device draws into; null for the headless window.
    virtual SDL_Window* SDLWindow() = 0;
    // The window system's own handle (the X11 window id), else the SDL window; null for the headless window.
    virtual void* NativeHandle() = 0;

    virtual void SetTitle(const char* title) = 0;
    virtual void Show() = 0;
    virtual bool Visible() = 0;

    // The client size (0 x 0 while minimised, for the headless window).
    virtual void GetClientSize(int32_t* width, int32_t* height) = 0;
    virtual void GetClientOrigin(int32_t* x, int32_t* y) = 0;
    virtual void SetClientOrigin(int32_t x, int32_t y) = 0;
    virtual void SetClientSize(int32_t width, int32_t height) = 0;
    // With a caption and frame or without; whether the frame can be dragged.
    virtual void SetStyle(bool bordered, bool resizable) = 0;
    virtual bool Bordered() = 0;
    // Client sizes the user cannot drag past; 0 or less: no limit.
    virtual void SetSizeLimits(int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight) = 0;
    virtual void Minimise() = 0;
    virtual void Restore() = 0;
    virtual bool Minimised() = 0;
    // To the front, with the keyboard focus.
    virtual void Raise() = 0;
    virtual bool HasFocus() = 0;

    // The mouse stays with the window while a button is held outside it.
    virtual void SetCapture(bool on) = 0;
    virtual bool Captured() = 0;
    // The cursor over the client area, by the cursor table's index (kCursorNone hides it).
    virtual void SetCursor(int32_t index) = 0;
    virtual int32_t Cursor() = 0;
    // Moves the system cursor to a client point; false when it cannot.
    virtual bool WarpMouse(int32_t x, int32_t y) = 0;
    // The index of the monitor that holds the window (OSDisplay_GetMonitors' order).
    virtual int32_t MonitorIndex() = 0;
};

// The frame the window system draws around a client area: the caption's height and the sizing frame's thickness
// (0 and 0 without border). The window system tells them only once a window is shown, so these are the values
// the window's first size and place are worked out with.
struct FrameMetrics {
    int32_t caption;
    int32_t frame;
};
FrameMetrics OSWindow_FrameMetrics(bool bordered);

// Starts SDL's video once for the process (it stays up: the GL driver it loads keeps memory to the end); false, with
// the reason, when no display can be reached. With the video up, two things end the process however busy or
// blocked its main thread is:
// - the display going away (the X server ends, the connection breaks): the display-lost hook says so, then the
//   process ends at once with code 1, running no exit handler (each would talk to the dead display and never
//   return);
// - SIGTERM or SIGINT: the window gets WM_CLOSE, as from its close button; when the process has not ended 3 s
//   later (a modal message box, a script that never yields) or at a second signal, a line on standard error says
//   so, the process's own children (a message box or dialog program) are ended and the process ends at once with
//   code 128 + the signal.
bool OSWindow_StartVideo(std::string* error);
// What the process says when it loses its display (the display's name), before it ends; the console's owner
// installs it. Without one a line goes to standard error.
using OSDisplayLostHook = void (*)(const char* display);
void OSWindow_SetDisplayLostHook(OSDisplayLostHook hook);
// Whether the windows, the displays, the clipboard and message boxes are the display's (SDL's video started).
bool OSWindow_HasDisplay();

// The graphics device's OpenGL context current on this thread (SDL's in a window, EGL's headless); null when none.
// Native extensions receive it where the system the games were written for hands out its graphics device.
void* OSWindow_CurrentGLContext();

// An SDL window (with OpenGL's pixel format), or null with the reason. It becomes the window whose events the
// message queue translates.
std::unique_ptr<OSWindow> OSWindow_CreateSDL(const OSWindowDesc& desc, std::string* error);
std::unique_ptr<OSWindow> OSWindow_CreateHeadless(const OSWindowDesc& desc);

// Full screen at the desktop's own mode on the window's display (the mode never changes), or back to the client
// rectangle the window had before it. Without a window manager nobody carries out the request on an X display, so
// the window is moved and sized here, both ways. False, with the reason, when the window system refuses.
bool OSWindow_SetSDLFullscreen(SDL_Window* window, bool fullscreen, std::string* error);

// --- the message queue
// The next message: the posted ones first, then the window system's events; false when none is left.
bool OSWindow_PollMessage(WindowMessage* message);
void OSWindow_PostMessage(const WindowMessage& message);
// Drops the posted messages (a new game's window starts with none).
void OSWindow_ClearMessages();
// The system's handling of a message the window procedure does not consume: Alt+F4 (a system key-down of F4)
// closes the window, posting WM_CLOSE to it. Returns the message's result (0).
int64_t OSWindow_DefaultProcedure(const WindowMessage& message);
