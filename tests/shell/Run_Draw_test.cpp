// The frame's draw outside its event order: the application surface following its switches, the GUI transform
// (the GUI size stretched onto the application surface, maximised with and without offsets) and the report of a
// surface left set.
#include "FrameGame.h"

#include "platform/gpu/GfxRecorder.h"
#include "render/GR_D3D.h"
#include "render/GR_D3D_Texture.h"
#include "render/GR_Surface.h"
#include "shell/OS_Main.h"
#include "shell/Run_Draw.h"
#include "support/BuiltinCaller.h"
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <array>

namespace {

class FrameDraw : public testing::Test {
protected:
    void SetUp() override { framegame::Reset(); }
    void TearDown() override { g_Display.keepAspect = false; }

    bool Start(int32_t windowWidth, int32_t windowHeight)
    {
        datafile::Writer w;
        datafile::Gen8 header;
        header.windowWidth = windowWidth;
        header.windowHeight = windowHeight;
        header.roomOrder = {0};
        datafile::WriteGEN8(w, header);
        datafile::WriteROOM(w, {framegame::Room("rm_gui", {})});
        datafile::WriteSTRG(w);
        return m_engine.Start(w.Finish());
    }

    // The application surface at a size, drawn letterboxed from the next frame on.
    void LetterboxedSurface(double width, double height)
    {
        g_Display.keepAspect = true;
        EngineHarness::StepFrames(1);
        RValue args[3];
        RValue_InitReal(&args[0], GR_Surface_AppSurfaceId());
        RValue_InitReal(&args[1], width);
        RValue_InitReal(&args[2], height);
        m_call.CallWith("surface_resize", args, 3);
        EngineHarness::StepFrames(1);
    }

    static std::array<float, 2> ToGUI(float x, float y)
    {
        std::array<float, 2> gui{};
        Display_WindowToGUI(x, y, &gui[0], &gui[1]);
        return gui;
    }

    static std::array<int32_t, 4> Visible()
    {
        std::array<int32_t, 4> rect{};
        GUI_GetVisibleRect(rect.data());
        return rect;
    }

