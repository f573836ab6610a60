// Surfaces headless: creation, the target stack, first-bind clears, pixel reads by format, sandboxed saves, copies.
#include "support/BuiltinCaller.h"
#include "support/ConsoleCapture.h"
#include "support/FullDisk.h"
#include "support/GameFolders.h"
#include "support/RenderFrame.h"
#include "support/TestValues.h"

#include "assets/ImageWrite.h"

#include "data/Buffer_Builtins.h"
#include "data/Buffer_Manager.h"
#include "data/LoadSave.h"
#include "render/GR_Primitives.h"
#include "render/GR_Surface.h"
#include "render/Graphics_Builtins.h"
#include "render/Render_BufferHooks.h"
#include "render/StateManagerM.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks render surfaces on a headless device, mostly by calling the script built-ins by name and
// reading back their result, the error text or the pixels. The fixture opens a frame and puts
// RecordSave in the place of the PNG writer, so a save leaves its name in the shared list g_saved
// and writes no file; the full-disk test installs the real writer instead. Teardown pops the
// targets still set before the session, a member of the fixture, is destroyed. The copy test
// builds on three helpers: FillDistinct paints a source, CopiedAndDrawnOver copies it and draws on
// top, and SurfacePixels reads the outcome.
std::vector<std::string> g_saved;

// A null name marks a save into a buffer, which is listed by its id, as in "buffer 3". The answer
// is always true, so the caller sees a save that worked.
bool RecordSave(const char* name, const void*, int32_t, int32_t, int32_t buffer)
{
    g_saved.push_back(name ? name : "buffer " + std::to_string(buffer));
    return true;
}

class SurfaceTest : public ::testing::Test, public BuiltinCaller {
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, but TearDown still runs.
        ASSERT_TRUE(m_session.Started());
        Function_Free();
        Graphics_RegisterBuiltins();
        Start_Frame();
        GR_SetPngWriter(RecordSave);
        // The list is a global and outlives each fixture, so names from an earlier test have to go
        // first.
        g_saved.clear();
    }
    void TearDown() override
    {
        // A test that stops at a failed ASSERT can leave its target set; the loop empties the
        // stack however many rows remain.
        while (GR_Surface_StackDepth() > 0)
            GR_Surface_ResetTarget();
        GR_SetPngWriter(nullptr);
        Function_Free();
    }

    RValue Surface(int32_t id) { return Ref(kRefSurface, id); }

    // Brings both kinds of result to one shape: an array gives its items, a plain number a list of
    // one. The case table can then hold one type of expectation for every format.
    std::vector<double> Read()
    {
        return LastResult().Kind() == VALUE_ARRAY ? ArrayNumbers(LastResult()) : std::vector<double>{LastResult().val};
    }

    RenderSession m_session{RenderSession::Device::Headless, 64, 64};
};

