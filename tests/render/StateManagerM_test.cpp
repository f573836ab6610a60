// The backend state flush: which constant buffers a change uploads and what they hold (on the recording fake),
// and the alpha test discarding at its reference (headless pixels).
#include "support/RenderFrame.h"

#include "render/StateManagerM.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

namespace {

class FlushTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Start_Frame());
        DrawOne();
        RenderSession::Recorder()->ClearCalls();
    }

    void TearDown() override { End_Frame(false); }

    static void DrawOne()
    {
        GR_Batch_Alloc(kPrimTriangleList, nullptr, kFormatPC, 3);
        GR_Batch_Flush();
    }

    // The constant buffers the last draw uploaded, by the size of their contents.
    static std::vector<std::vector<uint8_t>> Uploads()
    {
        std::vector<std::vector<uint8_t>> uploads;
        for (const std::string& call : RenderSession::Calls("UpdateSubresource(")) {
            GfxBuffer buffer{uint32_t(std::stoul(call.substr(18)))};
            uploads.push_back(RenderSession::Recorder()->BufferContents(buffer));
        }
        return uploads;
    }

    static float FloatAt(const std::vector<uint8_t>& bytes, size_t offset)
    {
        float value;
        std::memcpy(&value, bytes.data() + offset, 4);
        return value;
    }

    RenderSession m_session{RenderSession::Device::Recorder, 32, 32};
};

TEST_F(FlushTest, FogColourAloneUploadsOnlyThePixelBlock)
{
    RenderStateManager::SetRenderState(kRS_FogColour, RenderRgba(255, 0, 51));
    DrawOne();
    std::vector<std::vector<uint8_t>> uploads = Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    ASSERT_EQ(uploads[0].size(), 32u);
    EXPECT_FLOAT_EQ(FloatAt(uploads[0], 4), 1.0f);
    EXPECT_FLOAT_EQ(FloatAt(uploads[0], 8), 0.0f);
    EXPECT_FLOAT_EQ(FloatAt(uploads[0], 12), 0.2f);
}

TEST_F(FlushTest, FogEndEqualToStartGivesAReciprocalRangeOfOne)
{
    RenderStateManager::SetRenderState(kRS_FogStart, std::bit_cast<uint32_t>(5.0f));
    RenderStateManager::SetRenderState(kRS_FogEnd, std::bit_cast<uint32_t>(5.0f));
    DrawOne();
    std::vector<std::vector<uint8_t>> uploads = Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    ASSERT_EQ(uploads[0].size(), 16u);
    EXPECT_FLOAT_EQ(FloatAt(uploads[0], 8), 5.0f);
    EXPECT_FLOAT_EQ(FloatAt(uploads[0], 12), 1.0f);
}

TEST_F(FlushTest, AlphaReferenceReachesTheShaderOverTwoHundredFiftyFive)
{
    RenderStateManager::SetRenderState(kRS_AlphaRef, 128);
    DrawOne();
    std::vector<std::vector<uint8_t>> uploads = Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_FLOAT_EQ(FloatAt(uploads[0], 20), 0.5019608f);
}

TEST_F(FlushTest, MappingOfFactorsFiltersAndEmptyLights)
{
    RenderStateManager::SetRenderState(kRS_SrcBlend, 12);       // no such factor: zero
    RenderStateManager::SetRenderState(kRS_SrcBlendAlpha, 3);   // source colour: its alpha counterpart
    RenderStateManager::SetRenderState(kRS_BlendOp, 2);
    DrawOne();
    // The object's id counts what earlier sessions made: only the description is compared.
    std::vector<std::string> blends = RenderSession::Calls("CreateBlendState(");
    for (std::string& call : blends)
        call = call.substr(0, call.rfind(" -> "));
    EXPECT_EQ(blends, std::vector<std::string>{"CreateBlendState(enable=1 src=1 dest=6 op=2 srcAlpha=5 destAlpha=6 "
                                               "opAlpha=1 mask=15)"});

    // An anisotropic mip filter overrides the other two filters; the sampler is made when a texture is bound.
    GPUTexture* texture = GR_D3D_CreateTexture(2, 2, 0, 0, kFormatRGBA8);
    RenderStateManager::SetSamplerState(0, kSS_MagFilter, 0);
    RenderStateManager::SetSamplerState(0, kSS_MipFilter, 2);
    GR_Batch_Alloc(kPrimTriangleList, texture, kFormatTCP, 3);
    GR_Batch_Flush();
    std::vector<std::string> samplers = RenderSession::Calls("CreateSamplerState(");
    ASSERT_FALSE(samplers.empty());
    EXPECT_NE(samplers.back().find("filter=0x55"), std::string::npos) << samplers.back();
    GR_D3D_FreeTexture(texture);
}

