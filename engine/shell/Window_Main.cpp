/*
 * Makes the game's window, pumps its messages and turns them into input events, display-reset
 * requests and the end of the run. Window_Create chooses a window description (the block of a
 * parent runner, the wallpaper area or the header) and builds an SDL or headless window from it.
 * Window_ProcessMessages sends a message that carries a window through Window_WndProc and its
 * handler table; several handlers pass it on to Window_HandleMessage, where messages without a
 * window arrive directly. The handlers share g_window, the shared runner block and
 * g_DisplayRequests, and a size change only sets a request there. A quit is a flag that the pump
 * turns into run state after draining the queue.
 */
#include "shell/Window_Main.h"

#include "audio/Audio_Startup.h"
#include "core/Console.h"
#include "core/GameHeader.h"
#include "core/MainThread.h"
#include "input/IO_Main.h"
#include "input/IO_Startup.h"
#include "platform/window/OSDisplay.h"
#include "platform/window/OSWindow.h"
#include "render/GR_D3D.h"
#include "render/SharedRunnerBlock.h"
#include "shell/CommandLine.h"
#include "shell/InputQuery.h"
#include "shell/OS_Main.h"
#include "shell/RunState.h"
#include "shell/Runner_Relaunch.h"
#include "shell/Window_Geometry.h"
#include "shell/Window_Wallpaper.h"

#include <atomic>
#include <iterator>
#include <memory>

