/*
 * Holds the window's wanted look and place and carries changes to the system window. Its own state
 * is in g_geometry; the fullscreen wish, styles, size limits and canvas size are in the shared
 * runner block, and g_DisplayRequests carries work over to the display reset. Some setters act on
 * the window at once, others leave values and a countdown, and Window_PlaceForReset later applies
 * the resulting place. The style recorded as applied must match the real window, because frame
 * offsets are worked out from it. Without a window, setters that only store state still do so and
 * the client getters report zeros.
 */
#include "shell/Window_Geometry.h"

#include "input/IO_Main.h"
#include "platform/window/OSDisplay.h"
#include "platform/window/OSWindow.h"
#include "render/GR_D3D.h"
#include "render/SharedRunnerBlock.h"
#include "render/SwapChain.h"
#include "shell/OS_Main.h"
#include "shell/Window_Main.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <string>

namespace {

// Loaded into the input code's settleCount each time the mouse lock is switched on or off.
constexpr int32_t kMouseLockSettleFrames = 10;
// Size of the monitor arrays on the stack. Counts are clamped to it before use, so monitors beyond
// the sixteenth are ignored.
constexpr int32_t kMaxMonitors = 16;

// The cursor is kept as the script's constant and not as a table index, so it can be read back
// unchanged and applied again after a mouse lock ends.
struct GeometryState {
    std::string caption;
    uint32_t colour = 0xFF000000;
    uint32_t appliedStyle = kStyleWindowed; // the style the window has now
    int32_t windowedWidth = 640, windowedHeight = 480;
    int32_t cursorKind = 0;
    bool mouseLocked = false;
};

GeometryState g_geometry;

// Script cursor constants 0 down to -22 and their cursors: 0 and -2 the arrow, -1 and -5 none, -3 cross, -4 I-beam,
// -6 to -9 the sizing arrows, -10 up arrow, -11 wait, -12 and -21 hand, -13 to -18 "no", -19 app starting, -22 size
// all; -20 has none.
constexpr int32_t kCursorOfConstant[] = {0, 1, 0, 2, 3, 1, 4, 5, 6, 7, 8, 9, 10, 11, 11, 11, 11, 11, 11, 12, -1, 10, 14};

bool Bordered(uint32_t style)
{
    return (style & kStyleCaption) != 0;
}

// The client area's top-left corner of a window whose frame's top-left corner stays where the frame of the style
// it has now puts it.
void KeepFrameCorner(uint32_t newStyle, int32_t* x, int32_t* y)
{
    // The frame's corner stays put only if the client origin moves by the difference between the
    // two frames. Going from no frame to one with frame 4 and caption 20, a client origin of (100,
    // 100) becomes (104, 124).
    const FrameMetrics before = OSWindow_FrameMetrics(Bordered(g_geometry.appliedStyle));
    const FrameMetrics after = OSWindow_FrameMetrics(Bordered(newStyle));
    *x += after.frame - before.frame;
    *y += (after.caption + after.frame) - (before.caption + before.frame);
}

// The window in a style: the borderless style keeps the client area where it is; a framed one keeps the frame's
// top-left corner.
void Restyle(uint32_t style, int32_t width, int32_t height)
{
    OSWindow* window = Window_Get();
    if (!window)
        return;
    int32_t x = 0, y = 0;
    // Read before the style and size change, since those may move the window; the origin is
    // written back as the last step.
    window->GetClientOrigin(&x, &y);
    if (Bordered(style))
        KeepFrameCorner(style, &x, &y);
    window->SetStyle(Bordered(style), (style & kStyleSizingFrame) != 0);
    // Updated only after KeepFrameCorner has run, which needs the old style to find the shift.
    g_geometry.appliedStyle = style;
    window->SetClientSize(width, height);
    window->SetClientOrigin(x, y);
}

// Takes an index from the cursor table, not a script constant. If the options hide the cursor,
// that wins over any index.
void ApplyCursor(int32_t index)
{
    if (OSWindow* window = Window_Get())
        window->SetCursor(Window_GetOptions().showCursor ? index : kCursorNone);
}

// The window takes all four limits in one call, so each setter stores its own value in the block
// first and then sends the whole set.
void ApplyLimits()
{
    const SharedRunnerBlock& block = g_SharedRunnerBlock;
    if (OSWindow* window = Window_Get())
        window->SetSizeLimits(block.minClientWidth, block.minClientHeight, block.maxClientWidth,
                              block.maxClientHeight);
}

// A later request replaces the countdown of an earlier one; they do not add up.
void RequestReset(int32_t countdown)
{
    g_DisplayRequests.resetCountdown = countdown;
}

// Edges that only touch do not count: a rectangle ending at x 1920 does not overlap a monitor that
// starts at 1920.
bool Overlaps(const int32_t rect[4], const OSRect& m)
{
    return rect[2] > m.left && rect[0] < m.right && rect[3] > m.top && rect[1] < m.bottom;
}

// The client origin that centres a client area of that size, with the style's frame, on the rectangle; the display
// reset rounds half a pixel up (bias 1), Window_Center down (bias 0).
void CentreOn(const OSRect& area, uint32_t style, int32_t width, int32_t height, int32_t bias, int32_t* x,
              int32_t* y)
{
    // The whole frame is centred, then its left and top parts are added back to reach the client
    // area. With a frame of 4, a 641 wide client on a 1920 wide area leaves 1271 pixels: bias 0
    // gives 635 + 4 = 639, bias 1 gives 636 + 4 = 640.
    const FrameMetrics frame = OSWindow_FrameMetrics(Bordered(style));
    const int32_t outerWidth = width + 2 * frame.frame;
    const int32_t outerHeight = height + frame.caption + 2 * frame.frame;
    *x = area.left + (area.right - area.left - outerWidth + bias) / 2 + frame.frame;
    *y = area.top + (area.bottom - area.top - outerHeight + bias) / 2 + frame.caption + frame.frame;
}

// The client area's size or origin, as the window reports it; zeros without a window.
std::array<int32_t, 2> ClientPair(void (OSWindow::*read)(int32_t*, int32_t*))
{
    std::array<int32_t, 2> pair{};
    if (OSWindow* window = Window_Get())
        (window->*read)(&pair[0], &pair[1]);
    return pair;
}

} // namespace

