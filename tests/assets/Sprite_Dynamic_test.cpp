// Sprites made at run time: strips cut into frames, "data:" URLs, files from the save area before the program's
// folder, alpha kept or the background removed, the image loads of sprite_add_ext with their one event each,
// downloads from a loopback server, copies, merges, frames read back from their pages, alpha from another sprite,
// and the default circle.
#include "SpriteFixtures.h"

#include "ImageEvents.h"
#include "LoopbackHttp.h"

#include "assets/Graphics_Bitmap32.h"
#include "assets/NineSlice.h"
#include "assets/Sprite_Dynamic.h"
#include "core/Base64.h"
#include "core/JobManager.h"
#include "net/HTTP_Request.h"
#include "render/GR_DrawState.h"
#include "support/ScriptErrors.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Sprites are made here from pixels, files, URLs, other sprites and the default circle, and then
// judged by their frames, page entries and CPU bitmaps. Direct loads are finished when the call
// returns. Image loads and downloads hand back a sprite index first and are completed while
// WaitForEvents pumps the texture loader and the async queue, so their results may be checked only
// after it. Events gather in the shared g_imageEvents list, which keeps growing through a test.
constexpr uint32_t kDynamicRed = 0xFF0000FF, kDynamicGreen = 0xFF00FF00, kDynamicBlue = 0xFFFF0000;

std::string DataUrl(const std::vector<uint8_t>& bytes)
{
    // Base64 turns each started group of 3 bytes into 4 characters, and one more is reserved for
    // the terminator: 4 bytes make 2 groups, so 8 + 1 = 9. The resize below takes the terminator
    // off again.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    Base64_Encode(bytes.data(), int32_t(bytes.size()), text.data(), int32_t(text.size()));
    text.resize(text.size() - 1);
    return "data:image/png;base64," + text;
}

uint32_t PixelAt(const CBitmap32* bitmap, int32_t x, int32_t y)
{
    // Pixels lie row by row without padding. The coordinates are not checked, so callers must stay
    // inside the bitmap.
    return bitmap->GetPixelBlock().pixels[size_t(y) * size_t(bitmap->GetWidth()) + size_t(x)];
}

class SpriteDynamicTest : public SpriteTest {
protected:
    void SetUp() override
    {
        SpriteTest::SetUp();
        JobManager_Start();
        ListenForImageEvents(HttpRequest_ReapThreads);
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp: requests and queued events go first, then the
        // hooks, and the sprite fixture last, so that nothing is delivered for a test that has
        // ended.
        HttpRequest_FreeAll();
        Async_FreeAll();
        Async_SetHooks(AsyncHooks{});
        SpriteTest::TearDown();
    }

    void Write(const std::string& name, const std::vector<uint8_t>& bytes, bool save = false)
    {
        // The flag picks the folder: the save area when true, otherwise the program's own bundle.
        // The same name can exist in both.
        GameFolders::Write(save ? m_folders.SaveFile(name) : m_folders.BundleFile(name), bytes);
    }

    // Frames of the game until the events arrived (or twenty seconds passed).
    void WaitForEvents(size_t count)
    {
        // A steady clock is used so that a change of the system time can neither cut the wait
        // short nor prolong it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (g_imageEvents.size() < count && std::chrono::steady_clock::now() < deadline) {
            // Both calls are needed for progress: loads and requests advance on this thread, while
            // the short sleep gives the worker threads time to run.
            TextureLoadManager_Update();
            Async_ProcessRequests();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The count is the total since the test began, not the number of new events: the download
        // test waits for 5 and later for 6. Extra events that have already arrived fail the check
        // as well. A failed assertion returns from this helper alone, and the calling test goes
        // on.
        ASSERT_EQ(g_imageEvents.size(), count);
    }

    GameFolders m_folders{"sprite_tests"};
};

