// CPU bitmaps: the colour constructor, opaque and alpha-keeping conversions, background removal with its colour
// bleed and edge softening, opaque bounds, nearest resize, rectangles; exchange bitmaps, their copies and loaders.
#include "assets/Graphics_Bitmap32.h"
#include "assets/TBitmap.h"
#include "core/MemoryManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Pixel words with alpha in the top byte. Magenta plays the background, and in each test that
// removes it the bottom-left pixel is magenta.
constexpr uint32_t kMagenta = 0xFFFF00FF, kRed = 0xFF0000FF, kBlue = 0xFFFF0000, kGreen = 0xFF00FF00;

// A 32-bit exchange bitmap holding the words.
std::unique_ptr<TBitmap> Exchange(int32_t width, int32_t height, const std::vector<uint32_t>& words)
{
    // The format is left at what a new TBitmap has. The words must number width times height, top
    // row first, because the copy goes by their count and not by the bitmap's size.
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetWidth(width);
    bitmap->SetHeight(height);
    std::memcpy(bitmap->Lock(0, nullptr, nullptr), words.data(), words.size() * 4);
    return bitmap;
}

std::vector<uint32_t> Words(const CBitmap32& bitmap)
{
    // The pixels are copied out because the block belongs to the bitmap, and many tests pass a
    // temporary that is gone after the statement.
    const CBitmap32::PixelBlock block = bitmap.GetPixelBlock();
    return std::vector<uint32_t>(block.pixels, block.pixels + block.byteSize / 4);
}

TEST(CBitmap32, TheColourConstructorMakesAtLeastOnePixel)
{
    CBitmap32 bitmap(0, -5, 0x0080FF);
    ASSERT_TRUE(bitmap.IsValid());
    EXPECT_EQ(bitmap.GetWidth() * bitmap.GetHeight(), 1);
    // The colour's first and third bytes change places and alpha is filled in: 0x0080FF is stored
    // as 0xFFFF8000.
    EXPECT_EQ(Words(bitmap), std::vector<uint32_t>{0xFFFF8000});
}

