// Vector sprites drawn by the sprite drawing paths: the frame an image index picks, clip layers masking the
// placements up to their clip depth on a surface with a stencil buffer, and the render states put back afterwards.
#include "VectorFixtures.h"

#include "render/GR_DrawState.h"
#include "render/GR_Surface.h"
#include "render/RenderStateManager.h"
#include "render/StateManagerM.h"

#include <gtest/gtest.h>

namespace sprite_drawvector_test {

constexpr uint32_t kRed = 0xFF0000FF, kGreen = 0xFF00FF00, kBlue = 0xFFFF0000, kGrey = 0xFF808080;
constexpr float kTwips = 20;

class SpriteDrawVectorTest : public SpriteTest {
protected:
    void SetUp() override
    {
        SpriteTest::SetUp();
        VectorSpriteCache_Reset();
        GR_DrawState_Reset();
        GR_SetViewArea(0, 0, 64, 64, 0);
        GR_Batch_Flush();
    }
    void TearDown() override
    {
        SpriteTest::TearDown();
        VectorSpriteCache_Reset();
    }
};

// A shape item of one rectangle in pixels (stored in twips) of one colour.
datafile::VectorItem RectItem(uint32_t id, float x, float y, float width, float height, uint32_t colour)
{
    datafile::VectorItem item;
    item.id = id;
    item.shape = ShapeOf({RectSubshape(x * kTwips, y * kTwips, width * kTwips, height * kTwips)}, colour);
    return item;
}

datafile::VectorPlacement Placed(int32_t item, int32_t depth, int32_t clipDepth = 0)
{
    datafile::VectorPlacement p;
    p.id = item + 1;
    p.item = item;
    p.depth = depth;
    p.clipDepth = clipDepth;
    return p;
}

TEST_F(SpriteDrawVectorTest, AnImageIndexPicksItsFrameWrapped)
{
    // Frame k adds k to red: the frame drawn shows in the vertices' colour.
    datafile::SWFShapes block = OneShapeBlock(ShapeOf({SquareSubshape(0, 0, 160)}, 0xFF000000), 10);
    for (int32_t k = 0; k < 10; ++k)
        block.frames[size_t(k)].placements[0].add = {k, 0, 0, 0};
    CSprite* sprite = VectorSprite(datafile::WriteVectorShapes(block));
    ASSERT_NE(sprite, nullptr);
    VectorSpriteCache_SetLimit(0);
    const struct {
        float image;
        uint32_t frame;
    } cases[] = {{-1, 9}, {10.5f, 0}, {3.9f, 3}, {-11, 9}};
    for (const auto& c : cases) {
        sprite->Draw(c.image, 32, 32, 1, 1, 0, 0xFFFFFF, 1);
        const std::vector<VertexPC> v = Pending<VertexPC>();
        ASSERT_FALSE(v.empty()) << c.image;
        EXPECT_EQ(v[0].colour & 0xFF, c.frame) << c.image;
        GR_Batch_Flush();
    }
    // The plain and stretched paths reach the same frames.
    sprite->DrawPlain(-1, 32, 32);
    EXPECT_EQ(Pending<VertexPC>().at(0).colour & 0xFF, 9u);
    GR_Batch_Flush();
    sprite->DrawStretched(2, 0, 0, 32, 32, 0xFFFFFF, 1);
    EXPECT_EQ(Pending<VertexPC>().at(0).colour & 0xFF, 2u);
}

TEST_F(SpriteDrawVectorTest, AClipLayerMasksThePlacementsUpToItsClipDepth)
{
    datafile::SWFShapes block;
    block.items = {RectItem(1, 0, 0, 32, 64, kGrey), RectItem(2, 0, 0, 64, 16, kRed),
                   RectItem(3, 0, 16, 64, 16, kGreen), RectItem(4, 0, 32, 64, 16, kBlue)};
    block.bounds = {0, 64 * kTwips, 0, 64 * kTwips};
    block.frames = {{{0, 0, 0, 0}, {Placed(0, 1, 3), Placed(1, 2), Placed(2, 3), Placed(3, 4)}}};
    CSprite* sprite = VectorSprite(datafile::WriteVectorShapes(block));
    ASSERT_NE(sprite, nullptr);
    const uint32_t colourWrite = RenderStateManager::GetRenderState(kRS_ColourWriteEnable);
    const uint32_t stencil = RenderStateManager::GetRenderState(kRS_StencilEnable);

    Start_Frame();
    const int32_t surface = GR_Surface_Create(64, 64, -1, 6);
    ASSERT_TRUE(GR_Surface_SetTarget(0, surface, -1));
    GR_Clear(0xFF000000, 1, 0, kClearColour | kClearDepth | kClearStencil);
    // Once through the cache's buffers and once straight into the batch: both mask alike.
    for (int32_t limit : {33554432, 0}) {
        VectorSpriteCache_SetLimit(limit);
        GR_Clear(0xFF000000, 1, 0, kClearColour | kClearDepth | kClearStencil);
        sprite->Draw(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
        GR_Batch_Flush();
        const TexturePage* page = GR_Texture_GetRow(GR_Surface_GetTexture(surface));
        ASSERT_NE(page, nullptr);
        uint8_t* bytes = GR_D3D_ReadPixels(page->texture, 0, 0, 64, 64);
        ASSERT_NE(bytes, nullptr);
        std::vector<uint32_t> pixels(64 * 64);
        std::memcpy(pixels.data(), bytes, pixels.size() * 4);
        MemoryManager::Free(bytes);
        auto at = [&](int x, int y) { return pixels[size_t(y) * 64 + size_t(x)]; };
        EXPECT_EQ(at(8, 8), kRed) << limit;        // depth 2, inside the clip
        EXPECT_EQ(at(40, 8), 0xFF000000) << limit; // depth 2, outside
        EXPECT_EQ(at(8, 24), kGreen) << limit;     // depth 3, inside
        EXPECT_EQ(at(40, 24), 0xFF000000) << limit;
        EXPECT_EQ(at(8, 40), kBlue) << limit;      // depth 4: the clip has ended
        EXPECT_EQ(at(40, 40), kBlue) << limit;
        EXPECT_EQ(at(8, 56), 0xFF000000) << limit; // the clip itself draws no colour
    }
    GR_Surface_ResetTarget();
    EXPECT_EQ(RenderStateManager::GetRenderState(kRS_ColourWriteEnable), colourWrite);
    EXPECT_EQ(RenderStateManager::GetRenderState(kRS_StencilEnable), stencil);
}

} // namespace sprite_drawvector_test