namespace {

// Declared ahead because the handlers call it, while its body follows Window_WndProc in a second
// unnamed namespace. Within one source file both blocks are the same namespace, so this names that
// very function.
void Window_HandleMessage(uint32_t message, uint64_t wParam, int64_t lParam);

// Virtual-key codes as wParam carries them. Ctrl and Alt arrive as the generic codes, and SplitKey
// adds the left or right one. VK_PROCESSKEY marks a press the input method has taken.
constexpr uint64_t VK_CONTROL = 0x11, VK_MENU = 0x12, VK_F4 = 0x73, VK_LCONTROL = 0xA2,
                   VK_RCONTROL = 0xA3, VK_LMENU = 0xA4, VK_RMENU = 0xA5, VK_PROCESSKEY = 0xE5, VK_ATTN = 0xF2;
// The result that hands a message on to the system's default handling.
constexpr int64_t kToDefault = INT64_MIN;
// The game-side message of the window's size (1028).
constexpr uint32_t kMessageSize = WM_USER + 4;

// The module's state. The window is owned here and is null before Window_Create and after
// Window_Destroy; the options and the debug switch outlive it.
struct WindowModule {
    std::unique_ptr<OSWindow> window;
    WindowOptions options{true, true};
    bool activationDebug = false;
    int32_t captureCount = 0;
    // Atomic because Window_PostQuit may set it from any thread while the main thread's pump reads
    // and clears it.
    std::atomic<bool> quitPosted{false};
};

// Never destroyed: an exit handler that destroyed the window would talk to a display that may be gone, and wait on
// it for ever.
WindowModule& g_window = *new WindowModule;

// The arguments are evaluated even with the switch off, so pass only cheap values without side
// effects.
template <typename... Args>
void Diagnostic(const char* format, Args... args)
{
    if (g_window.activationDebug)
        g_ReleaseConsole.Output(format, args...);
}

uint16_t LowWord(uint64_t value)
{
    return uint16_t(value);
}

// The upper 16 bits of the low 32, read as signed: 0xFF880000 gives 0xFF88, which is -120, a wheel
// step backwards.
int16_t HighWordSigned(uint64_t value)
{
    return int16_t(uint16_t(value >> 16));
}

// Only raises a flag, so several posts before the next pump count as one quit. The run state
// changes later, in Window_ProcessMessages.
void PostQuitMessage()
{
    g_window.quitPosted.store(true);
}

// --- creation

struct Screen {
    int32_t width, height;
};

// The header's size fitted to the screen: no wider than it and no taller than it less the caption and frame,
// scaled in proportion when the aspect ratio is kept.
void FitToScreen(const Screen& screen, bool bordered, bool keepAspect, int32_t* width, int32_t* height)
{
    // The width goes first. With the aspect kept, 1920x1080 on a 1280-wide screen becomes
    // 1280x720; without it only the width is cut and the height waits for its own test below.
    if (screen.width < *width) {
        if (keepAspect)
            *height = int32_t(float(*height) * (float(screen.width) / float(*width)));
        *width = screen.width;
    }
    const FrameMetrics frame = OSWindow_FrameMetrics(bordered);
    const int32_t allowance = bordered ? frame.caption + 2 * frame.frame : 0;
    // Tests the height as the width step left it, so a second scaling can only shrink the width
    // further. On a 1280x720 screen with a caption of 30 and a frame of 5, 1280x720 is cut to a
    // height of 680 and a width of 1208, the fraction dropped.
    if (screen.height - allowance < *height) {
        const int32_t fitted = screen.height - allowance;
        if (keepAspect)
            *width = int32_t(float(*width) * (float(fitted) / float(*height)));
        *height = fitted;
    }
}

void SayDisplayLost(const char* display)
{
    // Flushed at once, so the line is not left in a buffer when the runner ends.
    g_ReleaseConsole.Output("The display %s is gone: the runner ends\n", display);
    Console_Flush();
}

// Whether the window goes on a display: never with "-headless"; otherwise when one can be reached.
bool UseDisplay()
{
    if (g_RunOptions.headless)
        return false;
    // Installed before video starts, so a display lost at any point after that is reported.
    OSWindow_SetDisplayLostHook(SayDisplayLost);
    std::string error;
    if (OSWindow_StartVideo(&error))
        return true;
    // A display that cannot be reached is not an error: the game goes on with a headless window.
    g_ReleaseConsole.Output("No display (%s): the game runs without a window\n", error.c_str());
    return false;
}

std::unique_ptr<OSWindow> MakeWindow(bool onDisplay, const OSWindowDesc& desc)
{
    if (!onDisplay)
        return OSWindow_CreateHeadless(desc);
    // Once a display was reached, a failed SDL window does not fall back to a headless one. The
    // null result travels up and makes Window_Create return false.
    std::string error;
    std::unique_ptr<OSWindow> window = OSWindow_CreateSDL(desc, &error);
    if (!window)
        g_DebugConsole.Output("%s\n", error.c_str());
    return window;
}

// The window of a first runner: the header's size fitted to the screen, the header's styles, centred on the
// primary screen with its frame.
OSWindowDesc DescForHeader(int32_t width, int32_t height)
{
    const OSRect primary = OSDisplay_Primary();
    const Screen screen{primary.right - primary.left, primary.bottom - primary.top};
    const uint32_t flags = GameHeader_Get().flags;
    SharedRunnerBlock& block = g_SharedRunnerBlock;

    // windowedStyle and borderlessStyle are the two styles to switch between, and currentStyle is
    // the chosen one. createStyle differs from it only for a full-screen start, which opens as a
    // popup while currentStyle still holds the style for a window.
    block.windowedStyle = (flags & kHeaderResizable) ? kStyleWindowedSizeable : kStyleWindowed;
    block.borderlessStyle = kStyleBorderless;
    block.currentStyle = (flags & kHeaderBorderless) ? kStyleBorderless : block.windowedStyle;
    block.createStyle = (flags & kHeaderFullScreen) ? kStylePopup : block.currentStyle;
    // The saved size and the one given to Window_InitGeometry are the header's own, before
    // fitting; only the canvas and the window made now take the fitted size.
    if (flags & kHeaderFullScreen) {
        block.savedWindowedWidth = width;
        block.savedWindowedHeight = height;
    }
    Window_InitGeometry(block.createStyle, width, height);

    const bool bordered = (block.createStyle & kStyleCaption) != 0;
    int32_t clientWidth = width, clientHeight = height;
    // Fitted by currentStyle, not createStyle, so a full-screen start also leaves room for the
    // caption when its windowed style has one.
    FitToScreen(screen, (block.currentStyle & kStyleCaption) != 0, (flags & kHeaderKeepAspect) != 0, &clientWidth,
                &clientHeight);
    block.canvasWidth = clientWidth;
    block.canvasHeight = clientHeight;

    const FrameMetrics frame = OSWindow_FrameMetrics(bordered);
    block.windowWidth = clientWidth + 2 * frame.frame;
    block.windowHeight = clientHeight + frame.caption + 2 * frame.frame;
    // The frame is centred, not the client area. On a 1920-wide screen starting at 0, a client
    // width of 1280 with a frame of 8 makes a window of 1296 at x 312, and the client area starts
    // at 320.
    block.windowX = primary.left + (screen.width - block.windowWidth) / 2;
    block.windowY = primary.top + (screen.height - block.windowHeight) / 2;

    OSWindowDesc desc;
    desc.x = block.windowX + frame.frame;
    desc.y = block.windowY + frame.caption + frame.frame;
    desc.width = clientWidth;
    desc.height = clientHeight;
    desc.bordered = bordered;
    desc.resizable = (block.createStyle & kStyleSizingFrame) != 0;
    // Window_Create sets the caption, cursor and size limits while the window is still hidden.
    desc.hidden = true;
    return desc;
}

// The window of a runner started by another one: the window that one had, from the block it handed over (the
// client size and place, the style; the style words stay the block's). The header's size gives way to it.
OSWindowDesc DescFromBlock()
{
    SharedRunnerBlock& block = g_SharedRunnerBlock;
    if (block.fullscreenWanted)
        Window_GetWindowedSize(&block.savedWindowedWidth, &block.savedWindowedHeight);
    GameHeader_SetWindowSize(block.canvasWidth, block.canvasHeight);
    Window_InitGeometry(block.createStyle, block.canvasWidth, block.canvasHeight);

    const bool bordered = (block.createStyle & kStyleCaption) != 0;
    const FrameMetrics frame = OSWindow_FrameMetrics(bordered);
    // The outer size is worked out again from the canvas and the frame of the style the window is
    // created with, rather than taken from the block.
    block.windowWidth = block.canvasWidth + 2 * frame.frame;
    block.windowHeight = block.canvasHeight + frame.caption + 2 * frame.frame;

    OSWindowDesc desc;
    // Here windowX and windowY are the client area's origin, as Window_StoreForRelaunch and
    // DescForWallpaper store them, so no frame is added. In DescForHeader they are the frame's
    // corner.
    desc.x = block.windowX;
    desc.y = block.windowY;
    desc.width = block.canvasWidth;
    desc.height = block.canvasHeight;
    desc.bordered = bordered;
    desc.resizable = (block.createStyle & kStyleSizingFrame) != 0;
    desc.hidden = true;
    return desc;
}

// The window of a live wallpaper: borderless over the area of the monitors "-monitor" chooses, whose size becomes
// the canvas and the header's window size; made as a handed-over window of that place and style is.
OSWindowDesc DescForWallpaper()
{
    constexpr int32_t kMostMonitors = 16;
    OSRect monitors[kMostMonitors];
    // The count is capped at the array's size, so a larger reported number cannot make the chooser
    // read past its end.
    const int32_t count = std::min(OSDisplay_GetMonitors(monitors, kMostMonitors), kMostMonitors);
    const WallpaperArea area =
        Window_ChooseWallpaperArea(monitors, count, 0, g_RunOptions.monitorMode, g_RunOptions.monitorNumber);
    Window_SetWallpaperOrigin(area.x, area.y);
    SharedRunnerBlock& block = g_SharedRunnerBlock;
    // All four style words are borderless, so the header's border and full-screen flags have no
    // say. The block must be complete before DescFromBlock, which reads the style, place and
    // canvas from it; with fullscreenWanted cleared, that leaves the saved windowed size alone.
    block.windowedStyle = block.borderlessStyle = block.currentStyle = block.createStyle = kStyleBorderless;
    block.fullscreenWanted = false;
    block.canvasWidth = area.width;
    block.canvasHeight = area.height;
    block.windowX = area.x;
    block.windowY = area.y;
    return DescFromBlock();
}

// The parent's placement: its frame's normal rectangle puts the client area back where it was.
void ApplyPlacement(const WindowPlacement& placement)
{
    // The length doubles as the mark of a filled-in placement; with any other value the window
    // stays where its description put it.
    if (placement.length != sizeof(WindowPlacement))
        return;
    // The placement holds the frame's corner, while SetClientOrigin takes the client area's. With
    // a frame of 8 and a caption of 30, a normal corner of 100, 50 gives a client origin of 108,
    // 88.
    const FrameMetrics frame = OSWindow_FrameMetrics((g_SharedRunnerBlock.createStyle & kStyleCaption) != 0);
    g_window.window->SetClientOrigin(placement.normalLeft + frame.frame,
                                     placement.normalTop + frame.caption + frame.frame);
}

void ApplyCursorAtCreation(uint32_t headerFlags)
{
    // The header and the options must both allow the cursor; otherwise -1 becomes the script's
    // cursor constant.
    const bool shown = (headerFlags & kHeaderShowCursor) && g_window.options.showCursor;
    Window_SetCursor(shown ? 0 : -1);
}

// --- the window procedure

int32_t ButtonOf(uint32_t message, uint64_t wParam)
{
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        return 1;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        return 2;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        return 3;
    default:
        // The extra buttons share one message and are told apart by the high word of wParam: 1 is
        // button 4, anything else button 5.
        return HighWordSigned(wParam) == 1 ? 4 : 5;
    }
}