int32_t Window_GetClientWidth()
{
    return ClientPair(&OSWindow::GetClientSize)[0];
}

int32_t Window_GetClientHeight()
{
    return ClientPair(&OSWindow::GetClientSize)[1];
}

int32_t Window_GetClientX()
{
    return ClientPair(&OSWindow::GetClientOrigin)[0];
}

int32_t Window_GetClientY()
{
    return ClientPair(&OSWindow::GetClientOrigin)[1];
}

// Reports the wish, so it is true as soon as fullscreen is asked for, even before the reset has
// run.
bool Window_GetFullscreen()
{
    return g_SharedRunnerBlock.fullscreenWanted != 0;
}

void Window_SetFullscreen(bool on)
{
    SharedRunnerBlock& block = g_SharedRunnerBlock;
    // Without this check a second request for fullscreen would overwrite the saved windowed size
    // with the fullscreen canvas size.
    if ((block.fullscreenWanted != 0) == on)
        return;
    if (on) {
        block.savedWindowedWidth = block.canvasWidth;
        block.savedWindowedHeight = block.canvasHeight;
    }
    block.fullscreenWanted = on ? 1 : 0;
    RequestReset(kResetNextFrame);
    // In ordinary fullscreen the rest is left to the reset. In borderless mode the style changes
    // right away: entering keeps the client size, leaving brings back the saved one.
    if (!block.borderlessFullscreen)
        return;
    if (on)
        Restyle(block.borderlessStyle, Window_GetClientWidth(), Window_GetClientHeight());
    else
        Restyle(block.currentStyle, block.savedWindowedWidth, block.savedWindowedHeight);
}

