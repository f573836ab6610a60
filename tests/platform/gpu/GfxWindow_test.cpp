// The SDL window back end. These tests need a display: CTest runs them under a virtual X server
// as an entry of their own, and the headless entry leaves them out.
#include "GfxTestSupport.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

namespace {

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 32;

class GfxWindow : public GfxDrawTest {
protected:
    static void SetUpTestSuite()
    {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no display";
        }
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        s_window = SDL_CreateWindow("gfx window test", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL);
        ASSERT_NE(s_window, nullptr) << SDL_GetError();
        std::string error;
        ASSERT_EQ(Gfx_CreateDevice({s_window}, &s_device, &error), kGfxOk) << error;
    }

    void SetUp() override
    {
        if (s_window == nullptr) {
            GTEST_SKIP() << "no window";
        }
        GfxDrawTest::SetUp();
    }
    // A skipped test made nothing to release.
    void TearDown() override
    {
        if (s_window != nullptr)
            GfxDrawTest::TearDown();
    }

    // SDL's video stays up to the end of the process: quitting it unloads the GL driver, and what
    // the driver keeps for the process would then count as leaked.
    static void TearDownTestSuite()
    {
        s_device.reset();
        if (s_window != nullptr) {
            SDL_DestroyWindow(s_window);
            s_window = nullptr;
        }
    }

    // A pixel of the window as the X server holds it, as a ColourWord without alpha.
    static uint32_t WindowPixel(int x, int y)
    {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(s_window, &info) || info.subsystem != SDL_SYSWM_X11) {
            ADD_FAILURE() << "not an X11 window";
            return 0;
        }
        XImage* image = XGetImage(info.info.x11.display, info.info.x11.window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) {
            ADD_FAILURE() << "XGetImage failed";
            return 0;
        }
        unsigned long pixel = XGetPixel(image, 0, 0);
        auto channel = [&](unsigned long mask) {
            int shift = __builtin_ctzl(mask);
            return uint32_t((pixel & mask) >> shift) * 255 / uint32_t(mask >> shift);
        };
        uint32_t colour = Rgba(uint8_t(channel(image->red_mask)), uint8_t(channel(image->green_mask)),
                               uint8_t(channel(image->blue_mask)), 0);
        XDestroyImage(image);
        return colour;
    }

    static inline SDL_Window* s_window = nullptr;
};

