// Collision masks and bounding boxes: the mask layout over the box, masks by frame, the point test (nine-slice cells
// included), the boxes of the three modes and the generated shapes, the scaled box, and the tile tests of ellipses
// and lines.
#include "SpriteFixtures.h"

#include "assets/NineSlice.h"

#include <gtest/gtest.h>

namespace {

// The alpha is the high byte, here 255, so this pixel is opaque, while a pixel of 0 is transparent
// and leaves its bit clear in a precise mask.
constexpr uint32_t kMaskOpaque = 0xFF0000FF;

class SpriteMaskTest : public SpriteTest {
protected:
    // A run-time sprite of frames side by side in the pixels (which keep their alpha), precise.
    CSprite* Made(const std::vector<uint32_t>& pixels, int32_t width, int32_t height, int32_t frames = 1)
    {
        // The sprite is reached through its slot in the table; the tests only borrow the pointer
        // and never free it.
        const int32_t index = Sprite_Create(nullptr);
        CSprite* sprite = Sprite_Data(index);
        // The width is that of the whole strip, not of one frame: 8 pixels with 2 frames gives
        // frames 4 wide, so frame 1 begins at column 4 of each row.
        sprite->LoadFromPixels(reinterpret_cast<const uint8_t*>(pixels.data()), width, height, frames, true, false,
                               false, 0, 0, true);
        return sprite;
    }

