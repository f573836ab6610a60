// Sprite drawing, read from the vertices each draw leaves in the batch: the frame an image picks, culling against
// the view (through the world matrix) and its switch, the numbered lines of a draw that cannot reach its page, the
// refusals of nine-slice sprites, and one frame drawn and read back.
#include "SpriteFixtures.h"

#include "assets/NineSlice.h"
#include "core/Runtime_Error.h"
#include "render/GPU_Builtins.h"
#include "render/Matrix4.h"
#include "render/StateManagerM.h"
#include "support/ScriptErrors.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Each test builds a small sprite, issues draws and inspects the pending batch, either by counting
// its vertices or by matching its texture to one of the sprite's pages. Draws share that batch, so
// a draw that left vertices must be flushed before the next count means anything; DrawnPage does
// this flush itself. The culling switch and the world matrix are shared state too, and the fixture
// puts them back. The last test goes further and reads pixels from a started frame. Colours are
// packed with red in the lowest byte and alpha in the highest.
constexpr uint32_t kRed = 0xFF0000FF, kGreen = 0xFF00FF00, kBlue = 0xFFFF0000, kWhite = 0xFFFFFFFF;

class SpriteDrawTest : public SpriteTest {
protected:
    void SetUp() override
    {
        SpriteTest::SetUp();
        // The culling test relies on this view: x and y run from 0 to 64, so a sprite at 32, 32 is
        // inside and one at 5000 is far out.
        GR_SetViewArea(0, 0, 64, 64, 0);
        GR_Batch_Flush();
    }
    void TearDown() override
    {
        // The culling test ends with the switch on and the world moved by 5000. Left that way,
        // later tests would see draws culled or kept for the wrong reason.
        GR_SetSpriteCullOff(false);
        GR_Matrix_Set(kMatrixWorld, Matrix_Identity());
        SpriteTest::TearDown();
    }

    // A run-time sprite of 4 frames of 8 x 8 (a page each).
    CSprite* FourFrames()
    {
        // The name matters: the expected console lines further down contain it.
        CSprite* sprite = Sprite_Data(Sprite_Create("spr_four"));
        const std::vector<uint32_t> pixels = ColouredFrames(8, 8, {kRed, kGreen, kBlue, kWhite});
        // The source is one strip 32 pixels wide, cut into 4 frames of 8. Frame k has page k,
        // which lets DrawnPage's answer be compared with a frame number.
        sprite->LoadFromPixels(reinterpret_cast<const uint8_t*>(pixels.data()), 32, 8, 4, true, false, false, 0, 0,
                               true);
        return sprite;
    }

    // The page whose texture the batch holds after a draw; -1 when nothing was drawn.
    static int32_t DrawnPage(const CSprite* sprite)
    {
        int32_t type = -1;
        uint32_t format = 0;
        GPUTexture* texture = nullptr;
        const void* vertices = GR_Batch_PendingVertices(&type, &format, &texture);
        int32_t page = -1;
        // With no pending vertices the loop is skipped and the answer stays -1. Otherwise the page
        // is found by comparing texture pointers, so it works without knowing the vertex format.
        for (int32_t i = 0; vertices && i < sprite->textureCount; ++i) {
            const TexturePage* row = GR_Texture_GetRow(sprite->textures[i]);
            if (row && row->texture == texture)
                page = i;
        }
        // Flushed after the texture has been compared, so the next case starts from an empty
        // batch.
        GR_Batch_Flush();
        return page;
    }
};

TEST_F(SpriteDrawTest, AnImagePicksItsFrameWrapped)
{
    const CSprite* sprite = FourFrames();
    // Whole numbers wrap modulo 4: -1 gives 3, -5 gives 3, 9 gives 1, and 5.7 becomes 5 and then
    // 1. The two instance draws differ below zero: -0.5 truncated is frame 0, but floored it is
    // -1, which wraps to 3.
    const struct {
        const char* name;
        void (*draw)(const CSprite*, float image);
        float image;
        int32_t frame;
    } cases[] = {
        {"Draw -1", [](const CSprite* s, float i) { s->Draw(i, 20, 20, 1, 1, 0, 0xFFFFFF, 1); }, -1, 3},
        {"Draw 5.7", [](const CSprite* s, float i) { s->Draw(i, 20, 20, 1, 1, 0, 0xFFFFFF, 1); }, 5.7f, 1},
        {"DrawPlain -5", [](const CSprite* s, float i) { s->DrawPlain(i, 20, 20); }, -5, 3},
        {"DrawInstanceSimple -0.5 truncates", [](const CSprite* s, float i) { s->DrawInstanceSimple(i, 20, 20); },
         -0.5f, 0},
        {"DrawInstance -0.5 floors",
         [](const CSprite* s, float i) { s->DrawInstance({i, 20, 20, 1, 1, 0, 0xFFFFFF, 1}); }, -0.5f, 3},
        {"DrawStretched 2", [](const CSprite* s, float i) { s->DrawStretched(i, 0, 0, 16, 16, 0xFFFFFF, 1); }, 2, 2},
        {"DrawPart 9", [](const CSprite* s, float i) { s->DrawPart(i, 0, 0, 4, 4, 0, 0, 1, 1, 0xFFFFFF, 1); }, 9, 1},
        // Numbers beyond any integer still pick a frame.
        {"Draw NaN", [](const CSprite* s, float i) { s->Draw(i, 20, 20, 1, 1, 0, 0xFFFFFF, 1); }, NAN, 0},
        {"Draw 1e30", [](const CSprite* s, float i) { s->Draw(i, 20, 20, 1, 1, 0, 0xFFFFFF, 1); }, 1e30f, 0},
        {"DrawInstanceSimple -infinity", [](const CSprite* s, float i) { s->DrawInstanceSimple(i, 20, 20); },
         -INFINITY, 0},
    };
    for (const auto& c : cases) {
        c.draw(sprite, c.image);
        EXPECT_EQ(DrawnPage(sprite), c.frame) << c.name;
    }
}

