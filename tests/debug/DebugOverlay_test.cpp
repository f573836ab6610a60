// The overlay's frame on the headless device: what a hidden overlay or a disabled draw event draws and captures,
// the frame-time window collapsed by "-debug" and expanded by a click, the scale, the draw data's clipping, and the
// timing sections. The overlay lives for the whole process, as in the runner, so each test sets its state first.
#include "debug/DebugOverlay.h"
#include "debug/DebugOverlay_Backend.h"
#include "debug/DebugOverlay_State.h"
#include "debug/DebugOverlay_Texture.h"
#include "debug/DebugOverlay_Timing.h"
#include "input/IO_Frame.h"
#include "input/IO_Main.h"
#include "support/RenderFrame.h"
#include "ui/FlexNode.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kWidth = 320, kHeight = 240;
constexpr uint32_t kBackground = RenderRgba(0, 0, 255);

class OverlayFrame : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_session.Started());
        DebugOverlay_InstallRendererHooks();
        DebugOverlayHooks hooks;
        hooks.drawEventEnabled = [] { return s_drawEvent; };
        DebugOverlay_SetHooks(hooks);
        s_drawEvent = true;
        g_DebugOverlay = {};
        g_DebugOverlayFlags = 0;
        g_DebugOverlayCollapsed = 0;
        std::memset(&g_IOFrame, 0, sizeof g_IOFrame);
        g_IODevices.x[0] = g_IODevices.y[0] = -1;
        // A frame with the overlay hidden closes any UI frame a former test left open.
        Frame();
    }
    void TearDown() override
    {
        g_DebugOverlayFlags = 0;
        g_DebugOverlayCollapsed = 0;
        g_DebugOverlay = {};
        Frame();
        GR_SetOverlayHooks({});
        DebugOverlay_SetHooks({});
        // The flex panel window's tree goes as a game's end takes it, before a later test's collector could.
        FlexNode_FreeAll();
    }

    // One scene: begun (the overlay with it), cleared, ended (the overlay drawn into it).
    static void Frame()
    {
        Start_Frame();
        GR_Clear(kBackground, 1.0f, 0, kClearColour);
        GR_EndScene();
    }
    static void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            Frame();
    }
    static uint32_t Pixel(int32_t x, int32_t y) { return ReadFrame(x, y, 1, 1).at(0); }

    static inline bool s_drawEvent = true;
    RenderSession m_session{RenderSession::Device::Headless, kWidth, kHeight};
};

TEST_F(OverlayFrame, HiddenOverlayDrawsNothingAndWantsNoInputEvenWithAFocusedTextField)
{
    // The log window's command line takes the keyboard focus when it appears.
    g_DebugOverlayFlags = kDebugOverlayOpenBit | kDebugWindowLog;
    Frames(3);
    ASSERT_TRUE(DebugOverlay_WantsKeyboard());
    EXPECT_GT(GR_Batch_Counters().draws, 0);

    g_DebugOverlayFlags &= ~kDebugOverlayOpenBit;
    EXPECT_FALSE(DebugOverlay_WantsKeyboard());
    EXPECT_FALSE(DebugOverlay_WantsMouse());
    Frame();
    EXPECT_EQ(GR_Batch_Counters().draws, 0) << "nothing of a hidden overlay is drawn";
    EXPECT_EQ(Pixel(4, 4), kBackground);
}

TEST_F(OverlayFrame, DisabledDrawEventDrawsNothingAndKeepsTheUIFrameOpen)
{
    g_DebugOverlayFlags = kDebugOverlayOpenBit;
    s_drawEvent = false;
    Frame();
    EXPECT_EQ(GR_Batch_Counters().draws, 0);
    EXPECT_TRUE(DebugOverlay_UIFrameOpen());
    EXPECT_EQ(Pixel(4, 4), kBackground);

    s_drawEvent = true;
    Frame();
    EXPECT_FALSE(DebugOverlay_UIFrameOpen());
    EXPECT_NE(Pixel(4, 4), kBackground) << "the menu bar covers the top-left corner";
}

