// GPU textures: edge repetition of a smaller image, read-back outside the texture, depth written with the stencil
// kept, binding refusals on the target stack, and free refused while a target (headless).
#include "support/ConsoleCapture.h"
#include "support/RenderFrame.h"
#include "support/ScriptErrors.h"

#include <gtest/gtest.h>

namespace {

// The debug console speaks while a test listens to it.
class TextureConsoleCapture : public ConsoleCapture {
public:
    // The base class is constructed first, so the capture is already in place when the log is
    // switched.
    TextureConsoleCapture() { Console_SetDebugOutputLog(nullptr); }
    // This body runs before the base destructor, so the console is reset while the capture still
    // exists.
    ~TextureConsoleCapture() { Console_Reset(); }
};

// Reads one pixel of the texture's CPU copy, whose rows are exactly width * 4 bytes apart. The
// copy must exist and x and y must lie inside the texture, as neither is checked.
uint32_t Texel(const GPUTexture* texture, int32_t x, int32_t y)
{
    uint32_t texel;
    // For (300, 17) in a texture 304 wide the offset is (17 * 304 + 300) * 4 = 21872 bytes.
    std::memcpy(&texel, texture->cpuCopy + (size_t(y) * texture->width + x) * 4, 4);
    return texel;
}

// Neighbouring pixels differ in both directions, so a shifted or repeated row or column is
// visible. The channels wrap at 256: column 256 looks like column 0.
std::vector<uint32_t> Gradient(int32_t width, int32_t height)
{
    std::vector<uint32_t> pixels(size_t(width) * height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x)
            pixels[size_t(y) * width + x] = RenderRgba(uint8_t(x), uint8_t(y), uint8_t(x + y));
    }
    return pixels;
}

TEST(GPUTexture, ASmallerImageRepeatsItsLastColumnAndRowOnce)
{
    RenderSession session(RenderSession::Device::Recorder, 8, 8);
    GPUTexture* wide = GR_D3D_CreateTexture(304, 200, 0, 0, kFormatRGBA8);
    std::vector<uint32_t> image = Gradient(300, 200);
    ASSERT_TRUE(Graphics_CopySurface(wide, 300, 200, image.data(), uint32_t(image.size() * 4), kFormatRGBA8));
    // The image fills columns 0 to 299; column 300 copies the last of them and 301 stays zero.
    EXPECT_EQ(Texel(wide, 300, 17), Texel(wide, 299, 17));
    EXPECT_EQ(Texel(wide, 301, 17), 0u);

    GPUTexture* tall = GR_D3D_CreateTexture(300, 152, 0, 0, kFormatRGBA8);
    std::vector<uint32_t> shorter = Gradient(300, 150);
    ASSERT_TRUE(Graphics_CopySurface(tall, 300, 150, shorter.data(), uint32_t(shorter.size() * 4), kFormatRGBA8));
    EXPECT_EQ(Texel(tall, 42, 150), Texel(tall, 42, 149));
    EXPECT_EQ(Texel(tall, 42, 151), 0u);

    // 100 bytes are far short of the 300 * 150 * 4 = 180000 the image needs.
    EXPECT_FALSE(Graphics_CopySurface(tall, 300, 150, shorter.data(), 100, kFormatRGBA8));
    // Here the size is right and only the format is refused.
    EXPECT_FALSE(Graphics_CopySurface(tall, 300, 150, shorter.data(), uint32_t(shorter.size() * 4), 10));
    GR_D3D_FreeTexture(wide);
    GR_D3D_FreeTexture(tall);
}

TEST(GPUTexture, ReadingFromOutsideZeroFillsTheMissingRowsAndColumns)
{
    RenderSession session(RenderSession::Device::Headless, 8, 8);
    std::vector<uint32_t> image = Gradient(16, 16);
    GPUTexture* texture =
        GR_D3D_CreateTextureFromPixels(image.data(), uint32_t(image.size() * 4), 16, 16, nullptr, kFormatRGBA8, 0);
    auto* pixels = reinterpret_cast<uint32_t*>(GR_D3D_ReadPixels(texture, -10, -10, 20, 20));
    ASSERT_NE(pixels, nullptr);
    for (int32_t y = 0; y < 20; ++y) {
        for (int32_t x = 0; x < 20; ++x) {
            // The block starts at -10, so its pixel (10, 10) is the texture's (0, 0) and its last
            // one, (19, 19), is the texture's (9, 9).
            uint32_t expected = (x < 10 || y < 10) ? 0u : image[size_t(y - 10) * 16 + (x - 10)];
            ASSERT_EQ(pixels[y * 20 + x], expected) << x << ", " << y;
        }
    }
    // The block returned by GR_D3D_ReadPixels belongs to the caller, who frees it through
    // MemoryManager.
    MemoryManager::Free(pixels);
    // Column 16 is just past the right edge; with no overlap at all the result is null, not a
    // zero-filled block.
    EXPECT_EQ(GR_D3D_ReadPixels(texture, 16, 0, 4, 4), nullptr);
    GR_D3D_FreeTexture(texture);
}

