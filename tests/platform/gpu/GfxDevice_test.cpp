// The headless device: what it reports, one device per thread, and its off-screen swap chain.
#include "GfxTestSupport.h"

#include "platform/window/OSDisplay.h"

namespace {

// Exercises a headless device from its capability answers to the life of its swap chain. Each case
// reaches the device and its context through the accessors the fixture inherits, and judges a call
// by its result code, by the text of LastError or by texels read back. The swap chain cases depend
// on order: a view of the back buffer has to be released before a resize, and the first chain has
// to be gone before the device makes another.
class GfxDeviceTest : public GfxDrawTest {};

TEST_F(GfxDeviceTest, ReportsWhatTheDriverOffers)
{
    // Comparing two booleans ties the claims both ways: a device limited to 8192 must not report
    // Level11_0, and one that reaches 16384 must.
    EXPECT_EQ(Device().FeatureLevel() == GfxFeatureLevel::Level11_0, Device().MaxTextureSize() >= 16384);
    // llvmpipe is Mesa's software rasteriser, so it has to be reported as the software driver
    // type. Other adapters are left unchecked because their type depends on the machine.
    if (Device().AdapterDescription().find("llvmpipe") != std::string::npos) {
        EXPECT_EQ(Device().DriverType(), GfxDriverType::Warp);
    }
    // Zero quality levels means that the sample count cannot be used with the format, so a single
    // sample still has to answer 1.
    EXPECT_EQ(Device().CheckMultisampleQualityLevels(GfxFormat::R8G8B8A8_UNORM, 1), 1u);
    EXPECT_EQ(Device().CheckMultisampleQualityLevels(GfxFormat::R8G8B8A8_UNORM, 3), 0u);
    EXPECT_EQ(Device().CheckMultisampleQualityLevels(GfxFormat::D24_UNORM_S8_UINT, 128), 0u);
    EXPECT_EQ(Device().CheckMultisampleQualityLevels(GfxFormat::BC1_UNORM, 2), 0u);
    // The answer is a set of bits, so each check masks out the one it is about. Block-compressed
    // BC1 can be sampled but not drawn into.
    EXPECT_EQ(Device().CheckFormatSupport(GfxFormat::BC1_UNORM) & kGfxSupportRenderTarget, 0u);
    EXPECT_NE(Device().CheckFormatSupport(GfxFormat::BC1_UNORM) & kGfxSupportTexture2D, 0u);
    EXPECT_NE(Device().CheckFormatSupport(GfxFormat::R24G8_TYPELESS) & kGfxSupportDepthStencil, 0u);
    EXPECT_EQ(Device().CheckFormatSupport(GfxFormat::R32G32B32_FLOAT), 0u);
    EXPECT_FALSE(Device().TearingSupported());
    EXPECT_EQ(Device().GetDeviceRemovedReason(), kGfxOk);
}

TEST_F(GfxDeviceTest, ASecondDeviceOnTheSameThreadIsRefused)
{
    std::unique_ptr<GfxDevice> second;
    std::string error;
    // The fixture's device already lives on this thread. With no second device to ask for
    // LastError, the reason comes back through the string.
    EXPECT_EQ(Gfx_CreateDevice({}, &second, &error), kGfxInvalidCall);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(error.find("already has a device"), std::string::npos) << error;
}

TEST_F(GfxDeviceTest, HeadlessBackBufferIsDrawnPresentedAndReadBack)
{
    std::unique_ptr<GfxSwapChain> swapChain;
    ASSERT_EQ(Device().CreateSwapChain({8, 4}, &swapChain), kGfxOk) << Device().LastError();
    GfxTexture backBuffer = swapChain->GetBuffer();
    Device().Release(backBuffer);  // the swap chain's own: ignored
    TestTarget target;
    // Making a view here also proves that the Release above left the back buffer alive.
    ASSERT_EQ(Device().CreateRenderTargetView(backBuffer, &target.view), kGfxOk);
    Bind(target, 8, 4);
    Context().SetRasterizerState(m_noCull);
    Context().SetDepthStencilState(m_noDepth, 0);
    Clear(target, Rgba(0, 0, 0));
    // Only the left half is drawn, so texel (0, 0) shows the quad and texel (7, 3) still shows the
    // clear.
    DrawQuad(0, 0, 4, 4, Rgba(255, 0, 0), 8, 4);
    EXPECT_EQ(swapChain->Present(1, kGfxPresentRestart | kGfxPresentDoNotWait), kGfxOk);
    // B8G8R8A8 texels read back blue first; the contents outlive the present.
    EXPECT_EQ(ReadBack(backBuffer, GfxFormat::B8G8R8A8_UNORM, {0, 0, 1, 1}), (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(ReadBack(backBuffer, GfxFormat::B8G8R8A8_UNORM, {7, 3, 8, 4}), (std::vector<uint8_t>{0, 0, 0, 255}));

    // The view made above still refers to the back buffer, so a resize is refused and the error
    // counts the views.
    EXPECT_EQ(swapChain->ResizeBuffers(0, 16, 8, GfxFormat::UNKNOWN, 0), kGfxInvalidCall);
    EXPECT_NE(Device().LastError().find("1 view(s) of the back buffer"), std::string::npos) << Device().LastError();
    Device().Release(target.view);
    // With the view gone, the zero width is what remains to be refused.
    EXPECT_EQ(swapChain->ResizeBuffers(0, 0, 8, GfxFormat::UNKNOWN, 0), kGfxInvalidArg);
    ASSERT_EQ(swapChain->ResizeBuffers(0, 16, 8, GfxFormat::UNKNOWN, 0), kGfxOk) << Device().LastError();
    EXPECT_EQ(swapChain->GetDesc().width, 16);
    // The handle survives the resize, so a caller may keep it, but views have to be made again.
    EXPECT_EQ(swapChain->GetBuffer(), backBuffer);
    ASSERT_EQ(Device().CreateRenderTargetView(backBuffer, &target.view), kGfxOk);
    Clear(target, Rgba(0, 255, 0));
    // Texel (15, 7) lies outside the old 8 x 4 area, so reading it shows that the storage grew.
    EXPECT_EQ(ReadBack(backBuffer, GfxFormat::B8G8R8A8_UNORM, {15, 7, 16, 8}), (std::vector<uint8_t>{0, 255, 0, 255}));
    Device().Release(target.view);
}

// Only a texture the back buffer could be copied from is shown in its place: one sample, default usage, colour, the
// back buffer's size and storage, alive.
TEST_F(GfxDeviceTest, ShowTextureTakesOnlyATextureTheBackBufferCouldHold)
{
    std::unique_ptr<GfxSwapChain> swapChain;
    ASSERT_EQ(Device().CreateSwapChain({8, 4}, &swapChain), kGfxOk) << Device().LastError();
    TestTarget frame = MakeTarget(8, 4);
    TestTarget wider = MakeTarget(16, 4);
    TestTarget multisampled = MakeTarget(8, 4, GfxFormat::R8G8B8A8_UNORM, 4);
    TestTarget floats = MakeTarget(8, 4, GfxFormat::R32G32B32A32_FLOAT);
    GfxTexture staging;
    ASSERT_EQ(Device().CreateTexture2D({8, 4, 1, GfxFormat::R8G8B8A8_UNORM, 1, GfxUsage::Staging, 0, kGfxCpuAccessRead},
                                       &staging),
              kGfxOk);
    TestTarget released = MakeTarget(8, 4);
    // Only the texture goes here. Its handle is kept to be offered below, and its two views are
    // released at the end.
    Device().Release(released.texture);
    // A texture that fits is accepted first, so the refusals below come from the textures and not
    // from the chain.
    EXPECT_EQ(swapChain->ShowTexture(frame.texture), kGfxOk) << Device().LastError();
    const struct {
        GfxTexture texture;
        const char* what;
    } refused[] = {{wider.texture, "16 x 4"},     {multisampled.texture, "multisampled"},
                   {floats.texture, "R32G32B32A32"}, {staging, "staging"},
                   {released.texture, "no live texture"}};
    for (const auto& c : refused) {
        EXPECT_EQ(swapChain->ShowTexture(c.texture), kGfxInvalidArg) << c.what;
        EXPECT_NE(Device().LastError().find("ShowTexture"), std::string::npos) << Device().LastError();
    }
    // An empty handle is accepted, unlike the stale handle of a released texture.
    EXPECT_EQ(swapChain->ShowTexture({}), kGfxOk);
    Device().Release(released.view);
    Device().Release(released.resource);
    Device().Release(staging);
    for (const TestTarget* target : {&frame, &wider, &multisampled, &floats})
        Release(*target);
}

// Headless, the swap chain's output is the primary headless monitor, whatever the size of the swap chain.
TEST_F(GfxDeviceTest, HeadlessDisplayIsTheHeadlessMonitorAndHasNoVerticalBlank)
{
    std::unique_ptr<GfxSwapChain> swapChain;
    ASSERT_EQ(Device().CreateSwapChain({320, 240}, &swapChain), kGfxOk);
    std::unique_ptr<GfxSwapChain> second;
    // A device has one swap chain at a time; the last lines show that another can be made once the
    // first is destroyed.
    EXPECT_EQ(Device().CreateSwapChain({320, 240}, &second), kGfxInvalidCall);
    GfxOutputDesc output;
    ASSERT_EQ(swapChain->GetContainingOutput(&output), kGfxOk);
    EXPECT_EQ(output.desktop.left, 0);
    EXPECT_EQ(output.desktop.right, 1920);
    EXPECT_EQ(output.desktop.bottom, 1080);
    EXPECT_EQ(output.refreshRate, 60);
    // The first monitor listed is the one reported, although the second holds the desktop origin.
    // Its width is 0 - (-2560) = 2560.
    const OSRect monitors[] = {{-2560, 0, 0, 1440}, {0, 0, 1920, 1080}};
    OSDisplay_SetHeadlessMonitors(monitors, 2);
    const GfxResult onTwo = swapChain->GetContainingOutput(&output);
    // The monitors are put back before the result is asserted, because a failing ASSERT_EQ leaves
    // the test at once and would pass them on to later tests.
    OSDisplay_SetHeadlessMonitors(nullptr, 0);
    ASSERT_EQ(onTwo, kGfxOk);
    EXPECT_EQ(output.desktop.left, -2560);
    EXPECT_EQ(output.desktop.right - output.desktop.left, 2560);
    EXPECT_EQ(output.desktop.bottom - output.desktop.top, 1440);
    GfxFrameStatistics statistics;
    EXPECT_EQ(swapChain->WaitForVBlank(), kGfxUnsupported);
    EXPECT_EQ(swapChain->GetFrameStatistics(&statistics), kGfxUnsupported);
    EXPECT_EQ(swapChain->SetFullscreenState(true), kGfxOk);
    EXPECT_TRUE(swapChain->GetFullscreenState());
    swapChain.reset();
    EXPECT_EQ(Device().CreateSwapChain({320, 240}, &swapChain), kGfxOk);
}

} // namespace
