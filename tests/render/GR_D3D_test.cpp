// The device and the frame, headless: frames drawn through the batch read back exactly, clears keep to the
// viewport, the start-up picks the software device as warp, and failures are reported once.
#include "support/ConsoleCapture.h"
#include "assets/TexturePages.h"
#include "render/StateManagerM.h"
#include "support/RenderFrame.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kRed = RenderRgba(255, 0, 0);
constexpr uint32_t kGreen = RenderRgba(0, 255, 0);
constexpr uint32_t kBlue = RenderRgba(0, 0, 255);
constexpr uint32_t kBlack = RenderRgba(0, 0, 0, 0);

TEST(RenderFrame, QuadsThroughTheBatchReadBackExactly)
{
    RenderSession session(RenderSession::Device::Headless, 32, 16);
    ASSERT_TRUE(session.Started());
    ASSERT_TRUE(Start_Frame());
    GR_Clear(kBlue, 1.0f, 0, kClearColour);
    DrawRect(2, 1, 6, 3, kRed);
    DrawRect(30, 14, 32, 16, kGreen);
    std::vector<uint32_t> frame = ReadFrame(0, 0, 32, 16);
    ASSERT_EQ(frame.size(), 32u * 16u);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 32; ++x) {
            uint32_t expected = kBlue;
            if (x >= 2 && x < 6 && y >= 1 && y < 3)
                expected = kRed;
            if (x >= 30 && y >= 14)
                expected = kGreen;
            ASSERT_EQ(frame[y * 32 + x], expected) << "at " << x << ", " << y;
        }
    }
    EXPECT_TRUE(End_Frame(true));
}

// The swap chain's back buffer as 32-bit pixels in the FrameTexture's byte order, through a staging copy.
std::vector<uint32_t> ReadBackBuffer(int32_t width, int32_t height)
{
    GfxTexture staging;
    std::vector<uint32_t> pixels;
    if (GR_D3D_Device->CreateTexture2D({width, height, 1, GfxFormat::B8G8R8A8_UNORM, 1, GfxUsage::Staging, 0,
                                        kGfxCpuAccessRead},
                                       &staging) != kGfxOk)
        return pixels;
    GfxMapped mapped;
    if (GR_D3D_Context->CopySubresourceRegion(staging, 0, 0, g_Display.backBuffer, 0, nullptr) == kGfxOk &&
        GR_D3D_Context->Map(staging, GfxMap::Read, &mapped) == kGfxOk) {
        for (int32_t y = 0; y < height; ++y) {
            const auto* row = static_cast<const uint8_t*>(mapped.data) + size_t(y) * mapped.rowPitch;
            for (int32_t x = 0; x < width; ++x)
                pixels.push_back(RenderRgba(row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3]));
        }
        GR_D3D_Context->Unmap(staging);
    }
    GR_D3D_Device->Release(staging);
    return pixels;
}

// The frame reaches the swap chain as it is: shown from the frame texture itself when nothing would change it on
// the way (the back buffer is not written), drawn into the back buffer when fog is on (fog at the copy's depth 0
// with the default range changes no colour) and shown from there; either way blending is left on.
TEST(RenderFrame, PresentShowsTheFrameTextureOrTheFrameDrawnIntoTheBackBuffer)
{
    for (bool fog : {false, true}) {
        RenderSession session(RenderSession::Device::Headless, 8, 4);
        ASSERT_TRUE(session.Started());
        const std::vector<uint32_t> before = ReadBackBuffer(8, 4);
        ASSERT_TRUE(Start_Frame());
        GR_Clear(kBlue, 1.0f, 0, kClearColour);
        DrawRect(1, 1, 3, 3, kRed);
        DrawRect(6, 0, 8, 1, RenderRgba(10, 200, 30, 128));
        GR_D3D_SetRenderState(kRS_AlphaBlendEnable, 0);
        GR_D3D_SetRenderState(kRS_FogEnable, fog ? 1 : 0);
        const std::vector<uint32_t> frame = ReadFrame(0, 0, 8, 4);
        ASSERT_EQ(frame.size(), 32u);
        EXPECT_TRUE(End_Frame(true));
        EXPECT_EQ(ReadBackBuffer(8, 4), fog ? frame : before) << (fog ? "drawn with fog on" : "shown as it is");
        EXPECT_TRUE(GR_D3D_GetBackendValues().blendEnable);
    }
    for (bool fog : {false, true}) {
        RenderSession session(RenderSession::Device::Recorder, 8, 4);
        ASSERT_TRUE(Start_Frame());
        GR_D3D_SetRenderState(kRS_FogEnable, fog ? 1 : 0);
        const uint32_t frameTexture = g_Display.frameTexture->d3d->texture.id;
        RenderSession::Recorder()->ClearCalls();
        End_Frame(true);
        const std::string shown = "ShowTexture(" + std::to_string(fog ? 0 : frameTexture) + ")";
        EXPECT_EQ(RenderSession::Calls("ShowTexture"), std::vector<std::string>{shown});
        EXPECT_EQ(RenderSession::Calls("Present").size(), 1u);
    }
}