// Stores the flag without touching the window; Window_SetFullscreen reads it at its next real
// change.
void Window_SetBorderlessFullscreen(bool on)
{
    g_SharedRunnerBlock.borderlessFullscreen = on ? 1 : 0;
}

bool Window_GetBorderlessFullscreen()
{
    return g_SharedRunnerBlock.borderlessFullscreen != 0;
}

void Window_SetBorder(bool shown)
{
    SharedRunnerBlock& block = g_SharedRunnerBlock;
    const uint32_t wanted = shown ? block.windowedStyle : block.borderlessStyle;
    if (wanted == block.currentStyle)
        return;
    // Stored even in fullscreen, where nothing else happens, so the chosen border is used once the
    // window is windowed again.
    block.currentStyle = wanted;
    if (block.fullscreenWanted)
        return;
    Restyle(wanted, Window_GetClientWidth(), Window_GetClientHeight());
    RequestReset(kResetNextFrame);
}

bool Window_GetShowBorder()
{
    return g_SharedRunnerBlock.currentStyle == g_SharedRunnerBlock.windowedStyle;
}

void Window_SetPosition(int32_t x, int32_t y)
{
    if (g_SharedRunnerBlock.fullscreenWanted)
        return;
    // While a reset is pending the position is handed to it, because a move made now could be
    // undone when the reset places the window.
    if (g_DisplayRequests.resetCountdown != 0) {
        g_DisplayRequests.requestedX = x;
        g_DisplayRequests.requestedY = y;
        return;
    }
    if (OSWindow* window = Window_Get())
        window->SetClientOrigin(x, y);
}

// Sizes that are not positive, or equal to the present client size, are ignored. In fullscreen the
// size is only recorded as pending; in a window a reset is also requested and the graphics side is
// told to apply it. The window is not resized directly here.
void Window_SetSize(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return;
    if (width == Window_GetClientWidth() && height == Window_GetClientHeight())
        return;
    DisplayRequests& requests = g_DisplayRequests;
    requests.pendingWidth = width;
    requests.pendingHeight = height;
    requests.scriptSizeRequest = true;
    if (g_SharedRunnerBlock.fullscreenWanted)
        return;
    RequestReset(kResetAfterResize);
    GR_ApplyWindowSize();
}

void Window_Center()
{
    OSWindow* window = Window_Get();
    if (g_SharedRunnerBlock.fullscreenWanted || !window)
        return;
    const OSRect display{0, 0, g_ActualDisplayWidth, g_ActualDisplayHeight};
    int32_t x = 0, y = 0;
    // Uses the applied style, because the frame the window has now is the one to be centred.
    CentreOn(display, g_geometry.appliedStyle, Window_GetClientWidth(), Window_GetClientHeight(), 0, &x, &y);
    window->SetClientOrigin(x, y);
    // With a reset pending, the window has moved already, but the reset is also told that placing
    // is needed.
    if (g_DisplayRequests.resetCountdown != 0)
        g_DisplayRequests.needsPlacing = true;
}

void Window_SetMinWidth(int32_t value)
{
    g_SharedRunnerBlock.minClientWidth = value;
    ApplyLimits();
}

void Window_SetMaxWidth(int32_t value)
{
    g_SharedRunnerBlock.maxClientWidth = value;
    ApplyLimits();
}

void Window_SetMinHeight(int32_t value)
{
    g_SharedRunnerBlock.minClientHeight = value;
    ApplyLimits();
}

void Window_SetMaxHeight(int32_t value)
{
    g_SharedRunnerBlock.maxClientHeight = value;
    ApplyLimits();
}

void Window_Minimise()
{
    if (OSWindow* window = Window_Get())
        window->Minimise();
}

void Window_Restore()
{
    if (OSWindow* window = Window_Get())
        window->Restore();
}