TEST_F(SpriteDrawTest, CullingDropsWhatTheViewCannotSeeUnlessSwitchedOff)
{
    const CSprite* sprite = FourFrames();
    sprite->Draw(0, 32, 32, 1, 1, 0, 0xFFFFFF, 1);
    // One unsliced frame is a quad of 4 vertices.
    EXPECT_EQ(GR_Batch_PendingCount(), 4);
    GR_Batch_Flush();
    sprite->Draw(0, 5000, 32, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(GR_Batch_PendingCount(), 0);
    // The radius grows with the scale: at 8 times its size the sprite reaches into the view again.
    sprite->Draw(0, 64 + 60, 32, 8, 8, 0, 0xFFFFFF, 1);
    // The quad covers x 124 to 188, wholly right of the view, and is still batched: the check
    // works with a radius around the sprite and so keeps some draws that end up off screen.
    EXPECT_EQ(GR_Batch_PendingCount(), 4);
    GR_Batch_Flush();
    Matrix4 world = Matrix_Identity();
    // Element 12 is the x translation, so a sprite drawn at 32 lands at 5032. Culling by the
    // sprite's own position alone would wrongly keep it.
    world.m[12] = 5000;
    GR_Matrix_Set(kMatrixWorld, world);
    sprite->DrawPlain(0, 32, 32);
    EXPECT_EQ(GR_Batch_PendingCount(), 0);
    GR_SetSpriteCullOff(true);
    sprite->Draw(0, 5000, 32, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(GR_Batch_PendingCount(), 4);
}

TEST_F(SpriteDrawTest, AFrameWithoutItsEntryIsReportedAndNotDrawn)
{
    SpriteDataFile data;
    data.records = {ImageRecord(SolidPng(8, 8, kRed))};
    data.entries = {datafile::WholeImageEntry(8, 8, 0)};
    // Frame references count from 1: the first frame uses entry 0 of the list, and the 0 of the
    // second frame means it has no entry.
    data.sprites = {PlainSprite("spr_hole", 8, 8, {1, 0})};
    m_file = data.Write();
    ASSERT_TRUE(ReadSpriteChunks(m_file));
    DebugConsoleCapture console;
    Sprite_Data(0)->Draw(1, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(GR_Batch_PendingCount(), 0);
    EXPECT_EQ(console.Text(), "Error: Texture page for spr_hole is not loaded\n");
    // The failed draw left the batch empty, so the 4 vertices counted next belong to this draw.
    Sprite_Data(0)->Draw(0, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(GR_Batch_PendingCount(), 4);
}

TEST_F(SpriteDrawTest, ADrawWhosePageIsGoneNamesItsPath)
{
    CSprite* sprite = FourFrames();
    // A sprite drawn from its pages alone, whose first page is gone.
    sprite->FreeOwnedEntries();
    GR_Texture_Unload(sprite->textures[0]);
    sprite->textures[0] = -1;
    // Shared arguments for the table's function pointers: the colours serve DrawGeneral, and the
    // corners, four x, y pairs running round the quad from its top left, serve DrawPos.
    const uint32_t colours[4] = {kWhite, kWhite, kWhite, kWhite};
    const float corners[8] = {0, 0, 8, 0, 8, 8, 0, 8};
    const struct {
        void (*draw)(const CSprite*, const uint32_t*, const float*);
        const char* line;
    } cases[] = {
        {[](const CSprite* s, const uint32_t*, const float*) { s->Draw(0, 9, 9, 1, 1, 0, 0, 1); },
         "Error attempting to draw sprite spr_four\n"},
        {[](const CSprite* s, const uint32_t*, const float*) { s->DrawInstance({0, 9, 9, 1, 1, 0, 0, 1}); },
         "Error attempting to draw sprite (4) spr_four\n"},
        {[](const CSprite* s, const uint32_t*, const float*) { s->DrawPlain(0, 9, 9); },
         "Error attempting to draw sprite (6) spr_four\n"},
        {[](const CSprite* s, const uint32_t*, const float*) { s->DrawStretched(0, 9, 9, 4, 4, 0, 1); },
         "Error attempting to draw sprite (11) spr_four\n"},
        {[](const CSprite* s, const uint32_t*, const float*) { s->DrawPart(0, 0, 0, 4, 4, 9, 9, 1, 1, 0, 1); },
         "Error attempting to draw sprite (13) spr_four\n"},
        {[](const CSprite* s, const uint32_t* c, const float*) { s->DrawGeneral(0, 0, 0, 4, 4, 9, 9, 1, 1, 0, c, 1); },
         "Error attempting to draw sprite (15) spr_four\n"},
        // Corner draws need entries: without them nothing is drawn and nothing said.
        {[](const CSprite* s, const uint32_t*, const float* p) { s->DrawPos(0, p, 0, 1); }, ""},
    };
    for (const auto& c : cases) {
        // A fresh capture per case keeps the comparison to the line of one draw. The number in
        // brackets tells which drawing path failed; Draw itself has none.
        DebugConsoleCapture console;
        c.draw(sprite, colours, corners);
        EXPECT_EQ(console.Text(), c.line);
        EXPECT_EQ(GR_Batch_PendingCount(), 0);
    }
    // The other frames still draw.
    sprite->Draw(1, 9, 9, 1, 1, 0, 0xFFFFFF, 1);
    // Pages 1 to 3 are still there, and without entries the frame is drawn straight from its page.
    EXPECT_EQ(GR_Batch_PendingCount(), 4);
}

TEST_F(SpriteDrawTest, DrawsThatCannotTakeNineSlicesRefuseThem)
{
    CSprite* sprite = FourFrames();
    auto* nine = new CNineSliceData();
    nine->enabled = true;
    sprite->SetNineSlice(nine);
    const uint32_t colours[4] = {kWhite, kWhite, kWhite, kWhite};
    const float corners[8] = {0, 0, 8, 0, 8, 8, 0, 8};
    const std::string refusal = "This function can't be used to draw sprites that have nine-slice drawing enabled";
    // The refusal is raised as a script error, not printed to the console, so it is caught and
    // compared as text.
    EXPECT_EQ(ScriptErrorOf([&] { sprite->DrawGeneral(0, 0, 0, 4, 4, 9, 9, 1, 1, 0, colours, 1); }), refusal);
    EXPECT_EQ(ScriptErrorOf([&] { sprite->DrawPart(0, 0, 0, 4, 4, 9, 9, 1, 1, 0, 1); }), refusal);
    EXPECT_EQ(ScriptErrorOf([&] { sprite->DrawPos(0, corners, 0, 1); }), refusal);
    EXPECT_EQ(ScriptErrorOf([&] { sprite->DrawTiled(0, 0, 0, 1, 1, true, true, 0, 0, 64, 64, 0, 1); }), refusal);
    // The drawing paths that take nine slices draw 54 vertices of nine cells.
    sprite->Draw(0, 20, 20, 2, 2, 0, 0xFFFFFF, 1);
    // Nine cells of two triangles, 6 vertices per cell, where an unsliced frame takes 4 in total.
    EXPECT_EQ(GR_Batch_PendingCount(), 54);
    GR_Batch_Flush();
    sprite->DrawStretched(0, 20, 20, 0, 30, 0xFFFFFF, 1); // a width of 0 draws nothing
    EXPECT_EQ(GR_Batch_PendingCount(), 0);
}

TEST_F(SpriteDrawTest, ADrawnFrameShowsItsPixels)
{
    const CSprite* sprite = FourFrames();
    Start_Frame();
    GR_Clear(0xFF000000, 1, 0, kClearColour);
    // An 8 pixel frame at twice its size covers 10 to 25 on both axes, so 12 and 24 lie inside and
    // 26 is the first probe outside.
    sprite->Draw(1, 10, 10, 2, 2, 0, 0xFFFFFF, 1);
    sprite->Draw(2, 40, 40, 1, 1, 0, 0xFFFFFF, 0.5f);
    // The draws reach the frame with this flush; reading before it could miss them.
    GR_Batch_Flush();
    EXPECT_EQ(ReadFrame(12, 12, 1, 1).at(0), kGreen);
    EXPECT_EQ(ReadFrame(24, 24, 1, 1).at(0), kGreen); // scaled: 16 pixels wide
    EXPECT_EQ(ReadFrame(26, 26, 1, 1).at(0), 0xFF000000u);
    // Half of 255 is 127, or 0x7F, in the blue byte. The mask leaves the alpha of the result out
    // of the comparison.
    EXPECT_EQ(ReadFrame(42, 42, 1, 1).at(0) & 0xFFFFFF, 0x7F0000u); // blue at half alpha over black
}

} // namespace
