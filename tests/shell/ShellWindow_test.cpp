// The main window on a display: SDL events pushed into its queue, the clipboard, the size limits, and the runner's
// window closed through the X server. CTest runs these under a virtual X server as their own entry (the other
// shell tests leave them out); without a display they skip.
#include "WindowTest.h"

#include "input/IO_Keyboard.h"
#include "input/IO_Main.h"
#include "platform/os/RunnerProcess.h"
#include "platform/os/SharedMemory.h"
#include "platform/os/Spawn.h"
#include "shell/Runner_Relaunch.h"
#include "support/ConsoleCapture.h"
#include "support/TempFolder.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstring>
#include <thread>
#include <unistd.h>

namespace {

class ShellWindow : public WindowTest, public BuiltinCaller {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        WindowTest::SetUp();
        ASSERT_TRUE(Open(0x20, 320, 200, true));
        ASSERT_NE(Window_GetSDLWindow(), nullptr);
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }

    void TearDown() override
    {
        if (std::getenv("DISPLAY"))
            WindowTest::TearDown();
    }

    static void Push(SDL_Event event)
    {
        event.common.timestamp = SDL_GetTicks();
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }

    static void PushKey(SDL_Scancode scancode, uint16_t mod)
    {
        SDL_Event e{};
        e.key.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.scancode = scancode;
        e.key.keysym.mod = mod;
        Push(e);
    }

    static void PushButton(uint32_t type, uint8_t button)
    {
        SDL_Event e{};
        e.button.type = type;
        e.button.button = button;
        e.button.x = 10;
        e.button.y = 20;
        Push(e);
    }

    static void PushWindowEvent(uint8_t what)
    {
        SDL_Event e{};
        e.window.type = SDL_WINDOWEVENT;
        e.window.windowID = SDL_GetWindowID(Window_GetSDLWindow());
        e.window.event = what;
        Push(e);
    }
};

TEST_F(ShellWindow, PushedKeysReachInputAsGenericAndSideCodes)
{
    PushKey(SDL_SCANCODE_RCTRL, KMOD_RCTRL);
    Window_ProcessMessages();
    EXPECT_EQ(g_IOEvents.keyDown[0x11], 1);
    EXPECT_EQ(g_IOEvents.keyDown[0xA3], 1);
    EXPECT_EQ(g_IOEvents.lastKey, 0xA3);
    PushKey(SDL_SCANCODE_RALT, KMOD_RALT);
    Window_ProcessMessages();
    EXPECT_EQ(g_IOEvents.keyDown[0x12], 1);
    EXPECT_EQ(g_IOEvents.keyDown[0xA5], 1);
    EXPECT_EQ(g_IOEvents.keyDown[0xA4], 0);
    SDL_Event text{};
    text.text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "h\xC3\xA9");
    Push(text);
    Window_ProcessMessages();
    EXPECT_EQ(g_IOEvents.keyboardLength, 2);
    EXPECT_EQ(g_IOEvents.lastChar, 0xE9);
}

// A key held on the X server's keyboard is seen before any event of it reaches the window, past the key map.
TEST_F(ShellWindow, TheDirectKeyCheckReadsTheXServersKeyboard)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const KeyCode q = XKeysymToKeycode(display, XK_q);
    IO_KeyMap_Set('Q', 'W');
    ASSERT_TRUE(XTestFakeKeyEvent(display, q, True, CurrentTime));
    XSync(display, False);
    EXPECT_EQ(IO_Key_CheckDirect('Q'), 1);
    EXPECT_EQ(IO_Key_CheckDirect(1), 1);
    EXPECT_EQ(IO_Key_CheckDirect('W'), 0);
    XTestFakeKeyEvent(display, q, False, CurrentTime);
    XSync(display, False);
    EXPECT_EQ(IO_Key_CheckDirect('Q'), 0);
    IO_KeyMap_Reset();
    XCloseDisplay(display);
}

TEST_F(ShellWindow, TwoButtonsDownAndOneUpKeepTheCapture)
{
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT);
    PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT);
    Window_ProcessMessages();
    EXPECT_EQ(Window_GetCaptureCount(), 1);
    EXPECT_TRUE(Window_Get()->Captured());
    PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT);
    Window_ProcessMessages();
    EXPECT_EQ(Window_GetCaptureCount(), 0);
    EXPECT_FALSE(Window_Get()->Captured());
}