    // Counts over whole bytes, so the unused low bits at the end of each row are counted too. A 4
    // wide box uses only the high half of its byte, and an exact count therefore also shows that
    // the other half is clear. The frame must have a mask, since the pointer is read unchecked.
    static int32_t SetBits(const CSprite* sprite, int32_t frame)
    {
        const uint8_t* mask = sprite->GetMask(frame);
        int32_t bits = 0;
        for (int32_t i = 0; i < sprite->MaskRows() * sprite->MaskRowBytes(); ++i)
            bits += __builtin_popcount(mask[i]);
        return bits;
    }
};

TEST_F(SpriteMaskTest, AMaskCoversTheBoxLeftmostPixelInTheHighBit)
{
    std::vector<uint32_t> pixels(16 * 8, 0);
    pixels[1 * 16 + 11] = kMaskOpaque; // (left + 9, top) of the box below
    CSprite* sprite = Made(pixels, 16, 8);
    // The box edges are inclusive: columns 2 to 11 are 10 pixels and need 2 bytes a row, and rows
    // 1 to 4 are 4 rows, 8 bytes in all.
    sprite->GenerateMasks(true, BBOX_MANUAL, {2, 1, 11, 4}, MASK_PRECISE, 0);
    ASSERT_EQ(sprite->MaskRows(), 4);
    ASSERT_EQ(sprite->MaskRowBytes(), 2);
    const uint8_t* mask = sprite->GetMask(0);
    // The set pixel is 9 columns from the box's left edge: byte 9 / 8 = 1 of the first row, bit
    // 0x80 >> 1 = 0x40.
    const uint8_t expected[8] = {0, 0x40, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(mask, mask + 8), std::vector<uint8_t>(expected, expected + 8));
    // The point is given in image coordinates and the box's left and top are taken off inside, so
    // (11, 1) reads bit 9 of row 0.
    EXPECT_TRUE(sprite->MaskPointSet(11, 1, mask, 1, 1, false));
    EXPECT_FALSE(sprite->MaskPointSet(10, 1, mask, 1, 1, false));
    EXPECT_FALSE(sprite->MaskPointSet(12, 1, mask, 1, 1, false)); // one pixel past the box's right edge
    // With no mask, even the point just refused for lying outside the box counts as set.
    EXPECT_TRUE(sprite->MaskPointSet(12, 1, nullptr, 1, 1, false));
}

TEST_F(SpriteMaskTest, FramesPickTheirMasksWrappedOrShareTheFirst)
{
    CSprite* sprite = Made(ColouredFrames(4, 4, {kMaskOpaque, kMaskOpaque, kMaskOpaque}), 12, 4, 3);
    sprite->GenerateMasks(true, BBOX_AUTOMATIC, {}, MASK_PRECISE, 0);
    ASSERT_EQ(sprite->maskCount, 3);
    // Frame -1 of 3 wraps to frame 2. Pointers are compared, not contents, because the three
    // frames are equally opaque and their masks would look alike.
    EXPECT_EQ(sprite->GetMask(-1), sprite->masks[2].bits);
    // Clearing this makes every frame use masks[0], although all three masks still exist.
    sprite->maskPerFrame = 0;
    EXPECT_EQ(sprite->GetMask(-1), sprite->masks[0].bits);
}

TEST_F(SpriteMaskTest, BoxesByModeAndShape)
{
    // Only column 5 of rows 8 to 11 is opaque, so the automatic box has equal left and right
    // edges: it is inclusive and one pixel wide.
    std::vector<uint32_t> pixels(32 * 32, 0);
    for (int y = 8; y < 12; ++y)
        pixels[y * 32 + 5] = kMaskOpaque;
    // The same oversized box is given twice because the clamp depends on the shape: a precise mask
    // limits it to the image, an ellipse does not. With a tolerance of 255 in the alpha byte no
    // pixel counts, and the automatic box falls back to zeros.
    const struct {
        const char* name;
        int32_t mode;
        SpriteRect given;
        int32_t shape;
        uint32_t tolerance;
        SpriteRect box;
    } cases[] = {
        {"manual precise is clamped", BBOX_MANUAL, {-5, -5, 1000, 1000}, MASK_PRECISE, 0, {0, 0, 31, 31}},
        {"manual ellipse is kept", BBOX_MANUAL, {-5, -5, 1000, 1000}, MASK_ELLIPSE, 0, {-5, -5, 1000, 1000}},
        {"automatic", BBOX_AUTOMATIC, {}, MASK_PRECISE, 0, {5, 8, 5, 11}},
        {"automatic past every alpha", BBOX_AUTOMATIC, {}, MASK_PRECISE, 255u << 24, {0, 0, 0, 0}},
        {"full image", BBOX_FULL_IMAGE, {}, MASK_RECTANGLE, 0, {0, 0, 31, 31}},
    };
    for (const auto& c : cases) {
        // Each case gets a new sprite, so neither a box nor masks left by the case before can
        // satisfy it.
        CSprite* sprite = Made(pixels, 32, 32);
        sprite->GenerateMasks(true, c.mode, c.given, c.shape, c.tolerance);
        EXPECT_EQ(sprite->bbox.left, c.box.left) << c.name;
        EXPECT_EQ(sprite->bbox.top, c.box.top) << c.name;
        EXPECT_EQ(sprite->bbox.right, c.box.right) << c.name;
        EXPECT_EQ(sprite->bbox.bottom, c.box.bottom) << c.name;
        EXPECT_EQ(sprite->bboxMode, c.mode) << c.name;
        // A rectangle needs no bits beyond its box, so it leaves masks null; the other shapes here
        // allocate them.
        EXPECT_EQ(sprite->masks != nullptr, c.shape != MASK_RECTANGLE) << c.name;
    }
}

TEST_F(SpriteMaskTest, ShapesSetThePixelsInsideTheirOutline)
{
    // All pixels are transparent, so every bit set below comes from the shape and none from the
    // image.
    CSprite* sprite = Made(std::vector<uint32_t>(4 * 4, 0), 4, 4);
    sprite->GenerateMasks(true, BBOX_MANUAL, {0, 0, 3, 3}, MASK_ELLIPSE, 0);
    // Pixel centres lie 0.5 or 1.5 from the middle and the radius is 2. A corner has 1.5² + 1.5² =
    // 4.5, more than 4, and is left out; its neighbour has 2.5 and is in, so 16 - 4 = 12 remain.
    EXPECT_EQ(SetBits(sprite, 0), 12);
    const uint8_t* mask = sprite->GetMask(0);
    for (auto [x, y] : {std::pair{0, 0}, {3, 0}, {0, 3}, {3, 3}})
        EXPECT_FALSE(sprite->MaskPointSet(float(x), float(y), mask, 1, 1, false)) << x << ", " << y;
    // The distances are fractions of the half width. A middle pixel has 0.25 + 0.25; the next one
    // out has 0.75 + 0.25 = 1, which is not below 1. SetBits fetches the mask again after this
    // call, so the earlier pointer is not used.
    sprite->GenerateMasks(true, BBOX_MANUAL, {0, 0, 3, 3}, MASK_DIAMOND, 0);
    EXPECT_EQ(SetBits(sprite, 0), 4); // |dx| + |dy| < 1: the four middle pixels
}

TEST_F(SpriteMaskTest, MasksWithoutSeparateFramesAddTheFirstFrame)
{
    std::vector<uint32_t> pixels(8 * 2, 0);
    pixels[0] = kMaskOpaque;     // frame 0, (0, 0)
    pixels[4 + 3] = kMaskOpaque; // frame 1, (3, 0)
    CSprite* sprite = Made(pixels, 8, 2, 2);
    // With false for separate masks, frame 1 gets its own pixel and that of frame 0, hence 2 bits,
    // while frame 0 keeps its single one.
    sprite->GenerateMasks(false, BBOX_FULL_IMAGE, {}, MASK_PRECISE, 0);
    EXPECT_EQ(SetBits(sprite, 0), 1);
    EXPECT_EQ(SetBits(sprite, 1), 2);
}

TEST_F(SpriteMaskTest, TheScaledBoxMirrorsWithTheScale)
{
    CSprite* sprite = Made(std::vector<uint32_t>(16 * 16, kMaskOpaque), 16, 16);
    sprite->xoffset = 8;
    SpriteRect box;
    // The edges are taken from the origin and then scaled: (0 - 8) * -2 = 16 and (16 - 8) * -2 =
    // -16. The negative scale swaps them, so they must be put back in order for left to stay below
    // right.
    sprite->GetScaledBBox(&box, -2, 1);
    EXPECT_EQ(box.left, -16);
    EXPECT_EQ(box.right, 16);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.bottom, 16);
    Sprite_SetBoxEdgesIncluded(true);
    sprite->GetScaledBBox(&box, -2, 1);
    // The setting is global to the sprite code, so it is put back at once, before it can change
    // the boxes of later tests.
    Sprite_SetBoxEdgesIncluded(false);
    EXPECT_EQ(box.right, 15);
    EXPECT_EQ(box.bottom, 15);
}

