// Precise mask tests on 8 x 8 masks drawn by hand: pairs whose boxes meet while their pixels do not, one pixel
// closer, a mirrored compatibility pair, scale 0, missing masks, the point, rectangle, ellipse and line samples, and
// pairs moved far from the origin answering as near it.
#include "assets/CSprite.h"
#include "support/MaskSprites.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// One set pixel at the right edge of row 3, and one at column 1 of row 3.
const std::vector<std::string> kRightPixel = {"........", "........", "........", ".......#",
                                              "........", "........", "........", "........"};
// The pixel is at column 1, not 0, so that boxes can overlap by a column while the pixels still
// miss each other.
const std::vector<std::string> kLeftPixel = {"........", "........", "........", ".#......",
                                             "........", "........", "........", "........"};
// One set pixel at the left edge of row 3.
const std::vector<std::string> kEdgePixel = {"........", "........", "........", "#.......",
                                             "........", "........", "........", "........"};
// A 2 x 2 block at (2, 2).
const std::vector<std::string> kBlock = {"........", "........", "..##....", "..##....",
                                         "........", "........", "........", "........"};

// An 8 x 8 sprite at (x, y) as the bounding-box computation places it: exclusive far edges in the float mode,
// inclusive in the compatibility mode.
struct Placed {
    std::array<float, 4> box;
    SpritePlacement placement;

    // The box runs from the position to the position plus the scaled size, whichever is smaller
    // first. At x = 8 with a scale of -1 it is 0 to 8, and 0 to 7 with the inclusive far edge.
    Placed(float x, float y, bool whole, float xScale = 1, float yScale = 1)
    {
        const float left = std::min(x, x + 8 * xScale), right = std::max(x, x + 8 * xScale);
        const float top = std::min(y, y + 8 * yScale), bottom = std::max(y, y + 8 * yScale);
        const float e = whole ? 1.0f : 0.0f;
        box = {left, top, right - e, bottom - e};
        // The placement only points at this object's box. The sprite functions read the box
        // through that pointer, so a Placed must live as long as its placement is used.
        placement = SpritePlacement{0, box.data(), x, y, xScale, yScale, 0};
    }
    // A default copy would leave the new placement pointing into the other object's box, which may
    // be a temporary already gone.
    Placed(const Placed& other) : box(other.box), placement(other.placement) { placement.box = box.data(); }
};

class SpritePrecise : public testing::Test {
protected:
    void SetUp() override
    {
        ShapeSprite(&m_right, kRightPixel, &m_rightMask, 1);
        ShapeSprite(&m_left, kLeftPixel, &m_leftMask, 1);
        ShapeSprite(&m_block, kBlock, &m_blockMask, 1);
    }

    // The first placement is that of the right pixel's sprite and the second that of the left
    // one's. The flag must match the one both were built with, since it decides whether their far
    // edges are inclusive.
    bool Pair(const Placed& a, const Placed& b, bool whole)
    {
        return whole ? m_right.PreciseInstancesWhole(a.placement, &m_left, b.placement)
                     : m_right.PreciseInstances(a.placement, &m_left, b.placement);
    }

    // Declared before the sprites, so the masks are filled before SetUp shapes the sprites from
    // them, and destroyed after the sprites.
    std::vector<uint8_t> m_rightMask = MaskFromRows(kRightPixel);
    std::vector<uint8_t> m_leftMask = MaskFromRows(kLeftPixel);
    std::vector<uint8_t> m_blockMask = MaskFromRows(kBlock);
    CSprite m_right, m_left, m_block;
};

TEST_F(SpritePrecise, BoxesThatMeetCollideOnlyWhenSetPixelsShareAPixelFarFromTheOriginToo)
{
    // The right pixel of A at column 7; B's pixel at column 1 lies at B.x + 1.
    for (bool whole : {false, true}) {
        // Whole numbers of this size are still exact in a float, so a different answer at the far
        // positions can only come from the arithmetic of the test itself.
        for (float shift : {0.0f, 100000.0f, -100000.0f}) {
            SCOPED_TRACE(std::string(whole ? "compatibility" : "float") + " at " + std::to_string(shift));
            const Placed a(shift, 0, whole);
            EXPECT_FALSE(Pair(a, Placed(shift + 7, 0, whole), whole)) << "the boxes share column 7, the pixels do not";
            EXPECT_TRUE(Pair(a, Placed(shift + 6, 0, whole), whole)) << "one pixel over";
            EXPECT_FALSE(Pair(a, Placed(shift + 6, 1, whole), whole)) << "one row down";
        }
    }
}