TEST_F(GfxWindow, PresentsTenFramesAndShowsTheLastRightSideUp)
{
    std::unique_ptr<GfxSwapChain> swapChain;
    ASSERT_EQ(Device().CreateSwapChain({kWidth, kHeight}, &swapChain), kGfxOk) << Device().LastError();
    EXPECT_TRUE(Device().TearingSupported());
    TestTarget target;
    ASSERT_EQ(Device().CreateRenderTargetView(swapChain->GetBuffer(), &target.view), kGfxOk);
    Context().SetRasterizerState(m_noCull);
    Context().SetDepthStencilState(m_noDepth, 0);
    for (uint8_t frame = 0; frame < 10; ++frame) {
        Bind(target, kWidth, kHeight);
        Clear(target, Rgba(0, uint8_t(frame * 20), 255));
        DrawQuad(0, 0, 16, 8, Rgba(255, 0, 0), kWidth, kHeight);  // a mark in the top-left corner
        ASSERT_EQ(swapChain->Present(frame % 2, 0), kGfxOk) << Device().LastError();
    }
    SDL_PumpEvents();
    const uint32_t background = Rgba(0, 180, 255, 0);
    EXPECT_EQ(ReadBack(swapChain->GetBuffer(), GfxFormat::B8G8R8A8_UNORM, {2, 2, 3, 3}),
              (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(WindowPixel(2, 2), Rgba(255, 0, 0, 0));
    EXPECT_EQ(WindowPixel(2, kHeight - 3), background);
    EXPECT_EQ(WindowPixel(kWidth - 3, 2), background);
    Device().Release(target.view);
}

// A texture shown in the back buffer's place reaches the window as the back buffer would, and the back buffer keeps
// its own texels; the empty handle, and the texture's release, show the back buffer again.
TEST_F(GfxWindow, PresentShowsAGivenTextureInTheBackBuffersPlaceUntilToldOtherwise)
{
    std::unique_ptr<GfxSwapChain> swapChain;
    ASSERT_EQ(Device().CreateSwapChain({kWidth, kHeight}, &swapChain), kGfxOk) << Device().LastError();
    TestTarget buffer;
    ASSERT_EQ(Device().CreateRenderTargetView(swapChain->GetBuffer(), &buffer.view), kGfxOk);
    Context().SetRasterizerState(m_noCull);
    Context().SetDepthStencilState(m_noDepth, 0);
    Bind(buffer, kWidth, kHeight);
    Clear(buffer, Rgba(0, 0, 255));
    TestTarget frame = MakeTarget(kWidth, kHeight);
    Bind(frame, kWidth, kHeight);
    Clear(frame, Rgba(0, 255, 0));
    DrawQuad(0, 0, 16, 8, Rgba(255, 0, 0), kWidth, kHeight);
    ASSERT_EQ(swapChain->ShowTexture(frame.texture), kGfxOk) << Device().LastError();
    ASSERT_EQ(swapChain->Present(0, 0), kGfxOk) << Device().LastError();
    SDL_PumpEvents();
    EXPECT_EQ(WindowPixel(2, 2), Rgba(255, 0, 0, 0));
    EXPECT_EQ(WindowPixel(2, kHeight - 3), Rgba(0, 255, 0, 0));
    EXPECT_EQ(ReadBack(swapChain->GetBuffer(), GfxFormat::B8G8R8A8_UNORM, {2, 2, 3, 3}),
              (std::vector<uint8_t>{255, 0, 0, 255}));

    // A copy of the frame shows the frame as it was copied, before and after the frame is cleared.
    TestTarget copy = MakeTarget(kWidth, kHeight);
    ASSERT_EQ(Context().CopyColours(copy.texture, frame.texture), kGfxOk) << Context().LastError();
    ASSERT_EQ(swapChain->ShowTexture(copy.texture), kGfxOk);
    for (bool cleared : {false, true}) {
        if (cleared)
            Clear(frame, Rgba(0, 0, 0));
        ASSERT_EQ(swapChain->Present(0, 0), kGfxOk);
        SDL_PumpEvents();
        EXPECT_EQ(WindowPixel(2, 2), Rgba(255, 0, 0, 0)) << (cleared ? "the frame cleared" : "as copied");
        EXPECT_EQ(WindowPixel(2, kHeight - 3), Rgba(0, 255, 0, 0));
    }

    ASSERT_EQ(swapChain->ShowTexture({}), kGfxOk);
    Release(copy);
    ASSERT_EQ(swapChain->Present(0, 0), kGfxOk);
    SDL_PumpEvents();
    EXPECT_EQ(WindowPixel(2, 2), Rgba(0, 0, 255, 0));

    ASSERT_EQ(swapChain->ShowTexture(frame.texture), kGfxOk);
    Release(frame);
    ASSERT_EQ(swapChain->Present(0, 0), kGfxOk);
    SDL_PumpEvents();
    EXPECT_EQ(WindowPixel(2, 2), Rgba(0, 0, 255, 0)) << "a released texture is not shown";
    Device().Release(buffer.view);
}

TEST_F(GfxWindow, OutputIsTheDisplayThatHoldsTheWindow)
{
    std::unique_ptr<GfxSwapChain> swapChain;
    ASSERT_EQ(Device().CreateSwapChain({kWidth, kHeight}, &swapChain), kGfxOk);
    GfxOutputDesc output;
    ASSERT_EQ(swapChain->GetContainingOutput(&output), kGfxOk) << Device().LastError();
    SDL_Rect bounds;
    ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0);
    EXPECT_EQ(output.desktop.right - output.desktop.left, bounds.w);
    EXPECT_EQ(output.desktop.bottom - output.desktop.top, bounds.h);
    EXPECT_EQ(swapChain->WaitForVBlank(), kGfxUnsupported);
}

TEST_F(GfxWindow, SwitchesToExclusiveFullScreenAndBack)
{
    std::unique_ptr<GfxSwapChain> swapChain;
    ASSERT_EQ(Device().CreateSwapChain({kWidth, kHeight}, &swapChain), kGfxOk);
    ASSERT_EQ(swapChain->SetFullscreenState(true), kGfxOk) << Device().LastError();
    EXPECT_TRUE(swapChain->GetFullscreenState());
    EXPECT_NE(SDL_GetWindowFlags(s_window) & SDL_WINDOW_FULLSCREEN, 0u);
    ASSERT_EQ(swapChain->SetFullscreenState(false), kGfxOk) << Device().LastError();
    EXPECT_FALSE(swapChain->GetFullscreenState());
}

} // namespace
