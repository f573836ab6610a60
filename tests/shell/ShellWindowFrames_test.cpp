// A game in a window on a display (CTest runs the ShellWindow suites under a virtual X server; without a display they
// skip): the main loop steps frames until the game calls game_end, and Alt+Enter takes the window to full screen and
// back.
#include "FrameGame.h"
#include "ShellFixtures.h"

#include "platform/window/OSWindow.h"
#include "shell/Run_Main.h"
#include "shell/Run_Room.h"
#include "shell/Window_Main.h"
#include "support/EngineHarness.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <unistd.h>

namespace {

TEST(ShellWindowFrames, TheMainLoopStepsFramesUntilTheGameCallsGameEnd)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    framegame::Reset();
    int32_t frames = 0;
    framegame::Game game;
    game.objects = {framegame::Object("obj_counter", {{3, 0, framegame::Row("step", [&frames](ZZObjectBase*) {
                                                           if (++frames < 5)
                                                               return;
                                                           RValue code;
                                                           RValue_InitReal(&code, 7);
                                                           RValue* args[] = {&code};
                                                           Compiled_GameEnd(1, args);
                                                       })}})};
    game.rooms = {framegame::Room("rm_window", {framegame::Placed(0, 100001)})};
    EngineHarness engine(framegame::Link, EngineHarness::Mode::Window);
    ASSERT_TRUE(engine.Start(framegame::Build(game))) << engine.Log();
    ASSERT_TRUE(Window_OnDisplay());
    Run_MainLoop();
    EXPECT_EQ(frames, 5);
    EXPECT_FALSE(g_RunState.running);
    EXPECT_NE(engine.Log().find("###game_end###7\n"), std::string::npos);
    engine.Shutdown();
    Run_SetExitCode(0);
}

// The colour of the screen's pixel (0xRRGGBB).
uint32_t ScreenPixel(Display* display, int x, int y)
{
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return 0xFFFFFFFF;
    const uint32_t pixel = uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

struct ScreenRect {
    int x, y, width, height;
    bool operator==(const ScreenRect&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ScreenRect& r)
{
    return out << r.width << " x " << r.height << " at " << r.x << ", " << r.y;
}

// Where the X server has the window now.
ScreenRect WindowRect(Display* display, Window window)
{
    XSync(display, False);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    ScreenRect rect{0, 0, attributes.width, attributes.height};
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &rect.x, &rect.y, &child);
    return rect;
}

// Frames of the main loop (its messages, then the frame).
void RunFrames(int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        Window_ProcessMessages();
        EngineHarness::StepFrames(1);
    }
}

// Frames run until the condition holds, for ten seconds at most; whether it came true.
template <typename Condition>
bool FramesUntil(Condition condition)
{
    for (int tries = 0; tries < 500; ++tries) {
        if (condition())
            return true;
        RunFrames(1);
        usleep(20000);
    }
    return condition();
}

void PressAltEnter(Display* display, Window window)
{
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    const KeyCode alt = XKeysymToKeycode(display, XK_Alt_L), enter = XKeysymToKeycode(display, XK_Return);
    XTestFakeKeyEvent(display, alt, True, CurrentTime);
    XTestFakeKeyEvent(display, enter, True, CurrentTime);
    XTestFakeKeyEvent(display, enter, False, CurrentTime);
    XTestFakeKeyEvent(display, alt, False, CurrentTime);
    XSync(display, False);
}

// The virtual X server runs no window manager: the runner itself covers the screen with the whole frame, and the
// second Alt+Enter gives the window back its size and place.
TEST(ShellWindowFrames, AltEnterFillsTheScreenAndASecondGivesTheWindowBack)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    constexpr uint32_t kRoomColour = 0x40A030;
    datafile::Gen8 header;
    header.displayName = "Full Screen Window";
    header.windowWidth = 400;
    header.windowHeight = 300;
    header.roomOrder = {0};
    datafile::RoomLayerRecord layer;
    layer.name = "Background";
    layer.id = 1;
    layer.type = datafile::ROOM_LAYER_BACKGROUND;
    layer.background.colour = 0xFF30A040; // alpha, blue, green, red from the top byte down: the screen shows 0x40A030
    datafile::RoomRecord room;
    room.name = "rm_start";
    room.width = 400;
    room.height = 300;
    room.layers = {layer};
    datafile::Writer w;
    datafile::WriteGEN8(w, header);
    datafile::WriteROOM(w, {room});
    datafile::WriteSTRG(w);
    EngineHarness engine(nullptr, EngineHarness::Mode::Window);
    ASSERT_TRUE(engine.Start(w.Finish())) << engine.Log();
    ASSERT_TRUE(Window_OnDisplay());
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window window = Window(reinterpret_cast<uintptr_t>(Window_Get()->NativeHandle()));
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));
    const auto shows = [&](int x, int y) { return [=] { return ScreenPixel(display, x, y) == kRoomColour; }; };
    ASSERT_TRUE(FramesUntil(shows(screenWidth / 2, screenHeight / 2))) << "the window shows its first frame";
    const ScreenRect windowed = WindowRect(display, window);
    ASSERT_EQ(windowed.width, 400);

    PressAltEnter(display, window);
    const ScreenRect screen{0, 0, screenWidth, screenHeight};
    EXPECT_TRUE(FramesUntil([&] { return WindowRect(display, window) == screen; })) << WindowRect(display, window);
    EXPECT_TRUE(FramesUntil(shows(0, 0)));
    EXPECT_TRUE(FramesUntil(shows(screenWidth - 1, screenHeight - 1))) << "the whole frame, to the far corner";

    PressAltEnter(display, window);
    EXPECT_TRUE(FramesUntil([&] { return WindowRect(display, window) == windowed; })) << WindowRect(display, window);
    RunFrames(3);
    EXPECT_EQ(WindowRect(display, window), windowed) << "and it stays so";
    EXPECT_TRUE(FramesUntil(shows(windowed.x + windowed.width - 1, windowed.y + windowed.height - 1)));
    XCloseDisplay(display);
    engine.Shutdown();
    Run_SetExitCode(0);
}

} // namespace