// The style must be the one the window was really made with. A wrong one would shift the window in
// KeepFrameCorner and let Window_PlaceForReset skip a style change that is needed. Call it after
// Display_InitDefaults, which resets these fields.
void Window_InitGeometry(uint32_t style, int32_t windowedWidth, int32_t windowedHeight)
{
    g_geometry.appliedStyle = style;
    g_geometry.windowedWidth = windowedWidth;
    g_geometry.windowedHeight = windowedHeight;
}

// This is the size given to Window_InitGeometry; later resizing does not change it.
void Window_GetWindowedSize(int32_t* width, int32_t* height)
{
    *width = g_geometry.windowedWidth;
    *height = g_geometry.windowedHeight;
}

int32_t Display_GetMonitorRects(double x1, double y1, double x2, double y2, std::vector<double>* out)
{
    OSRect monitors[kMaxMonitors];
    const int32_t count = std::min(OSDisplay_GetMonitors(monitors, kMaxMonitors), kMaxMonitors);
    out->clear();
    for (int32_t i = 0; i < count; ++i) {
        const OSRect& m = monitors[i];
        // For a rectangle from (1800, 100) to (2000, 200) and a monitor of 1920 by 1080 at the
        // origin, the output is 1800, 100, 1920, 200 and then 0, 0, 1920, 1080.
        const bool overlap = x2 > m.left && x1 < m.right && y2 > m.top && y1 < m.bottom;
        if (overlap) {
            out->insert(out->end(), {std::max(x1, double(m.left)), std::max(y1, double(m.top)),
                                     std::min(x2, double(m.right)), std::min(y2, double(m.bottom))});
        } else {
            // Zeros keep the stride at eight numbers, so monitor i always starts at index 8 * i.
            out->insert(out->end(), {0.0, 0.0, 0.0, 0.0});
        }
        out->insert(out->end(), {double(m.left), double(m.top), double(m.right), double(m.bottom)});
    }
    return count;
}

void Window_KeepOnMonitor()
{
    const SharedRunnerBlock& block = g_SharedRunnerBlock;
    const int32_t x = Window_GetClientX(), y = Window_GetClientY();
    // Built from the canvas size, which is also the size asked for at the end.
    const int32_t rect[4] = {x, y, x + block.canvasWidth, y + block.canvasHeight};
    OSRect monitors[kMaxMonitors];
    const int32_t count = std::min(OSDisplay_GetMonitors(monitors, kMaxMonitors), kMaxMonitors);
    int32_t corners[kMaxMonitors][4];
    for (int32_t i = 0; i < count; ++i) {
        // One shared pixel on one monitor is enough to leave the window where it is.
        if (Overlaps(rect, monitors[i]))
            return;
        corners[i][0] = monitors[i].left;
        corners[i][1] = monitors[i].top;
        corners[i][2] = monitors[i].right;
        corners[i][3] = monitors[i].bottom;
    }
    const int32_t nearest = Monitor_ChooseForRect(rect, corners, count, true);
    if (nearest < 0)
        return;
    const OSRect& m = monitors[nearest];
    // Each axis is corrected on its own. A 640 wide canvas at x 2500 with the nearest monitor
    // ending at 1920 moves to 1920 - 640 = 1280, while y stays if it already fits.
    int32_t newX = rect[2] < m.left ? m.left : rect[0] > m.right ? m.right - block.canvasWidth : x;
    int32_t newY = rect[3] < m.top ? m.top : rect[1] > m.bottom ? m.bottom - block.canvasHeight : y;
    // Position before size, since the size request can start a countdown that would turn the move
    // into a mere request.
    Window_SetPosition(newX, newY);
    Window_SetSize(block.canvasWidth, block.canvasHeight);
}