TEST(CBitmap32, OnlyTheKeepAlphaConstructorKeepsAlpha)
{
    auto wide = std::make_unique<TBitmap>();
    wide->SetFormat(kBitmapKind24);
    wide->SetWidth(2);
    wide->SetHeight(1);
    // A single row, so row padding plays no part. Each three bytes become a word with the first
    // byte lowest and alpha set to FF: 1, 2, 3 gives 0xFF030201.
    const uint8_t bgr[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(wide->Lock(0, nullptr, nullptr), bgr, 6);
    EXPECT_EQ(Words(CBitmap32(wide.get(), false, false)), (std::vector<uint32_t>{0xFF030201, 0xFF060504}));

    auto translucent = Exchange(1, 1, {0x10203040});
    // The same pixel is read twice: by default its alpha of 0x10 is replaced with FF, and with the
    // fourth argument it survives.
    EXPECT_EQ(Words(CBitmap32(translucent.get(), false, false)), std::vector<uint32_t>{0xFF203040});
    EXPECT_EQ(Words(CBitmap32(translucent.get(), false, false, true)), std::vector<uint32_t>{0x10203040});

    auto grey = std::make_unique<TBitmap>();
    grey->SetFormat(3);
    grey->SetWidth(1);
    grey->SetHeight(1);
    // A format the conversion does not take and a null source both leave an invalid bitmap, which
    // the caller has to check for.
    EXPECT_FALSE(CBitmap32(grey.get(), false, false).IsValid());
    EXPECT_FALSE(CBitmap32(static_cast<IBitmap*>(nullptr), false, false).IsValid());
}

// A decoder's block taken over is converted in place to what the exchange form makes of the same pixels.
TEST(CBitmap32, ATakenOverBlockIsConvertedInPlaceAsTheExchangeFormIs)
{
    // Mixes background, translucent, opaque and fully transparent pixels, so that each combination
    // of the two flags has something to change.
    const std::vector<uint32_t> words = {kMagenta, 0x10203040, kMagenta, kMagenta, kBlue, 0x00102030};
    for (const bool keepAlpha : {false, true}) {
        for (const bool removeBackground : {false, true}) {
            // The constructor takes this block over, so the test does not free it.
            auto* block = static_cast<uint32_t*>(MemoryManager::Alloc(words.size() * 4, __FILE__, __LINE__, false));
            std::memcpy(block, words.data(), words.size() * 4);
            const CBitmap32 taken(block, 3, 2, removeBackground, removeBackground, keepAlpha);
            auto source = Exchange(3, 2, words);
            // The same address shows that no second block was made; the next check compares the
            // content.
            EXPECT_EQ(taken.GetPixelBlock().pixels, block);
            EXPECT_EQ(Words(taken), Words(CBitmap32(source.get(), removeBackground, removeBackground, keepAlpha)))
                << keepAlpha << removeBackground;
        }
    }
    // A size that cannot be held frees the block (the sanitizer build sees a leak otherwise).
    auto* block = static_cast<uint32_t*>(MemoryManager::Alloc(16, __FILE__, __LINE__, false));
    // 65536 x 8192 pixels of 4 bytes are 2147483648 bytes, one more than a signed 32-bit size can
    // hold. The real block has just 16 bytes, so the refusal must come before any pixel is
    // touched.
    EXPECT_FALSE(CBitmap32(block, 65536, 8192, false, false, true).IsValid());
    EXPECT_FALSE(CBitmap32(nullptr, 1, 1, false, false, true).IsValid());
}

TEST(CBitmap32, RemovingTheBackgroundBleedsTheLeftNeighbourFirst)
{
    auto source = Exchange(3, 2, {kMagenta, kRed, kMagenta, kMagenta, kBlue, kGreen});
    CBitmap32 cleaned(source.get(), true, false);
    // Removed pixels get alpha 0 but take a neighbour's colour, so filtering at an edge does not
    // blend in magenta. The top-right pixel has red to its left and green below, and takes the
    // red. The two at the left edge have no left neighbour and take the colour to their right.
    EXPECT_EQ(Words(cleaned), (std::vector<uint32_t>{kRed & 0xFFFFFF, kRed, kRed & 0xFFFFFF, kBlue & 0xFFFFFF, kBlue,
                                                     kGreen}));
    // Smoothing asks for background removal: alone it changes nothing.
    EXPECT_EQ(Words(CBitmap32(source.get(), false, true)), (std::vector<uint32_t>{kMagenta, kRed, kMagenta, kMagenta,
                                                                                   kBlue, kGreen}));
}

TEST(CBitmap32, SmoothingTakesAlphaFromEachTransparentNeighbour)
{
    // The bottom-left background is the one transparent pixel: every other pixel lies in its 3 x 3.
    auto oneHole = Exchange(2, 2, {kRed, kRed, kMagenta, kRed});
    CBitmap32 soft(oneHole.get(), true, true);
    // One transparent neighbour lowers alpha by 0x20, from 0xFF to 0xDF.
    EXPECT_EQ(Words(soft)[0] >> 24, 0xDFu);
    EXPECT_EQ(Words(soft)[3] >> 24, 0xDFu);

    auto twoHoles = Exchange(3, 1, {kMagenta, kRed, kMagenta});
    // With a hole on either side the reduction counts twice: 0xFF - 0x40 = 0xBF.
    EXPECT_EQ(Words(CBitmap32(twoHoles.get(), true, true))[1] >> 24, 0xBFu);
}

TEST(CBitmap32, OpaqueBoundsResizeAndRectangles)
{
    std::vector<uint32_t> words(8 * 8, 0x00FFFFFF);
    // Index 5 * 8 + 3 is column 3, row 5. The bitmap is made with its alpha kept, as the other
    // pixels would otherwise turn opaque and widen the bounds.
    words[5 * 8 + 3] = kRed;
    auto source = Exchange(8, 8, words);
    CBitmap32 one(source.get(), false, false, true);
    float l, t, r, b;
    one.GetOpaqueBounds(&l, &t, &r, &b);
    // Right and bottom name the last opaque pixel itself, so a single pixel gives equal corners.
    EXPECT_EQ((std::vector<float>{l, t, r, b}), (std::vector<float>{3, 5, 3, 5}));
    auto clear = Exchange(2, 2, {0, 0, 0, 0});
    CBitmap32(clear.get(), false, false, true).GetOpaqueBounds(&l, &t, &r, &b);
    // With no opaque pixel all four bounds are 0, the same answer as for one opaque pixel at the
    // origin.
    EXPECT_EQ((std::vector<float>{l, t, r, b}), (std::vector<float>{0, 0, 0, 0}));

    std::vector<uint32_t> grid(16);
    // Each pixel carries its own index, so the results below show where they were taken from.
    for (uint32_t i = 0; i < 16; ++i)
        grid[i] = 0xFF000000 | i;
    auto four = Exchange(4, 4, grid);
    CBitmap32 resized(four.get(), false, false, true);
    resized.Resize(2, 2);
    // Halving steps by 2 in both directions and takes columns 0 and 2 of rows 0 and 2, without
    // averaging.
    EXPECT_EQ(Words(resized), (std::vector<uint32_t>{grid[0], grid[2], grid[8], grid[10]}));

    CBitmap32 whole(four.get(), false, false, true);
    // The arguments are x, y, width and height. 2 + 2 and 1 + 3 both reach exactly 4, the edge,
    // which is still allowed.
    EXPECT_TRUE(CBitmap32(&whole, 2, 1, 2, 3).IsValid());
    // Row 1, columns 2 and 3: 1 * 4 + 2 = 6, and 7.
    EXPECT_EQ(Words(CBitmap32(&whole, 2, 1, 2, 1)), (std::vector<uint32_t>{grid[6], grid[7]}));
    EXPECT_FALSE(CBitmap32(&whole, 3, 1, 2, 3).IsValid());
    EXPECT_FALSE(CBitmap32(&whole, 0, 2, 1, 3).IsValid());
}

TEST(CBitmap32, ANegativeRectangleCornerIsInvalidUnlikeTheOpenCase)
{
    CBitmap32 whole(4, 4, 0xFFFFFF);
    // -1 + 2 = 1 lies inside the far edge, so a check of that edge alone would accept this; the
    // corner needs its own.
    EXPECT_FALSE(CBitmap32(&whole, -1, 0, 2, 2).IsValid());
    EXPECT_FALSE(CBitmap32(&whole, 0, -1, 2, 2).IsValid());
}

TEST(CBitmap32, SetAlphaFromTakesTheGreyOfTheSharedArea)
{
    CBitmap32 target(3, 1, 0xFFFFFF);
    auto mask = Exchange(2, 1, {0xFF303030, 0xFFF0F0F0});
    CBitmap32 grey(mask.get(), false, false);
    target.SetAlphaFrom(&grey);
    // The mask covers two of the three pixels. Those take its grey as alpha and keep their colour,
    // and the third stays opaque.
    EXPECT_EQ(Words(target), (std::vector<uint32_t>{0x30FFFFFF, 0xF0FFFFFF, 0xFFFFFFFF}));
}

TEST(TBitmap, CopiesKeepThePixelsAtTheHeadersOffset)
{
    CBitmap32 bitmap(3, 2, 0x123456);
    std::unique_ptr<TBitmap> exported(bitmap.ToTBitmap());
    ASSERT_TRUE(exported);
    TBitmap copy;
    copy.CopyFrom(exported.get());
    EXPECT_EQ(Words(CBitmap32(&copy, false, false, true)), Words(bitmap));
}

TEST(TBitmap, AHeaderWhosePixelsLieOutsideItsBlockLeavesTheBitmapEmpty)
{
    auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(kBitmapHeaderBytes + 4, __FILE__, __LINE__, true));
    // The header promises 100 x 100 pixels while 4 bytes follow it. Attach must measure the
    // promise against the block's length.
    const uint32_t header[6] = {0, 0, kBitmapHeaderBytes, 40, 100, 100};
    std::memcpy(block, header, sizeof header);
    TBitmap bitmap;
    bitmap.Attach(block, kBitmapHeaderBytes + 4);
    // A refused block leaves width 0 and no pixels, so Lock returns null here and its result needs
    // checking.
    EXPECT_EQ(bitmap.GetWidth(), 0);
    EXPECT_EQ(bitmap.Lock(0, nullptr, nullptr), nullptr);
}

