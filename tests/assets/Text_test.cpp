// Text with the current font: splitting at line breaks and wrap widths, measuring, the vertical alignment of the
// draw_text drawers, the frame layout's wrapping, word breaking, justification and heights, and the drop-shadow
// pass of SDF effects. The block font's advances: "A" 5, "B" 7, "V" 6, space 3; U+25AF stands in for the rest.
#include "FontFixtures.h"

#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class TextTest : public FontDrawingTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(FontDrawingTest::SetUp());
        ASSERT_TRUE(Load(BlockFont()));
    }

    bool Load(FontDataFile data)
    {
        ResetFonts();
        m_file = data.Write();
        if (!LoadFontFile(m_file))
            return false;
        GR_Text_SetFont(0);
        return true;
    }

    // The lines as UTF-8 (code points below 128 only).
    static std::vector<std::string> Texts(const TStringList& list)
    {
        std::vector<std::string> texts;
        for (const TStringLine& line : list.lines) {
            std::string text;
            for (const uint32_t* c = list.Text(line); *c; ++c)
                text += char(*c);
            texts.push_back(text);
        }
        return texts;
    }

    std::vector<std::string> Split(const char* text, int32_t width)
    {
        TStringList list;
        GR_Text_SplitLines(text, width, &list);
        return Texts(list);
    }

    std::vector<uint8_t> m_file;
};

using Lines = std::vector<std::string>;

TEST_F(TextTest, LineBreaksPairCRWithLF)
{
    const std::pair<const char*, Lines> cases[] = {
        {"a\r\nb", {"a", "b"}},     {"a\n\rb", {"a", "b"}},          {"a\nb", {"a", "b"}},
        {"a\n\nb", {"a", "", "b"}}, {"a\r\rb", {"a", "", "b"}},      {"a\r\n\nb", {"a", "b"}},
        {"a\n", {"a"}},             {"", {}},                         {"\n", {""}},
    };
    for (const auto& [text, lines] : cases)
        EXPECT_EQ(Split(text, -1), lines) << testing::PrintToString(std::string(text));
}

