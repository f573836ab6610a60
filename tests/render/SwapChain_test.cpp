// The swap chain and the display reset on the recording fake: an empty size keeps the swap chain, a size change
// resizes it, a vsync change re-makes it, and a removal seen while resizing re-creates the device.
#include "support/ConsoleCapture.h"
#include "support/RenderFrame.h"

#include "render/SwapChain.h"

#include <gtest/gtest.h>

namespace {

class SwapConsoleCapture : public ConsoleCapture {
public:
    SwapConsoleCapture() { Console_SetDebugOutputLog(nullptr); }
    ~SwapConsoleCapture() { Console_Reset(); }
};

class SwapChainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_session.Started());
        RenderSession::Recorder()->ClearCalls();
    }

    static size_t Count(const char* prefix) { return RenderSession::Calls(prefix).size(); }

    RenderSession m_session{RenderSession::Device::Recorder, 64, 48};
};

TEST_F(SwapChainTest, AnEmptySizeKeepsTheSwapChain)
{
    SwapConsoleCapture console;
    CreateSwapChain(nullptr, 0, 48, 0);
    EXPECT_EQ(console.Text(), "Not recreating swapchain as requested dimensions (0) by (48) are invalid\n");
    EXPECT_TRUE(RenderSession::Recorder()->Calls().empty());
    EXPECT_NE(g_Display.swapChain, nullptr);
}

TEST_F(SwapChainTest, ASizeChangeResizesAndAVSyncChangeRemakes)
{
    g_DisplayRequests.pendingWidth = 80;
    g_DisplayRequests.pendingHeight = 60;
    GraphicsResetM();
    EXPECT_EQ(Count("CreateSwapChain"), 0u);
    EXPECT_EQ(RenderSession::Calls("ResizeBuffers").back(), "ResizeBuffers(2, 80, 60, B8G8R8A8_UNORM, 0x802)");
    EXPECT_EQ(g_SharedRunnerBlock.canvasWidth, 80);
    EXPECT_EQ(g_Display.frameTexture->width, 80);
    EXPECT_EQ(g_DisplayRequests.pendingWidth, -1);

    RenderSession::Recorder()->ClearCalls();
    GR_SetVSync(!g_Sync);
    GraphicsResetM();
    EXPECT_EQ(Count("CreateSwapChain"), 1u);
    EXPECT_EQ(Count("ResizeBuffers"), 0u);
}

// A new process has no viewport on record yet: the device's start clears its new buffer through the device, without
// drawing a clear quad (on a software device a draw compiles a program, a cost the start-up would pay for nothing).
TEST(SwapChainStart, TheDeviceStartClearsWithoutDrawing)
{
    std::memset(g_Display.backendViewport, 0, sizeof g_Display.backendViewport);
    RenderSession session(RenderSession::Device::Recorder, 64, 48);
    ASSERT_TRUE(session.Started());
    EXPECT_EQ(RenderSession::Calls("Draw").size(), 0u);
    EXPECT_FALSE(RenderSession::Calls("ClearRenderTargetView").empty());
}

TEST_F(SwapChainTest, ATearingSwitchForcesARemake)
{
    g_Display.forceRecreate = true;
    GraphicsResetM();
    EXPECT_EQ(Count("CreateSwapChain"), 1u);
    RenderSession::Recorder()->ClearCalls();
    GraphicsResetM();
    EXPECT_EQ(Count("CreateSwapChain"), 0u);
}

TEST_F(SwapChainTest, ARemovalOnTheSecondResizeRecreatesTheDevice)
{
    SwapConsoleCapture console;
    RenderSession::Script("ResizeBuffers", kGfxDeviceRemoved, 2);
    GraphicsResetM();
    EXPECT_EQ(RenderSession::DevicesMade(), 2);
    EXPECT_EQ(console.Text().find("DirectX11: Using"), console.Text().rfind("DirectX11: Using"));
    EXPECT_TRUE(g_Display.deviceReady);
}

TEST_F(SwapChainTest, APendingSizeReachesAWindowedDrawingSize)
{
    g_DisplayRequests.pendingWidth = 32;
    g_DisplayRequests.pendingHeight = 20;
    GR_ApplyWindowSize();
    int32_t width = 0, height = 0;
    GR_GetDrawingSize(&width, &height);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 20);
    g_SharedRunnerBlock.fullscreenWanted = 1;
    g_DisplayRequests.pendingWidth = 16;
    GR_ApplyWindowSize();
    GR_GetDrawingSize(&width, &height);
    EXPECT_EQ(width, 32);
}

} // namespace
