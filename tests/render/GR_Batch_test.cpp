// The vertex batch on the recording fake: which requests share a draw, how many vertices a draw takes, and that
// vertices queued before a state change are drawn with the old state; on the real device, that vertices made under
// different world matrices share a draw and are drawn where their own matrices put them.
#include "render/GR_Primitives.h"
#include "render/GR_TexturedQuads.h"
#include "render/StateManagerM.h"
#include "support/RenderFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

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

namespace {

// The batch on the real device: what a draw leaves in the frame.
class BatchPixelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_session.Started());
        ASSERT_TRUE(Start_Frame());
        GR_Draw_Clear(0xFF000000);
        GR_Batch_Flush();
    }
    void TearDown() override
    {
        GR_Matrix_Set(kMatrixWorld, Matrix_Identity());
        End_Frame(false);
    }

    RenderSession m_session{RenderSession::Device::Headless, 64, 64};
};

TEST_F(BatchPixelTest, RectanglesPlacedByTheirOwnWorldMatricesShareADrawAndLandWhereTheMatricesPutThem)
{
    Matrix4 turned;
    Matrix_BuildRotationZ(&turned, 90);
    Matrix4 scaled = Matrix_Scaling2D(2, 2);
    scaled.m[12] = 30;
    scaled.m[13] = 4;
    const struct {
        Matrix4 world;
        uint32_t colour;
        int32_t x, y; // a pixel inside the placed 4 x 4 rectangle
    } placed[] = {
        {Matrix_Translation2D(10, 20), 0xFF0000FF, 12, 22},
        {scaled, 0xFF00FF00, 36, 10},
        {Matrix_Product(turned, Matrix_Translation2D(50, 50)), 0xFFFF0000, 52, 48},
        {Matrix_Identity(), 0xFFFFFFFF, 2, 2},
    };
    // The staging area grows at a batch's first overflow, which ends that batch: grown here (degenerate triangles at
    // the origin) so that only the world changes could split the draws, whatever ran before in the process.
    std::memset(GR_Batch_Alloc(kPrimTriangleList, nullptr, kFormatTCP, 300), 0, 300 * sizeof(VertexTCP));
    GR_Batch_Flush();
    // Untextured and textured vertices keep their positions in different places of a vertex.
    for (bool textured : {false, true}) {
        GR_Draw_Clear(0xFF000000);
        GR_Batch_Flush();
        const int32_t draws = GR_Batch_Counters().draws;
        for (const auto& p : placed) {
            GR_Matrix_Set(kMatrixWorld, p.world);
            if (textured)
                DrawTexturedRect(g_Display.whiteTexture, 0, 0, 4, 4, p.colour);
            else
                DrawRect(0, 0, 4, 4, p.colour);
        }
        GR_Matrix_Set(kMatrixWorld, Matrix_Identity());
        GR_Batch_Flush();
        EXPECT_EQ(GR_Batch_Counters().draws - draws, 1) << textured;
        for (const auto& p : placed)
            EXPECT_EQ(ReadFrame(p.x, p.y, 1, 1).at(0), p.colour) << textured << " at " << p.x << ", " << p.y;
        EXPECT_EQ(ReadFrame(20, 40, 1, 1).at(0), 0xFF000000u) << textured;
    }
}

// Six vertices of a 4 x 4 rectangle at (x, y), given in world space.
void WorldRect(float x, float y, uint32_t colour)
{
    auto* v = static_cast<VertexTCP*>(GR_Batch_AllocInWorld(kPrimTriangleList, g_Display.whiteTexture, kFormatTCP, 6));
    ASSERT_NE(v, nullptr);
    const VertexTCP a{0, 0, colour, x, y, 0}, b{1, 0, colour, x + 4, y, 0}, c{0, 1, colour, x, y + 4, 0},
        d{1, 1, colour, x + 4, y + 4, 0};
    const VertexTCP six[6] = {a, b, c, c, b, d};
    std::copy(six, six + 6, v);
}

TEST_F(BatchPixelTest, VerticesGivenInWorldSpaceShareADrawWithThoseMadeUnderWorldMatricesAndEachLandsInItsPlace)
{
    std::memset(GR_Batch_Alloc(kPrimTriangleList, nullptr, kFormatTCP, 300), 0, 300 * sizeof(VertexTCP));
    GR_Batch_Flush();
    const int32_t draws = GR_Batch_Counters().draws;
    // World-space vertices first under a moved world, then vertices made under it, more world-space ones, a world
    // change, and the flush while the last world is still set.
    GR_Matrix_Set(kMatrixWorld, Matrix_Translation2D(10, 20));
    ASSERT_TRUE(GR_Batch_TakesWorldVertices(kFormatTCP, Matrix_Identity()));
    WorldRect(30, 4, 0xFF00FF00);
    DrawTexturedRect(g_Display.whiteTexture, 0, 0, 4, 4, 0xFFFF0000);
    WorldRect(40, 40, 0xFFFFFFFF);
    GR_Matrix_Set(kMatrixWorld, Matrix_Translation2D(50, 50));
    DrawTexturedRect(g_Display.whiteTexture, 0, 0, 4, 4, 0xFF0000FF);
    GR_Batch_Flush();
    EXPECT_EQ(GR_Batch_Counters().draws - draws, 1);
    const struct {
        int32_t x, y;
        uint32_t colour;
    } pixels[] = {{31, 5, 0xFF00FF00}, {11, 21, 0xFFFF0000}, {41, 41, 0xFFFFFFFF}, {51, 51, 0xFF0000FF},
                  {1, 1, 0xFF000000},  {61, 61, 0xFF000000}, {20, 40, 0xFF000000}};
    for (const auto& p : pixels)
        EXPECT_EQ(ReadFrame(p.x, p.y, 1, 1).at(0), p.colour) << p.x << ", " << p.y;
}

TEST_F(BatchPixelTest, WorldSpaceVerticesAreRefusedWhereTheBatchCannotPlaceThem)
{
    Matrix4 leaning = Matrix_Identity();
    leaning.m[3] = 0.5f;
    Matrix4 perspective = Matrix_Identity();
    perspective.m[11] = 1;
    const struct {
        const char* name;
        uint32_t format;
        Matrix4 placedBy, world;
        bool taken;
    } cases[] = {
        {"a 2D format under affine matrices", kFormatTCP, Matrix_Translation2D(3, 4), Matrix_Translation2D(5, 6), true},
        {"untextured 2D vertices", kFormatPC, Matrix_Identity(), Matrix_Identity(), true},
        {"a 3D format", kFormatPNCT, Matrix_Identity(), Matrix_Identity(), false},
        {"placed by a matrix that is not affine", kFormatTCP, leaning, Matrix_Identity(), false},
        {"under a world matrix that is not affine", kFormatTCP, Matrix_Identity(), perspective, false},
    };
    for (const auto& c : cases) {
        GR_Matrix_Set(kMatrixWorld, c.world);
        EXPECT_EQ(GR_Batch_TakesWorldVertices(c.format, c.placedBy), c.taken) << c.name;
    }
}

} // namespace
