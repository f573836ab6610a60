// The SDL window.
#include "platform/window/OSWindowSDL.h"

#include "platform/window/OSWindow.h"

#include <EGL/egl.h>
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>

namespace {

// Beyond any monitor: SDL wants a maximum size even when none is meant.
constexpr int32_t kNoMaximum = 16384;

// The cursor table's system cursors, made once for the process (index 1 and 15 hide the cursor; the up arrow and
// help have no system cursor here and show the arrow).
SDL_Cursor* SystemCursor(int32_t index)
{
    // The slots start null and fill on first use. Nothing here frees the cursors, so the pointers
    // stay valid for whichever window asks next.
    static SDL_Cursor* cursors[kCursorCount] = {};
    // SDL numbers its shapes from 0 (the arrow), so -1 is free to mean a hidden cursor.
    static const int kShapes[kCursorCount] = {
        SDL_SYSTEM_CURSOR_ARROW,    -1, SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_IBEAM,
        SDL_SYSTEM_CURSOR_SIZENESW, SDL_SYSTEM_CURSOR_SIZENS,         SDL_SYSTEM_CURSOR_SIZENWSE,
        SDL_SYSTEM_CURSOR_SIZEWE,   SDL_SYSTEM_CURSOR_ARROW,          SDL_SYSTEM_CURSOR_WAIT,
        SDL_SYSTEM_CURSOR_HAND,     SDL_SYSTEM_CURSOR_NO,             SDL_SYSTEM_CURSOR_WAITARROW,
        SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_SIZEALL,        -1,
    };
    // The range tests come first because the last test already reads the table with the index.
    if (index < 0 || index >= kCursorCount || kShapes[index] < 0)
        return nullptr;
    // If SDL cannot make the cursor the slot stays null: the next request tries again, and until
    // then SetCursor hides the pointer.
    if (!cursors[index])
        cursors[index] = SDL_CreateSystemCursor(SDL_SystemCursor(kShapes[index]));
    return cursors[index];
}

class SDLMainWindow;
// The constructor of each window overwrites this, and a destructor clears it when it still names
// the dying window. Destroying the newest window therefore leaves null, with no return to an older
// window that is still open.
SDLMainWindow* g_current = nullptr;

// The client rectangle a window had before it went full screen, to give back when it leaves.
struct WindowedRect {
    // Null while no rectangle is remembered. It is compared by address, so it has to be reset when
    // the window dies.
    SDL_Window* window = nullptr;
    SDL_Rect rect{};
};
// One slot for the process: a second window going full screen replaces the rectangle of the first.
WindowedRect g_windowed;

// The X display and window of an SDL window; false on another window system (a Wayland compositor carries out full
// screen itself).
bool X11Of(SDL_Window* window, Display** display, Window* xwindow)
{
    SDL_SysWMinfo info;
    // SDL checks this version before it fills the structure, so it must be set before the query.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    *display = info.info.x11.display;
    *xwindow = info.info.x11.window;
    return true;
}

// A running window manager names its check window on the root window.
bool WindowManagerRuns(Display* display)
{
    // False creates the atom if nobody has yet; the property is then simply not found on the root
    // window.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // A missing property still returns Success, with type None and a count of 0. That is why the
    // type and the count are tested along with the result.
    const bool named = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &count, &after, &data) == Success &&
                       type == XA_WINDOW && count == 1;
    // Xlib allocates the answer, and it is the caller's to free whether or not the tests above
    // passed.
    if (data)
        XFree(data);
    return named;
}

// Where no window manager answers SDL's request, the window takes the rectangle itself.
void PlaceUnmanaged(SDL_Window* window, const SDL_Rect& rect)
{
    Display* display = nullptr;
    Window xwindow = 0;
    if (!X11Of(window, &display, &xwindow) || WindowManagerRuns(display))
        return;
    XMoveResizeWindow(display, xwindow, rect.x, rect.y, unsigned(rect.w), unsigned(rect.h));
    XRaiseWindow(display, xwindow);
    // Xlib buffers its requests; without the flush the move could wait until something else sends
    // the buffer.
    XFlush(display);
}

