// Drawing primitives, colour, textured quads and the graphics table, drawn headless and read back.
#include "support/BuiltinCaller.h"
#include "support/RenderFrame.h"

#include "render/Colour.h"
#include "render/GR_CullRect.h"
#include "render/GR_DrawState.h"
#include "render/GR_Primitives.h"
#include "render/GR_TexturePage.h"
#include "render/GR_TexturedQuads.h"
#include "render/Graphics_Builtins.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The tests draw into a headless 128 x 128 session, through direct GR_ calls or through builtins
// called by name, and check the pixels read back, the vertices waiting in the batch or the error
// text. DrawingTest gives each test fresh draw state, a newly registered function table and a
// black frame; QuadTest adds a texture page and a registered entry. Drawing is batched, so the
// pixel helpers flush before they read, and a test that counts pending vertices flushes first to
// start from zero.
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFF;

class DrawingTest : public ::testing::Test, public BuiltinCaller {
protected:
    void SetUp() override
    {
        // Draw state and the function table are global, so whatever an earlier test changed is put
        // back before this one starts.
        GR_DrawState_Reset();
        Function_Free();
        Graphics_RegisterBuiltins();
        ASSERT_TRUE(m_session.Started());
        Start_Frame();
        GR_Draw_Clear(0xFF000000);
    }
    void TearDown() override
    {
        // Pending vertices go out while the state they were drawn with still stands; m_session
        // outlives this call, being destroyed with the fixture.
        GR_Batch_Flush();
        Function_Free();
        GR_DrawState_Reset();
    }

    // The columns of row y that are lit (not black).
    std::vector<int> LitColumns(int y)
    {
        GR_Batch_Flush();
        std::vector<uint32_t> row = ReadFrame(0, y, 128, 1);
        std::vector<int> lit;
        for (int x = 0; x < 128; ++x) {
            // The mask drops alpha: the cleared background is 0xFF000000, which would otherwise
            // count as lit.
            if ((row[size_t(x)] & 0xFFFFFF) != 0)
                lit.push_back(x);
        }
        return lit;
    }

    uint32_t Pixel(int x, int y)
    {
        GR_Batch_Flush();
        return ReadFrame(x, y, 1, 1).at(0);
    }

    RenderSession m_session{RenderSession::Device::Headless, 128, 128};
};

TEST_F(DrawingTest, CirclePrecisionRoundsToMultiplesOfFourWithinFourToSixtyFour)
{
    // Pairs of the value set and the value read back: 63 rounds down to 60, while 1000 and -3 are
    // clamped to the ends of the range.
    const int cases[][2] = {{5, 4}, {63, 60}, {1000, 64}, {-3, 4}};
    for (const auto& c : cases) {
        GR_Draw_SetCirclePrecision(c[0]);
        EXPECT_EQ(GR_Draw_GetCirclePrecision(), c[1]) << c[0];
    }
    // The loop left the precision at 4, its last case, so the circle alone must queue 12 vertices.
    GR_Batch_Flush();
    GR_Draw_Circle(50, 50, 10, false);
    EXPECT_EQ(GR_Batch_PendingCount(), 3 * 4); // a filled circle is 3 x precision vertices
}

TEST_F(DrawingTest, RectangleOffsetWidensTheRightEdgeByAHundredth)
{
    GR_Draw_SetColour(0xFFFFFF);
    GR_Draw_Rectangle(10, 10, 20, 20, false);
    const std::vector<int> withOffsets = LitColumns(15);
    ASSERT_FALSE(withOffsets.empty());
    EXPECT_EQ(withOffsets.front(), 10);
    EXPECT_EQ(withOffsets.back(), 20); // the edge at 21.01 covers pixel 20 (centre 20.5), not 21
    GR_Draw_Clear(0xFF000000);
    // Without the offsets the right edge falls at 20, short of pixel 20's centre at 20.5, so
    // column 19 is the last one lit.
    GR_GetDrawState().offsetX = GR_GetDrawState().offsetY = 0;
    GR_Draw_Rectangle(10, 10, 20, 20, false);
    EXPECT_EQ(LitColumns(15).back(), 19);
}