int64_t OnSize(const WindowMessage& m)
{
    // Renumbered because Window_HandleMessage has no case for WM_SIZE itself; a WM_SIZE that
    // carries no window is therefore ignored there.
    Window_HandleMessage(kMessageSize, m.wParam, m.lParam);
    return kToDefault;
}

int64_t OnActivate(const WindowMessage& m)
{
    Window_HandleMessage(WM_ACTIVATE, m.wParam, m.lParam);
    const SharedRunnerBlock& block = g_SharedRunnerBlock;
    // Only exclusive full screen is minimised when activation is lost (low word 0) and restored
    // when it returns. A borderless window stays as it is.
    if (block.fullscreenWanted && !block.borderlessFullscreen) {
        if (LowWord(m.wParam) == 0)
            g_window.window->Minimise();
        else
            g_window.window->Restore();
    }
    return kToDefault;
}

int64_t OnSetFocus(const WindowMessage&)
{
    Diagnostic("WM_SETFOCUS setting focus to true\n");
    g_SharedRunnerBlock.focus = 1;
    return kToDefault;
}

int64_t OnKillFocus(const WindowMessage&)
{
    Diagnostic("WM_KILLFOCUS setting focus to false\n");
    g_SharedRunnerBlock.focus = 0;
    IO_Pointers_FreeActive();
    return kToDefault;
}