void Window_PlaceForReset(const GR_WindowPlace& place)
{
    OSWindow* window = Window_Get();
    if (!window)
        return;
    // Fullscreen placing uses the popup style without changing currentStyle, so the next windowed
    // reset finds the script's border choice again.
    const uint32_t style = place.fullscreenStyle ? kStylePopup : g_SharedRunnerBlock.currentStyle;
    if (style != g_geometry.appliedStyle) {
        window->SetStyle(Bordered(style), (style & kStyleSizingFrame) != 0);
        g_geometry.appliedStyle = style;
    }
    window->SetClientSize(place.width, place.height);
    int32_t x = place.x, y = place.y;
    if (place.where == GR_WindowPlace::kCentre) {
        OSRect monitors[kMaxMonitors];
        const int32_t count = std::min(OSDisplay_GetMonitors(monitors, kMaxMonitors), kMaxMonitors);
        // The window's monitor index may lie outside the clamped list. The upper bound is kept at
        // 0 or more because std::clamp needs an ordered range; with no monitors listed, the
        // primary display is used instead.
        const int32_t index = std::clamp(window->MonitorIndex(), 0, std::max(count - 1, 0));
        CentreOn(count > 0 ? monitors[index] : OSDisplay_Primary(), style, place.width, place.height, 1, &x, &y);
    }
    if (place.where != GR_WindowPlace::kKeep)
        window->SetClientOrigin(x, y);
}

void Window_StoreForRelaunch()
{
    OSWindow* window = Window_Get();
    if (!window)
        return;
    SharedRunnerBlock& block = g_SharedRunnerBlock;
    block.windowWidth = Window_GetClientWidth();
    block.windowHeight = Window_GetClientHeight();
    block.windowX = Window_GetClientX();
    block.windowY = Window_GetClientY();
    block.createStyle = g_geometry.appliedStyle;
    const FrameMetrics frame = OSWindow_FrameMetrics(Bordered(g_geometry.appliedStyle));
    WindowPlacement& placement = block.placement;
    // Cleared first so that fields not set below hold no values from an earlier call.
    placement = WindowPlacement{};
    placement.length = sizeof(WindowPlacement);
    placement.showCommand = window->Minimised() ? kShowMinimised : kShowNormal;
    placement.minimisedX = placement.minimisedY = placement.maximisedX = placement.maximisedY = -1;
    // The placement describes the outer frame, so the borders are added around the client area.
    // With frame 4, caption 20, client origin (100, 100) and a 640 by 480 canvas, it runs from
    // (96, 76) to (744, 584).
    placement.normalLeft = block.windowX - frame.frame;
    placement.normalTop = block.windowY - frame.caption - frame.frame;
    // The size it has when not minimised.
    placement.normalRight = block.windowX + block.canvasWidth + frame.frame;
    placement.normalBottom = block.windowY + block.canvasHeight + frame.frame;
}

// Null becomes an empty caption. The text is stored before the window is looked up, so it can be
// read back even without one. The second parameter is not used.
void Window_SetCaption(const char* text, bool)
{
    g_geometry.caption = text ? text : "";
    if (OSWindow* window = Window_Get())
        window->SetTitle(g_geometry.caption.c_str());
}

// The pointer belongs to the stored caption and is good only until the caption is set again or
// Display_InitDefaults runs.
const char* Window_GetCaption()
{
    return g_geometry.caption.c_str();
}

// The top byte is forced to full and stripped again on reading: 0x123456 is kept as 0xFF123456 and
// read back as 0x123456.
void Window_SetColour(uint32_t colour)
{
    g_geometry.colour = colour | 0xFF000000;
}

uint32_t Window_GetColour()
{
    return g_geometry.colour & 0xFFFFFF;
}

namespace {

// The cursor of the constant (the cursor table's index); -1 for a constant without one.
int32_t Window_CursorIndex(int32_t kind)
{
    // Constants run downwards from 0, so the negated value is the table position: -4 reads entry
    // 4, which is cursor 3. Positive constants and those below -22 give -1.
    const int32_t n = -kind;
    return n >= 0 && n < int32_t(std::size(kCursorOfConstant)) ? kCursorOfConstant[n] : -1;
}

} // namespace