TEST_F(SurfaceTest, FirstBindClearsAndPixelsReadBackByFormat)
{
    struct Case {
        uint32_t format;
        uint32_t colour;
        std::vector<double> ext; // a number result has one item
    };
    // Red is the low byte of a colour. So 0xFF0000FF reads as {1, 0, 0, 1} in format 15, which
    // gives four fractions, and as the single number 255 in format 12. Format 6 gives the whole
    // word back, alpha in the top byte.
    const Case cases[] = {
        {6, 0x80FF0000, {double(0x80FF0000u)}},
        {15, 0xFF0000FF, {1, 0, 0, 1}},
        {12, 0xFF0000FF, {255}},
    };
    for (const Case& c : cases) {
        const int32_t id = GR_Surface_Create(8, 8, -1, c.format);
        ASSERT_GE(id, 0);
        ASSERT_TRUE(GR_Surface_SetTarget(0, id, -1));
        RValue at[3] = {Surface(id)};
        RValue_InitReal(&at[1], 2);
        RValue_InitReal(&at[2], 2);
        // Nothing has been drawn or cleared by the test yet, so the zeros read next can't come
        // from a call of its own.
        GR_Batch_Flush();
        CallWith("surface_getpixel_ext", at, 3);
        for (double item : Read())
            EXPECT_EQ(item, 0) << "cleared to transparent black, format " << c.format;
        // The word is split into a 24-bit colour and an alpha fraction: 0x80FF0000 becomes colour
        // 0xFF0000 and alpha 128 / 255, which an 8-bit channel stores as 0x80 again.
        GR_Draw_ClearAlpha(c.colour & 0xFFFFFF, float(c.colour >> 24) / 255.0f);
        CallWith("surface_getpixel_ext", at, 3);
        const std::vector<double> read = Read();
        // Has to be fatal, since the loop below indexes the expected items by the size of the
        // result.
        ASSERT_EQ(read.size(), c.ext.size()) << c.format;
        for (size_t i = 0; i < read.size(); ++i)
            EXPECT_NEAR(read[i], c.ext[i], 0.01) << c.format << " item " << i;
        // The plain call leaves alpha out: an array has three items instead of four, and the word
        // 0x80FF0000 comes back as 0xFF0000.
        CallWith("surface_getpixel", at, 3);
        if (LastResult().Kind() == VALUE_ARRAY)
            EXPECT_EQ(ArrayNumbers(LastResult()).size(), 3u);
        else
            EXPECT_EQ(uint32_t(LastResult().val), uint32_t(c.ext[0]) & 0xFFFFFF);
        // Popped before it is freed, because a surface still on the stack counts as in use.
        EXPECT_TRUE(GR_Surface_ResetTarget());
        GR_Surface_Free(id, false);
    }
}