TEST_F(SpriteDynamicTest, AStripIsCutIntoWholeFramesAndTheRestDroppedAtMostOneAPixel)
{
    std::vector<uint32_t> pixels(100 * 20, kDynamicGreen);
    for (int y = 0; y < 20; ++y)
        pixels[y * 100 + 99] = kDynamicRed; // the column no frame takes
    // 100 / 3 gives frames of 33, using 99 columns. 0 frames is taken as 1, and 1000 is limited to
    // 100 frames of one pixel.
    const struct {
        int32_t frames;
        int32_t width;
        int32_t count;
    } cases[] = {{3, 33, 3}, {0, 100, 1}, {1000, 1, 100}};
    for (const auto& c : cases) {
        CSprite* sprite = Sprite_Data(Sprite_Create(nullptr));
        sprite->LoadFromPixels(reinterpret_cast<const uint8_t*>(pixels.data()), 100, 20, c.frames, false, false,
                               false, 0, 0, true);
        EXPECT_EQ(sprite->numFrames, c.count);
        EXPECT_EQ(sprite->width, c.width);
        EXPECT_EQ(sprite->height, 20);
        ASSERT_EQ(sprite->bitmapCount, c.count);
        ASSERT_EQ(sprite->framesLength, c.count);
        EXPECT_EQ(sprite->frames[c.count - 1]->cropWidth, c.width);
        const CBitmap32* last = sprite->bitmaps[c.count - 1];
        // With 3 frames the last one spans columns 66 to 98 and ends in green. In the other cases
        // the last frame includes column 99, which is red.
        EXPECT_EQ(PixelAt(last, last->GetWidth() - 1, 0), c.frames == 3 ? kDynamicGreen : kDynamicRed);
    }
}

// The decoder's block is the frame's CPU copy: an image of the largest size is held once, not copied on its way.
TEST_F(SpriteDynamicTest, ADecodedImageOfOneFrameBecomesThatFrameWithoutACopy)
{
    // Allocated with MemoryManager because the sprite takes the block over; the test must not free
    // it after the load.
    auto* block = static_cast<uint32_t*>(MemoryManager::Alloc(8 * 2 * 4, __FILE__, __LINE__, false));
    // Blue with an alpha of 0, so that the later check for opaque blue shows the alpha was written
    // into this same block.
    std::fill(block, block + 16, 0x00FF0000u);
    block[0] = kDynamicRed;
    CSprite* sprite = Sprite_Data(Sprite_Create(nullptr));
    sprite->LoadFromDecoded(reinterpret_cast<uint8_t*>(block), 8, 2, 1, false, false, false, 0, 0, false);
    ASSERT_EQ(sprite->bitmapCount, 1);
    // Comparing the pointers, not the pixels, is what proves that no copy was made.
    EXPECT_EQ(sprite->bitmaps[0]->GetPixelBlock().pixels, block);
    EXPECT_EQ(PixelAt(sprite->bitmaps[0], 1, 0), kDynamicBlue); // made opaque in place
    EXPECT_EQ(sprite->frames[0]->cropWidth, 8);
}

TEST_F(SpriteDynamicTest, DataUrlsCarryTheirImageAfterTheFirstComma)
{
    const std::string url = DataUrl(SolidPng(6, 4, kDynamicBlue));
    // The 6 pixel wide image is cut into 2 frames of 3, and the last two arguments are the origin.
    const int32_t index = Sprite_Add(url.c_str(), 2, false, false, false, 1, 2);
    ASSERT_GE(index, 0);
    const CSprite* sprite = Sprite_Data(index);
    EXPECT_EQ(sprite->width, 3);
    EXPECT_EQ(sprite->numFrames, 2);
    EXPECT_EQ(sprite->xoffset, 1);
    EXPECT_EQ(Sprite_Find(Sprite_GetName(index)), index);
    // Without a comma there is no image: the slot is given up and taken by the next sprite.
    EXPECT_EQ(Sprite_Add("data:image/png;base64", 1, false, false, false, 0, 0), -1);
    EXPECT_EQ(Sprite_Create(nullptr), index + 1);
}

TEST_F(SpriteDynamicTest, FilesComeFromTheSaveAreaFirst)
{
    Write("pic.png", SolidPng(4, 4, kDynamicRed));
    // The two files differ in size, so the width of 2 checked below tells that the save area's
    // copy was read.
    Write("pic.png", SolidPng(2, 2, kDynamicGreen), true);
    Write("shape.zzs", {1, 2, 3, 4});
    const int32_t index = Sprite_Add("pic.png", 1, false, false, false, 0, 0);
    ASSERT_GE(index, 0);
    EXPECT_EQ(Sprite_Data(index)->width, 2);
    EXPECT_EQ(Sprite_Add("missing.png", 1, false, false, false, 0, 0), -1);
    EXPECT_EQ(Sprite_Add("shape.zzs", 1, false, false, false, 0, 0), -1);
    // Neither the missing file nor the one whose bytes are no image leaves a slot behind.
    EXPECT_EQ(Sprite_Count(), index + 1);
}

