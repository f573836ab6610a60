// The window's geometry and the window, display and clipboard built-ins over it, on the headless window.
#include "WindowTest.h"

#include "render/FramePacing.h"
#include "support/RenderFrame.h"

namespace {

// The tests look at two places: g_DisplayRequests, where a built-in leaves work for the next
// display reset, and the window itself, which some built-ins change at once.
class WindowGeometry : public WindowTest {
protected:
    int32_t ClientWidth() { return Window_GetClientWidth(); }
};

TEST_F(WindowGeometry, TheCurrentSizeOrANonPositiveOneChangesNothing)
{
    ASSERT_TRUE(Open(0, 800, 480));
    // One bad side refuses the whole request, so {640, -1} must not leave 640 pending. A
    // pendingWidth of -1 means that no size is asked for. All cases use the same window, so
    // anything left by one would show in the next.
    for (const std::vector<double>& size : {std::vector<double>{800, 480}, {0, 300}, {0, 100}, {640, -1}}) {
        m_call.Call("window_set_size", size);
        EXPECT_EQ(g_DisplayRequests.pendingWidth, -1) << size[0] << "x" << size[1];
        EXPECT_EQ(g_DisplayRequests.resetCountdown, 0);
        EXPECT_FALSE(g_DisplayRequests.scriptSizeRequest);
    }
    // A valid size does two things: it resizes the window immediately and files a request marked
    // as the script's, with a countdown to the reset.
    m_call.Call("window_set_size", {640, 400});
    EXPECT_EQ(g_DisplayRequests.pendingWidth, 640);
    EXPECT_TRUE(g_DisplayRequests.scriptSizeRequest);
    EXPECT_EQ(g_DisplayRequests.resetCountdown, kResetAfterResize);
    EXPECT_EQ(ClientWidth(), 640) << "a window takes a script's size at once";
}

TEST_F(WindowGeometry, BorderlessFullScreenRestylesAtOnceAndLeavingRestoresTheSavedSize)
{
    ASSERT_TRUE(Open(0, 800, 480));
    OSWindow* window = Window_Get();
    // Without borderless mode, the call only schedules a reset and leaves the window's style
    // alone. It is undone before borderless mode is turned on, so that the next switch starts from
    // a window.
    m_call.Call("window_set_fullscreen", {1});
    EXPECT_TRUE(window->Bordered()) << "exclusive full screen is the display reset's";
    EXPECT_EQ(g_DisplayRequests.resetCountdown, kResetNextFrame);
    m_call.Call("window_set_fullscreen", {0});

    m_call.Call("window_enable_borderless_fullscreen", {1});
    EXPECT_EQ(m_call.Call("window_get_borderless_fullscreen", {}), 1);
    m_call.Call("window_set_fullscreen", {1});
    EXPECT_FALSE(window->Bordered());
    // The windowed size is saved on the way in, since the window's own size is lost once it covers
    // the screen.
    EXPECT_EQ(g_SharedRunnerBlock.savedWindowedWidth, 800);
    EXPECT_EQ(m_call.Call("window_get_fullscreen", {}), 1);
    // No reset runs in this test, so the full-screen size is set by hand. Without it the window
    // would still be 800 wide, and the check below could not tell a restored size from an
    // untouched one.
    window->SetClientSize(1920, 1080); // as the display reset leaves it
    m_call.Call("window_set_fullscreen", {0});
    EXPECT_TRUE(window->Bordered());
    EXPECT_EQ(ClientWidth(), 800);
    EXPECT_EQ(Window_GetClientHeight(), 480);
}

TEST_F(WindowGeometry, TheBorderAndThePositionWaitWhileFullScreenIsWanted)
{
    ASSERT_TRUE(Open(0));
    m_call.Call("window_set_showborder", {0});
    EXPECT_FALSE(Window_Get()->Bordered());
    EXPECT_EQ(m_call.Call("window_get_showborder", {}), 0);
    EXPECT_EQ(g_DisplayRequests.resetCountdown, kResetNextFrame);
    // Hiding the border left a reset pending, and a pending reset defers position changes. It is
    // cleared so that the next call moves the window directly.
    g_DisplayRequests.resetCountdown = 0; // the reset has run
    m_call.Call("window_set_position", {30, 40});
    EXPECT_EQ(m_call.Call("window_get_x", {}), 30);
    EXPECT_EQ(m_call.Call("window_get_y", {}), 40);
    // With a reset pending, the position is only stored in the request: the window stays at 30
    // while requestedX becomes 50.
    g_DisplayRequests.resetCountdown = kResetNextFrame;
    m_call.Call("window_set_position", {50, 60});
    EXPECT_EQ(m_call.Call("window_get_x", {}), 30) << "a pending reset moves the window";
    EXPECT_EQ(g_DisplayRequests.requestedX, 50);
    // While full screen is wanted, a position is not even stored, so requestedX keeps the 50 of
    // the call before instead of taking 70.
    g_SharedRunnerBlock.fullscreenWanted = 1;
    m_call.Call("window_set_position", {70, 80});
    m_call.Call("window_set_showborder", {1});
    EXPECT_EQ(g_DisplayRequests.requestedX, 50);
    EXPECT_FALSE(Window_Get()->Bordered());
    EXPECT_EQ(m_call.Call("window_get_showborder", {}), 1) << "the style is kept for the return to a window";
}

TEST_F(WindowGeometry, AnUnknownCursorConstantIsStoredButChangesNoCursor)
{
    // 0x20 is the header flag that shows the cursor; without it the window would start with
    // kCursorNone.
    ASSERT_TRUE(Open(0x20));
    m_call.Call("window_set_cursor", {-22});
    EXPECT_EQ(Window_Get()->Cursor(), 14);
    // The script reads back the constant it set, -20, but no shape belongs to it, so the window
    // keeps shape 14 from the call before.
    m_call.Call("window_set_cursor", {-20});
    EXPECT_EQ(m_call.Call("window_get_cursor", {}), -20);
    EXPECT_EQ(Window_Get()->Cursor(), 14);
    m_call.Call("window_set_cursor", {-12});
    m_call.Call("window_mouse_set_locked", {1});
    EXPECT_EQ(Window_Get()->Cursor(), kCursorNone) << "a locked mouse hides the cursor";
    EXPECT_EQ(g_IOMouseLock.settleCount, 10);
    // Unlocking brings back shape 10, the one for the constant -12 set before the lock.
    m_call.Call("window_mouse_set_locked", {0});
    EXPECT_EQ(Window_Get()->Cursor(), 10);
    Window_SetOptions({false, true});
    m_call.Call("window_set_cursor", {0});
    EXPECT_EQ(Window_Get()->Cursor(), kCursorNone) << "the options hide the cursor over the window";
}

TEST_F(WindowGeometry, TheSurfaceIsLetterboxedIntoTheCanvasAtItsAspectRatio)
{
    // Each row gives the canvas, the surface and the expected left, top, right and bottom. For
    // 1280x720 and a 4:3 surface the height limits: 720 * 4 / 3 is 960, and half of the spare 320
    // puts the left edge at 160. For 640x960 the width limits, which leaves 240 above and below.
    // At 641 the spare pixel halves to 0.5, which becomes 0.
    const struct {
        int32_t w, h, a, b;
        int32_t rect[4];
    } cases[] = {
        {1280, 720, 640, 480, {160, 0, 1120, 720}},
        {640, 960, 640, 480, {0, 240, 640, 720}},
        {800, 600, 640, 480, {0, 0, 800, 600}},
        {641, 480, 640, 480, {0, 0, 640, 480}}, // 0.5 rounds to even
    };
    for (const auto& c : cases) {
        int32_t rect[4];
        Window_LetterboxRect(c.w, c.h, c.a, c.b, rect);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(rect[i], c.rect[i]) << c.w << "x" << c.h << " [" << i << "]";
    }
    // The canvas is set directly because this test opens no window. The fixture has turned
    // keepAspect off, so the built-in reports the full canvas with no bars.
    g_SharedRunnerBlock.canvasWidth = 1280;
    g_SharedRunnerBlock.canvasHeight = 720;
    m_call.Call("application_get_position", {});
    EXPECT_EQ(ArrayNumbers(m_call.LastResult()), (std::vector<double>{0, 0, 1280, 720}))
        << "without keeping the aspect ratio, the whole canvas";
}

TEST_F(WindowGeometry, TheMonitorsOfARectangleAndTheReturnOntoTheNearest)
{
    if (!HeadlessDisplay())
        GTEST_SKIP() << "the display's monitors answer in place of the headless ones";
    SetMonitors({{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}});
    ASSERT_TRUE(Open(0, 800, 480));
    // The answer has eight numbers for each monitor: the visible part of the rectangle, then the
    // monitor itself. The rectangle from 2000 to 2100 lies wholly on the second monitor, so the
    // visible part on the first is four zeros.
    m_call.Call("window_get_visible_rects", {2000, 100, 2100, 200});
    EXPECT_EQ(ArrayNumbers(m_call.LastResult()),
              (std::vector<double>{0, 0, 0, 0, 0, 0, 1920, 1080, 2000, 100, 2100, 200, 1920, 0, 3200, 1024}));
    // An origin of 5000 is beyond the right edge at 3200. The window moves just far enough for its
    // 800 pixels to fit, to 2400, and keeps y at 100, where it already fits.
    Window_Get()->SetClientOrigin(5000, 100);
    Window_KeepOnMonitor();
    EXPECT_EQ(m_call.Call("window_get_x", {}), 3200 - 800);
    EXPECT_EQ(m_call.Call("window_get_y", {}), 100);
    g_ActualDisplayWidth = 1024;
    m_call.Call("window_center", {});
    // The frame adds 4 pixels on each side, so the outer width is 808. Centred in 1024 the frame
    // starts at 108 and the client area at 112.
    EXPECT_EQ(m_call.Call("window_get_x", {}), (1024 - 808) / 2 + 4) << "centred on the renderer's display size";
    g_ActualDisplayWidth = 640;
}

TEST_F(WindowGeometry, TheMinimumWidthHoldsForTheUsersResizes)
{
    ASSERT_TRUE(Open(0x40, 800, 480));
    m_call.Call("window_set_min_width", {320});
    EXPECT_EQ(g_SharedRunnerBlock.minClientWidth, 320);
    // Asks for 200 and gets 320: the limit is applied while the size is being set, not at the next
    // reset.
    Window_Get()->SetClientSize(200, 480);
    EXPECT_EQ(ClientWidth(), 320);
}

TEST_F(WindowGeometry, DisplaySettingsKeepOnlyWhatTheyAccept)
{
    ASSERT_TRUE(Open(0));
    // The whole struct is saved, since choosing a timing method changes more than one of its
    // fields.
    const FramePacing saved = g_FramePacing;
    m_call.Call("display_set_timing_method", {2});
    // 7 is not an accepted method, so the call is ignored and 2 stays in force.
    m_call.Call("display_set_timing_method", {7});
    EXPECT_EQ(m_call.Call("display_get_timing_method", {}), 2);
    EXPECT_FALSE(g_FramePacing.frameLimited);
    g_FramePacing = saved;

    // The supported levels are bits with the value of the level: 2 | 4 contains 4 but not 8. An
    // unsupported level becomes 0 rather than the nearest lower one, and the reset is requested
    // all the same.
    g_Display.multisampleSupport = 2 | 4;
    m_call.Call("display_reset", {8, 1});
    EXPECT_EQ(g_Display.multisampleLevel, 0) << "8x is not supported";
    EXPECT_EQ(g_DisplayRequests.resetCountdown, kResetNextFrame);
    m_call.Call("display_reset", {4, 0});
    EXPECT_EQ(g_Display.multisampleLevel, 4);
    // The support mask, the level and g_Sync are globals that this test has changed, so they are
    // set back by hand.
    g_Display.multisampleSupport = 0;
    g_Display.multisampleLevel = 0;
    g_Sync = true;

    // Call takes numbers only, so a text goes through CallWith, with the value kept alive by the
    // fixture.
    m_call.CallWith("window_set_caption", &Text("Harbour"), 1);
    m_call.Call("window_get_caption", {});
    EXPECT_EQ(ResultText(), "Harbour");
    m_call.Call("window_set_colour", {0x123456});
    EXPECT_EQ(m_call.Call("window_get_color", {}), 0x123456);
    m_call.Call("clipboard_set_text", {1});
    if (HeadlessDisplay())
        EXPECT_EQ(m_call.Call("clipboard_has_text", {}), 0) << "no clipboard without a display";
}

// The display reset places the window through the shell's hooks: the client size it applied, at the requested
// position, centred, or where it was, then back onto a monitor; the first present shows the window.
TEST_F(WindowGeometry, TheDisplayResetPlacesTheWindowAndTheFirstPresentShowsIt)
{
    if (!HeadlessDisplay())
        GTEST_SKIP() << "the display's monitors answer in place of the headless ones";
    SetMonitors({{0, 0, 1920, 1080}});
    // The display reset works on a render device, so a session with a recording one is opened for
    // the whole test.
    RenderSession session(RenderSession::Device::Recorder, 800, 480);
    ASSERT_TRUE(Open(0, 800, 480));
    OSWindow* window = Window_Get();
    // The frame adds 8 to the width and 31 to the height, so a 640x400 client makes a 648x431
    // window. Centred in 1920x1080 the frame starts at 636, 325, and the client area, 4 to the
    // right and 27 down, at 640, 352.
    const struct {
        int32_t requestedX;
        bool centre;
        int32_t x, y;
    } cases[] = {
        {-1, false, 200, 300},                                          // where it was
        {50, false, 50, 60},                                            // the requested position
        {-1, true, (1920 - 648 + 1) / 2 + 4, (1080 - 431 + 1) / 2 + 27}, // centred with its frame
    };
    for (const auto& c : cases) {
        // Each case starts from the same place, so the first one can show that the window stayed
        // where it was.
        window->SetClientOrigin(200, 300);
        g_DisplayRequests.pendingWidth = 640;
        g_DisplayRequests.pendingHeight = 400;
        g_DisplayRequests.requestedX = c.requestedX;
        g_DisplayRequests.requestedY = c.requestedX >= 0 ? 60 : -1;
        g_DisplayRequests.needsPlacing = c.centre;
        ASSERT_TRUE(GR_D3D_Reset());
        EXPECT_EQ(ClientWidth(), 640);
        EXPECT_EQ(Window_GetClientHeight(), 400);
        EXPECT_EQ(Window_GetClientX(), c.x) << c.requestedX << " " << c.centre;
        EXPECT_EQ(Window_GetClientY(), c.y) << c.requestedX << " " << c.centre;
        // The reset uses the request up, so that a later reset does not move the window again.
        EXPECT_EQ(g_DisplayRequests.requestedX, -1);
    }
    // No position is requested for this reset, so the move comes from the return to a monitor
    // alone, which puts the left edge at 0.
    window->SetClientOrigin(-5000, 300);
    ASSERT_TRUE(GR_D3D_Reset());
    EXPECT_EQ(Window_GetClientX(), 0) << "a window on no monitor returns to the nearest";

    // The resets have placed and sized the window but not shown it; that waits for
    // End_Frame(true), which also clears firstShowPending.
    EXPECT_FALSE(window->Visible());
    Start_Frame();
    End_Frame(true);
    EXPECT_TRUE(window->Visible()) << "shown at the first present";
    EXPECT_FALSE(g_DisplayRequests.firstShowPending);
}

} // namespace
