// Vector shapes written into the vertex batch: the vertex limit of a subshape, the fringe quads with and without
// the fringe, the colour transform and its clamping, textured fills and their addressing, and the split of long
// fringes into batch requests.
#include "VectorFixtures.h"

#include "render/RenderStateManager.h"

#include <gtest/gtest.h>

namespace vectorshape_render_test {

// Renders shapes straight into the vertex batch and checks the triangle count returned and the
// vertices still pending. Shapes are written to SWF bytes and read back by Load, so the tests see
// them as the loader stores them. Pending counts are absolute, so the batch has to be emptied
// between measurements.
class VectorRenderTest : public SpriteTest {
protected:
    void SetUp() override
    {
        SpriteTest::SetUp();
        GR_SetViewArea(0, 0, 64, 64, 0);
        // Starts the test with nothing pending, as the counts below include whatever is already in
        // the batch.
        GR_Batch_Flush();
    }
    void TearDown() override
    {
        SpriteTest::TearDown();
        VectorSpriteCache_Reset();
    }

    // The sprite of one shape, and that shape.
    const VectorShape& Load(const datafile::VectorShapeDef& shape)
    {
        // The returned shape lies inside the sprite's item list, so it is usable only as long as
        // that sprite. Tests that call Reset() load the shape again afterwards.
        m_sprite = VectorSprite(datafile::WriteVectorShapes(OneShapeBlock(shape)));
        EXPECT_NE(m_sprite, nullptr);
        return m_sprite->swfItems[0].shape;
    }