TEST_F(SpriteDynamicTest, AnImageKeepsItsAlphaUnlessItsBackgroundIsRemoved)
{
    std::vector<uint32_t> pixels(4 * 4, 0x00000000);
    // Index 5 in a 4 pixel wide image is column 1, row 1.
    pixels[5] = kDynamicRed;
    Write("dot.png", MakePngRGBA(4, 4, pixels));
    const CSprite* kept = Sprite_Data(Sprite_Add("dot.png", 1, false, false, false, 0, 0));
    EXPECT_EQ(PixelAt(kept->bitmaps[0], 0, 0) >> 24, 0u);
    EXPECT_EQ(PixelAt(kept->bitmaps[0], 1, 1), kDynamicRed);
    EXPECT_EQ(kept->bbox.left, 1); // the box of its opaque pixels
    EXPECT_EQ(kept->bbox.right, 1);
    // Removing the background: opaque, then the bottom-left colour (black here) made transparent.
    const CSprite* removed = Sprite_Data(Sprite_Add("dot.png", 1, true, true, false, 0, 0));
    // Made opaque, the empty pixels turn black and match the bottom-left colour, so they become
    // transparent again. The red pixel differs from it and stays opaque.
    EXPECT_EQ(PixelAt(removed->bitmaps[0], 0, 0) >> 24, 0u);
    EXPECT_EQ(PixelAt(removed->bitmaps[0], 1, 1) >> 24, 0xFFu);
    EXPECT_EQ(removed->maskCount, 1); // precise with a removed background: a default mask
}

TEST_F(SpriteDynamicTest, ImageLoadsEndWithOneEventEach)
{
    // Three frames of 33 x 40; the first frame's opaque pixels span columns 5..20 and rows 2..30.
    std::vector<uint32_t> pixels(100 * 40, 0);
    for (int y = 2; y <= 30; ++y) {
        for (int x = 5; x <= 20; ++x)
            pixels[y * 100 + x] = kDynamicGreen;
    }
    pixels[10 * 100 + 40] = kDynamicRed; // frame 1: one pixel at (7, 10)
    Write("walk.png", MakePngRGBA(100, 40, pixels));
    const int32_t walk = Sprite_AddExt("walk.png", 3, 4, 5, false);
    ASSERT_GE(walk, 0);
    const int32_t gone = Sprite_AddExt("walk.png", 3, 0, 0, false);
    // Deleted before WaitForEvents has pumped the loader, so the load is still outstanding. It
    // must still end with an event, here with status -2.
    Sprite_Delete(gone);
    // The call fails at once with -1 and nevertheless queues an event, which makes three to wait
    // for.
    EXPECT_EQ(Sprite_AddExt("data:image/png;base64,AAAA", 1, 0, 0, false), -1);
    WaitForEvents(3);
    EXPECT_EQ(g_imageEvents[0].status, -3); // the "data:" name is looked for as a file
    EXPECT_EQ(g_imageEvents[0].id, -1);
    // The two loads of the same file may finish in either order, so they are told apart by their
    // sprite index.
    for (const ImageEvent& event : {g_imageEvents[1], g_imageEvents[2]}) {
        EXPECT_EQ(event.filename, "walk.png");
        EXPECT_EQ(event.status, event.id == walk ? 0 : -2) << event.id;
    }
    const CSprite* sprite = Sprite_Data(walk);
    ASSERT_EQ(sprite->numFrames, 3);
    EXPECT_EQ(sprite->width, 33);
    EXPECT_EQ(sprite->xoffset, 4);
    // Entries are trimmed to the opaque pixels: columns 5 to 20 give a width of 16 and rows 2 to
    // 30 a height of 29, while the original width remains the full 33.
    const TexturePageEntry* first = sprite->FrameEntry(0);
    EXPECT_EQ(first->xOffset, 5);
    EXPECT_EQ(first->yOffset, 2);
    EXPECT_EQ(first->width, 16);
    EXPECT_EQ(first->height, 29);
    EXPECT_EQ(first->originalWidth, 33);
    // The position is on the whole strip: frame 1 starts at column 33 and its pixel sits 7
    // further, at 40. Likewise the empty frame 2 starts at 2 * 33 = 66.
    EXPECT_EQ(sprite->FrameEntry(1)->x, 40);
    // A frame with nothing visible keeps a 1 x 1 entry at its cell's corner.
    EXPECT_EQ(sprite->FrameEntry(2)->x, 66);
    EXPECT_EQ(sprite->FrameEntry(2)->cropWidth, 1);
    // The sprite's box takes in all frames. Frame 1's pixel at 7, 10 already lies within the first
    // frame's box and does not widen it.
    EXPECT_EQ(sprite->bbox.left, 5);
    EXPECT_EQ(sprite->bbox.right, 20);
    EXPECT_EQ(sprite->bbox.top, 2);
    EXPECT_EQ(sprite->bbox.bottom, 30);
    EXPECT_FALSE(sprite->HasBitmaps());
}