TEST_F(DrawingTest, HealthbarAtFiftyIsTheMiddleColour)
{
    GR_GetDrawState().offsetX = GR_GetDrawState().offsetY = 0;
    // An amount of 50 in 100 gives the merge fraction 0.5 and fills the bar to about x = 50: pixel
    // 10 lies inside the fill, and pixel 60 beyond it keeps the black of the clear.
    Call("draw_healthbar", {0, 0, 100, 20, 50, 0, 0x0000FF, 0xFF0000, 0, 0, 0});
    EXPECT_EQ(error, "");
    EXPECT_EQ(Pixel(10, 10), 0xFF000000 | Colour_Merge(0x0000FF, 0xFF0000, 0.5f));
    EXPECT_EQ(Pixel(60, 10) & 0xFFFFFF, 0u); // half the bar
}

TEST_F(DrawingTest, UserPrimitiveTextureMustBeAPageOrALiveEntry)
{
    // A plain number is taken as a page index, and this test has created no page 7.
    Call("draw_primitive_begin_texture", {4, 7});
    EXPECT_EQ(error, "Illegal texture supplied.");
    TexturePageEntry stale{};
    RValue args[2];
    RValue_InitReal(&args[0], 4);
    RValue_InitUnset(&args[1]);
    args[1].kind = VALUE_PTR;
    args[1].ptr = &stale;
    CallWith("draw_primitive_begin_texture", args, 2);
    EXPECT_EQ(error, "Illegal texture supplied."); // an address no page entry was registered at
    Call("draw_primitive_begin", {4});
    // One vertex more than a primitive takes: the count stops at 1001 and the last call adds
    // nothing.
    for (int i = 0; i < 1002; ++i)
        GR_Primitive_Vertex(float(i), 0);
    EXPECT_EQ(GR_Primitive_Count(), 1001);
}

TEST_F(DrawingTest, ClearExtNeedsColourAndAlphaTogether)
{
    RValue args[3];
    RValue_InitReal(&args[0], 0xFF);
    // A colour with an undefined alpha is refused; the same call passes once alpha is a number.
    RValue_InitUndefined(&args[1]);
    CallWith("draw_clear_ext", args, 2);
    EXPECT_EQ(error, "draw_clear_ext() - argument alpha must be specified if argument col is not undefined");
    RValue_InitReal(&args[1], 1.0);
    CallWith("draw_clear_ext", args, 2);
    EXPECT_EQ(error, "");
    // Red sits in the low byte and alpha in the top one, so colour 0xFF with alpha 1.0 reads back
    // as 0xFF0000FF.
    EXPECT_EQ(Pixel(3, 3), 0xFF0000FFu);
}

TEST_F(DrawingTest, ColourBuiltins)
{
    struct Case {
        const char* name;
        std::vector<double> args;
        double expected;
    };
    // Colours are packed as 0xBBGGRR and hue runs over 0 to 255, so green at 120 degrees gives 85
    // and blue at 240 gives 170. Out-of-range input is not clamped: a red of 256 stays 256, and
    // merging by 2 takes each channel to 510, or 0x1FE, of which the low byte 0xFE remains.
    const Case cases[] = {
        {"colour_get_hue", {0x00FF00}, 85},          {"colour_get_hue", {0xFF0000}, 170},
        {"colour_get_saturation", {0x808080}, 0},    {"make_colour_rgb", {256, 0, 0}, 256},
        {"make_colour_rgb", {-1, 0, 0}, -1},         {"make_colour_hsv", {255, 255, 255}, 255},
        {"make_colour_hsv", {0, 0, 100}, 0x646464},  {"merge_colour", {0, 0xFFFFFF, 0.5}, 0x808080},
        {"merge_colour", {0, 0xFFFFFF, 2}, 0xFEFEFE}, {"colour_get_blue", {0x123456}, 0x12},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Call(c.name, c.args), c.expected) << c.name;
}

TEST_F(DrawingTest, GraphicsTableKeepsItsOrderForTheRowsOfOtherIssues)
{
    size_t count = 0;
    const BuiltinFunction* order = Graphics_OrderTable(&count);
    ASSERT_EQ(count, 332u);
    EXPECT_STREQ(order[8].name, "draw_enable_drawevent");
    EXPECT_STREQ(order[331].name, "is_keyboard_used_debug_overlay");
    // Rows handed over by a subsystem above the renderer take their place in the order.
    Function_Free();
    const BuiltinFunction provided[] = {{"display_get_width", [](RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*) {}, 0}};
    Graphics_ProvideHandlers(provided, 1);
    Graphics_RegisterBuiltins();
    // Forgetting the provided rows leaves those already registered in place, as the next checks
    // show, and keeps them out of later registrations.
    Graphics_ForgetProvidedHandlers();
    EXPECT_STREQ(Function_GetRow(0)->name, "display_get_width");
    // A row number is not an index into the order: this name has index 8 there but lands in row 1.
    EXPECT_STREQ(Function_GetRow(1)->name, "draw_enable_drawevent");
    int32_t setColour = -1, setColor = -1;
    Function_Find("draw_set_colour", &setColour);
    Function_Find("draw_set_color", &setColor);
    // Both spellings must reach one handler.
    EXPECT_EQ(Function_GetRow(setColour)->handler, Function_GetRow(setColor)->handler);
}