// Until the overlay is first shown no UI frame starts, so a start builds no font atlas; a game's step that shows it
// still sees it drawn in that frame. The overlay lives as long as its process: the case runs in a fresh one.
TEST_F(OverlayFrame, DepartureNoUIFrameStartsBeforeTheOverlayIsFirstShownAndTheFrameThatShowsItDrawsIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Frames(2);
            if (DebugOverlay_UIFrameOpen() || ImGui::GetIO().Fonts->IsBuilt()) {
                std::fprintf(stderr, "a hidden overlay started a UI frame\n");
                std::_Exit(1);
            }
            Start_Frame();
            GR_Clear(kBackground, 1.0f, 0, kClearColour);
            g_DebugOverlayFlags = kDebugOverlayOpenBit; // as a game's step shows it
            GR_EndScene();
            if (Pixel(4, 4) == kBackground) {
                std::fprintf(stderr, "the frame that showed the overlay has no menu bar\n");
                std::_Exit(1);
            }
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(OverlayFrame, DebugSwitchShowsTheFrameTimeWindowCollapsedAndAClickExpandsIt)
{
    g_DebugOverlayFlags = kDebugOverlayOpen;
    g_DebugOverlayCollapsed = kDebugOverlayOpen;
    Frames(8); // the frame-time window shows from its sixth draw
    ImGuiWindow* window = ImGui::FindWindowByName("###FPS");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->Collapsed);
    EXPECT_EQ(g_DebugOverlayCollapsed, kDebugOverlayOpen);

    // A click on the collapse arrow at the left of the title bar.
    const ImGuiStyle& style = ImGui::GetStyle();
    g_IODevices.x[0] = int32_t(window->Pos.x + style.FramePadding.x + ImGui::GetFontSize() / 2);
    g_IODevices.y[0] = int32_t(window->Pos.y + style.FramePadding.y + ImGui::GetFontSize() / 2);
    Frame();
    g_IOFrame.buttonDown[0][0] = 1;
    Frame();
    g_IOFrame.buttonDown[0][0] = 0;
    Frame(); // the release presses the arrow; the window expands as the next frame begins it
    Frame();
    EXPECT_EQ(g_DebugOverlayCollapsed & kDebugWindowFPS, 0u) << "expanded at the end of that frame";
    EXPECT_EQ(g_DebugOverlayCollapsed & kDebugOverlayOpenBit, kDebugOverlayOpenBit);
    Frame();
    EXPECT_FALSE(window->Collapsed);
}

TEST_F(OverlayFrame, ScaleTwoHalvesTheLayoutAndDoublesWhatIsDrawn)
{
    g_DebugOverlayFlags = kDebugOverlayOpenBit;
    Frames(2);
    EXPECT_EQ(ImGui::GetIO().DisplaySize.x, float(kWidth));
    const float barHeight = ImGui::GetFrameHeight();
    const int32_t below = int32_t(barHeight * 1.5f);
    EXPECT_EQ(Pixel(kWidth / 2, below), kBackground);

    g_DebugOverlay.scale = 2.0f;
    Frames(2);
    EXPECT_EQ(ImGui::GetIO().DisplaySize.x, float(kWidth) / 2);
    EXPECT_EQ(ImGui::GetIO().DisplaySize.y, float(kHeight) / 2);
    EXPECT_NE(Pixel(kWidth / 2, below), kBackground) << "the menu bar is twice as high";
    EXPECT_NE(Pixel(kWidth - 2, 2), kBackground) << "and still spans the window";
}

TEST_F(OverlayFrame, FlexPanelWindowLaysOutItsDefaultTreeAndDrawsItsBoxes)
{
    g_DebugOverlayFlags = kDebugOverlayOpenBit | kDebugWindowFlexPanel;
    Frame();
    ImGui::SetWindowPos("FlexPanel", ImVec2(0, 20));
    Frames(3);
    const std::vector<uint32_t> pixels = ReadFrame(0, 0, kWidth, kHeight);
    const auto boxes = std::count(pixels.begin(), pixels.end(), RenderRgba(0x80, 0x80, 0x80));
    EXPECT_GT(boxes, 100) << "the root box in the palette's first colour";
}

// Draw data of one command: a white quad of (4, 4)-(12, 12) in UI units under the clip rectangle.
struct QuadData {
    ImDrawList list{ImGui::GetDrawListSharedData()};
    ImDrawList* lists[1] = {&list};
    ImDrawData data;

    QuadData(ImVec4 clip, float scale)
    {
        list._ResetForNewFrame();
        list.PushClipRect(ImVec2(clip.x, clip.y), ImVec2(clip.z, clip.w));
        list.PushTextureID(g_Display.whiteTexture);
        list.AddRectFilled(ImVec2(4, 4), ImVec2(12, 12), 0xFFFFFFFF);
        list.CmdBuffer.back().ClipRect = clip;
        data.Valid = true;
        data.CmdLists = lists;
        data.CmdListsCount = 1;
        data.TotalVtxCount = list.VtxBuffer.Size;
        data.TotalIdxCount = list.IdxBuffer.Size;
        data.DisplayPos = ImVec2(0, 0);
        data.DisplaySize = ImVec2(float(kWidth) / scale, float(kHeight) / scale);
        data.FramebufferScale = ImVec2(scale, scale);
    }
};