int64_t OnClose(const WindowMessage&)
{
    g_DebugConsole.Output("###game_end###254\n");
    PostQuitMessage();
    // Answering 0 keeps the message from the default handling, which on Windows would destroy the
    // window. It lives on until Window_Destroy, after the run has ended.
    return 0;
}

int64_t OnActivateApp(const WindowMessage& m)
{
    const int activated = m.wParam != 0 ? 1 : 0;
    // The diagnostics tell the focus as it was, so they come before the new value is stored.
    if (g_SharedRunnerBlock.focus)
        Diagnostic("WM_ACTIVATEAPP when we do already have focus, setting it to %d\n", activated);
    else
        Diagnostic("WM_ACTIVATEAPP when we don't have focus, setting it to %d\n", activated);
    // Keys and the buttons of device 0 are cleared on gaining as well as on losing activation, so
    // a key whose release went to another program does not stay held.
    Window_HandleMessage(WM_ACTIVATEAPP, m.wParam, m.lParam);
    g_SharedRunnerBlock.focus = uint8_t(activated);
    return kToDefault;
}

int64_t OnNCActivate(const WindowMessage& m)
{
    SharedRunnerBlock& block = g_SharedRunnerBlock;
    // An activated title bar can arrive ahead of the focus message; the focus is then taken at
    // once and the window raised.
    if (block.focus == 0 && m.wParam == 1) {
        Diagnostic("WM_NCACTIVATE when we don't have focus, forcing focus\n");
        block.focus = 1;
        g_window.window->Raise();
    } else {
        Diagnostic("WM_NCACTIVATE when we do already have focus\n");
    }
    // Exclusive full screen is wanted but not in effect, so another display reset is requested for
    // the next frame. A minimised window is restored before that.
    if (block.fullscreenWanted && !block.borderlessFullscreen && !block.fullscreenActive) {
        Diagnostic("Trying to reset display as we're not in fullscreen but should be\n");
        if (g_window.window->Minimised()) {
            Diagnostic("Restoring minimized window before retrying fullscreen\n");
            g_window.window->Restore();
        }
        g_DisplayRequests.resetCountdown = kResetNextFrame;
    }
    return kToDefault;
}