TEST_F(ShellWindow, AnEleventhTouchIsSlottedButMirrorsNoDevice)
{
    for (int64_t finger = 1; finger <= 11; ++finger) {
        SDL_Event e{};
        e.tfinger.type = SDL_FINGERDOWN;
        e.tfinger.fingerId = finger;
        e.tfinger.x = float(finger) / 20.0f;
        e.tfinger.y = 0.5f;
        Push(e);
    }
    Window_ProcessMessages();
    EXPECT_EQ(g_PointerSlots[10].state, kPointerDown);
    EXPECT_EQ(g_PointerSlots[10].id, 11);
    EXPECT_EQ(g_IODevices.x[9], 10 * 320 / 20) << "device 9 keeps the tenth finger";
    EXPECT_EQ(g_IOEvents.deviceFlags[9], kDeviceHeld);
}

TEST_F(ShellWindow, FocusLostToAnotherProgramPausesForOneFrame)
{
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    Window_ProcessMessages();
    EXPECT_EQ(g_SharedRunnerBlock.focus, 0);
    OS_PauseStep();
    EXPECT_EQ(m_call.Call("os_is_paused", {}), 1);
    OS_PauseStep();
    EXPECT_EQ(m_call.Call("os_is_paused", {}), 0);
}

TEST_F(ShellWindow, TheClipboardRoundTrips)
{
    m_call.CallWith("clipboard_set_text", &Text("Dusk \xC3\xA9 Harbor"), 1);
    EXPECT_EQ(m_call.Call("clipboard_has_text", {}), 1);
    m_call.Call("clipboard_get_text", {});
    EXPECT_EQ(ResultText(), "Dusk \xC3\xA9 Harbor");
    m_call.CallWith("clipboard_set_text", &Text(""), 1);
    EXPECT_EQ(m_call.Call("clipboard_has_text", {}), 0) << "an empty text empties the clipboard";
}

TEST_F(ShellWindow, TheMinimumWidthHoldsForTheWindowSystem)
{
    m_call.Call("window_set_min_width", {320});
    SDL_SetWindowSize(Window_GetSDLWindow(), 200, 200);
    int width = 0, height = 0;
    SDL_GetWindowSize(Window_GetSDLWindow(), &width, &height);
    EXPECT_EQ(width, 320);
    m_call.CallWith("window_set_caption", &Text("Shown caption"), 1);
    EXPECT_STREQ(SDL_GetWindowTitle(Window_GetSDLWindow()), "Shown caption");
}

TEST_F(ShellWindow, ClosingTheWindowEndsTheGame)
{
    TempFolder folder;
    Console_SetDebugOutputLog(folder.File("debug.log").c_str());
    ConsoleCapture capture;
    g_RunState.running = true;
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    Window_ProcessMessages();
    EXPECT_FALSE(g_RunState.running);
    EXPECT_NE(capture.Text().find("###game_end###254\n"), std::string::npos);
    Console_Reset();
}

// The top-level window of that name, waited for.
Window FindWindow(Display* display, Window parent, const char* name)
{
    XTextProperty title;
    if (XGetWMName(display, parent, &title) && title.value) {
        bool match = std::strcmp(reinterpret_cast<const char*>(title.value), name) == 0;
        XFree(title.value);
        if (match)
            return parent;
    }
    Window root, up, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i)
        found = FindWindow(display, children[i], name);
    if (children)
        XFree(children);
    return found;
}

// The runner on a display: its window appears at the header's size once it presents, and closing it ends the run
// with "###game_end###254" and exit code 0.
// Windows of other clients come and go while the tree is walked: a window gone between the listing and the question
// is an error the walk skips, where Xlib's own handler would end the test program.
int SkipVanishedWindows(Display*, XErrorEvent*)
{
    return 0;
}

// The window of that name once it is viewable (0 when it does not appear in ten seconds).
Window WaitShown(Display* display, const char* name, XWindowAttributes* attributes)
{
    XErrorHandler previous = XSetErrorHandler(SkipVanishedWindows);
    Window shown = 0;
    for (int tries = 0; tries < 200 && !shown; ++tries) {
        Window window = FindWindow(display, DefaultRootWindow(display), name);
        if (window && XGetWindowAttributes(display, window, attributes) && attributes->map_state == IsViewable)
            shown = window;
        else
            usleep(50000);
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    return shown;
}

// What a window manager sends when the user closes the window.
void SendClose(Display* display, Window window)
{
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &close);
    XFlush(display);
}