    CSprite* m_sprite = nullptr;
};

TEST_F(VectorRenderTest, ASubshapeOfMoreThan65536VerticesIsSkippedAndTheNextDrawn)
{
    // The limit is inclusive: 65536 vertices are still drawn, and 65537 is the first count
    // refused.
    for (uint32_t vertices : {65536u, 65537u}) {
        datafile::VectorSubshape large = LargeSubshape(vertices);
        // The line has just three vertices of its own, so its absence shows that an oversized fill
        // drops the whole subshape.
        large.lineStyle = 0;
        large.lineVertices = {0, 0, 1, 0, 1, 1};
        large.lineTriangles = {0, 1, 2};
        datafile::VectorShapeDef shape = ShapeOf({large, SquareSubshape(0, 0, 8)});
        shape.groups[0].lineColours = {0xFF00FF00};
        const VectorShape& loaded = Load(shape);
        // Made anew for each count, so the message for 65537 cannot be mistaken for one at 65536.
        DebugConsoleCapture console;
        const int32_t drawn = VectorShape_RenderImmediate(PlainCall(m_sprite, &loaded));
        GR_Batch_Flush();
        const bool skipped = vertices > kVectorMaxVertices;
        // Fill and line of the large subshape, then the square's two triangles.
        EXPECT_EQ(drawn, skipped ? 2 : 4) << vertices;
        EXPECT_EQ(console.Heard("SWF/Vector subshape has too many verts!!"), skipped) << vertices;
        Reset();
    }
}

TEST_F(VectorRenderTest, FringeQuadsAreWrittenOnlyWithTheFringe)
{
    const VectorShape& shape = Load(ShapeOf({SquareSubshape(0, 0, 8)}));
    VectorRenderCall call = PlainCall(m_sprite, &shape);
    EXPECT_EQ(VectorShape_RenderImmediate(call), 2);
    EXPECT_EQ(GR_Batch_PendingCount(), 6);
    // Without this flush the first 6 vertices would be added to the second count.
    GR_Batch_Flush();
    call.fringe = true;
    // Each of the four edges adds a quad of two triangles, giving 10 triangles and 30 vertices in
    // all.
    EXPECT_EQ(VectorShape_RenderImmediate(call), 2 + 4 * 2);
    EXPECT_EQ(GR_Batch_PendingCount(), 6 + 4 * 6);
    // The first quad: inner 0, inner 1, outer 0 (one fringe width out along the vector), outer 0, inner 1, outer 1.
    const std::vector<VertexPC> v = Pending<VertexPC>();
    ASSERT_GE(v.size(), 6u);
    // The fringe comes before the fill in the batch. Had the fill come first, the third vertex
    // would be the corner (8, 8) and not (-1, -1).
    EXPECT_EQ(v[0].x, 0);
    EXPECT_EQ(v[1].x, 8);
    EXPECT_EQ(v[2].x, -1);
    EXPECT_EQ(v[2].y, -1);
    // Corner 1 lies at x = 8 and its fringe vector points to +1, so a fringe width of 1 puts the
    // outer vertex at 9.
    EXPECT_EQ(v[5].x, 9);
}

TEST_F(VectorRenderTest, TheColourTransformGivesInnerBytesAndAnOuterAlphaOfZero)
{
    const struct {
        const char* name;
        uint32_t stored;
        // Added from the lowest colour byte upwards. In the second case 0x30 + 300 clamps to 0xFF,
        // 0x20 - 300 to 0, 0x10 + 5 gives 0x15, and the alpha 0x80 stays.
        std::array<int32_t, 4> add;
        uint32_t inner;
    } cases[] = {
        {"kept exactly at multipliers of 256", 0x80FF0000, {0, 0, 0, 0}, 0x80FF0000},
        {"add terms clamp to 255 and 0", 0x80102030, {300, -300, 5, 0}, 0x801500FF},
    };
    for (const auto& c : cases) {
        const VectorShape& shape = Load(ShapeOf({SquareSubshape(0, 0, 8)}, c.stored));
        VectorRenderCall call = PlainCall(m_sprite, &shape);
        // The fringe is needed because the third vertex, checked below, is an outer one.
        call.fringe = true;
        std::copy(c.add.begin(), c.add.end(), call.add);
        VectorShape_RenderImmediate(call);
        const std::vector<VertexPC> v = Pending<VertexPC>();
        ASSERT_GE(v.size(), 3u) << c.name;
        EXPECT_EQ(v[0].colour, c.inner) << c.name;
        // The outer vertex keeps the inner colour and loses only its alpha, so the edge fades out
        // without changing hue.
        EXPECT_EQ(v[2].colour, c.inner & 0x00FFFFFF) << c.name;
        GR_Batch_Flush();
        Reset();
    }
}

TEST_F(VectorRenderTest, FringesLongerThanOneRequestAreSplitAt2730Edges)
{
    // All 3000 edges join vertices 0 and 1, so the fringe grows long while the subshape stays far
    // below the vertex limit.
    const VectorShape& shape = Load(ShapeOf({LargeSubshape(4, 3000)}));
    VectorRenderCall call = PlainCall(m_sprite, &shape);
    call.fringe = true;
    // The counter is a running total, so only the difference belongs to this call.
    const int32_t before = GR_Batch_Counters().requests;
    EXPECT_EQ(VectorShape_RenderImmediate(call), 1 + 3000 * 2);
    // 2730 edges, 270 edges, then the triangle joining the second request.
    EXPECT_EQ(GR_Batch_Counters().requests - before, 3);
    // The first 2730 edges have already left the batch; 270 * 6 + 3 = 1623 vertices remain.
    EXPECT_EQ(GR_Batch_PendingCount(), 270 * 6 + 3);
}

TEST_F(VectorRenderTest, TexturedFillsSampleByTheirKindAndMissingTexturesLeaveOnlyTheLine)
{
    datafile::VectorItem bitmap;
    bitmap.type = 2;
    bitmap.id = 4;
    bitmap.bitmapKind = 9;
    bitmap.width = bitmap.height = 1;
    bitmap.strings[0] = {0, 0, 255, 255};
    for (uint32_t fillKind : {0u, 1u, 2u, 3u}) {
        datafile::VectorShapeDef def = ShapeOf({SquareSubshape(0, 0, 8)});
        def.groups[0].fills[0].type = 3;
        // Refers to the bitmap by its id, whereas the placement below picks its item by position
        // in the list.
        def.groups[0].fills[0].bitmapId = 4;
        def.groups[0].fills[0].bitmapFillKind = fillKind;
        datafile::SWFShapes block = OneShapeBlock(def);
        block.version = 7;
        // Putting the bitmap first moves the shape from position 0 to 1, which is why the
        // placement and swfItems both use 1.
        block.items.insert(block.items.begin(), bitmap);
        block.frames[0].placements[0].item = 1;
        m_sprite = VectorSprite(datafile::WriteVectorShapes(block));
        ASSERT_NE(m_sprite, nullptr);
        VectorShape_RenderImmediate(PlainCall(m_sprite, &m_sprite->swfItems[1].shape));
        EXPECT_EQ(GR_Batch_PendingCount(), 6) << fillKind;
        // The lowest bit of the fill kind selects the addressing: kinds 1 and 3 set state 1, kinds
        // 0 and 2 set state 0, the same for U and V.
        const uint32_t clamped = fillKind & 1;
        EXPECT_EQ(RenderStateManager::GetSamplerState(0, kSS_AddressU), clamped) << fillKind;
        EXPECT_EQ(RenderStateManager::GetSamplerState(0, kSS_AddressV), clamped) << fillKind;
        GR_Batch_Flush();
        Reset();
    }
    // A gradient of a kind with no texture, no page entry and no vertex colours: only the line is drawn.
    datafile::VectorSubshape square = SquareSubshape(0, 0, 8);
    square.lineStyle = 0;
    square.lineVertices = {0, 0, 8, 0, 8, 1};
    square.lineTriangles = {0, 1, 2};
    datafile::VectorShapeDef def = ShapeOf({square});
    def.groups[0].fills[0].type = 2;
    def.groups[0].fills[0].gradientKind = 2;
    def.groups[0].fills[0].ramp = {{0, 0xFFFFFFFF}};
    def.groups[0].lineColours = {0xFF00FF00};
    const VectorShape& shape = Load(def);
    // The fill's two triangles are left out and the line's single one remains, unlike the
    // oversized subshape, which loses both.
    EXPECT_EQ(VectorShape_RenderImmediate(PlainCall(m_sprite, &shape)), 1);
    const std::vector<VertexPC> v = Pending<VertexPC>();
    ASSERT_EQ(v.size(), 3u);
    // The colour of the line, not the white of the gradient, proves which part the three vertices
    // came from.
    EXPECT_EQ(v[0].colour, 0xFF00FF00);
}

} // namespace vectorshape_render_test