    EngineHarness m_engine{framegame::Link};
    BuiltinCaller m_call;
};

TEST_F(FrameDraw, WithTheGUISizeUnsetGUICoordinatesAreApplicationSurfacePixels)
{
    ASSERT_TRUE(Start(800, 480)) << m_engine.Log();
    LetterboxedSurface(400, 200);
    // 400 x 200 in 800 x 480: drawn at (0, 40) to (800, 440), twice its size.
    EXPECT_EQ(ToGUI(0, 40), (std::array<float, 2>{0, 0}));
    EXPECT_EQ(ToGUI(800, 440), (std::array<float, 2>{400, 200}));
    EXPECT_EQ(Visible(), (std::array<int32_t, 4>{0, -20, 400, 220})) << "the bars are visible GUI space";
    m_call.Call("display_set_gui_size", {200, 100});
    EXPECT_EQ(ToGUI(800, 440), (std::array<float, 2>{200, 100}));
}

TEST_F(FrameDraw, ASurfaceOfTheWindowsShapeGivesAVisibleRectangleOfItsSize)
{
    ASSERT_TRUE(Start(800, 400)) << m_engine.Log();
    LetterboxedSurface(400, 200);
    EXPECT_EQ(Visible(), (std::array<int32_t, 4>{0, 0, 400, 200}));
}

TEST_F(FrameDraw, MaximisedTheWindowsCornerIsTheGUIOriginUnlessOffsetsAreGiven)
{
    ASSERT_TRUE(Start(800, 480)) << m_engine.Log();
    EngineHarness::StepFrames(1);
    m_call.Call("display_set_gui_maximise", {2, 4});
    EXPECT_EQ(ToGUI(0, 0), (std::array<float, 2>{0, 0}));
    EXPECT_EQ(ToGUI(800, 480), (std::array<float, 2>{400, 120}));
    m_call.Call("display_set_gui_maximise", {2, 4, 10, 20});
    EXPECT_EQ(ToGUI(10, 20), (std::array<float, 2>{0, 0}));
    m_call.Call("display_set_gui_maximise", {-1, -1});
    EXPECT_EQ(ToGUI(123, 45), (std::array<float, 2>{123, 45})) << "(-1, -1): scale 1 from the corner";
}

TEST_F(FrameDraw, SwitchingTheApplicationSurfaceOffFreesItAndOnMakesItAgainAtItsSize)
{
    ASSERT_TRUE(Start(800, 480)) << m_engine.Log();
    LetterboxedSurface(320, 240);
    int32_t id = GR_Surface_AppSurfaceId();
    ASSERT_TRUE(GR_Surface_Exists(id));
    m_call.Call("application_surface_enable", {0});
    EXPECT_TRUE(GR_Surface_Exists(id)) << "until the next frame";
    EngineHarness::StepFrames(1);
    EXPECT_FALSE(GR_Surface_Exists(id));
    EXPECT_EQ(GR_Surface_AppSurfaceId(), kAppSurfaceUnset);
    m_call.Call("application_surface_enable", {1});
    EngineHarness::StepFrames(1);
    int32_t again = GR_Surface_AppSurfaceId();
    ASSERT_TRUE(GR_Surface_Exists(again));
    EXPECT_EQ(GR_Surface_GetWidth(again), 320);
    EXPECT_EQ(GR_Surface_GetHeight(again), 240);
}

// A game run after another in the same process (as -exit runs one) draws through an application surface of its own
// window's size, not of the size the game before left it at.
TEST_F(FrameDraw, TheNextGameDrawsThroughASurfaceOfItsOwnWindowsSize)
{
    ASSERT_TRUE(Start(320, 240)) << m_engine.Log();
    EngineHarness::StepFrames(1);
    m_engine.Shutdown();
    ASSERT_TRUE(Start(640, 480)) << m_engine.Log();
    EngineHarness::StepFrames(1);
    EXPECT_EQ(m_call.Call("surface_get_width", {double(GR_Surface_AppSurfaceId())}), 640);
    EXPECT_EQ(m_call.Call("surface_get_height", {double(GR_Surface_AppSurfaceId())}), 480);
}

// The application surface copied or stretched over the whole window leaves none of the window's colour, which is
// then not cleared; a post-draw event that may draw on the window, or a surface kept to an aspect that covers part of
// it, keeps the clear.
TEST_F(FrameDraw, TheWindowColourIsClearedOnlyWhereTheApplicationSurfaceLeavesItToShow)
{
    static GfxRecorder* recorder;
    recorder = nullptr;
    // The games of this test start on the recording device, and later tests on the real one.
    struct RecordedDevice {
        RecordedDevice()
        {
            GR_D3D_SetDeviceFactory([](SDL_Window*, std::unique_ptr<GfxDevice>* device, std::string*) {
                auto made = std::make_unique<GfxRecorder>();
                recorder = made.get();
                *device = std::move(made);
                return kGfxOk;
            });
        }
        ~RecordedDevice() { GR_D3D_SetDeviceFactory(nullptr); }
    } recorded;
    struct Case {
        const char* name;
        bool postDraw;
        double surfaceWidth;
        bool keepAspect;
        bool cleared;
    };
    for (const Case& c : {Case{"covered", false, 64, false, false}, Case{"a post-draw event", true, 64, false, true},
                          Case{"a smaller surface stretched", false, 32, false, false},
                          Case{"a smaller surface kept to its aspect", false, 32, true, true}}) {
        framegame::Reset();
        framegame::Game game;
        game.windowWidth = 64;
        game.windowHeight = 48;
        game.objects = {framegame::Object("obj_post", {{8, 77, framegame::Row("post")}})};
        game.rooms = {framegame::Room("rm_frame", c.postDraw ? std::vector{framegame::Placed(0, 100001)}
                                                             : std::vector<datafile::RoomInstance>{})};
        ASSERT_TRUE(m_engine.Start(framegame::Build(game))) << c.name << m_engine.Log();
        g_Display.keepAspect = c.keepAspect;
        m_call.Call("surface_resize", {double(GR_Surface_AppSurfaceId()), c.surfaceWidth, 48});
        EngineHarness::StepFrames(1);
        recorder->ClearCalls();
        EngineHarness::StepFrames(1);
        size_t frameClears = 0;
        const std::string frameView =
            "ClearRenderTargetView(" + std::to_string(g_Display.frameTexture->d3d->targetView.id) + ",";
        for (const std::string& call : recorder->Calls())
            frameClears += call.rfind(frameView, 0) == 0;
        EXPECT_EQ(frameClears, c.cleared ? 1u : 0u) << c.name;
        m_engine.Shutdown();
    }
}

TEST_F(FrameDraw, ASurfaceLeftSetIsReportedWithTheDepthOfTheStack)
{
    ASSERT_TRUE(Start(800, 480)) << m_engine.Log();
    EngineHarness::StepFrames(1);
    int32_t surface = GR_Surface_Create(16, 16, -1, 6);
    ASSERT_TRUE(GR_Surface_SetTarget(0, surface, -1));
    EXPECT_EQ(ScriptErrorOf([] { Run_Draw(); }),
              "Unbalanced surface stack. You MUST use surface_reset_target() for each set. {1}\n");
    GR_Surface_ResetTarget();
    EXPECT_EQ(ScriptErrorOf([] { Run_Draw(); }), "");
    GR_Surface_Free(surface, true);
}

} // namespace