// A 32 x 32 white page and an entry whose cropped 22 x 22 image starts 5 pixels into a 32-pixel frame.
class QuadTest : public DrawingTest {
protected:
    void SetUp() override
    {
        // The base comes first because creating a texture needs the started session.
        DrawingTest::SetUp();
        std::vector<uint32_t> white(32 * 32, kOpaqueWhite);
        m_page = GR_Texture_Create(32, 32, white.data(), uint32_t(white.size() * 4), 6, 0);
        m_entry = {0, 0, 22, 22, 5, 5, 22, 22, 32, 32, int16_t(m_page)};
        GR_TPE_Register(&m_entry);
    }
    void TearDown() override
    {
        // Entries are registered by address, so this one must be withdrawn before the fixture that
        // holds it is destroyed.
        GR_TPE_Unregister(&m_entry);
        DrawingTest::TearDown();
    }

    int32_t m_page = -1;
    TexturePageEntry m_entry{};
};

TEST_F(QuadTest, CroppedEntryKeepsItsPlaceAboutTheOrigin)
{
    const float scales[] = {1, 2};
    // The origin is at 16 and the image starts at 5, so its left edge lies 11 pixels left of x =
    // 50, or 22 at scale 2.
    const int lefts[] = {50 - 11, 50 - 22};
    for (int i = 0; i < 2; ++i) {
        GR_Draw_Clear(0xFF000000);
        ASSERT_TRUE(GR_Texture_DrawTPE(&m_entry, 16, 16, 50, 50, scales[i], scales[i], 0, 0xFFFFFF, 1));
        EXPECT_EQ(LitColumns(50).front(), lefts[i]) << scales[i];
    }
}

TEST_F(QuadTest, PageOfSizeZeroIsDrawnEightByEightAndKeepsIt)
{
    GR_PageRecord* record = GR_Page_Record(m_page);
    // With no size on record the draw falls back to 8 x 8, lighting columns 10 to 17, and writes
    // that size into the record.
    record->width = record->height = 0;
    ASSERT_TRUE(GR_Texture_Draw(m_page, 0, 0, 10, 10, 1, 1, 0, 0xFFFFFF, 1));
    const std::vector<int> lit = LitColumns(12);
    EXPECT_EQ(lit.front(), 10);
    EXPECT_EQ(lit.back(), 17);
    EXPECT_EQ(record->width, 8);
}

TEST_F(QuadTest, TiledFrameOverTheCullRectangle)
{
    GR_SetCullRect(0, 0, 100, 100, 0);
    GR_Batch_Flush();
    ASSERT_TRUE(GR_Texture_DrawTiledTPE(&m_entry, 0, 0, 0, 0, 1, 1, true, true, {}, 0xFFFFFF, 1));
    // Six columns by six rows of tiles at 6 vertices each make 216. Four 32-pixel tiles would
    // already span the 100 pixels, so the tiling reaches past the rectangle.
    EXPECT_EQ(GR_Batch_PendingCount(), 6 * 6 * 6);
    GR_Batch_Flush();
    // At this scale a tile is 0.00032 pixels wide and over 300,000 would fit across the rectangle;
    // the call still reports success but queues nothing.
    ASSERT_TRUE(GR_Texture_DrawTiledTPE(&m_entry, 0, 0, 0, 0, 0.00001f, 0.00001f, true, true, {}, 0xFFFFFF, 1));
    EXPECT_EQ(GR_Batch_PendingCount(), 0);
}

TEST_F(QuadTest, PartOutsideTheCroppedImageDrawsNothing)
{
    GR_Batch_Flush();
    // The part covers 0 to 4 of the frame and the image begins at 5, so they do not overlap. That
    // counts as success, not failure.
    EXPECT_TRUE(GR_Texture_DrawPartTPE(&m_entry, 0, 0, 4, 4, 0, 0, 1, 1, 0xFFFFFF, 1));
    EXPECT_EQ(GR_Batch_PendingCount(), 0);
}

} // namespace