// A textured quad shows its texels times the colour; quads on the white page show the colour itself, with and
// without the alpha test.
// The page table emptied (a game's end) takes the white page with it, and untextured quads still show their colour;
// a texture made later at the freed page's address would otherwise be drawn white.
TEST(RenderFrame, AnEmptiedPageTableLeavesNoWhitePageBehind)
{
    RenderSession session(RenderSession::Device::Headless, 4, 2);
    ASSERT_TRUE(session.Started());
    ASSERT_NE(g_Display.whiteTexture, nullptr);
    GR_Texture_FreeAll();
    EXPECT_EQ(g_Display.whiteTexture, nullptr);
    EXPECT_EQ(g_Display.whitePage, -1);
    ASSERT_TRUE(Start_Frame());
    GR_Clear(kBlack, 1.0f, 0, kClearColour);
    DrawRect(0, 0, 4, 2, kRed);
    EXPECT_EQ(ReadFrame(1, 1, 1, 1), std::vector<uint32_t>{kRed});
    End_Frame(false);
}

TEST(RenderFrame, TexturedQuadsSampleTheirTextureAndWhitePageQuadsShowTheirColour)
{
    RenderSession session(RenderSession::Device::Headless, 8, 2);
    ASSERT_TRUE(session.Started());
    const uint32_t texels[2] = {RenderRgba(200, 100, 50), RenderRgba(20, 40, 60)};
    GPUTexture* texture = GR_D3D_CreateTextureFromPixels(texels, sizeof texels, 2, 1, nullptr, kFormatRGBA8, 0);
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(Start_Frame());
    GR_Clear(kBlack, 1.0f, 0, kClearColour);
    GR_D3D_SetRenderState(kRS_AlphaBlendEnable, 0);
    DrawTexturedRect(texture, 0, 0, 2, 2, RenderRgba(255, 255, 255));
    DrawTexturedRect(g_Display.whiteTexture, 2, 0, 4, 2, RenderRgba(10, 20, 30, 40));
    GR_Batch_Flush();
    GR_D3D_SetRenderState(kRS_AlphaTestEnable, 1);
    GR_D3D_SetRenderState(kRS_AlphaRef, 128);
    DrawTexturedRect(g_Display.whiteTexture, 4, 0, 6, 2, RenderRgba(70, 80, 90, 129));
    DrawTexturedRect(g_Display.whiteTexture, 6, 0, 8, 2, RenderRgba(70, 80, 90, 128));
    const std::vector<uint32_t> row = ReadFrame(0, 1, 8, 1);
    ASSERT_EQ(row.size(), 8u);
    EXPECT_EQ(row[0], texels[0]);
    EXPECT_EQ(row[1], texels[1]);
    EXPECT_EQ(row[2], RenderRgba(10, 20, 30, 40));
    EXPECT_EQ(row[4], RenderRgba(70, 80, 90, 129));
    EXPECT_EQ(row[6], kBlack) << "alpha at the reference is tested away";
    End_Frame(false);
    GR_D3D_FreeTexture(texture);
}