TEST_F(OverlayFrame, DrawDataIsScaledAndClippedAndAnEmptyClipDrawsNothing)
{
    const struct {
        ImVec4 clip;
        float scale;
        int32_t insideX, outsideX; // pixels on row 10 that must and must not turn white
    } cases[] = {
        {{0, 0, 100, 100}, 1.0f, 11, 13},
        {{0, 0, 100, 100}, 2.0f, 23, 25},
        {{0, 0, 8, 100}, 2.0f, 15, 17}, // the clip rectangle is scaled as well
    };
    for (const auto& c : cases) {
        Start_Frame();
        GR_Clear(kBackground, 1.0f, 0, kClearColour);
        QuadData quad(c.clip, c.scale);
        DebugOverlay_RenderDrawData(&quad.data);
        GR_Batch_Flush();
        EXPECT_EQ(Pixel(c.insideX, 10), 0xFFFFFFFFu) << c.scale << " " << c.clip.z;
        EXPECT_EQ(Pixel(c.outsideX, 10), kBackground) << c.scale << " " << c.clip.z;
        GR_EndScene();
    }

    Start_Frame();
    DrawRect(0, 0, 1, 1, 0xFF0000FF);
    const int32_t pending = GR_Batch_PendingCount();
    const int32_t draws = GR_Batch_Counters().draws;
    QuadData empty({20, 20, 20, 40}, 1.0f);
    DebugOverlay_RenderDrawData(&empty.data);
    EXPECT_EQ(GR_Batch_Counters().draws, draws + 1) << "only the closing flush draws, the earlier vertices";
    EXPECT_GT(pending, 0);
    GR_EndScene();
}

// On the device, as the runner makes every overlay frame: run first without one, its frame left the next test's
// first shown frame without its menu bar.
TEST_F(OverlayFrame, TimingSectionsStopAt1024AndAnIgnoredOneStillClosesTheInnermost)
{
    DebugOverlay_BeginFrame(); // opens "Total"
    ASSERT_EQ(DebugOverlay_TimingCount(), 1);
    for (int i = 1; i < kMaxTimingSections; ++i)
        DebugOverlay_BeginTiming(0xff00ff00, "nested");
    ASSERT_EQ(DebugOverlay_TimingCount(), kMaxTimingSections);
    DebugOverlay_BeginTiming(0xff00ff00, "1025th");
    EXPECT_EQ(DebugOverlay_TimingCount(), kMaxTimingSections);
    EXPECT_EQ(DebugOverlay_TimingDepth(), kMaxTimingSections);

    const int64_t staleEnd = -7;
    const_cast<TimingSection*>(DebugOverlay_TimingSections())[kMaxTimingSections - 1].end = staleEnd;
    DebugOverlay_EndTiming();
    EXPECT_EQ(DebugOverlay_TimingDepth(), kMaxTimingSections - 1);
    EXPECT_NE(DebugOverlay_TimingSections()[kMaxTimingSections - 1].end, staleEnd) << "closed early";

    // The draw closes the innermost open section only: the ones below it keep the ends they had.
    const_cast<TimingSection*>(DebugOverlay_TimingSections())[1].end = staleEnd;
    DebugOverlay_Draw();
    EXPECT_EQ(DebugOverlay_TimingDepth(), 0);
    EXPECT_GE(DebugOverlay_TimingSections()[kMaxTimingSections - 2].end,
              DebugOverlay_TimingSections()[kMaxTimingSections - 2].start);
    EXPECT_EQ(DebugOverlay_TimingSections()[1].end, staleEnd);
    DebugOverlay_EndTiming(); // nothing open: nothing happens
    EXPECT_EQ(DebugOverlay_TimingDepth(), 0);
}

TEST(OverlayBackend, VirtualKeysMapToTheirNavigationKeys)
{
    const struct {
        int32_t code;
        DebugOverlayKey key;
    } cases[] = {
        {0x08, kOverlayKeyBackspace}, {0x30, kOverlayKey0},       {0x39, DebugOverlayKey(kOverlayKey0 + 9)},
        {0x5A, DebugOverlayKey(kOverlayKeyA + 25)}, {0x7B, DebugOverlayKey(kOverlayKeyF1 + 11)},
        {0xA5, kOverlayKeyRightAlt},  {0xDE, kOverlayKeyApostrophe},
        {0x10, kOverlayKeyNone},      {0x11, kOverlayKeyNone},    {0x14, kOverlayKeyNone}, {0xFF, kOverlayKeyNone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DebugOverlay_MapVirtualKey(c.code), c.key) << c.code;
}

TEST(OverlayTextures, PageWidthIsThePowerOfTwoBelowTheContentWidthAndTheZoomStaysInside)
{
    EXPECT_EQ(TextureView_ImageWidth(600), 512);
    EXPECT_EQ(TextureView_ImageWidth(512), 256);
    EXPECT_EQ(TextureView_ImageWidth(513), 512);
    // A region of 32 pixels on an image of 256 at x 100: the mouse at the right edge keeps it inside.
    EXPECT_EQ(TextureView_ZoomEdge(100 + 256, 100, 256, 32), 256 - 32);
    EXPECT_EQ(TextureView_ZoomEdge(100, 100, 256, 32), 0);
    EXPECT_EQ(TextureView_ZoomEdge(100 + 50, 100, 256, 32), 34);
    EXPECT_STREQ(TextureGroupView_StatusText(3), "Fetched");
    EXPECT_STREQ(TextureGroupView_StatusText(7), "Unknown");
}

} // namespace