// The input's key events.
void Window_KeyDown(int32_t key, bool repeat)
{
    IO_Key_Event_Down(key, repeat);
}

void Window_KeyUp(int32_t key)
{
    IO_Key_Event_Up(key);
}

// Ctrl and Alt give their generic code, then the left or right one by the extended-key bit.
void SplitKey(const WindowMessage& m, bool down)
{
    const bool repeat = (m.lParam & kKeyWasDown) != 0;
    const bool right = (m.lParam & kKeyExtended) != 0;
    const auto event = [down, repeat](uint64_t key) {
        if (down)
            Window_KeyDown(int32_t(key), repeat);
        else
            Window_KeyUp(int32_t(key));
    };
    // The generic code always goes first. Right Alt, for example, arrives as VK_MENU with the
    // extended bit and gives 0x12, then 0xA5; its release gives the same pair in the same order.
    // The repeat flag only matters for presses.
    event(m.wParam);
    if (m.wParam == VK_MENU)
        event(right ? VK_RMENU : VK_LMENU);
    else if (m.wParam == VK_CONTROL)
        event(right ? VK_RCONTROL : VK_LCONTROL);
}

int64_t OnKeyDown(const WindowMessage& m)
{
    // Alt+F4 is left to the default handling, and the game gets no key-down for that F4. Other
    // system keys are consumed like ordinary ones.
    if (m.message == WM_SYSKEYDOWN && m.wParam == VK_F4)
        return kToDefault;
    if (m.wParam == VK_PROCESSKEY || m.wParam == VK_ATTN)
        return 0;
    SplitKey(m, true);
    return 0;
}

int64_t OnKeyUp(const WindowMessage& m)
{
    SplitKey(m, false);
    return 0;
}

int64_t OnChar(const WindowMessage& m)
{
    Window_HandleMessage(WM_CHAR, m.wParam, m.lParam);
    return 0;
}

int64_t OnSysCommand(const WindowMessage& m)
{
    // The low four bits of a system command are the system's own and are masked off. A key-menu
    // command with character 13 is Alt+Enter; everything else keeps its default handling.
    if ((m.wParam & 0xFFF0) != SC_KEYMENU || m.lParam != 13)
        return kToDefault;
    // Toggles the wanted state, not the active one, so a second Alt+Enter before the display reset
    // takes the first one back. With the option off the keystroke is still consumed.
    if (g_window.options.altEnterTogglesFullscreen)
        Window_SetFullscreen(!g_SharedRunnerBlock.fullscreenWanted);
    return 0;
}

int64_t ToGameSide(const WindowMessage& m)
{
    Window_HandleMessage(m.message, m.wParam, m.lParam);
    return kToDefault;
}

int64_t OnButtonDown(const WindowMessage& m)
{
    // A live wallpaper never takes the mouse from the desktop.
    if (!g_RunOptions.wallpaper && ++g_window.captureCount == 1)
        g_window.window->SetCapture(true);
    IO_Button_Event_Down(ButtonOf(m.message, m.wParam), Message_LowSigned(m.lParam), Message_HighSigned(m.lParam));
    return kToDefault;
}

