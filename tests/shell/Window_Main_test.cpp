// The main window's creation and its window procedure, on the headless window: the messages as the window system
// sends them, and what input, the display reset and the run state make of them.
#include "WindowTest.h"

#include "shell/Window_Wallpaper.h"
#include "support/ConsoleCapture.h"
#include "support/RenderFrame.h"

namespace {

// Bits of the header's flags as Open takes them, combined with |, so kResizable | kShowCursor is
// 0x60.
constexpr uint32_t kResizable = 0x40, kKeepAspect = 0x10, kShowCursor = 0x20, kBorderless = 0x4000;

class WindowProcedure : public WindowTest {};

TEST_F(WindowProcedure, CtrlAndAltGiveTheirGenericThenTheirSideCode)
{
    ASSERT_TRUE(Open(0));
    // 0x11 is Ctrl and 0x12 is Alt. The extended bit in lParam marks the right-hand key, so Ctrl
    // with it gives 0xA3 and without it 0xA2.
    const struct {
        uint64_t key;
        int64_t lParam;
        int32_t side;
        int32_t otherSide;
    } cases[] = {
        {0x11, kKeyExtended, 0xA3, 0xA2},
        {0x11, 0, 0xA2, 0xA3},
        {0x12, kKeyExtended, 0xA5, 0xA4},
    };
    for (const auto& c : cases) {
        // Clears what the previous case recorded; otherwise the left Ctrl case would still find
        // the right side's code set.
        IO_Keys_Clear();
        Send(WM_KEYDOWN, c.key, c.lParam);
        EXPECT_EQ(g_IOEvents.keyDown[c.key], 1);
        EXPECT_EQ(g_IOEvents.keyDown[c.side], 1);
        EXPECT_EQ(g_IOEvents.keyDown[c.otherSide], 0);
        EXPECT_EQ(g_IOEvents.lastKey, c.side) << "the side's code follows the generic one";
        // The release repeats the extended bit of the press, since that bit is what finds the
        // side's code again.
        Send(WM_KEYUP, c.key, c.lParam | kKeyWasDown | kKeyGoingUp);
        EXPECT_EQ(g_IOEvents.keyReleased[c.side], 1);
    }
}

TEST_F(WindowProcedure, TheImeKeyGivesNoKeyDownButItsKeyUpCounts)
{
    ASSERT_TRUE(Open(0));
    // Set by hand because the key-down message below is ignored, and the key-up needs a held key
    // to release.
    g_IOEvents.keyDown[0xE5] = 1;
    Send(WM_KEYDOWN, 0xE5);
    EXPECT_EQ(g_IOEvents.lastKey, 0);
    Send(WM_KEYUP, 0xE5, kKeyWasDown | kKeyGoingUp);
    EXPECT_EQ(g_IOEvents.keyReleased[0xE5], 1);
}

TEST_F(WindowProcedure, TheCaptureLastsWhileAnyButtonIsHeld)
{
    ASSERT_TRUE(Open(0));
    OSWindow* window = Window_Get();
    Send(WM_LBUTTONDOWN, 0, Message_PackPoint(10, 20));
    // The extra button's number is in the high word of wParam. Button 2 there is button 5 of the
    // mouse, which is index 4 in the array.
    Send(WM_XBUTTONDOWN, 2u << 16, Message_PackPoint(10, 20));
    EXPECT_EQ(g_IOEvents.buttonDown[4], 1) << "the second extra button is button 5";
    Send(WM_LBUTTONUP, 0, Message_PackPoint(10, 20));
    EXPECT_EQ(Window_GetCaptureCount(), 1);
    EXPECT_TRUE(window->Captured()) << "one of two buttons released keeps the capture";
    Send(WM_XBUTTONUP, 2u << 16, Message_PackPoint(10, 20));
    EXPECT_FALSE(window->Captured());
    Send(WM_XBUTTONDOWN, 1u << 16, 0);
    EXPECT_EQ(g_IOEvents.buttonDown[3], 1) << "the first extra button is button 4";
    // The first extra button is still held here, yet the count drops to 0: losing the capture
    // discards all presses counted so far.
    Send(WM_CAPTURECHANGED, 0, 0);
    EXPECT_EQ(Window_GetCaptureCount(), 0) << "another window took the capture";
}

TEST_F(WindowProcedure, ClosingPrintsTheGameEndAndStopsTheGame)
{
    ASSERT_TRUE(Open(0));
    // Declared before the capture and outliving the log: Console_Reset runs at the end of the
    // test, before the folder is destroyed.
    TempFolder folder;
    Console_SetDebugOutputLog(folder.File("debug.log").c_str());
    ConsoleCapture capture;
    g_RunState.running = true;
    // The message only asks for a close, which is delivered by Window_ProcessMessages. Until then
    // the game has to be seen as running.
    Send(WM_SYSKEYDOWN, 0x73); // Alt+F4: the default handling closes the window
    EXPECT_TRUE(g_RunState.running) << "the close arrives with the next pump";
    Window_ProcessMessages();
    EXPECT_FALSE(g_RunState.running);
    EXPECT_TRUE(g_RunState.quitRequested);
    EXPECT_NE(capture.Text().find("###game_end###254\n"), std::string::npos);
    Console_Reset();
}

TEST_F(WindowProcedure, TheActivationDebugSwitchShowsTheFocusChanges)
{
    ASSERT_TRUE(Open(0));
    ConsoleCapture capture;
    // Checks that the switch is off to begin with, and leaves the window without focus, the state
    // that the first line printed below speaks of.
    Send(WM_KILLFOCUS);
    EXPECT_EQ(capture.Text(), "");
    Window_SetActivationDebug(true);
    Send(WM_ACTIVATEAPP, 1);
    Send(WM_SETFOCUS);
    Window_SetActivationDebug(false);
    EXPECT_EQ(capture.Text(), "WM_ACTIVATEAPP when we don't have focus, setting it to 1\n"
                              "WM_SETFOCUS setting focus to true\n");
}

TEST_F(WindowProcedure, LosingTheActivationToAnotherProgramPausesForOneFrame)
{
    ASSERT_TRUE(Open(0));
    // OS_PauseStep stands for one frame: it turns a pause request into a pause and ends a pause
    // that has lasted its frame. It therefore has to follow each message before OS_IsPaused means
    // anything.
    Send(WM_ACTIVATE, 1, 0);
    OS_PauseStep();
    EXPECT_FALSE(OS_IsPaused()) << "an activation does not pause";
    Send(WM_ACTIVATE, 0, 0x1234); // deactivated for a window of this program
    OS_PauseStep();
    EXPECT_FALSE(OS_IsPaused());
    // A zero lParam names no window of this program, so the activation went to another one, and
    // this is the case that pauses.
    Send(WM_ACTIVATE, 0, 0);
    OS_PauseStep();
    EXPECT_TRUE(OS_IsPaused());
    OS_PauseStep();
    EXPECT_FALSE(OS_IsPaused()) << "for exactly one frame";
}

TEST_F(WindowProcedure, AltEnterSwitchesFullScreenWhenTheOptionsAllowIt)
{
    ASSERT_TRUE(Open(0));
    // 13 is the Enter key, sent with SC_KEYMENU when Alt is held. The result 0 says that the
    // message was handled, so the default handling does not see it.
    EXPECT_EQ(Send(WM_SYSCOMMAND, SC_KEYMENU, 13), 0);
    EXPECT_TRUE(Window_GetFullscreen());
    EXPECT_EQ(g_DisplayRequests.resetCountdown, kResetNextFrame);
    // The second option is the one that allows the switch. With it off, full screen stays on,
    // where an accepted Alt+Enter would have turned it off.
    Window_SetOptions({true, false});
    EXPECT_EQ(Send(WM_SYSCOMMAND, SC_KEYMENU, 13), 0) << "swallowed either way";
    EXPECT_TRUE(Window_GetFullscreen());
}

TEST_F(WindowProcedure, PointersFillTheSlotsAndLosingTheFocusFreesThem)
{
    ASSERT_TRUE(Open(0));
    // Eleven pointers go down, one more than the devices mirror. The first free slot is taken, so
    // pointer 11 lands in slot 10, and its id is also its x, which makes it easy to trace.
    for (uint64_t id = 1; id <= 11; ++id)
        EXPECT_EQ(Send(WM_POINTERDOWN, id, Message_PackPoint(int32_t(id), 5)), 0);
    EXPECT_EQ(g_PointerSlots[10].id, 11);
    EXPECT_EQ(g_IODevices.x[9], 10) << "the tenth pointer is device 9; the eleventh mirrors none";
    Send(WM_KILLFOCUS);
    EXPECT_EQ(g_SharedRunnerBlock.focus, 0);
    EXPECT_EQ(g_PointerSlots[0].state, 0);
    // An id of -1 marks a free slot.
    EXPECT_EQ(g_PointerSlots[10].id, -1);
}

TEST_F(WindowProcedure, TheWindowsOwnSizeIsRequestedOnlyWhenSizeableAndNoScriptAsked)
{
    ASSERT_TRUE(Open(kResizable));
    // The render session is opened only further down, so at this point there is no swap chain.
    Send(WM_SIZE, 0, Message_PackPoint(1000, 700));
    EXPECT_EQ(g_DisplayRequests.pendingWidth, -1) << "ignored until the swap chain exists";
    // Each case starts with 555 pending, so a result of 555 means that the message was ignored. A
    // size of 0x0 clears the pending request to -1, and a real size replaces it only if the window
    // is sizeable and the pending size is not a script's.
    const struct {
        bool sizeable;
        bool scriptAsked;
        int32_t width, height;
        int32_t pending;
    } cases[] = {
        {true, false, 1000, 700, 1000},
        {true, false, 0, 0, -1}, // minimised
        {true, true, 1000, 700, 555},
        {false, false, 1000, 700, 555},
    };
    RenderSession session(RenderSession::Device::Recorder, 800, 480);
    for (const auto& c : cases) {
        ASSERT_TRUE(Open(c.sizeable ? kResizable : 0));
        // Set after Open, so that creating the window cannot disturb the values the case starts
        // from.
        g_DisplayRequests.pendingWidth = 555;
        g_DisplayRequests.scriptSizeRequest = c.scriptAsked;
        Send(WM_SIZE, 0, Message_PackPoint(c.width, c.height));
        EXPECT_EQ(g_DisplayRequests.pendingWidth, c.pending) << c.sizeable << c.scriptAsked << c.width;
    }
}

TEST_F(WindowProcedure, CreationFitsTheHeaderSizeToTheScreen)
{
    // In the third row the width is cut to 1024, which makes the height 768. Caption and frame
    // take 31 of the screen's 768, which leaves 737, and 737 * 4 / 3 gives 982 with the fraction
    // dropped. Without a border those 31 pixels are not taken off, and 1024x768 fits as it is.
    const struct {
        uint32_t flags;
        int32_t width, height;
        int32_t canvasWidth, canvasHeight;
    } cases[] = {
        {0, 800, 480, 800, 480},
        {0, 2048, 700, 1024, 700},               // narrower screen: the width only
        {kKeepAspect, 2048, 1536, 982, 737},     // the width, then the height less caption and frame, in proportion
        {kKeepAspect | kBorderless, 2048, 1536, 1024, 768}, // no allowance without a border
    };
    for (const auto& c : cases) {
        SetMonitors({{0, 0, 1024, 768}});
        ASSERT_TRUE(Open(c.flags, c.width, c.height));
        EXPECT_EQ(g_SharedRunnerBlock.canvasWidth, c.canvasWidth) << c.width << "x" << c.height;
        EXPECT_EQ(g_SharedRunnerBlock.canvasHeight, c.canvasHeight) << c.width << "x" << c.height;
        EXPECT_EQ(Window_GetClientWidth(), c.canvasWidth);
        // Destroyed so that the next case creates its window from its own header.
        Window_Destroy();
    }
    ASSERT_TRUE(Open(kResizable | kShowCursor));
    EXPECT_EQ(g_SharedRunnerBlock.windowedStyle, uint32_t(kStyleWindowedSizeable));
    EXPECT_STREQ(Window_GetCaption(), "Window Test");
    EXPECT_EQ(Window_Get()->Cursor(), 0);
    EXPECT_FALSE(Window_Get()->Visible()) << "hidden until the first present";
    ASSERT_TRUE(Open(0));
    EXPECT_EQ(Window_Get()->Cursor(), kCursorNone) << "the header hides the cursor";
    EXPECT_EQ(Window_GetCursor(), -1);
}

// A live wallpaper covers the area "-monitor" chooses, borderless, whatever the header asks; it never captures the
// mouse.
TEST_F(WindowProcedure, ALiveWallpaperCoversTheChosenMonitorsAndNeverCaptures)
{
    if (!HeadlessDisplay())
        GTEST_SKIP() << "the display's monitors answer in place of the headless ones";
    SetMonitors({{0, 0, 1920, 1080}, {-1280, 100, 0, 1124}});
    g_RunOptions.wallpaper = true;
    g_RunOptions.monitorMode = kMonitorSpan;
    ASSERT_TRUE(Open(kResizable, 800, 480));
    // x and y start at 1, a value that neither expected result has, so a getter that wrote nothing
    // would be noticed.
    int32_t width = 0, height = 0, x = 1, y = 1;
    Window_Get()->GetClientSize(&width, &height);
    EXPECT_EQ(width, 3200);
    EXPECT_EQ(height, 1124);
    // The header's own window size is replaced as well, so code that reads it later sees the
    // covered area, not the 800 asked for.
    EXPECT_EQ(GameHeader_Get().windowWidth, 3200);
    Window_GetWallpaperOrigin(&x, &y);
    EXPECT_EQ(x, -1280);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(g_SharedRunnerBlock.currentStyle, uint32_t(kStyleBorderless));
    Send(WM_LBUTTONDOWN, 0, Message_PackPoint(10, 20));
    EXPECT_EQ(Window_GetCaptureCount(), 0);
    // The fixture puts g_RunOptions back but does not reset the wallpaper origin, so a later test
    // would otherwise inherit -1280.
    Window_SetWallpaperOrigin(0, 0);
}

} // namespace