TEST_F(SpritePrecise, AFloatPairLeftOfTheOriginSamplesItsFirstColumn)
{
    // The edge pixel's column 0 is the overlap's first pixel centre; a floor taken toward zero would skip it.
    std::vector<uint8_t> edgeMask = MaskFromRows(kEdgePixel);
    CSprite edge;
    ShapeSprite(&edge, kEdgePixel, &edgeMask, 1);
    for (float shift : {0.0f, 100000.0f, -100000.0f}) {
        // The boxes overlap from -0.7 to 0.3, which holds a single pixel centre, -0.5. Its local
        // column is 0.2 in this sprite and 7.2 in the other, both set. Rounding -0.7 toward zero
        // would start at the centre 0.5, already past the overlap.
        const Placed own(shift - 0.7f, 0, false);
        const Placed other(shift - 7.7f, 0, false);
        EXPECT_TRUE(edge.PreciseInstances(own.placement, &m_right, other.placement)) << "at " << shift;
    }
}

TEST_F(SpritePrecise, AFloatPairSamplesPixelCentres)
{
    const Placed a(0, 0, false);
    EXPECT_TRUE(Pair(a, Placed(6.4f, 0, false), false)) << "column 7's centre 7.5 is local 1.1 of B";
    // The two set pixels do overlap in area, 7 to 8 against 7.6 to 8.6, but only the centre is
    // sampled, so this is a miss.
    EXPECT_FALSE(Pair(a, Placed(6.6f, 0, false), false)) << "local 0.9 of B is clear";
}

TEST_F(SpritePrecise, AMirroredCompatibilityPairMirrorsAboutThePositionsPixel)
{
    // A flipped at x = 8 covers columns 0 to 7 like A unflipped at 0, but its right pixel lands on column 0.
    const Placed flipped(8, 0, true, -1);
    // The checks below mean something only if the flipped box covers the same columns as an
    // unflipped one at 0.
    ASSERT_EQ(flipped.box[0], 0);
    ASSERT_EQ(flipped.box[2], 7);
    // Column c of the flipped sprite lands on 7 - c, so its pixel at 7 lands on 0. The other
    // sprite at -1 has its pixel at -1 + 1 = 0 and meets it; at 0 its pixel is at 1 and misses.
    EXPECT_TRUE(Pair(flipped, Placed(-1, 0, true), true));
    EXPECT_FALSE(Pair(flipped, Placed(0, 0, true), true));
    EXPECT_FALSE(Pair(flipped, Placed(6, 0, true), true)) << "where the unflipped pair meets";
}

TEST_F(SpritePrecise, AScaleOfZeroNeverCollides)
{
    for (bool whole : {false, true}) {
        Placed flat(0, 0, whole);
        // Set after the box was built, so the box keeps its 8 pixels and the boxes still overlap.
        // The refusal has to come from the scale, not from an empty box.
        flat.placement.xScale = 0;
        // At scale 1 this same pair collides, as the tests above show.
        EXPECT_FALSE(Pair(flat, Placed(6, 0, whole), whole));
        EXPECT_FALSE(Pair(Placed(0, 0, whole), flat, whole));
    }
}

TEST_F(SpritePrecise, AMissingMaskIsFullySetAndASpriteWithoutFramesMeetsNothing)
{
    CSprite unmasked;
    // The drawing gives only the size here. The point (10.5, 20.5) falls on its top left pixel,
    // which is clear in the drawing, so the hits below come from the absent mask.
    ShapeSprite(&unmasked, kBlock, nullptr, 1);
    const Placed at(10, 20, false);
    EXPECT_TRUE(unmasked.PrecisePoint(at.placement, 10.5f, 20.5f));
    EXPECT_TRUE(unmasked.PreciseRectangle(at.placement, 0, 0, 11, 21));
    EXPECT_TRUE(unmasked.PreciseEllipse(at.placement, 9, 19, 12, 22));
    EXPECT_TRUE(unmasked.PreciseLine(at.placement, 0, 20.5f, 100, 20.5f));
    EXPECT_TRUE(unmasked.PreciseInstances(at.placement, &m_right, Placed(8, 18, false).placement))
        << "any set pixel of the other within the overlap";
    // Without a frame there is nothing to sample, and this outweighs the rule that an absent mask
    // is fully set.
    unmasked.numFrames = 0;
    EXPECT_FALSE(unmasked.PrecisePoint(at.placement, 10.5f, 20.5f));
    EXPECT_FALSE(unmasked.PreciseLineWhole(at.placement, 0, 20, 100, 20));
}