TEST_F(SpriteMaskTest, NineSliceBordersKeepTheirSizeInTheBoxAndThePointTest)
{
    // 30 x 10, borders of 10: drawn twice as wide the centre doubles, the borders stay.
    std::vector<uint32_t> pixels(30 * 10, kMaskOpaque);
    for (int y = 0; y < 10; ++y)
        pixels[y * 30 + 15] = 0; // a hole in the middle of the centre
    CSprite* sprite = Made(pixels, 30, 10);
    sprite->GenerateMasks(true, BBOX_MANUAL, {0, 0, 29, 9}, MASK_PRECISE, 0);
    // The test goes on writing through this pointer after SetNineSlice, so the sprite must refer
    // to this very object for the change of tilemode below to show.
    auto* nine = new CNineSliceData();
    nine->left = nine->right = 10;
    nine->enabled = true;
    sprite->SetNineSlice(nine);
    SpriteRect box;
    sprite->bbox = {5, 0, 29, 9}; // not the whole image: edges mapped through the slices
    sprite->GetScaledBBox(&box, 2, 1);
    EXPECT_EQ(box.left, 5);   // in the left border
    EXPECT_EQ(box.right, 60); // border 10 + stretched centre 40 + border 10
    // The mask bits were laid out for a box starting at 0. With left still at 5, a point would
    // read a bit five columns off.
    sprite->bbox = {0, 0, 29, 9};
    // The first point, 15.25, is drawn at 30.5. That is 20.5 into a centre stretched from 10 to
    // 40, or 5.125 source pixels, which lands on column 15, the hole.
    const uint8_t* mask = sprite->GetMask(0);
    // Points are image coordinates divided by the scale: 15.25 is the middle of the stretched centre.
    EXPECT_FALSE(sprite->MaskPointSet(15.25f, 5, mask, 2, 1, false));
    // Drawn at 4, inside the left border, which is not stretched, so opaque column 4 is read.
    EXPECT_TRUE(sprite->MaskPointSet(2, 5, mask, 2, 1, false));
    // Cell 4 is the centre. The point 12 is drawn at 24 and maps to column 13, which is opaque, so
    // only the hidden cell can make the test fail there.
    nine->tilemode[4] = NINESLICE_HIDE;
    EXPECT_FALSE(sprite->MaskPointSet(12, 5, mask, 2, 1, false));
}