// Owns the SDL window it is given and destroys it in its destructor. Constructing one also makes
// it the current window that the OSWindowSDL functions answer for.
class SDLMainWindow final : public OSWindow {
public:
    explicit SDLMainWindow(SDL_Window* window) : m_window(window) { g_current = this; }

    ~SDLMainWindow() override
    {
        if (g_current == this)
            g_current = nullptr;
        // SDL may give a later window the same address; a rectangle left here would then be
        // applied to the wrong window.
        if (g_windowed.window == m_window)
            g_windowed = {};
        // The capture is released while the window still exists, and SDL_DestroyWindow comes last
        // because the steps above use the handle.
        if (m_captured)
            SDL_CaptureMouse(SDL_FALSE);
        SDL_DestroyWindow(m_window);
    }

    SDL_Window* SDLWindow() override { return m_window; }

    // On X11 the result is the window's numeric id cast to a pointer, not an address, so it must
    // not be dereferenced. Elsewhere it is the SDL_Window itself.
    void* NativeHandle() override
    {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(m_window, &info) && info.subsystem == SDL_SYSWM_X11)
            return reinterpret_cast<void*>(uintptr_t(info.info.x11.window));
        return m_window;
    }

    void SetTitle(const char* title) override { SDL_SetWindowTitle(m_window, title ? title : ""); }
    void Show() override { SDL_ShowWindow(m_window); }
    bool Visible() override { return (SDL_GetWindowFlags(m_window) & SDL_WINDOW_SHOWN) != 0; }

    void GetClientSize(int32_t* width, int32_t* height) override
    {
        SDL_GetWindowSize(m_window, width, height);
    }
    void GetClientOrigin(int32_t* x, int32_t* y) override { SDL_GetWindowPosition(m_window, x, y); }
    void SetClientOrigin(int32_t x, int32_t y) override { SDL_SetWindowPosition(m_window, x, y); }
    void SetClientSize(int32_t width, int32_t height) override { SDL_SetWindowSize(m_window, width, height); }

    void SetStyle(bool bordered, bool resizable) override
    {
        SDL_SetWindowBordered(m_window, bordered ? SDL_TRUE : SDL_FALSE);
        SDL_SetWindowResizable(m_window, resizable ? SDL_TRUE : SDL_FALSE);
    }

    bool Bordered() override { return (SDL_GetWindowFlags(m_window) & SDL_WINDOW_BORDERLESS) == 0; }

    // A limit of zero or less means none. SDL refuses sizes below 1, so (0, 0, 0, 600) becomes a
    // minimum of 1 x 1 and a maximum of 16384 x 600.
    void SetSizeLimits(int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight) override
    {
        SDL_SetWindowMinimumSize(m_window, std::max(minWidth, 1), std::max(minHeight, 1));
        SDL_SetWindowMaximumSize(m_window, maxWidth > 0 ? maxWidth : kNoMaximum,
                                 maxHeight > 0 ? maxHeight : kNoMaximum);
    }

    void Minimise() override { SDL_MinimizeWindow(m_window); }
    void Restore() override { SDL_RestoreWindow(m_window); }
    bool Minimised() override { return (SDL_GetWindowFlags(m_window) & SDL_WINDOW_MINIMIZED) != 0; }
    void Raise() override { SDL_RaiseWindow(m_window); }
    bool HasFocus() override { return SDL_GetKeyboardFocus() == m_window; }

    void SetCapture(bool on) override
    {
        // Without the keyboard focus the system refuses the capture; the wish is kept all the same, so that the
        // release that follows matches it.
        SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE);
        m_captured = on;
    }
    bool Captured() override { return m_captured; }

    void SetCursor(int32_t index) override
    {
        // The index is kept as given, even one that hides the cursor or lies outside the table, so
        // Cursor() returns what was asked for.
        m_cursor = index;
        SDL_Cursor* cursor = SystemCursor(index);
        if (cursor)
            SDL_SetCursor(cursor);
        // Showing is set on each call, so a visible shape chosen after a hidden one brings the
        // pointer back.
        SDL_ShowCursor(cursor ? SDL_ENABLE : SDL_DISABLE);
    }
    int32_t Cursor() override { return m_cursor; }

    bool WarpMouse(int32_t x, int32_t y) override
    {
        SDL_WarpMouseInWindow(m_window, x, y);
        return true;
    }

    // SDL answers with a negative number on failure; the first monitor stands in for it.
    int32_t MonitorIndex() override { return std::max(SDL_GetWindowDisplayIndex(m_window), 0); }

    void EventContext(WindowEventContext* context)
    {
        SDL_GetWindowSize(m_window, &context->clientWidth, &context->clientHeight);
        context->capturing = m_captured;
    }