int64_t OnButtonUp(const WindowMessage& m)
{
    // The test for above 0 skips releases whose press was not counted, in a wallpaper or after
    // OnCaptureChanged reset the count, so it never goes negative.
    if (g_window.captureCount > 0 && --g_window.captureCount == 0)
        g_window.window->SetCapture(false);
    IO_Button_Event_Up(ButtonOf(m.message, m.wParam), Message_LowSigned(m.lParam), Message_HighSigned(m.lParam));
    return kToDefault;
}

int64_t OnMouseWheel(const WindowMessage& m)
{
    // A wheel message without movement raises no event.
    if (HighWordSigned(m.wParam) == 0)
        return 1;
    Window_HandleMessage(WM_MOUSEWHEEL, m.wParam, m.lParam);
    return 0;
}

int64_t OnCaptureChanged(const WindowMessage& m)
{
    // The window gaining the capture; none (0) is not this one.
    if (m.lParam == 0 || reinterpret_cast<void*>(m.lParam) != g_window.window->NativeHandle()) {
        // Buttons still down no longer count, so their releases leave the capture alone, and the
        // next press captures afresh.
        g_window.captureCount = 0;
        g_window.window->SetCapture(false);
    }
    return kToDefault;
}

int64_t OnPointerDown(const WindowMessage& m)
{
    const int32_t id = LowWord(m.wParam);
    // A negative result means the input did not take the pointer, and the message goes on to the
    // default handling.
    return IO_Pointer_Down(id, Message_LowSigned(m.lParam), Message_HighSigned(m.lParam)) >= 0 ? 0 : kToDefault;
}

int64_t OnPointerUpdate(const WindowMessage& m)
{
    const int32_t id = LowWord(m.wParam);
    return IO_Pointer_Update(id, Message_LowSigned(m.lParam), Message_HighSigned(m.lParam)) ? 0 : kToDefault;
}

int64_t OnPointerUp(const WindowMessage& m)
{
    const int32_t id = LowWord(m.wParam);
    return IO_Pointer_Up(id, Message_LowSigned(m.lParam), Message_HighSigned(m.lParam)) ? 0 : kToDefault;
}

int64_t OnImeNotify(const WindowMessage& m)
{
    // An opening candidate list of the input method ends full screen, whether exclusive or
    // borderless; in a window the call changes nothing.
    if (m.wParam == IMN_OPENCANDIDATE)
        Window_SetFullscreen(false);
    return kToDefault;
}

// One message and its handler. The handler returns the message's result, or kToDefault to have the
// default handling run after it.
struct ProcedureRow {
    uint32_t message;
    int64_t (*handle)(const WindowMessage& m);
};

// Window_WndProc stops at the first matching row, so a message needs exactly one. Handlers may use
// g_window.window unchecked, because the table is searched only while a window exists.
const ProcedureRow kProcedure[] = {
    {WM_SIZE, OnSize},
    {WM_ACTIVATE, OnActivate},
    {WM_SETFOCUS, OnSetFocus},
    {WM_KILLFOCUS, OnKillFocus},
    {WM_CLOSE, OnClose},
    {WM_ACTIVATEAPP, OnActivateApp},
    {WM_NCACTIVATE, OnNCActivate},
    {WM_KEYDOWN, OnKeyDown},
    {WM_SYSKEYDOWN, OnKeyDown},
    {WM_KEYUP, OnKeyUp},
    {WM_SYSKEYUP, OnKeyUp},
    {WM_CHAR, OnChar},
    {WM_SYSCOMMAND, OnSysCommand},
    {WM_MOUSEMOVE, ToGameSide},
    {WM_DEVICECHANGE, ToGameSide},
    {WM_LBUTTONDOWN, OnButtonDown},
    {WM_RBUTTONDOWN, OnButtonDown},
    {WM_MBUTTONDOWN, OnButtonDown},
    {WM_XBUTTONDOWN, OnButtonDown},
    {WM_LBUTTONUP, OnButtonUp},
    {WM_RBUTTONUP, OnButtonUp},
    {WM_MBUTTONUP, OnButtonUp},
    {WM_XBUTTONUP, OnButtonUp},
    {WM_MOUSEWHEEL, OnMouseWheel},
    {WM_CAPTURECHANGED, OnCaptureChanged},
    {WM_POINTERDOWN, OnPointerDown},
    {WM_POINTERUPDATE, OnPointerUpdate},
    {WM_POINTERUP, OnPointerUp},
    {WM_IME_NOTIFY, OnImeNotify},
};