TEST(StateFlush, DisabledLightSlotsAreBlackLightsAlongYWithRangeOne)
{
    RenderSession session(RenderSession::Device::Recorder, 8, 8);
    ASSERT_TRUE(Start_Frame());
    GR_D3D_SetLight(2, {0, true, {1, 1, 1, 1}, {0, 0, 1}, 0});
    RenderStateManager::SetRenderState(kRS_Lighting, 1);
    GR_Batch_Alloc(kPrimTriangleList, nullptr, kFormatPNCT, 3);
    GR_Batch_Flush();
    bool uploaded = false;
    for (const std::string& call : RenderSession::Calls("UpdateSubresource(")) {
        std::vector<uint8_t> bytes = RenderSession::Recorder()->BufferContents({uint32_t(std::stoul(call.substr(18)))});
        if (bytes.size() != 528)
            continue;
        uploaded = true;
        float slot[8];
        std::memcpy(slot, bytes.data() + 16 + 32 * 1, sizeof slot);
        EXPECT_EQ(std::vector<float>(slot, slot + 8), (std::vector<float>{0, 1, 0, 1, 0, 0, 0, 0}));
        std::memcpy(slot, bytes.data() + 16 + 32 * 2, sizeof slot);
        EXPECT_EQ(std::vector<float>(slot, slot + 8), (std::vector<float>{0, 0, 1, 0, 1, 1, 1, 1}));
    }
    EXPECT_TRUE(uploaded);
    End_Frame(false);
}

TEST(StateFlush, AlphaTestDiscardsPixelsAtOrBelowTheReference)
{
    RenderSession session(RenderSession::Device::Headless, 8, 4);
    ASSERT_TRUE(Start_Frame());
    GR_Clear(RenderRgba(0, 0, 255), 1.0f, 0, kClearColour);
    RenderStateManager::SetRenderState(kRS_AlphaBlendEnable, 0);
    RenderStateManager::SetRenderState(kRS_AlphaTestEnable, 1);
    RenderStateManager::SetRenderState(kRS_AlphaRef, 128);
    DrawRect(0, 0, 4, 4, RenderRgba(255, 0, 0, 128));
    DrawRect(4, 0, 8, 4, RenderRgba(255, 0, 0, 129));
    std::vector<uint32_t> frame = ReadFrame(0, 0, 8, 1);
    ASSERT_EQ(frame.size(), 8u);
    EXPECT_EQ(frame[0], RenderRgba(0, 0, 255));
    EXPECT_EQ(frame[7], RenderRgba(255, 0, 0, 129));
    End_Frame(false);
}

// Opaque and translucent draws over blue, under the normal (source alpha, inverse source alpha) and the additive
// (source alpha, one) blend, give what the blend says: an opaque draw under the normal one gives its own colour,
// whether or not it is blended on the way.
TEST(StateFlush, DrawsBlendAsTheBlendModeSaysWhateverTheirAlpha)
{
    struct Case {
        int32_t mode;
        uint8_t alpha;
        uint32_t expected;
    };
    const Case cases[] = {
        {0, 255, RenderRgba(255, 0, 0)},
        {0, 128, RenderRgba(128, 0, 127)},
        {1, 255, RenderRgba(255, 0, 255)},
    };
    for (const Case& c : cases) {
        RenderSession session(RenderSession::Device::Headless, 4, 4);
        ASSERT_TRUE(Start_Frame());
        // Straight to the backend: a session starts with the backend values the last one left.
        GR_D3D_SetRenderState(kRS_AlphaTestEnable, 0);
        GR_Clear(RenderRgba(0, 0, 255), 1.0f, 0, kClearColour);
        const uint32_t factors[2][2] = {{5, 6}, {5, 2}};
        GR_D3D_SetRenderState(kRS_AlphaBlendEnable, 1);
        GR_D3D_SetRenderState(kRS_BlendOp, 0);
        GR_D3D_SetRenderState(kRS_BlendOpAlpha, 0);
        GR_D3D_SetRenderState(kRS_SrcBlend, factors[c.mode][0]);
        GR_D3D_SetRenderState(kRS_SrcBlendAlpha, factors[c.mode][0]);
        GR_D3D_SetRenderState(kRS_DestBlend, factors[c.mode][1]);
        GR_D3D_SetRenderState(kRS_DestBlendAlpha, factors[c.mode][1]);
        DrawRect(0, 0, 4, 4, RenderRgba(255, 0, 0, c.alpha));
        std::vector<uint32_t> frame = ReadFrame(1, 1, 1, 1);
        ASSERT_EQ(frame.size(), 1u);
        for (int shift = 0; shift < 24; shift += 8)
            EXPECT_NEAR(int(frame[0] >> shift & 0xFF), int(c.expected >> shift & 0xFF), 1)
                << "mode " << c.mode << ", alpha " << int(c.alpha) << ", channel " << shift / 8;
        End_Frame(false);
    }
}

// Fog takes the colour over wholly past its end (the view stands 16000 units before the room); with fog off the
// same draw keeps its own colour.
TEST(StateFlush, FogColoursDrawsPastItsEnd)
{
    RenderSession session(RenderSession::Device::Headless, 8, 4);
    ASSERT_TRUE(Start_Frame());
    GR_Clear(RenderRgba(0, 0, 255), 1.0f, 0, kClearColour);
    RenderStateManager::SetRenderState(kRS_AlphaBlendEnable, 0);
    RenderStateManager::SetRenderState(kRS_FogColour, RenderRgba(0, 255, 0));
    RenderStateManager::SetRenderState(kRS_FogEnable, 1);
    DrawRect(0, 0, 4, 4, RenderRgba(255, 0, 0));
    RenderStateManager::SetRenderState(kRS_FogEnable, 0);
    DrawRect(4, 0, 8, 4, RenderRgba(255, 0, 0));
    std::vector<uint32_t> frame = ReadFrame(0, 0, 8, 1);
    ASSERT_EQ(frame.size(), 8u);
    EXPECT_EQ(frame[0], RenderRgba(0, 255, 0));
    EXPECT_EQ(frame[7], RenderRgba(255, 0, 0));
    End_Frame(false);
}

} // namespace