TEST(BitmapLoader, OneFrameWithAFullHeader)
{
    const uint32_t pixels[2] = {0x11223344, 0x55667788};
    std::unique_ptr<BitmapLoader> loader(BitmapLoader::Create(reinterpret_cast<const uint8_t*>(pixels), 2, 1));
    ASSERT_TRUE(loader);
    EXPECT_FALSE(loader->IsMultiFrame());
    EXPECT_EQ(loader->GetFrameCount(), 1);
    // Frame numbers start at 0, so 1 is already past the end and gives null.
    EXPECT_EQ(loader->GetFrame(1), nullptr);
    std::unique_ptr<TBitmap> frame(loader->GetFrame(0));
    ASSERT_TRUE(frame);
    const uint8_t* block = frame->Block();
    uint32_t words[8];
    // Copied out because a byte block need not be aligned for 32-bit reads.
    std::memcpy(words, block, sizeof words);
    // The pixels' offset: three words of 4 bytes and then the 40-byte header, 12 + 40 = 52.
    EXPECT_EQ(words[2], 52u);
    EXPECT_EQ(words[3], 40u);
    EXPECT_EQ(words[4], 2u);
    EXPECT_EQ(words[5], 1u);
    // Two 16-bit fields in one word: 1 plane in the low half and 32 bits per pixel in the high
    // half, 0x00200001.
    EXPECT_EQ(words[6], 1u | 32u << 16);
    EXPECT_EQ(std::memcmp(frame->Lock(0, nullptr, nullptr), pixels, 8), 0);
    EXPECT_EQ(BitmapLoader::Create(nullptr, 2, 1), nullptr);
}

} // namespace