private:
    SDL_Window* m_window;
    bool m_captured = false;
    int32_t m_cursor = 0;
};

} // namespace

bool OSWindowSDL_EventContext(WindowEventContext* context)
{
    if (!g_current)
        return false;
    g_current->EventContext(context);
    return true;
}

SDL_Window* OSWindowSDL_Current()
{
    return g_current ? g_current->SDLWindow() : nullptr;
}

void* OSWindow_CurrentGLContext()
{
    // SDL is asked first, and only when there is a display. The EGL query finds a context made
    // current without SDL; with none, the result is null.
    void* context = OSWindow_HasDisplay() ? SDL_GL_GetCurrentContext() : nullptr;
    return context ? context : eglGetCurrentContext();
}

std::unique_ptr<OSWindow> OSWindow_CreateSDL(const OSWindowDesc& desc, std::string* error)
{
    if (!OSWindow_StartVideo(error))
        return nullptr;
    uint32_t flags = SDL_WINDOW_OPENGL | (desc.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
    if (!desc.bordered)
        flags |= SDL_WINDOW_BORDERLESS;
    if (desc.resizable)
        flags |= SDL_WINDOW_RESIZABLE;
    SDL_Window* window = SDL_CreateWindow(desc.title ? desc.title : "", desc.x, desc.y, desc.width, desc.height, flags);
    if (!window) {
        *error = std::string("SDL_CreateWindow failed: ") + SDL_GetError();
        return nullptr;
    }
    // From here the returned object owns the SDL window, and deleting it closes the window.
    return std::make_unique<SDLMainWindow>(window);
}

bool OSWindow_SetSDLFullscreen(SDL_Window* window, bool fullscreen, std::string* error)
{
    // Desktop full screen includes the SDL_WINDOW_FULLSCREEN bit, so this one mask recognises both
    // kinds. A repeated request stops here and cannot overwrite the remembered rectangle with the
    // full-screen one.
    if (((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0) == fullscreen)
        return true;
    // Measured before the switch, because afterwards SDL may report the full-screen rectangle. It
    // is stored once the switch has succeeded.
    SDL_Rect before{};
    SDL_GetWindowPosition(window, &before.x, &before.y);
    SDL_GetWindowSize(window, &before.w, &before.h);
    if (SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        *error = std::string("SDL_SetWindowFullscreen failed: ") + SDL_GetError();
        return false;
    }
    if (fullscreen) {
        g_windowed = {window, before};
        SDL_Rect display{};
        // The bounds carry the monitor's origin as well as its size, so a window on a second
        // monitor is placed there and not at 0, 0.
        if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window), 0), &display) == 0)
            PlaceUnmanaged(window, display);
        return true;
    }
    // SDL keeps the full-screen size as the window's own when no window manager reports the way back.
    if (g_windowed.window == window) {
        const SDL_Rect rect = g_windowed.rect;
        g_windowed = {};
        // First the X window is moved directly if no manager runs, then SDL is told the same size
        // and position so that its own record agrees.
        PlaceUnmanaged(window, rect);
        SDL_SetWindowSize(window, rect.w, rect.h);
        SDL_SetWindowPosition(window, rect.x, rect.y);
    }
    return true;
}