TEST_F(SpriteMaskTest, ADataFileSpriteKeepsItsMasks)
{
    SpriteDataFile data;
    data.records = {ImageRecord(SolidPng(8, 8, kMaskOpaque))};
    data.entries = {datafile::WholeImageEntry(8, 8, 0)};
    datafile::SpriteEntry entry = PlainSprite("spr", 8, 8, {1});
    entry.maskCount = 1;
    entry.masks.assign(8, 0x81);
    data.sprites = {entry};
    m_file = data.Write();
    ASSERT_TRUE(ReadSpriteChunks(m_file));
    CSprite* sprite = Sprite_Data(0);
    const uint8_t* before = sprite->GetMask(0);
    // For a sprite from the data file the call changes nothing: the mask pointer stays, the box
    // keeps its right edge of 7 instead of 2, and no masks are allocated.
    sprite->GenerateMasks(true, BBOX_MANUAL, {1, 1, 2, 2}, MASK_ELLIPSE, 0);
    EXPECT_EQ(sprite->GetMask(0), before);
    EXPECT_EQ(sprite->bbox.right, 7);
    EXPECT_EQ(sprite->masks, nullptr);
}

TEST_F(SpriteMaskTest, FrameBoundsComeFromTheEntryOrTheOpaquePixels)
{
    SpriteDataFile data;
    data.records = {ImageRecord(SolidPng(8, 8, kMaskOpaque))};
    data.entries = {{0, 0, 4, 5, 2, 3, 4, 5, 8, 8, 0}};
    data.sprites = {PlainSprite("spr", 8, 8, {1})};
    m_file = data.Write();
    ASSERT_TRUE(ReadSpriteChunks(m_file));
    SpriteRect bounds;
    Sprite_Data(0)->GetFrameBounds(0, &bounds);
    // The four one-digit edges are packed into one number: 2, 3, 6, 8. Right and bottom are the
    // target position plus the size, 2 + 4 and 3 + 5, so they lie one past the last pixel.
    EXPECT_EQ(bounds.left * 1000 + bounds.top * 100 + bounds.right * 10 + bounds.bottom, 2368);
    // The sprite has one frame, and an index past it gives zeros instead of wrapping as masks do.
    // The right edge still held 6, so 0 shows that the bounds were written.
    Sprite_Data(0)->GetFrameBounds(1, &bounds);
    EXPECT_EQ(bounds.right, 0);
    std::vector<uint32_t> pixels(8 * 8, 0);
    pixels[2 * 8 + 5] = kMaskOpaque;
    CSprite* made = Made(pixels, 8, 8);
    // Without its entries the sprite has only its pixels left to take the bounds from.
    made->FreeOwnedEntries();
    made->GetFrameBounds(0, &bounds);
    // Here the edges name the opaque pixel itself, 5, 2, 5, 2, so right and bottom are inclusive,
    // unlike those taken from an entry.
    EXPECT_EQ(bounds.left * 1000 + bounds.top * 100 + bounds.right * 10 + bounds.bottom, 5252);
}

TEST(SpriteTileTests, EllipsesAndLinesAgainstARectangle)
{
    const SpriteRect tile{10, 10, 20, 20};
    EXPECT_TRUE(Sprite_EllipseOverlapsRect(tile, 0, 0, 16, 16));
    // The centre is 5.5 and so is the radius; the tile's corner at (10, 10) is 4.5 * √2 = 6.36
    // away, out of reach.
    EXPECT_FALSE(Sprite_EllipseOverlapsRect(tile, 0, 0, 11, 11)); // only the corner of its box reaches the tile
    // This ellipse lies wholly within the tile and holds none of its corners, so a test of the
    // corners alone would miss it.
    EXPECT_TRUE(Sprite_EllipseOverlapsRect(tile, 12, 12, 14, 14));
    // The lines cover level, upright and falling slopes, and ones that pass beside the tile: from
    // (0, 5) to (30, 8) stays above its top at 10, and from (0, 30) to (30, 0) crosses its middle.
    const struct {
        float x1, y1, x2, y2;
        bool hit;
    } lines[] = {
        {0, 15, 30, 15, true},  {0, 5, 30, 8, false},   {15, 0, 15, 30, true}, {25, 0, 25, 30, false},
        {15, 15, 15, 15, true}, {20, 15, 20, 15, false}, // a single point: the right edge is outside
        {0, 30, 30, 0, true},
    };
    for (const auto& l : lines)
        EXPECT_EQ(Sprite_LineOverlapsRect(tile, l.x1, l.y1, l.x2, l.y2), l.hit)
            << l.x1 << "," << l.y1 << " - " << l.x2 << "," << l.y2;
}

} // namespace
