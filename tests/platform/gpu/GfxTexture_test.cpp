// Textures headless: uploads and read-back in every format, render targets, mip levels, limits,
// multisampling, depth words through staging textures, and lifetimes.
#include "GfxTestSupport.h"

#include <cmath>
#include <functional>

namespace {

// Rgba puts red in the lowest byte, so red is 0xFF0000FF and blue 0xFFFF0000, the same words that
// Pixels returns. The default alpha of 255 makes black 0xFF000000, which is a different word from
// a texel of zeros.
constexpr uint32_t kTexelRed = Rgba(255, 0, 0);
constexpr uint32_t kTexelGreen = Rgba(0, 255, 0);
constexpr uint32_t kTexelBlue = Rgba(0, 0, 255);
constexpr uint32_t kTexelBlack = Rgba(0, 0, 0);

// Adds a one-pixel probe for sampling to the drawing fixture. SampledPixel sets each state its
// draw depends on, so calls can follow one another in a test. It leaves the view and sampler in
// slot 0 on return, so callers here release them while they are still set there.
class GfxTextureTest : public GfxDrawTest {
protected:
    // The one pixel of a 1 x 1 target after a textured quad over it, sampled through view with sampler.
    uint32_t SampledPixel(const TestTarget& target, GfxShaderResourceView view, GfxSamplerState sampler)
    {
        Bind(target, 1, 1);
        Context().SetRasterizerState(m_noCull);
        Context().SetDepthStencilState(m_noDepth, 0);
        Context().SetShaderResource(0, view);
        Context().SetSampler(0, sampler);
        // The quad maps texture coordinates 0..1 onto a single pixel, so a 4 x 4 texture has four
        // texels per pixel and the level of detail is log2(4) = 2 before the sampler's bias and
        // limits. The vertex colour is white because the callers compare the result with the plain
        // texel colour.
        DrawQuad(0, 0, 1, 1, Rgba(255, 255, 255), 1, 1, true);
        return Pixels(target.texture, 1, 1)[0];
    }
};

// Texel bytes of a width x height level that any format stores unchanged: whole bytes for the
// normalised and block formats, ordinary numbers for the float formats.
std::vector<uint8_t> Pattern(GfxFormat format, int32_t width, int32_t height)
{
    std::vector<uint8_t> bytes(Gfx_LevelBytes(format, width, height));
    for (size_t i = 0; i < bytes.size(); ++i) {
        // 37 is odd, so the byte values repeat only after 256 bytes: 11, 48, 85 and so on. The
        // largest level given this pattern unchanged is 12 x 8 in 16-byte blocks, 96 bytes, so a
        // shifted row or column cannot match by chance.
        bytes[i] = uint8_t(i * 37 + 11);
    }
    // Arbitrary bytes could form NaNs or denormals, which a driver may alter on the way through,
    // so the float formats get their bytes replaced by ordinary numbers.
    if (format == GfxFormat::R16_FLOAT || format == GfxFormat::R16G16B16A16_FLOAT) {
        for (size_t i = 0; i < bytes.size() / 2; ++i) {
            // 0x0400 is the smallest normal half and 0x7C00 is infinity. The largest use, 5 x 3
            // texels of four channels, ends at i = 59 with 1024 + 59 * 331 = 20553 (0x5049), still
            // finite. A level of more than 93 halves would run past the limit.
            uint16_t half = uint16_t(0x0400 + i * 331);  // normal numbers of either sign
            half ^= (i & 1) ? 0x8000 : 0;
            std::memcpy(&bytes[2 * i], &half, 2);
        }
    } else if (format == GfxFormat::R32_FLOAT || format == GfxFormat::R32G32B32A32_FLOAT) {
        for (size_t i = 0; i < bytes.size() / 4; ++i) {
            // Steps of 3/8 are exact in binary, so no rounding enters the comparison. The values
            // start at -7 and reach 15.125 for the 60 floats of a 5 x 3 four-channel level.
            float value = float(i) * 0.375f - 7.0f;
            std::memcpy(&bytes[4 * i], &value, 4);
        }
    }
    return bytes;
}

// Cuts the bytes of a box out of a tightly packed level, giving what ReadBack should return for
// that box. Offsets are counted in blocks, so for block formats the left and top edges must be
// multiples of the block size.
std::vector<uint8_t> SubRows(const std::vector<uint8_t>& bytes, GfxFormat format, int32_t width, const GfxBox& box)
{
    uint32_t pitch = Gfx_RowPitch(format, width);
    // The pitch of a row as wide as the left margin is the byte offset of the box within a row.
    // For BC1, 12 wide with the box {4, 4, 12, 8}, pitch is 24, first is 8 and rowBytes is 16, so
    // the one block row taken is bytes 32 to 47.
    uint32_t first = Gfx_RowPitch(format, int32_t(box.left));
    uint32_t rowBytes = Gfx_RowPitch(format, int32_t(box.right - box.left));
    uint32_t block = Gfx_FormatInfo(format).blockSize;
    std::vector<uint8_t> rows;
    // Rows are block rows here: top rounds down and bottom rounds up, so a last block row that is
    // only partly inside the box is still taken.
    for (uint32_t row = box.top / block; row < (box.bottom + block - 1) / block; ++row) {
        rows.insert(rows.end(), bytes.begin() + row * pitch + first, bytes.begin() + row * pitch + first + rowBytes);
    }
    return rows;
}

// Uploads a known pattern per format and reads back only an inner box, so that both the row pitch
// and the box offsets have to be right for the bytes to match.
TEST_F(GfxTextureTest, EveryFormatReadsBackTheBytesUploaded)
{
    const GfxFormat formats[] = {
        GfxFormat::R8G8B8A8_UNORM, GfxFormat::B4G4R4A4_UNORM, GfxFormat::R8_UNORM,
        GfxFormat::R8G8_UNORM,     GfxFormat::R16_FLOAT,      GfxFormat::R32_FLOAT,
        GfxFormat::R16G16B16A16_FLOAT, GfxFormat::R32G32B32A32_FLOAT, GfxFormat::BC1_UNORM,
        GfxFormat::BC2_UNORM,      GfxFormat::BC3_UNORM,      GfxFormat::BC7_UNORM,
    };
    for (GfxFormat format : formats) {
        bool compressed = Gfx_FormatInfo(format).blockSize == 4;
        // Five texels of R8 make a 5-byte row, which exposes code that assumes rows aligned to
        // four bytes. Block formats need multiples of four, so they use 12 x 8, which is 3 x 2
        // blocks.
        int32_t width = compressed ? 12 : 5;
        int32_t height = compressed ? 8 : 3;
        // Both boxes start away from the left and top edges, so a read that ignored the offset
        // would return other bytes. The compressed box lies on block boundaries and covers two
        // blocks of the second block row.
        GfxBox box = compressed ? GfxBox{4, 4, 12, 8} : GfxBox{1, 1, 4, 3};
        std::vector<uint8_t> bytes = Pattern(format, width, height);
        GfxTexture texture;
        ASSERT_EQ(Device().CreateTexture2D({width, height, 1, format, 1, GfxUsage::Default, kGfxBindShaderResource, 0},
                                           &texture),
                  kGfxOk)
            << Gfx_FormatName(format) << ": " << Device().LastError();
        ASSERT_EQ(Context().UpdateSubresource(texture, 0, nullptr, bytes.data(), Gfx_RowPitch(format, width)), kGfxOk)
            << Gfx_FormatName(format) << ": " << Context().LastError();
        EXPECT_EQ(ReadBack(texture, format, box), SubRows(bytes, format, width, box)) << Gfx_FormatName(format);
        Device().Release(texture);
    }
}

// Each target is cleared whole and then half covered by a quad, so one pass checks both how a
// clear value and how a shader output are stored in the format.
TEST_F(GfxTextureTest, EverySurfaceFormatIsARenderTarget)
{
    struct Case {
        GfxFormat format;
        std::vector<uint8_t> drawn;    // after a quad of (1, 0, 0, 1)
        std::vector<uint8_t> cleared;  // after a clear to (0.625, 0.25, 1.0, 0.375)
    };
    // Gives the in-memory bytes of the floats, for comparison with a read-back. An
    // initializer_list is contiguous, so it can be copied from begin() in one go.
    auto floats = [](std::initializer_list<float> values) {
        std::vector<uint8_t> bytes(values.size() * 4);
        std::memcpy(bytes.data(), values.begin(), bytes.size());
        return bytes;
    };
    // Normalised values round to the nearest step: 0.625 * 255 = 159.375 gives 159 and 0.25 * 255
    // = 63.75 gives 64. With four bits the clear becomes R 9, G 4, B 15, A 6, the word 0x694F,
    // stored low byte first. As halves, 0.625 is 0x3900 and 0.375 is 0x3600.
    const Case cases[] = {
        {GfxFormat::R8G8B8A8_UNORM, {0xFF, 0x00, 0x00, 0xFF}, {159, 64, 255, 96}},
        {GfxFormat::B4G4R4A4_UNORM, {0x00, 0xFF}, {0x4F, 0x69}},  // B bits 0-3, G 4-7, R 8-11, A 12-15
        {GfxFormat::R8_UNORM, {0xFF}, {159}},
        {GfxFormat::R8G8_UNORM, {0xFF, 0x00}, {159, 64}},
        {GfxFormat::R16_FLOAT, {0x00, 0x3C}, {0x00, 0x39}},
        {GfxFormat::R32_FLOAT, floats({1.0f}), floats({0.625f})},
        {GfxFormat::R16G16B16A16_FLOAT, {0x00, 0x3C, 0, 0, 0, 0, 0x00, 0x3C}, {0x00, 0x39, 0x00, 0x34, 0x00, 0x3C, 0x00, 0x36}},
        {GfxFormat::R32G32B32A32_FLOAT, floats({1, 0, 0, 1}), floats({0.625f, 0.25f, 1.0f, 0.375f})},
    };
    const float clear[4] = {0.625f, 0.25f, 1.0f, 0.375f};
    for (const Case& test : cases) {
        uint32_t support = Device().CheckFormatSupport(test.format);
        // Masking and then comparing with the whole set requires all three capabilities at once; a
        // plain non-zero test would pass with just one of them.
        EXPECT_EQ(support & (kGfxSupportRenderTarget | kGfxSupportBlendable | kGfxSupportShaderSample),
                  kGfxSupportRenderTarget | kGfxSupportBlendable | kGfxSupportShaderSample)
            << Gfx_FormatName(test.format);
        TestTarget target = MakeTarget(4, 1, test.format);
        Bind(target, 4, 1);
        ASSERT_EQ(Context().ClearRenderTargetView(target.view, clear), kGfxOk);
        Context().SetRasterizerState(m_noCull);
        Context().SetDepthStencilState(m_noDepth, 0);
        // The quad covers pixels 0 and 1 of the four. The checks read pixel 0 for the drawn value
        // and pixel 3 for the clear value, staying off the two pixels next to the quad's edge.
        DrawQuad(0, 0, 2, 1, Rgba(255, 0, 0), 4, 1);
        EXPECT_EQ(ReadBack(target.texture, test.format, {0, 0, 1, 1}), test.drawn) << Gfx_FormatName(test.format);
        EXPECT_EQ(ReadBack(target.texture, test.format, {3, 0, 4, 1}), test.cleared) << Gfx_FormatName(test.format);
        Release(target);
    }
}

// Read-backs of targets bound together each read their own target, whatever its slot.
TEST_F(GfxTextureTest, EachBoundTargetReadsBackItsOwnPixels)
{
    TestTarget first = MakeTarget(4, 1);
    TestTarget second = MakeTarget(4, 1);
    const GfxRenderTargetView views[] = {first.view, second.view};
    // Both targets stay bound through the clears and the reads, so the views alone decide which
    // target a clear reaches.
    ASSERT_EQ(Context().SetRenderTargets(2, views, {}), kGfxOk) << Context().LastError();
    const float red[4] = {1, 0, 0, 1};
    const float blue[4] = {0, 0, 1, 1};
    ASSERT_EQ(Context().ClearRenderTargetView(first.view, red), kGfxOk);
    ASSERT_EQ(Context().ClearRenderTargetView(second.view, blue), kGfxOk);
    // The target in slot 1 is read first. A read-back that took whatever sits in slot 0 would
    // return red here instead of blue.
    EXPECT_EQ(ReadBack(second.texture, GfxFormat::R8G8B8A8_UNORM, {0, 0, 1, 1}),
              (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(ReadBack(first.texture, GfxFormat::R8G8B8A8_UNORM, {3, 0, 4, 1}),
              (std::vector<uint8_t>{255, 0, 0, 255}));
    Context().SetRenderTargets(0, nullptr, {});
    Release(first);
    Release(second);
}

TEST_F(GfxTextureTest, SamplingUsesTheLevelsTheTextureHas)
{
    struct Case {
        // 0 asks for the full chain, which for 4 x 4 is three levels: 4, 2 and 1 texels wide.
        int32_t mipLevels;
        uint32_t filter;
        float maxLOD;
        uint32_t expected;
    };
    // A 4 x 4 texture drawn on one pixel is read at level 2. Level 0 is red, 1 green, 2 blue.
    const Case cases[] = {
        {0, kGfxFilterPoint, FLT_MAX, kTexelBlue},
        {0, kGfxFilterPoint, 1.0f, kTexelGreen},
        {2, kGfxFilterPoint, FLT_MAX, kTexelGreen},
        {1, kGfxFilterLinear, FLT_MAX, kTexelRed},  // one level and a mip filter: still complete, not black
    };
    const uint32_t levelColours[] = {kTexelRed, kTexelGreen, kTexelBlue};
    TestTarget target = MakeTarget(1, 1);
    for (const Case& test : cases) {
        GfxTexture texture;
        GfxTexture2DDesc desc{4, 4, test.mipLevels, GfxFormat::R8G8B8A8_UNORM, 1, GfxUsage::Default,
                              kGfxBindShaderResource, 0};
        ASSERT_EQ(Device().CreateTexture2D(desc, &texture), kGfxOk);
        int32_t levels = test.mipLevels == 0 ? 3 : test.mipLevels;
        for (int32_t level = 0; level < levels; ++level) {
            // Sixteen texels fill the largest level, and the smaller ones use only part of them.
            // With every texel the same colour, the fixed pitch of 16 bytes suits all levels: a 2
            // x 2 level just reads the first two texels of each row.
            std::vector<uint32_t> texels(16, levelColours[level]);
            ASSERT_EQ(Context().UpdateSubresource(texture, level, nullptr, texels.data(), 16), kGfxOk);
        }
        GfxShaderResourceView view;
        GfxSamplerState sampler;
        GfxSamplerDesc samplerDesc;
        samplerDesc.filter = test.filter;
        samplerDesc.maxLOD = test.maxLOD;
        ASSERT_EQ(Device().CreateShaderResourceView(texture, &view), kGfxOk);
        ASSERT_EQ(Device().CreateSamplerState(samplerDesc, &sampler), kGfxOk);
        EXPECT_EQ(SampledPixel(target, view, sampler), test.expected)
            << "levels " << test.mipLevels << " filter " << test.filter << " max LOD " << test.maxLOD;
        Device().Release(sampler);
        Device().Release(view);
        Device().Release(texture);
    }
    Release(target);
}

// Sampler states of one description share what the driver holds: releasing one leaves the others sampling as
// made, and so does a state past the descriptions the device keeps.
TEST_F(GfxTextureTest, SamplerStatesSampleAsMadeWhateverElseWasReleased)
{
    // A 4 x 4 texture drawn on one pixel: level 0 red, 1 green, 2 blue; at most level 1 comes out green.
    GfxTexture texture;
    ASSERT_EQ(Device().CreateTexture2D({4, 4, 0, GfxFormat::R8G8B8A8_UNORM, 1, GfxUsage::Default,
                                        kGfxBindShaderResource, 0},
                                       &texture),
              kGfxOk);
    const uint32_t levelColours[] = {kTexelRed, kTexelGreen, kTexelBlue};
    for (int32_t level = 0; level < 3; ++level) {
        std::vector<uint32_t> texels(16, levelColours[level]);
        ASSERT_EQ(Context().UpdateSubresource(texture, level, nullptr, texels.data(), 16), kGfxOk);
    }
    GfxShaderResourceView view;
    ASSERT_EQ(Device().CreateShaderResourceView(texture, &view), kGfxOk);
    TestTarget target = MakeTarget(1, 1);
    auto drawn = [&](GfxSamplerState sampler) { return SampledPixel(target, view, sampler); };
    // Makes a point sampler in which maxLOD decides the colour seen: 0 holds sampling at red level
    // 0, while 1 lets it reach green level 1. The bias serves to make descriptions differ.
    auto make = [&](float bias, float maxLOD) {
        GfxSamplerDesc desc;
        desc.filter = kGfxFilterPoint;
        desc.mipLODBias = bias;
        desc.maxLOD = maxLOD;
        GfxSamplerState sampler;
        EXPECT_EQ(Device().CreateSamplerState(desc, &sampler), kGfxOk);
        return sampler;
    };

    GfxSamplerState first = make(0, 1);
    GfxSamplerState twin = make(0, 1);
    // The two samplers have equal descriptions, so this release must not take away what the twin
    // still uses.
    Device().Release(first);
    EXPECT_EQ(drawn(twin), kTexelGreen) << "its twin released";
    Device().Release(twin);
    // With both earlier states gone, the same description has to yield a working sampler again and
    // not a leftover of the released one.
    GfxSamplerState again = make(0, 1);
    EXPECT_EQ(drawn(again), kTexelGreen) << "made again after both were released";
    Device().Release(again);

    // Many distinct descriptions of level 0 alone (biases too small to matter), then one more of up to level 1,
    // released and made again.
    std::vector<GfxSamplerState> many;
    // The biases run from 1/1024 to 100/1024, about 0.098, so each description is distinct. The
    // maximum level of 0 clamps the result to red whatever the bias.
    for (int i = 1; i <= 100; ++i) {
        many.push_back(make(float(i) / 1024, 0));
    }
    EXPECT_EQ(drawn(many.front()), kTexelRed) << "the first of many";
    // This one differs from the hundred still held by allowing level 1. If it were given one of
    // their states by mistake, the pixel would be red and not green.
    GfxSamplerState newest = make(101.0f / 1024, 1);
    EXPECT_EQ(drawn(newest), kTexelGreen) << "one more after many";
    Device().Release(newest);
    // Repeats the description after its release while the hundred others are still alive, so a
    // stale entry for it would show in the next draw.
    newest = make(101.0f / 1024, 1);
    EXPECT_EQ(drawn(newest), kTexelGreen) << "one more after many, made again";
    Device().Release(newest);
    for (GfxSamplerState sampler : many) {
        Device().Release(sampler);
    }
    Device().Release(view);
    Device().Release(texture);
    Release(target);
}

// Runs through descriptions that must fail, and checks the result code, the emptied handle and a
// piece of the error text for each.
TEST_F(GfxTextureTest, BadDescriptionsAreRefusedWithTheReason)
{
    struct Case {
        GfxTexture2DDesc desc;
        const char* reason;
    };
    const GfxUsage D = GfxUsage::Default;
    // Each description is meant to fail for the reason beside it, which is matched as a fragment
    // of LastError. For example, 4 x 4 has only three mip levels, so four are refused, and
    // R32G32B32_FLOAT serves for vertex positions but not for textures.
    const Case cases[] = {
        {{20000, 20000, 1, GfxFormat::R8G8B8A8_UNORM, 1, D, kGfxBindShaderResource, 0}, "20000 x 20000 is larger than the maximum"},
        {{0, 4, 1, GfxFormat::R8G8B8A8_UNORM, 1, D, kGfxBindShaderResource, 0}, "0 x 4 is not positive"},
        {{4, 4, 1, GfxFormat::R32G32B32_FLOAT, 1, D, kGfxBindShaderResource, 0}, "R32G32B32_FLOAT is not a texture format"},
        {{4, 4, 4, GfxFormat::R8G8B8A8_UNORM, 1, D, kGfxBindShaderResource, 0}, "4 mip levels for a texture of 4 x 4"},
        {{4, 4, 1, GfxFormat::R8G8B8A8_UNORM, 3, D, kGfxBindRenderTarget, 0}, "3 samples"},
        {{4, 4, 1, GfxFormat::R8G8B8A8_UNORM, 64, D, kGfxBindRenderTarget, 0}, "64 samples"},
        {{4, 4, 1, GfxFormat::BC1_UNORM, 1, D, kGfxBindRenderTarget, 0}, "do not suit BC1_UNORM"},
        {{4, 4, 1, GfxFormat::R8G8B8A8_UNORM, 1, D, kGfxBindDepthStencil, 0}, "do not suit R8G8B8A8_UNORM"},
        {{4, 4, 1, GfxFormat::R8G8B8A8_UNORM, 1, GfxUsage::Staging, kGfxBindShaderResource, kGfxCpuAccessRead}, "staging"},
        {{4, 4, 1, GfxFormat::R8G8B8A8_UNORM, 1, D, kGfxBindShaderResource, kGfxCpuAccessRead}, "without CPU access"},
    };
    for (const Case& test : cases) {
        // Starting from a non-empty handle shows that a failed creation clears the output; an
        // empty one would pass the check below even if it were left untouched.
        GfxTexture texture{99};
        EXPECT_EQ(Device().CreateTexture2D(test.desc, &texture), kGfxInvalidArg) << test.reason;
        EXPECT_FALSE(texture) << test.reason;
        EXPECT_NE(Device().LastError().find(test.reason), std::string::npos) << Device().LastError();
    }
}

TEST_F(GfxTextureTest, UploadsAndCopiesOutsideTheTextureAreRefused)
{
    // The buffer is much larger than what the refused uploads describe, so each refusal has to
    // come from the box, level or pitch and not from a lack of data.
    std::vector<uint8_t> bytes(64 * 64 * 4);
    GfxTexture texture;
    GfxTexture compressed;
    GfxTexture staging;
    ASSERT_EQ(Device().CreateTexture2D({5, 3, 1, GfxFormat::R8G8B8A8_UNORM, 1, GfxUsage::Default, kGfxBindShaderResource, 0},
                                       &texture),
              kGfxOk);
    ASSERT_EQ(Device().CreateTexture2D({8, 8, 1, GfxFormat::BC1_UNORM, 1, GfxUsage::Default, kGfxBindShaderResource, 0},
                                       &compressed),
              kGfxOk);
    ASSERT_EQ(Device().CreateTexture2D({4, 4, 1, GfxFormat::R8G8B8A8_UNORM, 1, GfxUsage::Staging, 0, kGfxCpuAccessRead},
                                       &staging),
              kGfxOk);
    // The right edge, 6, lies beyond the width of 5. The pitch of 12 passed with it does fit three
    // texels, which leaves the box as the only fault.
    GfxBox outside{3, 0, 6, 1};
    // Left 2 and right 6 are not multiples of four, so the box cuts through BC1 blocks although it
    // lies inside the 8 x 8 texture.
    GfxBox unaligned{2, 0, 6, 4};
    GfxBox twoByTwo{0, 0, 2, 2};
    EXPECT_EQ(Context().UpdateSubresource(texture, 0, &outside, bytes.data(), 12), kGfxInvalidArg);
    // The texture was made with one level, so level 1 does not exist. The next call fails on the
    // pitch: five texels need 20 bytes and 19 are offered.
    EXPECT_EQ(Context().UpdateSubresource(texture, 1, nullptr, bytes.data(), 20), kGfxInvalidArg);
    EXPECT_EQ(Context().UpdateSubresource(texture, 0, nullptr, bytes.data(), 19), kGfxInvalidArg);
    EXPECT_EQ(Context().UpdateSubresource(compressed, 0, &unaligned, bytes.data(), 64), kGfxInvalidArg);
    // The 2 x 2 box is valid in the source, but placed at (3, 3) it would reach 5 in a staging
    // texture of 4 x 4.
    EXPECT_EQ(Context().CopySubresourceRegion(staging, 3, 3, texture, 0, &twoByTwo), kGfxInvalidArg);
    EXPECT_EQ(Context().CopySubresourceRegion(staging, 0, 0, compressed, 0, &twoByTwo), kGfxInvalidArg);
    // The destination here is a default texture. The text check that follows reads LastError for
    // this call, so the two must stay together.
    EXPECT_EQ(Context().CopySubresourceRegion(texture, 0, 0, compressed, 0, nullptr), kGfxInvalidArg);
    EXPECT_NE(Context().LastError().find("staging"), std::string::npos) << Context().LastError();
    Device().Release(staging);
    Device().Release(compressed);
    Device().Release(texture);
}

TEST_F(GfxTextureTest, ReadBackLandsAtTheStagingPositionGiven)
{
    std::vector<uint32_t> texels;
    for (uint32_t i = 0; i < 15; ++i) {
        // Texel i has all four bytes equal to i + 1, from 1 to 15, so each texel is recognisable
        // and none equals the zero expected where nothing was copied.
        texels.push_back(0x01010101u * (i + 1));
    }
    GfxShaderResourceView view;
    GfxTexture texture = MakeTexture(5, 3, texels, &view);
    GfxTexture staging;
    ASSERT_EQ(Device().CreateTexture2D({4, 4, 1, GfxFormat::R8G8B8A8_UNORM, 1, GfxUsage::Staging, 0, kGfxCpuAccessRead},
                                       &staging),
              kGfxOk);
    GfxBox box{1, 1, 3, 3};
    ASSERT_EQ(Context().CopySubresourceRegion(staging, 2, 1, texture, 0, &box), kGfxOk);
    GfxMapped mapped;
    ASSERT_EQ(Context().Map(staging, GfxMap::Read, &mapped), kGfxOk);
    // The copy below takes 64 bytes in one go, which is right only if rows are packed at 4 texels
    // * 4 bytes. The assertion stops the test before that copy if they are not.
    ASSERT_EQ(mapped.rowPitch, 16u);
    std::vector<uint32_t> staged(16);
    std::memcpy(staged.data(), mapped.data, 64);
    Context().Unmap(staging);
    std::vector<uint32_t> expected(16, 0);
    // Indices are row * width + column, with width 4 in staging and 5 in the source. Source texel
    // (1, 1), index 6, lands at staging (2, 1), also index 6; source (1, 2), index 11, lands at
    // (2, 2), index 10. The rest must read as zero.
    expected[1 * 4 + 2] = texels[1 * 5 + 1];
    expected[1 * 4 + 3] = texels[1 * 5 + 2];
    expected[2 * 4 + 2] = texels[2 * 5 + 1];
    expected[2 * 4 + 3] = texels[2 * 5 + 2];
    EXPECT_EQ(staged, expected);
    Device().Release(staging);
    Device().Release(view);
    Device().Release(texture);
}

TEST_F(GfxTextureTest, MultisampledTargetResolvesEdgesToPartialCoverage)
{
    if (Device().CheckMultisampleQualityLevels(GfxFormat::R8G8B8A8_UNORM, 4) == 0) {
        GTEST_SKIP() << "no 4x multisampling on this driver";
    }
    // With four samples MakeTarget creates no shader resource view, so the contents can be read
    // only after a resolve into a single-sample target.
    TestTarget multisampled = MakeTarget(8, 8, GfxFormat::R8G8B8A8_UNORM, 4);
    TestTarget resolved = MakeTarget(8, 8);
    Bind(multisampled, 8, 8);
    Context().SetRasterizerState(m_noCull);
    Context().SetDepthStencilState(m_noDepth, 0);
    Clear(multisampled, kTexelBlack);
    // The right edge at 2.5 runs through the middle of column 2: column 1 is fully covered, column
    // 3 not at all.
    DrawQuad(0, 0, 2.5f, 8, kTexelRed, 8, 8);
    ASSERT_EQ(Context().ResolveSubresource(resolved.texture, multisampled.texture), kGfxOk) << Context().LastError();
    std::vector<uint32_t> pixels = Pixels(resolved.texture, 8, 8);
    EXPECT_EQ(pixels[4 * 8 + 1], kTexelRed);
    EXPECT_EQ(pixels[4 * 8 + 3], kTexelBlack);
    uint32_t edge = pixels[4 * 8 + 2] & 0xFF;
    // The exact share depends on where the driver places its samples, so the red byte of the edge
    // pixel is only required to lie strictly between none and full.
    EXPECT_GT(edge, 0u);
    EXPECT_LT(edge, 255u);
    EXPECT_EQ(Context().ResolveSubresource(multisampled.texture, resolved.texture), kGfxInvalidArg);
    Release(resolved);
    Release(multisampled);
}

TEST_F(GfxTextureTest, CopyColoursKeepsColoursAcrossChannelOrdersAndLeavesTheTargetBound)
{
    // The 24 channel values are all different, so swapped channels or misplaced texels cannot pass
    // unnoticed.
    const std::vector<uint32_t> texels = {Rgba(10, 20, 30, 40), Rgba(50, 60, 70, 80), Rgba(90, 100, 110, 120),
                                          Rgba(130, 140, 150, 160), Rgba(170, 180, 190, 200), Rgba(210, 220, 230, 240)};
    GfxShaderResourceView view;
    GfxTexture source = MakeTexture(3, 2, texels, &view);
    TestTarget bgra = MakeTarget(3, 2, GfxFormat::B8G8R8A8_UNORM);
    TestTarget bound = MakeTarget(4, 4);
    Bind(bound, 4, 4);
    Context().SetRasterizerState(m_noCull);
    Context().SetDepthStencilState(m_noDepth, 0);
    Clear(bound, kTexelBlack);

    ASSERT_EQ(Context().CopyColours(bgra.texture, source), kGfxOk) << Context().LastError();
    std::vector<uint8_t> bytes = ReadBack(bgra.texture, GfxFormat::B8G8R8A8_UNORM, {0, 0, 3, 2});
    for (size_t i = 0; i < texels.size(); ++i) {
        const uint8_t* bgraBytes = &bytes[4 * i];
        // The read-back has blue first, so bytes 2, 1, 0, 3 are put back into red, green, blue,
        // alpha order before comparing with the source texel.
        EXPECT_EQ(Rgba(bgraBytes[2], bgraBytes[1], bgraBytes[0], bgraBytes[3]), texels[i]) << "texel " << i;
    }
    // Draws go on into the target bound before the copy.
    DrawQuad(0, 0, 2, 4, kTexelRed, 4, 4);
    std::vector<uint32_t> pixels = Pixels(bound.texture, 4, 4);
    EXPECT_EQ(pixels[0], kTexelRed);
    EXPECT_EQ(pixels[3], kTexelBlack);

    // The source is 3 x 2 and this target 4 x 2; sizes that differ are refused and not scaled or
    // cropped.
    TestTarget larger = MakeTarget(4, 2);
    EXPECT_EQ(Context().CopyColours(larger.texture, source), kGfxInvalidArg);
    Release(larger);
    Release(bound);
    Release(bgra);
    Device().Release(view);
    Device().Release(source);
}

// A copy's destination shows the source as it was at the copy, whatever comes after to either of them: draws,
// whole clears (bound, unbound, or while a stage samples the source), uploads, copies, reads and the source's
// release; the destination can be drawn into, cleared, sampled and copied on as any texture.
TEST_F(GfxTextureTest, CopyColoursGivesTheSourceAsItWasWhateverComesAfter)
{
    constexpr uint32_t R = kTexelRed, G = kTexelGreen, B = kTexelBlue, K = kTexelBlack;
    using Row = std::vector<uint32_t>;
    // Holds references, so a case that empties x.source changes the loop's own variable, and the
    // clean-up there can see that the target is gone.
    struct Textures {
        TestTarget& source;
        TestTarget& copy;
        TestTarget& seen;  // a third target, black unless a case draws or copies into it
    };
    // Each case starts with the source R R B B and still bound, the copy just made from it, and
    // seen black. The rows give the pixels expected in each texture after the case's action. An
    // ASSERT inside an action ends only that action; the checks still follow.
    const struct {
        const char* what;
        std::function<void(Textures&)> after;
        Row copy, source, seen;  // an empty source row: the source is gone
    } cases[] = {
        {"nothing", [](Textures&) {}, {R, R, B, B}, {R, R, B, B}, {K, K, K, K}},
        {"the source drawn into",
         [this](Textures& x) { DrawQuad(2, 0, 4, 1, G, 4, 1); },
         {R, R, B, B},
         {R, R, G, G},
         {K, K, K, K}},
        {"the source cleared whole where it is bound, then drawn into",
         [this](Textures& x) {
             Clear(x.source, K);
             DrawQuad(0, 0, 1, 1, G, 4, 1);
         },
         {R, R, B, B},
         {G, K, K, K},
         {K, K, K, K}},
        {"the source cleared whole while another target is bound",
         [this](Textures& x) {
             Bind(x.seen, 4, 1);
             Clear(x.source, G);
         },
         {R, R, B, B},
         {G, G, G, G},
         {K, K, K, K}},
        {"the source cleared whole while a stage samples it",
         [this](Textures& x) {
             Bind(x.seen, 4, 1);
             Context().SetShaderResource(0, x.source.resource);
             // The clear happens while the source's view is set in slot 0. The draw after it must
             // sample the new green, while the copy keeps the old pixels.
             Clear(x.source, G);
             DrawQuad(0, 0, 2, 1, Rgba(255, 255, 255), 4, 1, true);
             Context().SetShaderResource(0, {});
         },
         {R, R, B, B},
         {G, G, G, G},
         {G, G, K, K}},
        {"the source updated in part",
         [this](Textures& x) {
             // UpdateSubresource needs an address, and the lambda captures only this, so it cannot
             // take the address of the enclosing function's G. A local constant provides one.
             const uint32_t green = G;
             const GfxBox box{3, 0, 4, 1};
             ASSERT_EQ(Context().UpdateSubresource(x.source.texture, 0, &box, &green, 4), kGfxOk);
         },
         {R, R, B, B},
         {R, R, B, G},
         {K, K, K, K}},
        {"the source copied over",
         [this](Textures& x) {
             Bind(x.seen, 4, 1);
             Clear(x.seen, G);
             // The roles are reversed: the source becomes a destination. Its earlier copy must
             // still hold R R B B and not follow it to green.
             ASSERT_EQ(Context().CopyColours(x.source.texture, x.seen.texture), kGfxOk);
         },
         {R, R, B, B},
         {G, G, G, G},
         {G, G, G, G}},
        {"the source released",
         [this](Textures& x) {
             Bind(x.seen, 4, 1);
             Release(x.source);
             // Emptying the handles makes the clean-up loop skip this target, which would
             // otherwise be released twice.
             x.source = {};
         },
         {R, R, B, B},
         {},
         {K, K, K, K}},
        {"the copy read, then the source cleared and drawn into",
         [this](Textures& x) {
             EXPECT_EQ(Pixels(x.copy.texture, 4, 1), (Row{R, R, B, B}));
             Clear(x.source, K);
             DrawQuad(3, 0, 4, 1, G, 4, 1);
         },
         {R, R, B, B},
         {K, K, K, G},
         {K, K, K, K}},
        {"the copy drawn into in part",
         [this](Textures& x) {
             Bind(x.copy, 4, 1);
             // Only pixel 3 is drawn, so the R R B before it must come from the copied contents,
             // and the source must not receive the green.
             DrawQuad(3, 0, 4, 1, G, 4, 1);
         },
         {R, R, B, G},
         {R, R, B, B},
         {K, K, K, K}},
        {"the copy cleared, made again while it is bound and has no storage yet, then drawn into",
         [this](Textures& x) {
             Clear(x.copy, K);
             Bind(x.copy, 4, 1);
             // The copy is bound during this second CopyColours. The draw that follows must go on
             // top of the newly copied pixels, giving R R B G, and not over the black of the
             // clear.
             ASSERT_EQ(Context().CopyColours(x.copy.texture, x.source.texture), kGfxOk);
             DrawQuad(3, 0, 4, 1, G, 4, 1);
         },
         {R, R, B, G},
         {R, R, B, B},
         {K, K, K, K}},
        {"the copy cleared", [this](Textures& x) { Clear(x.copy, G); }, {G, G, G, G}, {R, R, B, B},
         {K, K, K, K}},
        {"the copy sampled, then the source cleared",
         [this](Textures& x) {
             Bind(x.seen, 4, 1);
             Context().SetShaderResource(0, x.copy.resource);
             // Four texels fall on four pixels, so seen ends up as an exact image of the copy,
             // taken before the source is cleared.
             DrawQuad(0, 0, 4, 1, Rgba(255, 255, 255), 4, 1, true);
             Context().SetShaderResource(0, {});
             Clear(x.source, K);
         },
         {R, R, B, B},
         {K, K, K, K},
         {R, R, B, B}},
        {"the copy copied on, then the source drawn into",
         [this](Textures& x) {
             // A copy of a copy: seen must hold the original pixels even though the source, still
             // the bound target, is overdrawn next.
             ASSERT_EQ(Context().CopyColours(x.seen.texture, x.copy.texture), kGfxOk);
             DrawQuad(0, 0, 4, 1, G, 4, 1);
         },
         {R, R, B, B},
         {G, G, G, G},
         {R, R, B, B}},
        {"a second copy of the source, then the source cleared",
         [this](Textures& x) {
             ASSERT_EQ(Context().CopyColours(x.seen.texture, x.source.texture), kGfxOk);
             Clear(x.source, K);
         },
         {R, R, B, B},
         {K, K, K, K},
         {R, R, B, B}},
    };
    // Set once for the whole table, since no case changes these two states.
    Context().SetRasterizerState(m_noCull);
    Context().SetDepthStencilState(m_noDepth, 0);
    for (const auto& c : cases) {
        TestTarget source = MakeTarget(4, 1);
        TestTarget copy = MakeTarget(4, 1);
        TestTarget seen = MakeTarget(4, 1);
        Bind(seen, 4, 1);
        Clear(seen, K);
        // Green appears nowhere in the source's starting pixels, so a copy that did nothing would
        // show up in the first case.
        Clear(copy, G);
        Bind(source, 4, 1);
        Clear(source, B);
        // Blue over the whole target and red over the left half give R R B B. The halves differ,
        // so a shifted or partial copy is visible too.
        DrawQuad(0, 0, 2, 1, R, 4, 1);
        ASSERT_EQ(Context().CopyColours(copy.texture, source.texture), kGfxOk) << Context().LastError();
        Textures textures{source, copy, seen};
        c.after(textures);
        EXPECT_EQ(Pixels(copy.texture, 4, 1), c.copy) << c.what;
        if (!c.source.empty())
            EXPECT_EQ(Pixels(source.texture, 4, 1), c.source) << c.what;
        EXPECT_EQ(Pixels(seen.texture, 4, 1), c.seen) << c.what;
        // Moves the binding off the source and the copy, either of which a case may have left
        // bound, before they are released.
        Bind(seen, 4, 1);
        for (const TestTarget* target : {&source, &copy, &seen}) {
            if (target->texture)
                Release(*target);
        }
    }
}

TEST_F(GfxTextureTest, DepthWordsWrittenThroughStagingSteerTheDepthTest)
{
    GfxTexture depthTexture;
    GfxDepthStencilView depthView;
    ASSERT_EQ(Device().CreateTexture2D({4, 2, 1, GfxFormat::R24G8_TYPELESS, 1, GfxUsage::Default,
                                        kGfxBindDepthStencil | kGfxBindShaderResource, 0},
                                       &depthTexture),
              kGfxOk);
    ASSERT_EQ(Device().CreateDepthStencilView(depthTexture, &depthView), kGfxOk);
    GfxTexture staging;
    ASSERT_EQ(Device().CreateTexture2D({4, 2, 1, GfxFormat::R24G8_TYPELESS, 1, GfxUsage::Staging, 0,
                                        kGfxCpuAccessRead | kGfxCpuAccessWrite},
                                       &staging),
              kGfxOk);
    // Left half depth 0.25 with stencil 5, right half depth 0.75 with stencil 9.
    const uint32_t near = 0x05000000u | 0x400000u;
    const uint32_t far = 0x09000000u | 0xC00000u;
    const std::vector<uint32_t> words = {near, near, far, far, near, near, far, far};
    GfxMapped mapped;
    ASSERT_EQ(Context().Map(staging, GfxMap::Write, &mapped), kGfxOk);
    std::memcpy(mapped.data, words.data(), 32);
    Context().Unmap(staging);
    ASSERT_EQ(Context().CopyResource(depthTexture, staging), kGfxOk) << Context().LastError();

    TestTarget target = MakeTarget(4, 2);
    Bind(target, 4, 2, depthView);
    // This clears colour only. Clearing the depth view as well would wipe the words that the test
    // has just copied in.
    Clear(target, kTexelBlack);
    GfxDepthStencilDesc desc;
    // With depth writes off, the passing pixels do not store their 0.5, so the later read-back can
    // expect the original words.
    desc.depthWrite = false;
    GfxDepthStencilState less;
    ASSERT_EQ(Device().CreateDepthStencilState(desc, &less), kGfxOk);
    Context().SetDepthStencilState(less, 0);
    Context().SetRasterizerState(m_noCull);
    std::vector<TestVertex> vertices;
    // The quad lies at depth 0.5, between the two stored values: it is hidden behind 0.25 on the
    // left and passes in front of 0.75 on the right.
    AppendQuad(&vertices, 0, 0, 4, 2, kTexelRed, 0.5f);
    DrawVertices(vertices, 4, 2, false);
    EXPECT_EQ(Pixels(target.texture, 4, 2), (std::vector<uint32_t>{kTexelBlack, kTexelBlack, kTexelRed, kTexelRed,
                                                                    kTexelBlack, kTexelBlack, kTexelRed, kTexelRed}));

    std::vector<uint8_t> bytes = ReadBack(depthTexture, GfxFormat::R24G8_TYPELESS, {0, 0, 4, 2});
    std::vector<uint32_t> readBack(8);
    std::memcpy(readBack.data(), bytes.data(), 32);
    // Whole words are compared, so the stencil values 5 and 9 must survive the round trip along
    // with the depth.
    EXPECT_EQ(readBack, words);
    Context().SetDepthStencilState({}, 0);
    Device().Release(less);
    Release(target);
    Device().Release(staging);
    Device().Release(depthView);
    Device().Release(depthTexture);
}

TEST_F(GfxTextureTest, AViewKeepsItsTextureAndStaleHandlesFindNothing)
{
    GfxShaderResourceView view;
    GfxTexture texture = MakeTexture(1, 1, {kTexelGreen}, &view);
    // Only the texture's handle is given up here. The view made from it still has to keep the
    // texels alive for the draw below.
    Device().Release(texture);
    TestTarget target = MakeTarget(1, 1);
    Bind(target, 1, 1);
    Context().SetRasterizerState(m_noCull);
    Context().SetDepthStencilState(m_noDepth, 0);
    Context().SetShaderResource(0, view);
    DrawQuad(0, 0, 1, 1, Rgba(255, 255, 255), 1, 1, true);
    EXPECT_EQ(Pixels(target.texture, 1, 1)[0], kTexelGreen);
    // The texels still exist through the view, yet the released handle itself must no longer give
    // access to them.
    EXPECT_EQ(Context().UpdateSubresource(texture, 0, nullptr, &kTexelRed, 4), kGfxInvalidArg);

    Device().Release(view);
    GfxShaderResourceView replacement;
    GfxTexture reused = MakeTexture(1, 1, {kTexelBlue}, &replacement);
    // The new texture may reuse the place of the released one, so its handle must still compare
    // unequal; otherwise the old handle would reach the new blue texel.
    EXPECT_NE(reused, texture);
    GfxShaderResourceView none;
    EXPECT_EQ(Device().CreateShaderResourceView(texture, &none), kGfxInvalidArg);
    // The same rule holds for views: the released view is refused even though a replacement has
    // been made since.
    EXPECT_EQ(Context().SetShaderResource(0, view), kGfxInvalidArg);
    Device().Release(replacement);
    Device().Release(reused);
    Release(target);
}

} // namespace