TEST(GPUTexture, DepthIsClampedWhenWrittenAndTheStencilKept)
{
    RenderSession session(RenderSession::Device::Headless, 8, 8);
    GPUTexture* colour = GR_D3D_CreateTexture(4, 2, 0, kCreateRenderTarget, kFormatRGBA8);
    GPUTexture* depth = GR_D3D_CreateTexture(4, 2, 0, kCreateDepth, kFormatDepth);
    ASSERT_TRUE(GR_D3D_PushRenderTarget());
    SetRenderTarget(0, colour, depth);
    // Clears keep to the viewport, so it has to cover the whole 4 x 2 target first.
    GR_D3D_SetViewport(0, 0, 4, 2);
    // A stencil of 0x5A in every texel lets the checks below tell whether writing depth disturbed
    // it.
    GR_Clear(0, 0.25f, 0x5A, kClearDepth | kClearStencil);
    RestoreRenderTarget();

    const float depths[8] = {1.5f, -1.0f, 0.5f, 0.0f, 1.0f, 1.5f, 1.5f, 1.5f};
    ASSERT_TRUE(GR_D3D_WriteDepth(depths, depth));
    auto* texels = reinterpret_cast<uint32_t*>(GR_D3D_ReadPixels(depth, 0, 0, 4, 2));
    ASSERT_NE(texels, nullptr);
    // The stencil sits in the top 8 bits and the depth in the low 24. 1.5 is clamped to 1, which
    // is 0xFFFFFF.
    EXPECT_EQ(texels[0], 0x5AFFFFFFu);
    EXPECT_EQ(texels[1], 0x5A000000u);
    // 0.5 * 16777215 = 8388607.5, and the fraction is dropped, giving 0x7FFFFF.
    EXPECT_EQ(texels[2], 0x5A7FFFFFu);
    MemoryManager::Free(texels);
    float* read = GR_D3D_ReadDepth(depth);
    ASSERT_NE(read, nullptr);
    EXPECT_FLOAT_EQ(read[0], 1.0f);
    EXPECT_FLOAT_EQ(read[1], 0.0f);
    MemoryManager::Free(read);
    GR_D3D_FreeTexture(colour);
    GR_D3D_FreeTexture(depth);
}

TEST(GPUTexture, ATargetAboveTheFrameIsNeitherBoundNorFreed)
{
    RenderSession session(RenderSession::Device::Recorder, 8, 8);
    ASSERT_TRUE(Start_Frame());
    GPUTexture* surface = GR_D3D_CreateTexture(4, 4, 0, kCreateRenderTarget, kFormatRGBA8);
    GPUTexture* depth = GR_D3D_CreateTexture(4, 4, 0, kCreateDepth, kFormatDepth);
    GR_D3D_PushRenderTarget();
    SetRenderTarget(0, surface, depth);
    {
        // The inner block ends the capture before the script error below is provoked.
        TextureConsoleCapture console;
        GR_D3D_SetTexture(1, surface);
        GR_D3D_SetTexture(2, depth);
        EXPECT_EQ(console.Text(), "Trying to set texture that is also bound as surface - bailing...\n"
                                  "Trying to set texture that is also bound as depth buffer - bailing...\n");
    }
    // The refused call must leave the stage empty, not just print its message.
    EXPECT_FALSE(GR_D3D_StageHasTexture(1));
    EXPECT_EQ(ScriptErrorOf([&] { GR_D3D_FreeTexture(surface); }),
              "Cannot free this surface - call surface_reset_target before calling surface_free\n");
    // Once the target is off the stack, the same free succeeds.
    RestoreRenderTarget();
    EXPECT_TRUE(GR_D3D_FreeTexture(surface));
    GR_D3D_FreeTexture(depth);
    End_Frame(false);
}

TEST(GPUTexture, MipModeOneRemakesAPlainTextureWithItsFullChain)
{
    RenderSession session(RenderSession::Device::Recorder, 8, 8);
    std::vector<uint32_t> image = Gradient(8, 4);
    GPUTexture* texture =
        GR_D3D_CreateTextureFromPixels(image.data(), uint32_t(image.size() * 4), 8, 4, nullptr, kFormatRGBA8, 0);
    // Mode 2 leaves the texture without mips; only the following call with mode 1 adds them.
    GR_D3D_EnsureTexture(texture, true, 2, nullptr, 0, 0);
    EXPECT_FALSE(texture->flags & kTexHasMips);
    GR_D3D_EnsureTexture(texture, true, 1, nullptr, 0, 0);
    EXPECT_TRUE(texture->flags & kTexHasMips);
    std::vector<std::string> made = RenderSession::Calls("CreateTexture2D(");
    // One creation for the plain texture and one for its replacement, so made[1] is the one with
    // mips.
    ASSERT_EQ(made.size(), 2u);
    // 8 x 4, 4 x 2, 2 x 1 and 1 x 1 make four levels.
    EXPECT_NE(made[1].find("levels=4"), std::string::npos) << made[1];
    GR_D3D_FreeTexture(texture);
}

TEST(GPUTexture, ATooLargeTargetKeepsItsSizeAndGetsNoDeviceObjects)
{
    // Declared before the session, so it is destroyed after it and also hears what the session
    // prints while closing.
    ConsoleCapture console;
    RenderSession session(RenderSession::Device::Recorder, 8, 8);
    GPUTexture* huge = GR_D3D_CreateTexture(20000, 20000, 0, kCreateRenderTarget, kFormatRGBA8);
    EXPECT_EQ(huge->width, 20000);
    // The size limit is met when the device objects are requested: the texture record keeps its
    // 20000, but d3d stays null.
    GR_D3D_PrefetchTexture(huge);
    EXPECT_EQ(huge->d3d, nullptr);
    EXPECT_NE(console.Text().find("Attempting to create a texture of size 20000 x 20000 in SetupD3DTexture, this is "
                                  "bigger than the maximum allowable dimension (16384)"),
              std::string::npos);
    GR_D3D_FreeTexture(huge);
}

} // namespace
