// Sprite fonts: a glyph per frame for the characters of a map, the appended space, proportional and fixed advances,
// the frames drawn through the sprite (origin at the pen, or the frame's top-left for layer text), and the sprite
// font built-ins with their messages.
#include "FontFixtures.h"
#include "SpriteFixtures.h"

#include "assets/Font_Builtins.h"
#include "assets/Sprite_Table.h"
#include "render/Graphics_Builtins.h"
#include "support/BuiltinCaller.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

namespace {

class FontSpriteTest : public SpriteTest, public BuiltinCaller {
protected:
    void SetUp() override
    {
        SpriteTest::SetUp();
        ResetFonts();
        Start_Frame();
        GR_SetViewArea(0, 0, 64, 64, 0);
        MakeBatchRoom();
        Function_Free();
        Font_ProvideGraphicsHandlers();
        Graphics_RegisterBuiltins();
        Resource_RegisterBuiltins();
        Graphics_ForgetProvidedHandlers();
        // "spr_glyphs": 8 frames of 8 x 8, each entry cropped to columns 2..5; origin (4, 4).
        SpriteDataFile data;
        std::vector<uint32_t> frames;
        for (int16_t i = 0; i < 8; ++i) {
            data.entries.push_back({int16_t(8 * i + 2), 0, 4, 8, 2, 0, 4, 8, 8, 8, 0});
            frames.push_back(uint32_t(i + 1));
        }
        data.records = {ImageRecord(SolidPng(64, 8, 0xFFFFFFFF))};
        datafile::SpriteEntry sprite = PlainSprite("spr_glyphs", 8, 8, frames);
        sprite.xOrigin = 4;
        sprite.yOrigin = 4;
        data.sprites = {sprite};
        m_file = data.Write();
        ASSERT_TRUE(ReadSpriteChunks(m_file));
    }
    void TearDown() override
    {
        Function_Free();
        ResetFonts();
        SpriteTest::TearDown();
    }

    double FontRef() { return double(LastResult().v32); }
};

TEST_F(FontSpriteTest, AGlyphAFrameAndAnAppendedSpace)
{
    CFontTQ* font = Font_Data(Font_AddSprite(0, 65, true, 1));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->glyphCount, 9);
    EXPECT_EQ(font->first, 32u);
    EXPECT_EQ(font->last, 41);
    EXPECT_STREQ(font->fontName, "spr_glyphs");
    EXPECT_EQ(font->lineHeight, 8);
    const FontGlyph* c = font->GetGlyph('C', false);
    EXPECT_EQ(c->w, 2);    // the frame
    EXPECT_EQ(c->shift, 5); // the cropped width 4 and the separation
    EXPECT_EQ(c->offset, -2);
    EXPECT_EQ(font->GetGlyph(' ', false)->shift, 5);
    CFontTQ* fixed = Font_Data(Font_AddSprite(0, 65, false, 1));
    EXPECT_EQ(fixed->GetGlyph('C', false)->shift, 9);
    EXPECT_EQ(fixed->GetGlyph('C', false)->offset, 0);
}

// A map shorter than the frames: its characters, then the space on the next frame, as wide as the widest glyph.
TEST_F(FontSpriteTest, AMapOfTwoCharacters)
{
    CFontTQ* font = Font_Data(Font_AddSpriteExt(0, "ЖB", true, 3));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->glyphCount, 3);
    EXPECT_EQ(font->first, 32u);
    EXPECT_EQ(font->last, 35);
    const FontGlyph* space = font->GetGlyph(' ', false);
    EXPECT_EQ(space->w, 2);
    EXPECT_EQ(space->shift, 7);
    EXPECT_EQ(font->GetGlyph(0x416, false)->w, 0);
    // A map with its own space appends none.
    EXPECT_EQ(Font_Data(Font_AddSpriteExt(0, "A B", true, 0))->glyphCount, 3);
}

