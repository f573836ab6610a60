// The five line drawers of a bitmap font, read from the quads they leave in the vertex batch: the one-texel border,
// scales, the ascender offset and the SDF pad, kerning, gradients (a line of no width included), rotation, layer
// text's spacing, and corner ids.
#include "FontFixtures.h"

#include "render/Colour.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class FontDrawTest : public FontDrawingTest {
protected:
    CFontTQ* Load(FontDataFile data)
    {
        m_file = data.Write();
        if (!LoadFontFile(m_file))
            return nullptr;
        GR_Batch_Flush();
        return Font_Data(0);
    }

    std::vector<uint8_t> m_file;
};

// The block font's "A": 4 x 6 at (1, 1) of a 32 x 16 atlas, advance 5, yoffset 2.
TEST_F(FontDrawTest, QuadCoversTheGlyphAndAOneTexelBorder)
{
    CFontTQ* font = Load(BlockFont());
    ASSERT_NE(font, nullptr);
    const std::vector<uint32_t> line = Line("A");
    font->Draw(10, 20, line.data(), 0x123456, 0.5f);
    const std::vector<VertexTCP> v = PendingVertices();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_FLOAT_EQ(v[0].x, 9);
    EXPECT_FLOAT_EQ(v[0].y, 20 + 2 - 1);
    EXPECT_FLOAT_EQ(v[2].x, 9 + 6);
    EXPECT_FLOAT_EQ(v[2].y, 21 + 8);
    EXPECT_FLOAT_EQ(v[0].u, 0.0f);
    EXPECT_FLOAT_EQ(v[0].v, 0.0f);
    EXPECT_FLOAT_EQ(v[2].u, 6.0f / 32);
    EXPECT_FLOAT_EQ(v[2].v, 8.0f / 16);
    for (const VertexTCP& corner : v)
        EXPECT_EQ(corner.colour, 0x7F123456u);
}

// Tops follow the y scale from the line's y, not from y times the scale; an SDF glyph's image carries the spread.
TEST_F(FontDrawTest, ScaledTopsAndTheSDFPad)
{
    struct Case {
        float scaleY;
        int32_t spread, ascenderOffset;
        float top;
    };
    const Case cases[] = {
        {2, 0, 0, 100 + 2 * (2 - 0) - 1},
        {2, 3, 0, 100 + 2 * (2 - 3) - 1},
        {1, 0, 4, 100 - 4 + 2 - 1},
    };
    for (const Case& c : cases) {
        ResetFonts();
        FontDataFile data = BlockFont();
        data.fonts[0]->scaleY = c.scaleY;
        data.fonts[0]->sdfSpread = c.spread;
        data.fonts[0]->ascenderOffset = c.ascenderOffset;
        ASSERT_NE(Load(data), nullptr);
        GR_Text_SetFont(0);
        GR_Text_Draw(10, 100, "A", -1, -1);
        const std::vector<VertexTCP> v = PendingVertices();
        ASSERT_EQ(v.size(), 4u);
        EXPECT_FLOAT_EQ(v[0].y, c.top) << c.scaleY << " " << c.spread;
        EXPECT_FLOAT_EQ(v[3].y - v[0].y, (6 + 2) * c.scaleY);
        EXPECT_FLOAT_EQ(v[0].x, 10 - float(c.spread) - 1);
        GR_Batch_Flush();
    }
}

TEST_F(FontDrawTest, KerningMovesThePenAndMissingGlyphsDoNot)
{
    FontDataFile data = BlockFont();
    data.fonts[0]->glyphs.pop_back(); // no U+25AF
    CFontTQ* font = Load(data);
    ASSERT_NE(font, nullptr);
    const std::vector<uint32_t> line = Line("VZA");
    font->Draw(10, 10, line.data(), 0xFFFFFF, 1);
    const std::vector<VertexTCP> v = PendingVertices();
    ASSERT_EQ(v.size(), 8u);
    // "Z" has no glyph: it neither advances nor keeps "V" as the glyph "A" kerns after.
    EXPECT_FLOAT_EQ(v[4].x, 10 + 6 - 1);
    GR_Batch_Flush();
    const std::vector<uint32_t> kerned = Line("VA");
    font->Draw(10, 10, kerned.data(), 0xFFFFFF, 1);
    EXPECT_FLOAT_EQ(PendingVertices()[4].x, 10 + 6 - 2 - 1);
}