TEST_F(TextTest, WrappingBreaksAtTheLastSpaceBeforeTheWordThatDoesNotFit)
{
    const struct {
        const char* text;
        int32_t width;
        Lines lines;
    } cases[] = {
        // "AA" is 10 wide: "AA AA" (23) overflows 16 on its second word.
        {"AA AA AA", 16, {"AA", "AA", "AA"}},
        {"AA  AA", 26, {"AA  AA"}},
        // Spaces before the break are cut; the overflow on a space breaks there, further spaces start the next line.
        {"AA    A", 14, {"AA", "  A"}},
        // A word wider than the width stays whole.
        {"AAAAAA AA", 12, {"AAAAAA", "AA"}},
        // A run of spaces before a line break is a line of its own.
        {"   \nAA", 100, {"   ", "AA"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Split(c.text, c.width), c.lines) << c.text << " " << c.width;
}

TEST_F(TextTest, AWrapWidthTooSmallForOneCharacterEndsTheSplitting)
{
    ConsoleCapture console;
    EXPECT_EQ(Split("AB", 0), Lines{});
    EXPECT_NE(console.Text().find("string \"AB\" with width 0 - unable to fit\ncallstack - "), std::string::npos);
}

TEST_F(TextTest, MeasuringWidthsAndHeights)
{
    EXPECT_EQ(GR_Text_Width("AB\nBBB", -1, -1, 0), 21);
    EXPECT_EQ(GR_Text_Width("AB", -1, -1, 2), 14);
    EXPECT_EQ(GR_Text_Width("", -1, -1, 0), 0);
    EXPECT_EQ(GR_Text_Height("AB\nBBB", -1, -1), 2 * 8);
    EXPECT_EQ(GR_Text_Height("AB\nBBB\nB", 30, -1), 8 + 2 * 30);
    EXPECT_EQ(GR_Text_Height("", -1, -1), 0);
    EXPECT_EQ(GR_Text_Height("AA AA", -1, 12), 2 * 8);
}

// Three lines of height 20: draw_text moves up by 20 / 2 + 20 x 2 / 2, draw_text_colour by 20 x 3 / 2; with a
// separation of 30, 40 and 45.
TEST_F(TextTest, MiddleAlignmentOfThePlainAndTheGradientDrawers)
{
    FontDataFile data = BlockFont();
    data.fonts[0]->lineHeight = 20;
    ASSERT_TRUE(Load(data));
    GR_Text_SetVAlign(1);
    const struct {
        bool gradient;
        int32_t separation;
        float shift;
    } cases[] = {{false, -1, 30}, {true, -1, 30}, {false, 30, 40}, {true, 30, 45}};
    for (const auto& c : cases) {
        GR_Batch_Flush();
        if (c.gradient)
            GR_Text_DrawColour(0, 100, "B\nB\nB", c.separation, -1, 0, 0, 0, 0, 1);
        else
            GR_Text_Draw(0, 100, "B\nB\nB", c.separation, -1);
        const std::vector<VertexTCP> v = PendingVertices();
        ASSERT_EQ(v.size(), 12u);
        EXPECT_FLOAT_EQ(v[0].y, 100 - c.shift - 1) << c.gradient << " " << c.separation;
    }
}

TEST_F(TextTest, HorizontalAlignmentAndUnknownAlignments)
{
    GR_Text_SetHAlign(2);
    GR_Text_Draw(50, 0, "AB", -1, -1);
    EXPECT_FLOAT_EQ(PendingVertices()[0].x, 50 - 12 - 1);
    GR_Batch_Flush();
    GR_Text_SetHAlign(1);
    GR_Text_Draw(50, 0, "AB", -1, -1);
    EXPECT_FLOAT_EQ(PendingVertices()[0].x, 50 - 6 - 1);
    GR_Text_SetHAlign(7);
    GR_Text_SetVAlign(-1);
    EXPECT_EQ(GR_Text_GetHAlign(), 0);
    EXPECT_EQ(GR_Text_GetVAlign(), 0);
    GR_Text_SetFont(99);
    EXPECT_EQ(GR_Text_GetFont(), -1);
}

struct Frame {
    Lines lines;
    std::vector<float> widths, gaps, xs, ys;
    float widest, total;
};

Frame LayOut(const char* text, int32_t width, int32_t align, bool framed, int32_t breakWords, float ls = 0,
             float ps = 0)
{
    TStringList list;
    Frame frame{};
    GR_Text_LayoutLines(text, &list, width, 100, align, framed, breakWords, 0, ls, ps, &frame.widest, &frame.total);
    for (const TStringLine& line : list.lines) {
        std::string chars;
        for (const uint32_t* c = list.Text(line); *c; ++c)
            chars += char(*c);
        frame.lines.push_back(chars);
        frame.widths.push_back(line.width);
        frame.gaps.push_back(line.gap);
        frame.xs.push_back(line.xOffset);
        frame.ys.push_back(line.yOffset);
    }
    return frame;
}

TEST_F(TextTest, FramedWordsWrapAndRunsOfSpacesCloseUp)
{
    const Frame frame = LayOut("  AA   AA AA\nB", 26, 0, true, 0);
    EXPECT_EQ(frame.lines, (Lines{"AA AA", "AA", "B"}));
    EXPECT_EQ(frame.widths, (std::vector<float>{23, 10, 7}));
    EXPECT_EQ(frame.ys, (std::vector<float>{0, 8, 16}));
}

// A word wider than the frame is cut into frame-wide pieces, and the next word joins its last piece.
TEST_F(TextTest, BreakingWordsCutsThemIntoFrameWidePieces)
{
    const Frame frame = LayOut("AAAAAAA AA", 18, 0, true, 1);
    EXPECT_EQ(frame.lines, (Lines{"AAA", "AAA", "A AA"}));
    EXPECT_EQ(frame.widths[0], 15);
    const Frame whole = LayOut("AAAAAAA AA", 18, 0, true, 0);
    EXPECT_EQ(whole.lines, (Lines{"AAAAAAA", "AA"}));
}

TEST_F(TextTest, JustifyingLeavesParagraphEndsAndSingleWords)
{
    const Frame frame = LayOut("AA AA AA AA\nAAAAAAAA", 30, 3, true, 0);
    ASSERT_EQ(frame.lines, (Lines{"AA AA", "AA AA", "AAAAAAAA"}));
    EXPECT_FLOAT_EQ(frame.gaps[0], 30 - 23);
    EXPECT_FLOAT_EQ(frame.gaps[1], 0);
    EXPECT_FLOAT_EQ(frame.gaps[2], 0);
    const Frame right = LayOut("AA\nB", 30, 2 | 2 << 8, true, 0);
    EXPECT_EQ(right.xs, (std::vector<float>{20, 23}));
    EXPECT_EQ(right.ys, (std::vector<float>{100 - 16, 100 - 8}));
}

TEST_F(TextTest, HeightsOfTwoParagraphs)
{
    // Line height 8, line spacing 2, paragraph spacing 5.
    EXPECT_FLOAT_EQ(LayOut("AA\nB", 100, 0, true, 0, 2, 5).total, 2 * 8 + 2 + 5);
    const Frame unframed = LayOut("AA\nB", 100, 1, false, 0, 2, 5);
    EXPECT_FLOAT_EQ(unframed.total, 2 * 8 + 2);
    EXPECT_FLOAT_EQ(unframed.widest, 10);
    EXPECT_EQ(unframed.xs, (std::vector<float>{0, 1.5f}));
}

TEST_F(TextTest, MeasuringABoxKeepsTheCurrentFont)
{
    GR_Text_SetFont(-1);
    float width = 0, height = 0;
    GR_Text_MeasureBox("AB\nB", 0, 0, 0, 0, &width, &height);
    EXPECT_FLOAT_EQ(width, 12);
    EXPECT_FLOAT_EQ(height, 16);
    EXPECT_EQ(GR_Text_GetFont(), -1);
}

// An SDF font whose effects ask for a drop shadow is drawn twice: first at the shadow's offset.
TEST_F(TextTest, DropShadowPassComesFirstAtItsOffset)
{
    FontDataFile data = BlockFont();
    data.fonts[0]->sdfSpread = 2;
    ASSERT_TRUE(Load(data));
    FontEffectParams& effects = Font_Data(0)->effects;
    effects.effectsEnabled = 1;
    effects.dropShadowEnable = 1;
    effects.dropShadowOffsetX = 3;
    effects.dropShadowOffsetY = 4;
    GR_Text_Draw(20, 20, "A", -1, -1);
    const std::vector<VertexTCP> v = PendingVertices();
    ASSERT_EQ(v.size(), 8u);
    EXPECT_FLOAT_EQ(v[0].x - v[4].x, 3);
    EXPECT_FLOAT_EQ(v[0].y - v[4].y, 4);
    // The frame drawer takes the effect settings it is given.
    GR_Batch_Flush();
    TStringList list;
    GR_Text_LayoutLines("A", &list, 100, 100, 0, false, 0, 0, 0, 0, nullptr, nullptr);
    FontEffectParams none;
    GR_Text_DrawWithEffects(0, 0, &list, 0, &none, false);
    EXPECT_EQ(PendingVertices().size(), 4u);
}

} // namespace