enum class Shape { Point, PointWhole, Rectangle, RectangleWhole, Ellipse, Line, LineWhole };

// Turns a table row into a call. Points read only the first two coordinates; the other shapes read
// all four as two corners or two end points.
bool Sample(const CSprite& sprite, const Placed& at, Shape shape, const std::array<float, 4>& c)
{
    const SpritePlacement& p = at.placement;
    switch (shape) {
    case Shape::Point:
        return sprite.PrecisePoint(p, c[0], c[1]);
    case Shape::PointWhole:
        return sprite.PrecisePointWhole(p, c[0], c[1]);
    case Shape::Rectangle:
        return sprite.PreciseRectangle(p, c[0], c[1], c[2], c[3]);
    case Shape::RectangleWhole:
        return sprite.PreciseRectangleWhole(p, c[0], c[1], c[2], c[3]);
    case Shape::Ellipse:
        // The ellipse takes whole coordinates and the casts drop any fraction, so the table gives
        // it whole numbers.
        return sprite.PreciseEllipse(p, int32_t(c[0]), int32_t(c[1]), int32_t(c[2]), int32_t(c[3]));
    case Shape::Line:
        return sprite.PreciseLine(p, c[0], c[1], c[2], c[3]);
    case Shape::LineWhole:
        return sprite.PreciseLineWhole(p, c[0], c[1], c[2], c[3]);
    }
    // Each enumerator returns above; only a value outside them would get here.
    return false;
}

TEST_F(SpritePrecise, ShapesAgainstTheBlock)
{
    // The block at (10, 20): pixels (12..13, 22..23) are set.
    const Placed exact(10, 20, false);
    const Placed whole(10, 20, true);
    // The line test starts from the truncated position: 14.2 - 10 = 4.2 is column 4, clear. The
    // point test uses the exact one: 14.2 - 10.7 = 3.5 is column 3, set. The same point therefore
    // gives two answers in the last two cases.
    const Placed offGrid(10.7f, 20.7f, false);
    // A rectangle hits once it reaches a centre: column 12 has its centre at 12.5, so 12.4 misses.
    // The ellipse from 12 to 13 has a radius of 0.5 and its cell corners are 0.71 away; from 11 to
    // 14 the radius is 1.5 and holds them. The diagonal from (10, 22) reaches column 12 only at
    // row 24, below the block.
    const struct {
        const char* name;
        Shape shape;
        std::array<float, 4> coords;
        // A reference, so the placements above must outlive the table; a row does not copy them.
        const Placed& at;
        bool hit;
    } cases[] = {
        {"point on a set pixel", Shape::Point, {13.99f, 23.99f}, exact, true},
        {"point beside it", Shape::Point, {14, 22}, exact, false},
        {"whole point at the pixel's centre", Shape::PointWhole, {12, 22}, whole, true},
        {"rectangle stopping short of a centre", Shape::Rectangle, {0, 0, 12.4f, 100}, exact, false},
        {"rectangle reaching the centre", Shape::Rectangle, {0, 0, 12.5f, 100}, exact, true},
        {"whole rectangle up to column 11", Shape::RectangleWhole, {0, 0, 11, 100}, whole, false},
        {"whole rectangle up to column 12", Shape::RectangleWhole, {0, 0, 12, 100}, whole, true},
        {"ellipse leaving every cell's corner out", Shape::Ellipse, {12, 22, 13, 23}, exact, false},
        {"ellipse holding a set cell's corner", Shape::Ellipse, {11, 21, 14, 24}, exact, true},
        {"line across the set rows", Shape::Line, {0, 22.5f, 100, 22.5f}, exact, true},
        {"line below them", Shape::Line, {0, 24.5f, 100, 24.5f}, exact, false},
        {"steep line down column 13", Shape::Line, {13.5f, 0, 13.6f, 100}, exact, true},
        {"whole horizontal line", Shape::LineWhole, {0, 22, 100, 22}, whole, true},
        {"whole diagonal through the block", Shape::LineWhole, {10, 20, 17, 27}, whole, true},
        {"whole diagonal beside it", Shape::LineWhole, {10, 22, 17, 29}, whole, false},
        {"a point line from the truncated position", Shape::Line, {14.2f, 24.2f, 14.2f, 24.2f}, offGrid, false},
        {"the point test from the exact one", Shape::Point, {14.2f, 24.2f}, offGrid, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Sample(m_block, c.at, c.shape, c.coords), c.hit) << c.name;
}

} // namespace