// --- the game side

void ActivateForPause(uint64_t wParam, int64_t lParam)
{
    // A low word of 0 means deactivation, and lParam is the window gaining the activation. The
    // pause is asked for only when no such window is named, as when another program takes over.
    if (LowWord(wParam) == 0 && lParam == 0) {
        Diagnostic("WM_ACTIVATE called with wParam %d raising pause event\n", int(wParam));
        OS_RequestPause();
    } else {
        Diagnostic("WM_ACTIVATE called with wParam %d being ignored\n", int(wParam));
    }
}

// The window's own size, unless a script asked for one: it becomes the requested canvas size.
void SizeFromWindow(uint64_t wParam, int64_t lParam)
{
    if (!g_Display.swapChain)
        return;
    const int32_t width = Message_LowSigned(lParam), height = Message_HighSigned(lParam);
    DisplayRequests& requests = g_DisplayRequests;
    // In full screen the reported size does not become a canvas request; it is only logged.
    if (g_SharedRunnerBlock.fullscreenWanted) {
        Diagnostic("TQ_Size missed setting canvas width height to %d by %d wParam %d User request %d\n", width,
                   height, int(wParam), int(requests.scriptSizeRequest));
        return;
    }
    // A script's size request takes precedence over the window's own resizes, and a game that is
    // not resizable never follows them.
    if (!(GameHeader_Get().flags & kHeaderResizable) || requests.scriptSizeRequest)
        return;
    if (width != 0 && height != 0) {
        requests.pendingWidth = width;
        requests.pendingHeight = height;
        Diagnostic("TQ_Size setting canvas width height to %d by %d\n", width, height);
    } else {
        // A size with a 0 in it, as a minimised window reports, stores -1 for both instead of
        // asking for an empty canvas. The reset is requested all the same.
        requests.pendingWidth = requests.pendingHeight = -1;
    }
    // Each size message sets the countdown back to its start value, so a series of resizes keeps
    // replacing the pending size and renewing the wait.
    requests.resetCountdown = kResetAfterResize;
}

} // namespace

// Call this before Window_Create for showCursor to decide the first cursor. The Alt+Enter option
// is read at each keystroke and can change at any time.
void Window_SetOptions(const WindowOptions& options)
{
    g_window.options = options;
}

const WindowOptions& Window_GetOptions()
{
    return g_window.options;
}

void Window_SetActivationDebug(bool on)
{
    g_window.activationDebug = on;
}

bool Window_Create(int32_t width, int32_t height)
{
    Gamepad_CreateSlots();
    // Comes before the descriptions, so video is already started, where a display can be reached,
    // when they ask for monitors and frame metrics.
    const bool onDisplay = UseDisplay();
    const bool inherited = SharedRunnerBlock_StartedByParent();
    // A parent's window wins over the wallpaper switch, and both win over the header's size.
    const OSWindowDesc desc = inherited            ? DescFromBlock()
                              : g_RunOptions.wallpaper ? DescForWallpaper()
                                                       : DescForHeader(width, height);
    g_window.window = MakeWindow(onDisplay, desc);
    if (!g_window.window) {
        g_DebugConsole.Output("Failed to create mainwindow\n");
        return false;
    }
    // The placement overrides the position in the description, so it needs the finished window.
    if (inherited)
        ApplyPlacement(g_SharedRunnerBlock.placement);
    SharedRunnerBlock& block = g_SharedRunnerBlock;
    block.windowHandle = uint64_t(reinterpret_cast<uintptr_t>(g_window.window->NativeHandle()));
    g_window.captureCount = 0;
    g_DisplayRequests.firstShowPending = true;
    Window_SetCaption(GameHeader_Get().displayName, true);
    ApplyCursorAtCreation(GameHeader_Get().flags);
    // The limits come from the block, so those already stored there, before the window existed,
    // take effect now.
    g_window.window->SetSizeLimits(block.minClientWidth, block.minClientHeight, block.maxClientWidth,
                                   block.maxClientHeight);
    return true;
}