TEST_F(SurfaceTest, StackTakesSeventeenRowsAndBalances)
{
    const int32_t id = GR_Surface_Create(8, 8, -1, 6);
    RValue target = Surface(id);
    // The same surface is pushed each time, so a row is taken for every set, not for every
    // distinct surface.
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(CallWith("surface_set_target", &target, 1), 1);
    // The eighteenth set is refused and takes no row: the seventeen resets below succeed and the
    // one after them finds the stack empty.
    CallWith("surface_set_target", &target, 1);
    EXPECT_EQ(error, "Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
    CallWith("surface_free", &target, 1);
    EXPECT_EQ(error, "Surface in use via surface_set_target(). It can not be freed until it has been removed from "
                     "the surface stack.");
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(Call("surface_reset_target", {}), 1);
    Call("surface_reset_target", {});
    EXPECT_EQ(error, "Unbalanced surface stack. you are trying to pop a surface that has not been set.");
    // With the stack empty there is no target, which is told as -1.
    EXPECT_EQ(Call("surface_get_target", {}), -1);
    RValue stage[2];
    // Stage 4 is refused with 0, and asking for the target of stage -1 gives -1.
    RValue_InitReal(&stage[0], 4);
    RValue_Copy(&stage[1], &target);
    EXPECT_EQ(CallWith("surface_set_target_ext", stage, 2), 0);
    EXPECT_EQ(Call("surface_get_target_ext", {-1}), -1);
}

TEST_F(SurfaceTest, IdsGrowAndDepthFollowsTheSwitch)
{
    const int32_t a = GR_Surface_Create(4, 4, -1, 6), b = GR_Surface_Create(4, 4, -1, 6);
    GR_Surface_Free(b, false);
    // The id of the freed surface is not handed out again; the next one continues from the
    // highest, so an old id can't come to mean a new surface.
    EXPECT_EQ(GR_Surface_Create(4, 4, -1, 6), b + 1);
    EXPECT_TRUE(GR_Surface_HasDepth(a));
    // The switch is read when a surface is created: "flat" stays without depth after it is turned
    // back on, while "a" was made earlier and has its depth. It is shared state, so it must be on
    // again for whatever follows.
    GR_Surface_SetDepthEnabled(false);
    const int32_t flat = GR_Surface_Create(4, 4, -1, 6);
    GR_Surface_SetDepthEnabled(true);
    EXPECT_FALSE(GR_Surface_HasDepth(flat));
    EXPECT_EQ(GR_Surface_GetDepthTexture(flat), -1);
    RValue surface = Surface(a);
    RValue args[3];
    RValue_Copy(&args[0], &surface);
    RValue_InitReal(&args[1], 8193);
    RValue_InitReal(&args[2], 10);
    CallWith("surface_resize", args, 3);
    EXPECT_EQ(error, "Invalid surface dimensions");
}

TEST_F(SurfaceTest, TheApplicationSurfaceReportsItsSizeFromTheMomentItIsNamed)
{
    constexpr uint32_t kRGBA8 = 6;
    // 40 by 24 differs from the 64 by 64 of the session, so an answer taken from the window would
    // show.
    const int32_t id = GR_Surface_Create(40, 24, -1, kRGBA8);
    ASSERT_GE(id, 0);
    GR_Surface_SetAppSurfaceId(id);
    EXPECT_EQ(GR_Surface_GetWidth(id), 40);
    EXPECT_EQ(GR_Surface_GetHeight(id), 24);
    // The name is taken off before the surface is freed, so that the application surface doesn't
    // refer to a surface that is gone.
    GR_Surface_SetAppSurfaceId(kAppSurfaceUnset);
    GR_Surface_Free(id, true);
}

TEST_F(SurfaceTest, SavesGoThroughTheFileSandbox)
{
    const int32_t id = GR_Surface_Create(4, 4, -1, 6);
    LoadSave_SetProjectName("render_surface_test");
    RValue args[2] = {Surface(id)};
    RValue_InitString(&args[1], "../x.png");
    CallWith("surface_save", args, 2);
    EXPECT_TRUE(g_saved.empty()); // refused: the name leaves the save area
    // The same argument now holds a name inside the save area. It reaches the writer just as the
    // script gave it, and it is the only entry, since the refused name was never recorded.
    RValue_SetString(&args[1], "shots/x.png");
    CallWith("surface_save", args, 2);
    EXPECT_EQ(g_saved, std::vector<std::string>{"shots/x.png"});
    RValue_Free(&args[1]);
    LoadSave_Reset();
}

// A surface saved on a full disk leaves the earlier file of the name whole, and the failure is told.
TEST_F(SurfaceTest, ASaveOnAFullDiskKeepsTheEarlierFileAndSaysWhy)
{
    GameFolders folders("render_surface_test");
    // Replaces the recording writer from SetUp, because this test needs a real file on disk.
    ImageWrite_InstallHooks();
    const int32_t id = GR_Surface_Create(8, 8, -1, 6);
    RValue args[2] = {Surface(id)};
    RValue_InitString(&args[1], "shot.png");
    CallWith("surface_save", args, 2);
    const std::vector<uint8_t> earlier = GameFolders::Read(folders.SaveFile("shot.png"));
    // Without a size check, two failed reads would compare equal below and the test would pass on
    // nothing.
    ASSERT_GT(earlier.size(), 16u);
    ConsoleCapture console;
    {
        // The disk is full only within this block; it ends before the file is read back and the
        // console text is checked.
        FullDisk full;
        CallWith("surface_save", args, 2);
    }
    RValue_Free(&args[1]);
    // The failed save is told on the console only and raises no script error.
    EXPECT_EQ(error, "");
    EXPECT_EQ(GameFolders::Read(folders.SaveFile("shot.png")), earlier);
    // The reason at the end is the system's text for EFBIG, so the expected line depends on how
    // the full disk is imitated.
    const std::string told = "Error! unable to write file '" + folders.SaveFile("shot.png") + "': File too large\n";
    EXPECT_NE(console.Text().find(told), std::string::npos)
        << console.Text();
    GR_Surface_Free(id, true);
}

TEST_F(SurfaceTest, SavesIntoABufferOfTheTable)
{
    const int32_t id = GR_Surface_Create(4, 4, -1, 6);
    const int32_t buffer = Buffer_Create(0, 1, 1);
    RValue args[2] = {Surface(id)};
    // The buffer is given as a plain number rather than a reference, and the built-in accepts it.
    RValue_InitReal(&args[1], buffer);
    CallWith("surface_save", args, 2);
    EXPECT_EQ(g_saved, std::vector<std::string>{"buffer " + std::to_string(buffer)});
    // No buffer has the id 999; the message names the capacity of the table as the limit, so it is
    // asked for here and not written out.
    RValue_InitReal(&args[1], 999);
    CallWith("surface_save", args, 2);
    EXPECT_EQ(error, "surface_save argument 2 invalid reference to (buffer) - requested 999 max is " +
                         std::to_string(Buffer_Capacity()));
    Buffer_FreeAll();
}

// The pixels of a surface, RGBA words, rows top to bottom.
std::vector<uint32_t> SurfacePixels(int32_t id, int32_t width, int32_t height)
{
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    uint8_t* bytes = GR_Surface_Screenshot_Part(id, 0, 0, width, height);
    // The caller owns the returned bytes and frees them below. A null result gives an empty list,
    // which callers notice by its size.
    if (!bytes)
        return {};
    std::memcpy(pixels.data(), bytes, pixels.size() * 4);
    MemoryManager::Free(bytes);
    return pixels;
}

// Each texel its own colour and alpha, written with blending off.
void FillDistinct(int32_t id, int32_t width, int32_t height)
{
    // A failed ASSERT leaves this helper only; the caller carries on.
    ASSERT_TRUE(GR_Surface_SetTarget(0, id, -1));
    // With blending on, the low alphas would mix each colour with what lies beneath instead of
    // being stored as given.
    RenderStateManager::SetRenderState(kRS_AlphaBlendEnable, 0);
    for (int32_t y = 0; y < height; ++y) {
        // Texel (2, 3) gets red 14, green 33, blue 6 and alpha 30 + 11 = 41. At 37 by 23 red and
        // green stay below 256, so they alone tell every texel apart; alpha runs from 30 to 132,
        // so a lost or opaque alpha shows.
        for (int32_t x = 0; x < width; ++x)
            DrawRect(float(x), float(y), float(x + 1), float(y + 1),
                     RenderRgba(uint8_t(x * 7), uint8_t(y * 11), uint8_t(x * y), uint8_t(30 + (x + 3 * y) % 200)));
    }
    RenderStateManager::SetRenderState(kRS_AlphaBlendEnable, 1);
    ASSERT_TRUE(GR_Surface_ResetTarget());
}

// The texels of a fresh copy source and target after the copy and two draws that follow it: the ramp (black, white)
// stretched over 8 pixels of the bottom row with linear filtering, and a half-transparent black over the top-left
// texel under the standard blend. The renderer's states are all made and bound by a draw before the copy, so that
// none waits to be made after it.
std::vector<uint32_t> CopiedAndDrawnOver(bool (*copy)(int32_t), int32_t width, int32_t height)
{
    const int32_t source = GR_Surface_Create(width, height, -1, 6), target = GR_Surface_Create(width, height, -1, 6);
    const int32_t ramp = GR_Surface_Create(2, 1, -1, 6);
    FillDistinct(source, width, height);
    if (!GR_Surface_SetTarget(0, ramp, -1))
        return {};
    RenderStateManager::SetRenderState(kRS_AlphaBlendEnable, 0);
    DrawRect(0, 0, 1, 1, RenderRgba(0, 0, 0));
    DrawRect(1, 0, 2, 1, RenderRgba(255, 255, 255));
    RenderStateManager::SetRenderState(kRS_AlphaBlendEnable, 1);
    GR_Surface_ResetTarget();

    GR_Surface_SetTarget(0, target, -1);
    // An opaque grey no source texel has: its alpha of 255 lies outside the range that
    // FillDistinct writes at this size, so a texel the copy missed is seen.
    GR_Draw_ClearAlpha(0x808080, 1.0f);
    GR_Texture_SetInterpolation(true);
    // This first ramp lands on the top row, where the copy then covers it. Its purpose is to have
    // the filtered, blended states bound before the copy.
    GR_Surface_DrawStretched(ramp, 0, 0, 8, 1, 0xFFFFFF, 1);
    GR_Batch_Flush();
    // The copy runs only if the surface qualifies; otherwise, or when the copy reports false, the
    // result is an empty list.
    const bool copied = GR_Surface_CopiesOntoTarget(source) && copy(source);
    GR_Surface_DrawStretched(ramp, 0, float(height - 1), 8, 1, 0xFFFFFF, 1);
    DrawRect(0, 0, 1, 1, RenderRgba(0, 0, 0, 128));
    // Flushed while interpolation is still on and the target still bound, as the two draws above
    // depend on both.
    GR_Batch_Flush();
    GR_Texture_SetInterpolation(false);
    GR_Surface_ResetTarget();
    std::vector<uint32_t> pixels = copied ? SurfacePixels(target, width, height) : std::vector<uint32_t>{};
    for (int32_t id : {source, target, ramp})
        GR_Surface_Free(id, true);
    return pixels;
}

TEST_F(SurfaceTest, ACopyOntoATargetPutsEachTexelAtItsPlaceAndTheDrawsAfterItKeepTheirStates)
{
    constexpr int32_t kW = 37, kH = 23; // neither square nor a power of two: a flip or a scale shows
    // Uses the same formula as FillDistinct; the two must change together.
    std::vector<uint32_t> expected(size_t(kW) * kH);
    for (int32_t y = 0; y < kH; ++y) {
        for (int32_t x = 0; x < kW; ++x)
            expected[size_t(y * kW + x)] =
                RenderRgba(uint8_t(x * 7), uint8_t(y * 11), uint8_t(x * y), uint8_t(30 + (x + 3 * y) % 200));
    }
    struct Case {
        const char* what;
        bool (*copy)(int32_t);
    };
    const Case cases[] = {{"the device's copy", GR_Surface_CopyOntoTarget},
                          {"the drawn copy", GR_Surface_DrawCopyOntoTarget}};
    for (const Case& c : cases) {
        const std::vector<uint32_t> copied = CopiedAndDrawnOver(c.copy, kW, kH);
        ASSERT_EQ(copied.size(), expected.size()) << c.what << " copied nothing";
        size_t misplaced = 0;
        // Covers rows 1 to 21, indices 37 to 813. The first row is left out for the half black on
        // its first texel, the last for the ramp.
        for (size_t i = kW; i < size_t(kW) * (kH - 1); ++i)
            misplaced += copied[i] != expected[i];
        EXPECT_EQ(misplaced, 0u) << c.what << ": every texel of the rows between, alpha and all, at its own place "
                                 << "under the standard blend";
        // The last texel is at x = 36 of the bottom row, past the 8 pixels of the ramp, so it must
        // still be the copied one.
        EXPECT_EQ(copied.back(), expected.back()) << c.what;
        // The sum is 20194 / 255, about 79. Blending lost after the copy would give 128, and a
        // grey left uncopied about 191, so one number checks both the state and the texel.
        EXPECT_NEAR(int(copied[0] >> 24), (128 * 128 + 30 * 127) / 255, 2)
            << c.what << ": the half black blends with the copied texel's alpha of 30";
        // The two ramp texels have their centres at 2 and 6 on the stretched row, so pixels 2 to 5
        // lie between them and come out grey, from about 32 to 223. Point sampling would give only
        // 0 or 255.
        for (int32_t x = 2; x < 6; ++x) {
            const int red = int(copied[size_t((kH - 1) * kW + x)] & 0xFF);
            EXPECT_GT(red, 0) << c.what << ": the ramp drawn linearly filtered, pixel " << x;
            EXPECT_LT(red, 255) << c.what << ": pixel " << x;
        }
    }
}

// The buffer built-ins reach the surfaces through the hooks the renderer installs: pixels and depths out at the
// position and back in from an offset.
TEST_F(SurfaceTest, BuffersTakeAndGiveSurfacePixelsAndDepths)
{
    // SetUp registers only the graphics built-ins, so the buffer ones and the hooks that lead them
    // to the surfaces are added here.
    Buffer_RegisterBuiltins();
    Render_InstallBufferHooks();
    const int32_t id = GR_Surface_Create(4, 4, -1, 6);
    ASSERT_TRUE(GR_Surface_SetTarget(0, id, -1));
    GR_Draw_ClearAlpha(0x0000FF, 1.0f);
    ASSERT_TRUE(GR_Surface_ResetTarget());
    const int32_t buffer = Buffer_Create(0, 1, 1);
    auto call = [&](const char* name, double offset) {
        RValue args[3] = {};
        RValue_InitUnset(&args[0]);
        args[0].kind = VALUE_REF;
        // The reference carries its type in the upper 32 bits and the id in the lower; the shift
        // binds before the or.
        args[0].v64 = int64_t(REFTYPE_BUFFER) << 32 | buffer;
        args[1] = Surface(id);
        RValue_InitReal(&args[2], offset);
        return CallWith(name, args, 3);
    };
    call("buffer_get_surface", 4);
    ASSERT_EQ(error, "");
    IBuffer* bytes = Buffer_Get(buffer);
    // The four skipped bytes count as used: 4 + 4 * 4 texels of 4 bytes is 68.
    ASSERT_EQ(bytes->m_usedSize, 4 + 64);
    uint32_t texel;
    // Byte 20 past the offset is texel 5, which is (1, 1) in rows of four. It is red, as the low
    // byte of the clear colour 0x0000FF is red.
    std::memcpy(&texel, bytes->m_data + 4 + 20, 4);
    EXPECT_EQ(texel, RenderRgba(255, 0, 0));
    const uint32_t green = RenderRgba(0, 255, 0);
    for (int i = 0; i < 16; ++i)
        std::memcpy(bytes->m_data + 4 + 4 * i, &green, 4);
    call("buffer_set_surface", 4);
    ASSERT_EQ(error, "");
    RValue at[3] = {Surface(id)};
    RValue_InitReal(&at[1], 1);
    RValue_InitReal(&at[2], 2);
    CallWith("surface_getpixel", at, 3);
    EXPECT_EQ(uint32_t(LastResult().val), green & 0xFFFFFF);

    EXPECT_EQ(call("buffer_get_surface_depth", 0), 1);
    // Sixteen depths of 4 bytes fill bytes 0 to 63, within the 68 already used, so the used size
    // doesn't move.
    EXPECT_EQ(bytes->m_usedSize, 4 + 64) << "the depths overwrite from the position";
    EXPECT_EQ(call("buffer_set_surface_depth", 0), 1);
    // 40 + 64 is 104, more than the 68 bytes held; the call answers 0 instead of writing a part.
    EXPECT_EQ(call("buffer_set_surface_depth", 40), 0) << "64 bytes from 40 do not fit";
    RValue missing[3] = {};
    RValue_InitReal(&missing[0], buffer);
    missing[1] = Surface(id + 50);
    RValue_InitReal(&missing[2], 0);
    CallWith("buffer_set_surface", missing, 3);
    EXPECT_EQ(error, "surface does not exist " + std::to_string(id + 50));
    Buffer_FreeAll();
}

} // namespace