void Window_SetCursor(int32_t kind)
{
    // Remembered even while the mouse is locked or when the constant has no cursor. During a lock
    // the cursor stays hidden and the new choice shows once the lock ends.
    g_geometry.cursorKind = kind;
    const int32_t index = g_geometry.mouseLocked ? kCursorNone : Window_CursorIndex(kind);
    if (index >= 0)
        ApplyCursor(index);
}

int32_t Window_GetCursor()
{
    return g_geometry.cursorKind;
}

void Window_SetMouseLocked(bool on)
{
    // Repeating the present state must not restart the settle count.
    if (g_geometry.mouseLocked == on)
        return;
    g_IOMouseLock.settleCount = kMouseLockSettleFrames;
    g_geometry.mouseLocked = on;
    const int32_t index = on ? kCursorNone : Window_CursorIndex(g_geometry.cursorKind);
    if (index >= 0)
        ApplyCursor(index);
}

bool Window_GetMouseLocked()
{
    return g_geometry.mouseLocked;
}

// Takes window coordinates, unlike Display_SetMouse, which takes display ones. Both do nothing
// without focus, so the game does not pull the pointer away from another program.
void Window_SetMousePosition(int32_t x, int32_t y)
{
    OSWindow* window = Window_Get();
    if (window && g_SharedRunnerBlock.focus)
        window->WarpMouse(x, y);
}

int32_t Display_MouseX()
{
    int32_t x = 0, y = 0;
    OSDisplay_GetCursor(&x, &y);
    return x;
}

int32_t Display_MouseY()
{
    int32_t x = 0, y = 0;
    OSDisplay_GetCursor(&x, &y);
    return y;
}

void Display_SetMouse(int32_t x, int32_t y)
{
    if (g_SharedRunnerBlock.focus)
        OSDisplay_SetCursor(x, y);
}

void Window_GetAppSurfaceRect(int32_t rect[4])
{
    const int32_t canvasWidth = g_SharedRunnerBlock.canvasWidth;
    const int32_t canvasHeight = g_SharedRunnerBlock.canvasHeight;
    int32_t a = 0, b = 0;
    // The surface size is asked for only when the aspect ratio is to be kept and the surface is in
    // use. Both sizes must be positive because Window_LetterboxRect divides by them; otherwise the
    // whole canvas is the answer.
    if (g_Display.keepAspect && g_AppSurface.inUse && AppSurface_GetSize(&a, &b) && a > 0 && b > 0) {
        Window_LetterboxRect(canvasWidth, canvasHeight, a, b, rect);
        return;
    }
    rect[0] = rect[1] = 0;
    rect[2] = canvasWidth;
    rect[3] = canvasHeight;
}

void Window_LetterboxRect(int32_t w, int32_t h, int32_t a, int32_t b, int32_t rect[4])
{
    const float W = float(w), H = float(h);
    const float r = float(a) / float(b);
    rect[0] = rect[1] = 0;
    rect[2] = w;
    rect[3] = h;
    // The canvas is taller than the surface's shape, so bars go above and below. A 640 by 360
    // surface on a 1280 by 1024 canvas gets height 720 and top 152, giving 0, 152, 1280, 872.
    if (H > W / r) {
        const float g = (float(b) / float(a)) * W;
        const float top = std::nearbyint((H - g) * 0.5f);
        rect[1] = int32_t(top);
        rect[3] = int32_t(std::nearbyint(g + top));
    } else {
        // Bars go left and right: a 640 by 480 surface on 1920 by 1080 becomes 1440 wide from 240
        // to 1680. Equal shapes also come here and get a left edge of 0.
        const float left = std::nearbyint((W - r * H) * 0.5f);
        rect[0] = int32_t(left);
        rect[2] = int32_t(std::nearbyint(r * H + left));
    }
}

// Resets the stored settings only; an existing window keeps its title, style and cursor.
void Display_InitDefaults()
{
    g_AppSurface = {true, true, true, -1, -1};
    GUI_ResetSettings();
    g_geometry = GeometryState{};
}