TEST(RenderFrame, PartialViewportClearChangesOnlyTheViewport)
{
    RenderSession session(RenderSession::Device::Headless, 16, 16);
    ASSERT_TRUE(Start_Frame());
    GR_Clear(kBlue, 1.0f, 0, kClearColour);
    GR_SetViewport(4, 2, 8, 6);
    GR_Clear(kRed, 1.0f, 0, kClearColour);
    GR_SetViewport(0, 0, 16, 16);
    std::vector<uint32_t> frame = ReadFrame(0, 0, 16, 16);
    ASSERT_EQ(frame.size(), 256u);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            bool inside = x >= 4 && x < 12 && y >= 2 && y < 8;
            ASSERT_EQ(frame[y * 16 + x], inside ? kRed : kBlue) << "at " << x << ", " << y;
        }
    }
    End_Frame(false);
}

TEST(RenderFrame, ClearWithoutFlagsDoesNothing)
{
    RenderSession session(RenderSession::Device::Headless, 8, 8);
    ASSERT_TRUE(Start_Frame());
    GR_Clear(kGreen, 1.0f, 0, kClearColour);
    GR_Clear(kRed, 1.0f, 0, 0);
    EXPECT_EQ(ReadFrame(0, 0, 1, 1), std::vector<uint32_t>{kGreen});
    End_Frame(false);
}

TEST(RenderFrame, ReadingOutsideTheFrameZeroFills)
{
    RenderSession session(RenderSession::Device::Headless, 8, 8);
    ASSERT_TRUE(Start_Frame());
    GR_Clear(kGreen, 1.0f, 0, kClearColour);
    std::vector<uint32_t> frame = ReadFrame(-2, -1, 4, 3);
    ASSERT_EQ(frame.size(), 12u);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(frame[y * 4 + x], (x >= 2 && y >= 1) ? kGreen : kBlack) << x << ", " << y;
    }
    End_Frame(false);
}

TEST(RenderDevice, SoftwareRendererIsTheWarpDevice)
{
    RenderSession session(RenderSession::Device::Headless, 8, 8);
    ASSERT_TRUE(session.Started());
    EXPECT_EQ(GR_D3D_Device->DriverType(), GfxDriverType::Warp);
}

TEST(RenderDevice, DisplaySizeLargerThanTheClientUsesTheClient)
{
    RenderSession session(RenderSession::Device::Recorder, 64, 48);
    GR_SetDisplaySize(100, 30);
    int32_t width = 0, height = 0;
    GR_GetDrawingSize(&width, &height);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 30);
}

TEST(RenderDevice, WithoutADeviceTheFrameDoesNothing)
{
    EXPECT_FALSE(Start_Frame());
    EXPECT_FALSE(End_Frame(true));
}

TEST(RenderDevice, ARemovedDeviceIsReportedOnceUntilADeviceIsMadeAgain)
{
    ConsoleCapture console;
    RenderSession session(RenderSession::Device::Recorder, 8, 8);
    RenderSession::Script("GetDeviceRemovedReason", kGfxDeviceReset, -1);
    GR_CHECK(kGfxDeviceRemoved, "GR_D3D_Device->CreateBuffer");
    GR_CHECK(kGfxInvalidArg, "GR_D3D_Device->CreateBuffer");
    EXPECT_EQ(console.Text().find("Win32 function failed"), console.Text().rfind("Win32 function failed"));
    EXPECT_NE(console.Text().find("Device lost - reason: 0x887a0007"), std::string::npos) << console.Text();
    EXPECT_NE(console.Text().find("in file /GR_D3D_test.cpp"), std::string::npos) << console.Text();

    // A removal seen at present time makes the device again, and failures are reported again.
    RenderSession::Script("Present", kGfxDeviceRemoved);
    ASSERT_TRUE(Start_Frame());
    End_Frame(true);
    EXPECT_EQ(RenderSession::DevicesMade(), 2);
    EXPECT_FALSE(RenderSession::Calls("CreateSwapChain").empty());
    GR_CHECK(kGfxInvalidArg, "again");
    EXPECT_NE(console.Text().find("Call: again"), std::string::npos);
}

} // namespace