// Frames are drawn through the sprite: its origin at the pen, for layer text its frame's top-left.
TEST_F(FontSpriteTest, FramesDrawnAtThePen)
{
    CFontTQ* font = Font_Data(Font_AddSprite(0, 65, true, 0));
    const std::vector<uint32_t> line = Line("A B");
    font->Draw(20, 20, line.data(), 0xFFFFFF, 1);
    std::vector<VertexTCP> v = Pending<VertexTCP>();
    ASSERT_EQ(v.size(), 8u);
    // "A": the pen at 20, the offset -2, the origin 4 and the crop 2: the image from 16; "B" after 4 + the space's 4.
    EXPECT_FLOAT_EQ(v[0].x, 16);
    EXPECT_FLOAT_EQ(v[0].y, 16);
    EXPECT_FLOAT_EQ(v[4].x, 16 + 8);
    GR_Batch_Flush();
    font->DrawWithEffects(20, 20, line.data(), 0xFFFFFF, 1, 1, 10, false);
    v = Pending<VertexTCP>();
    ASSERT_EQ(v.size(), 8u);
    EXPECT_FLOAT_EQ(v[0].x, 20);
    EXPECT_FLOAT_EQ(v[0].y, 20);
    EXPECT_FLOAT_EQ(v[4].x, 20 + 4 + 1 + 4 + 1 + 10);
    GR_Batch_Flush();
    font->DrawColour(20, 20, line.data(), 0x0000FF, 0x0000FF, 0xFF0000, 0xFF0000, 1);
    v = Pending<VertexTCP>();
    ASSERT_EQ(v.size(), 8u);
    EXPECT_FLOAT_EQ(v[0].x, 16);
    EXPECT_EQ(v[3].colour & 0xFFFFFF, 0xFF0000u);
}

// Below a thousandth of a degree a line is drawn unrotated; just above, the frames land in the same places.
TEST_F(FontSpriteTest, TinyAnglesPlaceFramesAlike)
{
    CFontTQ* font = Font_Data(Font_AddSprite(0, 65, true, 0));
    const std::vector<uint32_t> line = Line("AB");
    std::vector<VertexTCP> drawn[2];
    const float angles[2] = {0.0005f, 0.002f};
    for (int i = 0; i < 2; ++i) {
        GR_Batch_Flush();
        font->DrawTransformed(30, 30, line.data(), 2, 2, angles[i], 0xFFFFFF, 1);
        drawn[i] = Pending<VertexTCP>();
        ASSERT_EQ(drawn[i].size(), 8u);
    }
    for (size_t k = 0; k < 8; ++k) {
        EXPECT_NEAR(drawn[0][k].x, drawn[1][k].x, 0.01f) << k;
        EXPECT_NEAR(drawn[0][k].y, drawn[1][k].y, 0.01f) << k;
    }
    EXPECT_NEAR(drawn[0][0].x, 30 + 2 * (-2 - 4 + 2), 0.01f);
}

TEST_F(FontSpriteTest, BuiltinsAndTheirMessages)
{
    Call("font_add_sprite", {7, 65, 1, 0});
    EXPECT_EQ(error, "Trying to create font from non-existing sprite.");
    EXPECT_EQ(LastResult().v32, -1);
    Call("font_add_sprite", {0, 65, 1, 0});
    const double font = FontRef();
    EXPECT_EQ(Call("font_get_first", {font}), 32);
    EXPECT_EQ(Call("font_get_last", {font}), 41);
    // Its glyphs in font_get_info hold only their frame.
    Call("font_get_info", {font});
    const RValue* glyphs = LastResult().obj->FindVarSlotByName("glyphs");
    ASSERT_NE(glyphs, nullptr);
    const RValue* b = glyphs->obj->FindVarSlotByName("B");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->obj->FindVarSlotByName("char")->val, 1);
    EXPECT_EQ(b->obj->FindVarSlotByName("x"), nullptr);
    RValue args[] = {Number(0), String("AB"), Number(1), Number(0)};
    CallWith("font_add_sprite_ext", args, 4);
    RValue_Free(&args[1]);
    EXPECT_EQ(Call("font_get_last", {FontRef()}), 35);
    EXPECT_EQ(Call("font_replace_sprite", {9, 0, 65, 1, 0}), 0);
    EXPECT_EQ(error, "font_replace_sprite argument 1 invalid reference to (font) - requested 9 max is 2");
    EXPECT_EQ(Call("font_replace_sprite", {font, 7, 65, 1, 0}), 0);
    EXPECT_EQ(error, "Trying to replace font from non-existing sprite.");
    EXPECT_EQ(Call("font_replace_sprite", {font, 0, 97, 1, 0}), 1);
    EXPECT_EQ(Font_Data(int32_t(font))->GetGlyph('a', false)->w, 0);
    EXPECT_STREQ(Font_GetName(int32_t(font)), "__newfont0");
    ASSERT_TRUE(Font_Delete(int32_t(font)));
    EXPECT_EQ(Call("font_replace_sprite", {font, 0, 97, 1, 0}), 0);
    EXPECT_EQ(error, "Trying to replace non-existing font.");
}

} // namespace