void Window_Destroy()
{
    // The mouse hook goes while the window still exists. The handle in the block is cleared
    // afterwards, so it does not name a destroyed window. A posted quit is left alone;
    // Window_ForgetQuit drops it.
    Window_SetMouseHook(false);
    g_window.window.reset();
    g_SharedRunnerBlock.windowHandle = 0;
    g_window.captureCount = 0;
}

OSWindow* Window_Get()
{
    return g_window.window.get();
}

SDL_Window* Window_GetSDLWindow()
{
    return g_window.window ? g_window.window->SDLWindow() : nullptr;
}

bool Window_OnDisplay()
{
    return Window_GetSDLWindow() != nullptr;
}

int64_t Window_WndProc(const WindowMessage& message)
{
    if (g_window.window) {
        for (const ProcedureRow& row : kProcedure) {
            if (row.message != message.message)
                continue;
            int64_t result = row.handle(message);
            // kToDefault is a value no handler uses as a real result, so 0 and 1 both count as
            // consumed and skip the default handling.
            if (result != kToDefault)
                return result;
            break;
        }
    }
    return OSWindow_DefaultProcedure(message);
}

namespace {

// The game-side handler shared by the procedure and the messages that carry no window.
void Window_HandleMessage(uint32_t message, uint64_t wParam, int64_t lParam)
{
    switch (message) {
    case WM_ACTIVATE:
        ActivateForPause(wParam, lParam);
        break;
    // Reached only by a close that carries no window, since OnClose does the same work itself and
    // does not forward.
    case WM_CLOSE:
        g_DebugConsole.Output("###game_end###254\n");
        PostQuitMessage();
        break;
    case WM_ACTIVATEAPP:
        IO_Keys_Clear();
        IO_Device_ClearButtons(0);
        break;
    case WM_CHAR:
        IO_Char_Event(int32_t(wParam));
        break;
    case WM_MOUSEMOVE:
        IO_Mouse_Event_Move(Message_LowSigned(lParam), Message_HighSigned(lParam));
        break;
    case WM_MOUSEWHEEL:
        // In notches: a high word of 120 gives 1.0, and -60 from a finer wheel gives -0.5.
        IO_Wheel_Event(float(HighWordSigned(wParam)) / float(WHEEL_DELTA));
        break;
    case WM_DEVICECHANGE:
        IO_RescanDevices(!g_RunOptions.noDirectInput);
        break;
    case kMessageSize:
        SizeFromWindow(wParam, lParam);
        break;
    default:
        break;
    }
}

} // namespace

int32_t Window_GetCaptureCount()
{
    return g_window.captureCount;
}

void Window_Show()
{
    if (g_window.window)
        g_window.window->Show();
}

void Window_BringToFront()
{
    if (!g_window.window)
        return;
    g_window.window->Show();
    g_window.window->Raise();
}

int32_t Window_MessageBox(const char* text)
{
    return Dialog_Message(Window_GetCaption(), text);
}

void Window_ProcessMessages()
{
    if (!Thread_IsMainThread())
        return;
    WindowMessage message;
    // Drains the queue completely, even after a quit has been seen, so messages behind it are
    // still handled.
    while (OSWindow_PollMessage(&message)) {
        if (message.message == WM_QUIT)
            PostQuitMessage();
        else if (message.toWindow)
            Window_WndProc(message);
        else
            Window_HandleMessage(message.message, message.wParam, message.lParam);
    }
    // Reads and clears the flag in one step, so a quit posted by another thread at that moment is
    // either taken now or kept for the next pump, and none is acted on twice.
    if (!g_window.quitPosted.exchange(false))
        return;
    g_RunState.running = false;
    g_RunState.quitRequested = true;
}

void Window_PostQuit()
{
    Audio_Quit();
    PostQuitMessage();
}

void Window_ForgetQuit()
{
    g_window.quitPosted.store(false);
    // The queue has to be emptied as well: a WM_QUIT still waiting in it would raise the flag
    // again at the next pump.
    OSWindow_ClearMessages();
}