TEST_F(SpriteDynamicTest, DownloadsFillTheirSpritesWhenTheAnswerArrives)
{
    // Paths not listed here are answered with 404. The broken one is answered with 200, but its
    // three bytes are no image, so the download succeeds and the decoding fails.
    LoopbackHttp server({{"/ok.png", {200, SolidPng(8, 4, kDynamicRed)}}, {"/broken.png", {200, {'n', 'o', 't'}}}});
    const int32_t ok = Sprite_Add(server.Url("/ok.png").c_str(), 2, false, false, false, 0, 0);
    const int32_t missing = Sprite_Add(server.Url("/missing.png").c_str(), 1, false, false, false, 0, 0);
    ASSERT_GE(ok, 0);
    EXPECT_EQ(Sprite_Data(ok)->numFrames, 0); // empty until the answer
    const int32_t ext = Sprite_AddExt(server.Url("/ok.png").c_str(), 1, 0, 0, true);
    const int32_t ext404 = Sprite_AddExt(server.Url("/gone.png").c_str(), 1, 0, 0, false);
    const int32_t undecodable = Sprite_AddExt(server.Url("/broken.png").c_str(), 1, 0, 0, false);
    WaitForEvents(5);
    // Answers can arrive in any order, so events are matched by sprite index. A failed request
    // gives -4 and undecodable bytes -5.
    for (const ImageEvent& event : g_imageEvents) {
        const int32_t id = int32_t(event.id);
        SCOPED_TRACE(event.filename);
        if (id == ok || id == ext) {
            EXPECT_EQ(event.status, 0);
            EXPECT_EQ(event.httpStatus, 200);
        } else if (id == missing) {
            EXPECT_EQ(event.httpStatus, 404);
        } else if (id == ext404) {
            EXPECT_EQ(event.status, -4);
            EXPECT_EQ(event.httpStatus, 404);
        } else {
            EXPECT_EQ(id, undecodable);
            EXPECT_EQ(event.status, -5);
        }
    }
    EXPECT_EQ(Sprite_Data(ok)->numFrames, 2);
    EXPECT_EQ(Sprite_Data(ok)->width, 4);
    // A failed download leaves the sprite in place without frames, which allows it to be replaced
    // below.
    EXPECT_EQ(Sprite_Data(missing)->numFrames, 0);
    EXPECT_EQ(Sprite_Data(ext)->width, 8);
    // Replacing through a download answers 0 at once and fills the sprite later.
    EXPECT_FALSE(Sprite_Replace(missing, server.Url("/ok.png").c_str(), 1, true, false, false, 0, 0));
    WaitForEvents(6);
    EXPECT_EQ(Sprite_Data(missing)->width, 8);
}