// The window other than `except` that carries this name and is viewable, waited for (0 after ten seconds).
Window WaitShownBeside(Display* display, Window except, const char* name)
{
    XErrorHandler previous = XSetErrorHandler(SkipVanishedWindows);
    Window shown = 0;
    for (int tries = 0; tries < 200 && !shown; ++tries) {
        Window root, up, *children = nullptr;
        unsigned count = 0;
        XQueryTree(display, DefaultRootWindow(display), &root, &up, &children, &count);
        for (unsigned i = 0; i < count && !shown; ++i) {
            XWindowAttributes attributes{};
            if (children[i] != except && FindWindow(display, children[i], name) == children[i] &&
                XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
                shown = children[i];
        }
        if (children)
            XFree(children);
        if (!shown)
            usleep(50000);
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    return shown;
}

// show_message's box names the game's window as its parent, so a window system keeps it above the game, whose
// main thread it holds until it is answered.
TEST_F(ShellWindow, AMessageBoxBelongsToTheGamesWindow)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(Window_GetSDLWindow(), &info)) << SDL_GetError();
    const Window game = info.info.x11.window;
    const std::string caption = Window_GetCaption();
    Window box = 0;
    Window parent = 0;
    std::thread answer([&] {
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return;
        box = WaitShownBeside(display, game, caption.c_str());
        if (box) {
            XGetTransientForHint(display, box, &parent);
            SendClose(display, box);
        }
        XCloseDisplay(display);
    });
    RValue text;
    RValue_InitString(&text, "The harbour is closed.");
    CallWith("show_message", &text, 1);
    RValue_Free(&text);
    answer.join();
    ASSERT_NE(box, 0u) << "the box was shown";
    EXPECT_EQ(parent, game);
}

TEST_F(ShellWindow, TheRunnersWindowShowsItsFramesAndClosesCleanly)
{
    TempFolder folder;
    datafile::Gen8 header;
    header.displayName = "Runner Window";
    header.windowWidth = 400;
    header.windowHeight = 300;
    SaveBytes(folder.File("game.win"), HeaderFile(header));
    OSChildProcess runner;
    ASSERT_EQ(runner.Start({TOVRICK_RUNNER, "-normalprocesspriority", "-debugoutput", folder.File("debug.log"),
                            "-game", folder.File("game.win")}),
              0);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XWindowAttributes attributes{};
    Window window = WaitShown(display, "Runner Window", &attributes);
    ASSERT_NE(window, 0u) << "shown at the first present";
    EXPECT_EQ(attributes.width, 400);
    EXPECT_EQ(attributes.height, 300);
    SendClose(display, window);
    XCloseDisplay(display);
    std::string output;
    int status = -1;
    runner.Wait(&output, &status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("###game_end###254\n"), std::string::npos) << output;
}

// A game change: the runner started with this window's block opens the same window (its size, not its header's,
// and its place) and raises the presented-frame counter at its first frame.
TEST_F(ShellWindow, ARelaunchedRunnerOpensTheWindowItsParentHad)
{
    Window_Show();
    SDL_SetWindowPosition(Window_GetSDLWindow(), 123, 77);
    Window_StoreForRelaunch();
    EXPECT_EQ(g_SharedRunnerBlock.windowX, 123);
    EXPECT_EQ(g_SharedRunnerBlock.placement.length, 44u);
    int error = 0;
    const int block = OS_SharedMemory_Create(kSharedRunnerBlockPageBytes, &error);
    ASSERT_GE(block, 0) << error;
    ASSERT_EQ(pwrite(block, &g_SharedRunnerBlock, sizeof g_SharedRunnerBlock, 0), ssize_t(sizeof g_SharedRunnerBlock));

    TempFolder folder;
    datafile::Gen8 header;
    header.displayName = "Relaunched Window";
    header.windowWidth = 400;
    header.windowHeight = 300;
    SaveBytes(folder.File("game.win"), HeaderFile(header));
    setenv(kRunnerBlockVariable, "3", 1);
    int pid = -1;
    ASSERT_EQ(OS_StartRunner({TOVRICK_RUNNER, "-normalprocesspriority", "-game", folder.File("game.win")},
                             folder.Path(), block, &pid),
              0);
    unsetenv(kRunnerBlockVariable);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XWindowAttributes attributes{};
    Window window = WaitShown(display, "Relaunched Window", &attributes);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(attributes.width, 320) << "the parent's size, not the header's";
    EXPECT_EQ(attributes.height, 200);
    int x = -1, y = -1;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    EXPECT_EQ(x, 123);
    EXPECT_EQ(y, 77);
    // The child counts its first frame after showing the window: give it a moment on a loaded machine.
    SharedRunnerBlock shared{};
    for (int tries = 0; tries < 100; ++tries) {
        ASSERT_EQ(pread(block, &shared, sizeof shared, 0), ssize_t(sizeof shared));
        if (shared.presentCount != g_SharedRunnerBlock.presentCount)
            break;
        usleep(50000);
    }
    EXPECT_EQ(shared.presentCount, g_SharedRunnerBlock.presentCount + 1) << "the parent's signal to go";
    SendClose(display, window);
    XCloseDisplay(display);
    for (int tries = 0; tries < 200 && !OS_RunnerHasEnded(pid); ++tries)
        usleep(50000);
    EXPECT_TRUE(OS_RunnerHasEnded(pid));
    close(block);
}

} // namespace