TEST_F(FontDrawTest, GradientAcrossTheLine)
{
    CFontTQ* font = Load(BlockFont());
    ASSERT_NE(font, nullptr);
    const std::vector<uint32_t> line = Line("AB");
    const uint32_t red = 0x0000FF, blue = 0xFF0000, black = 0, white = 0xFFFFFF;
    font->DrawColour(0, 0, line.data(), red, blue, white, black, 1);
    const std::vector<VertexTCP> v = PendingVertices();
    ASSERT_EQ(v.size(), 8u);
    // The line is 12 wide: "A" spans 0..5/12 of the gradient, "B" 5/12..1.
    EXPECT_EQ(v[0].colour & 0xFFFFFF, red);
    EXPECT_EQ(v[1].colour & 0xFFFFFF, Colour_Merge(int32_t(red), int32_t(blue), 5.0f / 12));
    EXPECT_EQ(v[5].colour & 0xFFFFFF, blue);
    EXPECT_EQ(v[6].colour & 0xFFFFFF, white);
    EXPECT_EQ(v[3].colour & 0xFFFFFF, black);
}

// A line whose advances are all 0 has no width: its gradient stays at its start instead of dividing by 0.
TEST_F(FontDrawTest, GradientOfALineOfNoWidthStaysAtItsStart)
{
    FontDataFile data = BlockFont();
    data.fonts[0]->glyphs[1].shift = 0;
    CFontTQ* font = Load(data);
    ASSERT_NE(font, nullptr);
    const std::vector<uint32_t> line = Line("AA");
    for (int form = 0; form < 2; ++form) {
        GR_Batch_Flush();
        if (form == 0)
            font->DrawColour(0, 0, line.data(), 0x0000FF, 0xFF0000, 0x00FF00, 0x000000, 1);
        else
            font->DrawTransformedColour(0, 0, line.data(), 1, 1, 30, 0x0000FF, 0xFF0000, 0x00FF00, 0x000000, 1);
        const std::vector<VertexTCP> v = PendingVertices();
        ASSERT_EQ(v.size(), 8u) << form;
        for (int i : {0, 1, 4, 5})
            EXPECT_EQ(v[size_t(i)].colour & 0xFFFFFF, 0x0000FFu) << form << " " << i;
    }
}

TEST_F(FontDrawTest, RotatedLinesTurnAboutThePen)
{
    CFontTQ* font = Load(BlockFont());
    ASSERT_NE(font, nullptr);
    const std::vector<uint32_t> line = Line("AB");
    font->DrawTransformed(50, 50, line.data(), 2, 1, 90, 0xFFFFFF, 1);
    const std::vector<VertexTCP> v = PendingVertices();
    ASSERT_EQ(v.size(), 8u);
    // At 90 degrees a local offset (u, v) lands at (x + v, y - u): "A"'s top-left (-2, 1), "B"'s pen 10 along.
    EXPECT_NEAR(v[0].x, 50 + 1, 1e-4);
    EXPECT_NEAR(v[0].y, 50 + 2, 1e-4);
    EXPECT_NEAR(v[4].y, 50 - 10 + 2, 1e-4);
    // Below a thousandth of a degree the line is drawn unrotated.
    GR_Batch_Flush();
    font->DrawTransformed(50, 50, line.data(), 2, 1, 0.0005f, 0xFFFFFF, 1);
    EXPECT_FLOAT_EQ(PendingVertices()[0].x, 50 - 2);
}

TEST_F(FontDrawTest, LayerTextSpacingAndTheAscender)
{
    FontDataFile data = BlockFont();
    data.fonts[0]->lineHeight = 12;
    data.fonts[0]->ascender = 9;
    CFontTQ* font = Load(data);
    ASSERT_NE(font, nullptr);
    const std::vector<uint32_t> line = Line("A ZB");
    font->DrawWithEffects(0, 0, line.data(), 0xFFFFFF, 1, 2, 10, true);
    const std::vector<VertexTCP> v = PendingVertices();
    ASSERT_EQ(v.size(), 12u);
    // "A" 5 + 2, the space 3 + 2 + 10, the fallback of "Z" 8 + 2: "B" at 32.
    EXPECT_FLOAT_EQ(v[8].x, 32 - 1);
    EXPECT_FLOAT_EQ(v[0].y, float(12 - 9) + 2 - 1);
}

TEST_F(FontDrawTest, CornerIdsRideOnRedAndBlue)
{
    CFontTQ* font = Load(BlockFont());
    ASSERT_NE(font, nullptr);
    GR_GetDrawState().cornerIds = true;
    const std::vector<uint32_t> line = Line("A");
    font->Draw(0, 0, line.data(), 0xFFFFFF, 1);
    const std::vector<VertexTCP> v = PendingVertices();
    ASSERT_EQ(v.size(), 4u);
    const uint32_t want[4] = {0x00, 0x01, 0x10000, 0x10001};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(v[size_t(i)].colour & 0x10001, want[i]) << i;
}

} // namespace