TEST_F(SpriteDynamicTest, CopiesOfDataFileSpritesGetPagesOfTheirOwn)
{
    SpriteDataFile data;
    data.records = {ImageRecord(SolidPng(16, 8, kDynamicRed))};
    // Both entries lie on one 16 x 8 page, the second starting at x 8. The copy must split them
    // onto separate pages.
    data.entries = {datafile::WholeImageEntry(8, 8, 0), {8, 0, 8, 8, 0, 0, 8, 8, 8, 8, 0}};
    data.sprites = {PlainSprite("spr_data", 8, 8, {1, 2})};
    m_file = data.Write();
    ASSERT_TRUE(ReadSpriteChunks(m_file));
    const int32_t copy = Sprite_Duplicate(0);
    const CSprite* sprite = Sprite_Data(copy);
    EXPECT_STREQ(Sprite_GetName(copy), ("__newsprite" + std::to_string(copy)).c_str());
    EXPECT_EQ(sprite->numFrames, 2);
    EXPECT_TRUE(sprite->ownsEntries);
    ASSERT_EQ(sprite->textureCount, 2);
    EXPECT_NE(sprite->FrameEntry(1)->page, Sprite_Data(0)->FrameEntry(1)->page);
    EXPECT_EQ(PixelAt(sprite->bitmaps[1], 3, 3), kDynamicRed);
    // A merge into a run-time sprite whose source owns no entries brings copies of them.
    CSprite* target = Sprite_Data(Sprite_Create(nullptr));
    const std::vector<uint32_t> pixels(8 * 8, kDynamicGreen);
    target->LoadFromPixels(reinterpret_cast<const uint8_t*>(pixels.data()), 8, 8, 1, false, false, false, 0, 0, true);
    target->GenerateMasks(true, BBOX_FULL_IMAGE, {}, MASK_RECTANGLE, 0);
    // The CPU copies are removed by hand so that Merge has to work from page entries. The bitmaps
    // are deleted one by one and their array goes back to MemoryManager; pointer and count are
    // cleared together so that nothing uses or frees them again.
    for (int32_t i = 0; i < target->bitmapCount; ++i)
        delete target->bitmaps[i];
    MemoryManager::Free(target->bitmaps);
    target->bitmaps = nullptr;
    target->bitmapCount = 0;
    target->Merge(Sprite_Data(0));
    EXPECT_EQ(target->numFrames, 3);
    ASSERT_EQ(target->framesLength, 3);
    // The target's own frame is 0, so frame 2 is the source's second, and its x of 8 shows the
    // entry was copied as it stood.
    EXPECT_EQ(target->FrameEntry(2)->x, 8);
    // In the other direction the destination is a data file sprite, which is refused with a script
    // error.
    EXPECT_EQ(ScriptErrorOf([&] { Sprite_Data(0)->Merge(target); }),
              "sprite_merge() requires the destination sprite to have been either duplicated or loaded dynamically");
}

TEST_F(SpriteDynamicTest, MergingIntoALargerSpriteWithoutCopiesScalesTheEntries)
{
    // Builds a one-frame sprite that has a page but no CPU bitmaps. Its mark is a line one pixel
    // wide at a quarter of the size, running down to the half: x 16 and rows 16 to 31 for size 64,
    // x 8 and rows 8 to 15 for size 32.
    auto textureOnly = [](int32_t size, uint32_t colour) {
        CSprite* sprite = Sprite_Data(Sprite_Create(nullptr));
        std::vector<uint32_t> pixels(size_t(size) * size, 0);
        for (int y = size / 4; y < size / 2; ++y)
            pixels[size_t(y) * size + size / 4] = colour;
        sprite->LoadFromPixels(reinterpret_cast<const uint8_t*>(pixels.data()), size, size, 1, false, false, false,
                               0, 0, true);
        sprite->GenerateMasks(true, BBOX_AUTOMATIC, {}, MASK_RECTANGLE, 0); // trims the entries
        for (int32_t i = 0; i < sprite->bitmapCount; ++i)
            delete sprite->bitmaps[i];
        MemoryManager::Free(sprite->bitmaps);
        sprite->bitmaps = nullptr;
        sprite->bitmapCount = 0;
        return sprite;
    };
    CSprite* destination = textureOnly(64, kDynamicRed);
    const CSprite* source = textureOnly(32, kDynamicGreen);
    // Copied by value before the merge, so the comparison rests on the source's entry as it was.
    const TexturePageEntry before = *source->FrameEntry(0);
    destination->Merge(source);
    ASSERT_EQ(destination->numFrames, 2);
    const TexturePageEntry* merged = destination->FrameEntry(1);
    // The factor is 64 / 32 = 2. Offsets and crop size are scaled so that the smaller frame fills
    // the larger sprite's area.
    EXPECT_EQ(merged->xOffset, before.xOffset * 2);
    EXPECT_EQ(merged->yOffset, before.yOffset * 2);
    EXPECT_EQ(merged->cropWidth, before.cropWidth * 2);
    EXPECT_EQ(merged->cropHeight, before.cropHeight * 2);
    EXPECT_NE(merged->page, before.page); // a page of its own
}

