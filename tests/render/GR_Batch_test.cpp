// The vertex batch on the recording fake: which requests share a draw, how many vertices a draw takes, and that
// vertices queued before a state change are drawn with the old state.
#include "render/GR_TexturedQuads.h"
#include "support/RenderFrame.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class BatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_session.Started());
        ASSERT_TRUE(Start_Frame());
        // A first large request grows the staging area; later requests join while they fit in it.
        GR_Batch_Alloc(kPrimTriangleList, nullptr, kFormatPNCT, 3000);
        GR_Batch_Flush();
        m_texture = GR_D3D_CreateTexture(4, 4, 0, 0, kFormatRGBA8);
        RenderSession::Recorder()->ClearCalls();
    }

    void TearDown() override
    {
        End_Frame(false);
        GR_D3D_FreeTexture(m_texture);
    }

    static void Sprite(GPUTexture* texture) { GR_Batch_Alloc(kPrimTriangleList, texture, kFormatTCP, 6); }

    static std::vector<std::string> Draws() { return RenderSession::Calls("Draw("); }

    RenderSession m_session{RenderSession::Device::Recorder, 64, 64};
    GPUTexture* m_texture = nullptr;
};

TEST_F(BatchTest, RequestsWithOneTextureShareADrawAndAnotherTextureStartsOne)
{
    Sprite(m_texture);
    Sprite(m_texture);
    EXPECT_TRUE(Draws().empty());
    GPUTexture* other = GR_D3D_CreateTexture(2, 2, 0, 0, kFormatRGBA8);
    Sprite(other);
    GR_Batch_Flush();
    EXPECT_EQ(Draws(), (std::vector<std::string>{"Draw(12, 0)", "Draw(6, 0)"}));
    GR_D3D_FreeTexture(other);
}

TEST_F(BatchTest, StripsNeverShareADrawAndFansBecomeLists)
{
    GR_Batch_Alloc(kPrimTriangleStrip, nullptr, kFormatPC, 4);
    GR_Batch_Alloc(kPrimTriangleStrip, nullptr, kFormatPC, 4);
    GR_Batch_Flush();
    EXPECT_EQ(Draws(), (std::vector<std::string>{"Draw(4, 0)", "Draw(4, 0)"}));
    RenderSession::Recorder()->ClearCalls();

    auto* fan = static_cast<VertexPC*>(GR_Batch_Alloc(kPrimTriangleFan, nullptr, kFormatPC, 7));
    for (int i = 0; i < 7; ++i)
        fan[i] = {float(i), 0, 0, uint32_t(i)};
    GR_Batch_Flush();
    EXPECT_EQ(Draws(), std::vector<std::string>{"Draw(15, 0)"});
    EXPECT_EQ(RenderSession::Calls("SetPrimitiveTopology"), std::vector<std::string>{"SetPrimitiveTopology(4)"});
}

TEST_F(BatchTest, AStateChangeDrawsThePendingVerticesWithTheOldState)
{
    Sprite(m_texture);
    RenderStateManager::SetRenderState(kRS_AlphaBlendEnable, 0);
    Sprite(m_texture);
    GR_Batch_Flush();
    const std::vector<std::string>& calls = RenderSession::Recorder()->Calls();
    auto firstDraw = std::find_if(calls.begin(), calls.end(), [](auto& c) { return c.rfind("Draw(", 0) == 0; });
    auto blendOff = std::find_if(calls.begin(), calls.end(),
                                 [](auto& c) { return c.rfind("CreateBlendState(enable=0", 0) == 0; });
    ASSERT_NE(firstDraw, calls.end());
    ASSERT_NE(blendOff, calls.end());
    EXPECT_LT(firstDraw, blendOff);
    EXPECT_EQ(Draws().size(), 2u);
}

TEST_F(BatchTest, UnreservedVerticesAreNotDrawn)
{
    GR_Batch_Alloc(kPrimTriangleList, nullptr, kFormatPC, 9);
    GR_Batch_Unreserve(3);
    GR_Batch_Flush();
    EXPECT_EQ(Draws(), std::vector<std::string>{"Draw(6, 0)"});
}

TEST_F(BatchTest, ARequestLargerThanTheStagingAreaGetsOneContiguousBlock)
{
    auto* small = static_cast<VertexPC*>(GR_Batch_Alloc(kPrimTriangleList, nullptr, kFormatPC, 3));
    small[0] = {1, 2, 3, 4};
    auto* large = static_cast<VertexPC*>(GR_Batch_Alloc(kPrimLineList, nullptr, kFormatPC, 10000));
    for (int i = 0; i < 10000; ++i)
        large[i] = {float(i), 0, 0, 0xFFFFFFFF};
    EXPECT_EQ(GR_Batch_PendingCount(), 10000);
    GR_Batch_Flush();
    EXPECT_EQ(Draws(), (std::vector<std::string>{"Draw(3, 0)", "Draw(10000, 0)"}));
}

TEST_F(BatchTest, TheRingWritesBehindTheLastDrawAndDiscardsOnlyFromItsStartInALaterFrame)
{
    GR_Batch_Alloc(kPrimTriangleStrip, nullptr, kFormatPC, 4);
    GR_Batch_Flush();
    std::vector<std::string> maps = RenderSession::Calls("Map(");
    std::vector<std::string> binds = RenderSession::Calls("SetVertexBuffer(");
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_NE(maps[0].find("WriteNoOverwrite"), std::string::npos) << maps[0];
    EXPECT_EQ(binds[0].substr(binds[0].rfind(',')), ", 108000)") << binds[0]; // behind 3000 vertices of 36 bytes

    // A request that does not fit behind the last draw waits for the next frame to reuse the buffer.
    End_Frame(false);
    Start_Frame();
    RenderSession::Recorder()->ClearCalls();
    GR_Batch_Alloc(kPrimTriangleList, nullptr, kFormatPNCT, 16000);
    GR_Batch_Flush();
    maps = RenderSession::Calls("Map(");
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_NE(maps[0].find("WriteDiscard"), std::string::npos) << maps[0];
}

} // namespace

namespace {

TEST_F(BatchTest, QuadsTakeFourCornersAndShareOneDrawThroughTheQuadIndexPattern)
{
    const QuadCorner corners[4] = {{0, 0}, {8, 0}, {8, 8}, {0, 8}};
    const uint32_t colours[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
    for (int i = 0; i < 3; ++i)
        GR_Texture_DrawQuadRaw(m_texture, corners, 0, 0, 1, 1, colours);
    EXPECT_EQ(GR_Batch_PendingCount(), 3 * 4);
    GR_Batch_Flush();
    EXPECT_TRUE(Draws().empty());
    EXPECT_EQ(RenderSession::Calls("DrawIndexed("), std::vector<std::string>{"DrawIndexed(18, 0, 0)"});
    EXPECT_EQ(RenderSession::Calls("SetPrimitiveTopology"), std::vector<std::string>{"SetPrimitiveTopology(4)"});
}

} // namespace