TEST_F(SpriteDynamicTest, ATrimmedFrameIsReadBackAtItsFullSize)
{
    SpriteDataFile data;
    data.records = {ImageRecord(SolidPng(10, 12, kDynamicBlue))};
    // A 10 x 12 piece of the page placed at 20, 30 inside a 64 x 64 frame.
    data.entries = {{0, 0, 10, 12, 20, 30, 10, 12, 64, 64, 0}};
    data.sprites = {PlainSprite("spr_trim", 64, 64, {1})};
    m_file = data.Write();
    ASSERT_TRUE(ReadSpriteChunks(m_file));
    // The caller owns the bitmap that is returned, hence the unique_ptr.
    std::unique_ptr<CBitmap32> frame(Sprite_Data(0)->GenerateBitmapDataForFrame(0));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetWidth(), 64);
    EXPECT_EQ(frame->GetHeight(), 64);
    EXPECT_EQ(PixelAt(frame.get(), 20, 30), kDynamicBlue);
    // The last covered pixel is 20 + 10 - 1 = 29 across and 30 + 12 - 1 = 41 down. The neighbours
    // at 19 and 30 must be fully clear.
    EXPECT_EQ(PixelAt(frame.get(), 29, 41), kDynamicBlue);
    EXPECT_EQ(PixelAt(frame.get(), 19, 30), 0u);
    EXPECT_EQ(PixelAt(frame.get(), 30, 41), 0u);
    // The sprite has one frame, and an index past it gives null instead of wrapping as the draws
    // do.
    EXPECT_EQ(Sprite_Data(0)->GenerateBitmapDataForFrame(1), nullptr);
}

TEST_F(SpriteDynamicTest, AlphaComesFromTheOtherSpritesGreyLevels)
{
    const std::vector<uint32_t> red(4 * 4, kDynamicRed);
    std::vector<uint32_t> grey(4 * 4, 0xFF000000);
    grey[0] = 0xFFFFFFFF;
    Write("grey.png", MakePngRGBA(4, 4, grey));
    // A destination loaded by sprite_add_ext keeps no CPU copies: they are read back first.
    const int32_t destination = Sprite_AddExt("grey.png", 1, 0, 0, false);
    // The sprite has no image until its load has ended, so the event must be awaited before its
    // alpha can be set.
    WaitForEvents(1);
    CSprite* target = Sprite_Data(destination);
    CSprite* source = Sprite_Data(Sprite_Create(nullptr));
    source->LoadFromPixels(reinterpret_cast<const uint8_t*>(grey.data()), 4, 4, 1, false, false, false, 0, 0, true);
    Sprite_SetAlphaFromSprite(target, source);
    ASSERT_TRUE(target->HasBitmaps());
    // White in the source gives full alpha and black gives none, although both source pixels are
    // opaque: the grey level counts here, not the source's alpha.
    EXPECT_EQ(PixelAt(target->bitmaps[0], 0, 0) >> 24, 0xFFu);
    EXPECT_EQ(PixelAt(target->bitmaps[0], 1, 0) >> 24, 0u);
}

TEST_F(SpriteDynamicTest, TheDefaultCircleFillsItsSprite)
{
    // The circle is drawn in the current draw colour, which is why its centre is expected to be
    // red.
    GR_Draw_SetColour(0xFF0000FF);
    const int32_t index = Sprite_Create(nullptr);
    EXPECT_EQ(Sprite_CreateDefaultCircle(index), index);
    const CSprite* sprite = Sprite_Data(index);
    ASSERT_EQ(sprite->numFrames, 1);
    EXPECT_EQ(sprite->width, 64);
    EXPECT_EQ(PixelAt(sprite->bitmaps[0], 32, 32), kDynamicRed);
    // A corner pixel is about 44 pixels from the centre, outside the radius of 32, and must stay
    // transparent.
    EXPECT_EQ(PixelAt(sprite->bitmaps[0], 1, 1) >> 24, 0u);
}

} // namespace
