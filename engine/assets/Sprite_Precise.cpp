// Precise mask tests. Each walks a grid of samples over the region where the shapes' boxes overlap, maps every
// sample into the sprite's pixels through the inverse of the instance's transform, and reads the mask there with
// MaskPointSet; the first set bit ends the test. The transform and the grid are Sprite_PreciseGrid.h's.
//
// Sample positions come from integer counters and exact floors and ceilings, and offsets from the instance are
// taken in double precision before they become single: a float stepped by 1 stalls past 2^24, and floors taken by
// truncation after adding 32768 go wrong below -32768.
#include "assets/CSprite.h"

#include "assets/Sprite_PreciseGrid.h"
#include "assets/Sprite_Table.h"
#include "core/Math_Util.h"
#include "objects/Collision_Hooks.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace precisegrid;

// Whole pixels from trunc(low) to trunc(high), inclusive.
struct WholeGrid {
    // Both ends are sampled, so a grid whose last is below its first is empty and the loops over
    // it make no pass.
    int64_t first, last;
};

// Truncation goes toward zero: 2.7 to 5.2 gives 2 to 5, and -0.5 gives 0. Bounds that miss each
// other by less than a pixel can still share one: 5.9 to 5.1 gives 5 to 5, while 7.2 to 3.9 gives
// 7 to 3, which is empty.
WholeGrid WholeBetween(float low, float high)
{
    // A NaN or an infinity has no integer to convert to, so it gives the empty grid and the test
    // finds nothing.
    if (!std::isfinite(low) || !std::isfinite(high))
        return WholeGrid{0, -1};
    const int64_t first = Math_TruncateToInt64(low);
    const int64_t last = Math_TruncateToInt64(high);
    // The cap bounds the loop for huge boxes. It only ever lowers the end, so an empty grid stays
    // empty.
    return WholeGrid{first, std::min(last, first + kMostSamples)};
}

// Where a shape test starts: a sprite without frames meets nothing and a frame without a mask everything; else the
// mask to sample.
struct ShapeMask {
    // While this is false, answer means nothing and mask is not null; once it is true, callers
    // return answer and must not read mask.
    bool decided;
    bool answer;
    const uint8_t* mask;
};

// The frame count is checked before the mask is fetched, so a sprite without frames answers false
// and is never taken for one whose missing mask means a solid hit.
ShapeMask ShapeMaskOf(const CSprite& sprite, int32_t frame)
{
    if (sprite.numFrames <= 0)
        return ShapeMask{true, false, nullptr};
    const uint8_t* mask = sprite.GetMask(frame);
    return mask ? ShapeMask{false, false, mask} : ShapeMask{true, true, nullptr};
}

// The comparison is exact: a tiny scale still passes as usable, and negative zero counts as zero.
// Only the two pair tests ask this.
bool AnyScaleZero(const SpritePlacement& p)
{
    return p.xScale == 0 || p.yScale == 0;
}

// The tolerance includes its edge, and a NaN is near nothing because the comparison fails.
bool NearOne(float value)
{
    return std::fabs(value - 1) <= kAngleEpsilon;
}

bool NearZero(float value)
{
    return std::fabs(value) <= kAngleEpsilon;
}

// One side of an instance pair at a sample: inside its mask range and set there.
bool SideSet(const CSprite& sprite, const SpritePlacement& p, const Inverse& t, double x, double y)
{
    // The world sample (x, y) is the same for both sides of a pair; each side turns it into its
    // own pixels. The range check comes first, so the mask is read only for a sample inside it.
    const Local local = ToLocal(t, Offset(x, p.x), Offset(y, p.y), p, sprite);
    return InMaskRange(sprite, local) &&
           sprite.MaskPointSet(local.x, local.y, sprite.GetMask(p.frame), p.xScale, p.yScale, false);
}

// The reference of the compatibility pair test's scaled and rotated cases: a mirrored axis is shifted by one pixel.
float Reference(float position, float scale)
{
    // With position 10 and scale -1 the reference is 9, so pixel 9 has offset 0 and pixel 8 has
    // offset -1.
    return scale < 0 ? position - 1 : position;
}

// A whole-pixel sample (i, j) of the rectangle and ellipse tests: unscaled and unrotated straight from its offset
// (plus `plainShift`), else through the inverse transform at the pixel's centre, floored.
bool WholeSample(const CSprite& sprite, const SpritePlacement& p, const uint8_t* mask, bool plain, float plainShift,
                 int64_t i, int64_t j)
{
    // With i = 12, p.x = 10, xoffset = 4 and a shift of 0.5, the column read is 2.5 + 4 = 6.5. The
    // scales can be given as 1 because Plain has already required exactly that.
    if (plain)
        return sprite.MaskPointSet(Offset(double(i) + plainShift, p.x) + float(sprite.xoffset),
                                   Offset(double(j) + plainShift, p.y) + float(sprite.yoffset), mask, 1, 1, false);
    // plainShift plays no part here: rectangle and ellipse both sample the pixel's centre once the
    // sprite is scaled or turned.
    const Local local = ToLocal(InverseOf(p.angle, true), Offset(double(i) + 0.5, p.x), Offset(double(j) + 0.5, p.y),
                                p, sprite);
    return sprite.MaskPointSet(local.x, local.y, mask, p.xScale, p.yScale, true);
}

// Scale must be exactly 1, unlike the tolerance of NearOne, so a scale of 1.0001 goes through the
// inverse transform.
bool Plain(const SpritePlacement& p)
{
    return p.xScale == 1 && p.yScale == 1 && std::fabs(p.angle) < kPointAngleEpsilon;
}

// --- the collision hooks over the sprite table

const CSprite* SpriteOf(const void* sprite)
{
    // The cast holds only for pointers that began as a CSprite, such as the one CollisionSpriteOf
    // stores as the first field of its result.
    return static_cast<const CSprite*>(sprite);
}

// The values are matched by position, so their order must follow the fields of SpritePlacement.
SpritePlacement PlacementOf(const PreciseSubject& s)
{
    return SpritePlacement{s.frame, s.box, s.x, s.y, s.xScale, s.yScale, s.angle};
}

bool CollisionSpriteOf(int32_t index, CollisionSprite* out)
{
    // An index without a sprite returns false and leaves *out untouched, so the caller must look
    // at the result before reading it.
    const CSprite* sprite = Sprite_Data(index);
    if (!sprite)
        return false;
    // Asked first, so that the fields go straight from the sprite to *out rather than through the stack around a call.
    const bool nineSlice = sprite->NineSliceEnabled();
    *out = CollisionSprite{sprite,           sprite->bbox.left,   sprite->bbox.top,
                           sprite->bbox.right, sprite->bbox.bottom, sprite->xoffset,
                           sprite->yoffset,  sprite->width,       sprite->height,
                           sprite->numFrames, sprite->collisionKind, nineSlice,
                           sprite->kind == SPRITE_SKELETON};
    return true;
}

// The order left, top, right, bottom is the one the tests expect of a box: elements 0 and 2 bound
// x, 1 and 3 bound y.
void NineSliceBox(const void* sprite, float xScale, float yScale, float box[4])
{
    SpriteRect r;
    SpriteOf(sprite)->GetScaledBBox(&r, xScale, yScale);
    box[0] = r.left;
    box[1] = r.top;
    box[2] = r.right;
    box[3] = r.bottom;
}

// The whole flag picks the compatibility test on whole pixels; without it the samples come from
// the centre grid. Subject a is the sprite that runs the test, and b is passed as the other.
bool Instances(const PreciseSubject& a, const PreciseSubject& b, bool whole)
{
    const CSprite* own = SpriteOf(a.sprite);
    return whole ? own->PreciseInstancesWhole(PlacementOf(a), SpriteOf(b.sprite), PlacementOf(b))
                 : own->PreciseInstances(PlacementOf(a), SpriteOf(b.sprite), PlacementOf(b));
}

bool Point(const PreciseSubject& s, float px, float py, bool whole)
{
    return whole ? SpriteOf(s.sprite)->PrecisePointWhole(PlacementOf(s), px, py)
                 : SpriteOf(s.sprite)->PrecisePoint(PlacementOf(s), px, py);
}

bool Rectangle(const PreciseSubject& s, const float r[4], bool whole)
{
    return whole ? SpriteOf(s.sprite)->PreciseRectangleWhole(PlacementOf(s), r[0], r[1], r[2], r[3])
                 : SpriteOf(s.sprite)->PreciseRectangle(PlacementOf(s), r[0], r[1], r[2], r[3]);
}

// There is no whole flag, since one ellipse test serves both modes and its bounds are already
// integers.
bool Ellipse(const PreciseSubject& s, const int32_t r[4])
{
    return SpriteOf(s.sprite)->PreciseEllipse(PlacementOf(s), r[0], r[1], r[2], r[3]);
}

bool Line(const PreciseSubject& s, const float l[4], bool whole)
{
    return whole ? SpriteOf(s.sprite)->PreciseLineWhole(PlacementOf(s), l[0], l[1], l[2], l[3])
                 : SpriteOf(s.sprite)->PreciseLine(PlacementOf(s), l[0], l[1], l[2], l[3]);
}

} // namespace

bool CSprite::PreciseInstances(const SpritePlacement& own, const CSprite* other, const SpritePlacement& theirs) const
{
    // This must come before any use of *other, and it keeps sprites flattened by a zero scale from
    // being hit.
    if (!other || AnyScaleZero(own) || AnyScaleZero(theirs))
        return false;
    const Inverse mine = InverseOf(own.angle, std::fabs(own.angle) > kAngleEpsilon);
    const Inverse yours = InverseOf(theirs.angle, std::fabs(theirs.angle) > kAngleEpsilon);
    // The overlap runs from the larger low edge to the smaller high edge: boxes 0 to 10 and 6 to
    // 20 are sampled from 6 to 10.
    const CentreGrid columns = CentresBetween(std::max(own.box[0], theirs.box[0]), std::min(own.box[2], theirs.box[2]));
    const CentreGrid rows = CentresBetween(std::max(own.box[1], theirs.box[1]), std::min(own.box[3], theirs.box[3]));
    for (int64_t j = 0; j < rows.count; ++j) {
        // The position is computed from the counter on each pass instead of being accumulated, so
        // no rounding error builds up along the grid.
        const double y = rows.first + double(j);
        for (int64_t i = 0; i < columns.count; ++i) {
            const double x = columns.first + double(i);
            // The other sprite is sampled only where this one is set, and a hit needs both at the
            // same point.
            if (SideSet(*this, own, mine, x, y) && SideSet(*other, theirs, yours, x, y))
                return true;
        }
    }
    return false;
}

bool CSprite::PreciseInstancesWhole(const SpritePlacement& own, const CSprite* other,
                                    const SpritePlacement& theirs) const
{
    // Frames are checked here for both sprites, before either mask is fetched below.
    if (!other || numFrames <= 0 || other->numFrames <= 0 || AnyScaleZero(own) || AnyScaleZero(theirs))
        return false;
    const WholeGrid columns = WholeBetween(std::max(own.box[0], theirs.box[0]), std::min(own.box[2], theirs.box[2]));
    const WholeGrid rows = WholeBetween(std::max(own.box[1], theirs.box[1]), std::min(own.box[3], theirs.box[3]));
    const uint8_t* ownMask = GetMask(own.frame);
    const uint8_t* theirMask = other->GetMask(theirs.frame);
    // One turned sprite is enough to send both through the rotating inverse and the size checks in
    // the loop.
    const bool unrotated = NearZero(own.angle) && NearZero(theirs.angle);
    const bool unscaled =
        unrotated && NearOne(own.xScale) && NearOne(own.yScale) && NearOne(theirs.xScale) && NearOne(theirs.yScale);
    if (unscaled) {
        // Position and origin fold into one constant per axis, with the position rounded to a
        // whole pixel. With xoffset 8 and x 100.4, ax is -92, so world column 95 reads mask column
        // 3. Under the default rounding mode a half goes to the even neighbour, so 2.5 becomes 2.
        const double ax = double(xoffset) - double(std::rint(own.x));
        const double ay = double(yoffset) - double(std::rint(own.y));
        const double bx = double(other->xoffset) - double(std::rint(theirs.x));
        const double by = double(other->yoffset) - double(std::rint(theirs.y));
        for (int64_t j = rows.first; j <= rows.last; ++j) {
            for (int64_t i = columns.first; i <= columns.last; ++i) {
                if (MaskPointSet(float(ax + double(i)), float(ay + double(j)), ownMask, 1, 1, false) &&
                    other->MaskPointSet(float(bx + double(i)), float(by + double(j)), theirMask, 1, 1, false))
                    return true;
            }
        }
        return false;
    }
    const float ax = Reference(own.x, own.xScale), ay = Reference(own.y, own.yScale);
    const float bx = Reference(theirs.x, theirs.xScale), by = Reference(theirs.y, theirs.yScale);
    const Inverse mine = InverseOf(own.angle, !unrotated);
    const Inverse yours = InverseOf(theirs.angle, !unrotated);
    for (int64_t j = rows.first; j <= rows.last; ++j) {
        for (int64_t i = columns.first; i <= columns.last; ++i) {
            const Local a = ToLocal(mine, Offset(double(i), ax), Offset(double(j), ay), own, *this);
            // The box around a turned sprite also covers corners that the sprite does not, so
            // samples there are dropped before the mask is read. The upper bounds are exclusive,
            // and the negated form drops a NaN as well.
            if (!unrotated && !(a.x >= 0 && a.x < float(width) && a.y >= 0 && a.y < float(height)))
                continue;
            if (!MaskPointSet(a.x, a.y, ownMask, own.xScale, own.yScale, false))
                continue;
            const Local b = ToLocal(yours, Offset(double(i), bx), Offset(double(j), by), theirs, *other);
            if (!unrotated && !(b.x >= 0 && b.x < float(other->width) && b.y >= 0 && b.y < float(other->height)))
                continue;
            if (other->MaskPointSet(b.x, b.y, theirMask, theirs.xScale, theirs.yScale, false))
                return true;
        }
    }
    return false;
}

bool CSprite::PrecisePoint(const SpritePlacement& own, float px, float py) const
{
    const ShapeMask shape = ShapeMaskOf(*this, own.frame);
    if (shape.decided)
        return shape.answer;
    const uint8_t* mask = shape.mask;
    // Written as a negated less-than, so a NaN angle counts as turned. The bound is
    // kPointAngleEpsilon, not the kAngleEpsilon of the pair and rectangle tests.
    const Inverse t = InverseOf(own.angle, !(std::fabs(own.angle) < kPointAngleEpsilon));
    const Local local = ToLocal(t, Offset(px, own.x), Offset(py, own.y), own, *this);
    // The point is not compared with the instance's box here; the answer rests on the mask alone.
    return MaskPointSet(local.x, local.y, mask, own.xScale, own.yScale, true);
}

// The half pixel is added without truncating first: 3 becomes 3.5, but 3.7 becomes 4.2.
bool CSprite::PrecisePointWhole(const SpritePlacement& own, float px, float py) const
{
    return PrecisePoint(own, px + 0.5f, py + 0.5f);
}

// The corners must come ordered, x1 <= x2 and y1 <= y2, because each range test below takes the
// first as the low edge.
bool CSprite::PreciseRectangle(const SpritePlacement& own, float x1, float y1, float x2, float y2) const
{
    const ShapeMask shape = ShapeMaskOf(*this, own.frame);
    if (shape.decided)
        return shape.answer;
    const uint8_t* mask = shape.mask;
    const Inverse t = InverseOf(own.angle, std::fabs(own.angle) > kAngleEpsilon);
    const CentreGrid columns = CentresBetween(std::max(own.box[0], x1), std::min(own.box[2], x2));
    const CentreGrid rows = CentresBetween(std::max(own.box[1], y1), std::min(own.box[3], y2));
    for (int64_t j = 0; j < rows.count; ++j) {
        const double y = rows.first + double(j);
        // A sample must itself lie in the rectangle, edges included: with y1 = 2.7 a row at 2.5 is
        // skipped.
        if (y < y1 || y > y2)
            continue;
        for (int64_t i = 0; i < columns.count; ++i) {
            const double x = columns.first + double(i);
            if (x < x1 || x > x2)
                continue;
            const Local local = ToLocal(t, Offset(x, own.x), Offset(y, own.y), own, *this);
            if (InMaskRange(*this, local) && MaskPointSet(local.x, local.y, mask, own.xScale, own.yScale, false))
                return true;
        }
    }
    return false;
}

bool CSprite::PreciseRectangleWhole(const SpritePlacement& own, float x1, float y1, float x2, float y2) const
{
    const ShapeMask shape = ShapeMaskOf(*this, own.frame);
    if (shape.decided)
        return shape.answer;
    const uint8_t* mask = shape.mask;
    const WholeGrid columns = WholeBetween(std::max(own.box[0], x1), std::min(own.box[2], x2));
    const WholeGrid rows = WholeBetween(std::max(own.box[1], y1), std::min(own.box[3], y2));
    // The choice depends only on the placement, so it is made once for the whole grid.
    const bool plain = Plain(own);
    for (int64_t j = rows.first; j <= rows.last; ++j) {
        for (int64_t i = columns.first; i <= columns.last; ++i) {
            if (WholeSample(*this, own, mask, plain, 0.5f, i, j))
                return true;
        }
    }
    return false;
}

bool CSprite::PreciseEllipse(const SpritePlacement& own, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
{
    const ShapeMask shape = ShapeMaskOf(*this, own.frame);
    if (shape.decided)
        return shape.answer;
    const uint8_t* mask = shape.mask;
    // Each bound becomes a float before the sum, so large coordinates cannot overflow an int.
    // Bounds 10 to 20 give a centre of 15 and a radius of 5.
    const float cx = (float(x1) + float(x2)) / 2, cy = (float(y1) + float(y2)) / 2;
    const float rx = (float(x2) - float(x1)) / 2, ry = (float(y2) - float(y1)) / 2;
    const WholeGrid columns = WholeBetween(std::max(own.box[0], float(x1)), std::min(own.box[2], float(x2)));
    const WholeGrid rows = WholeBetween(std::max(own.box[1], float(y1)), std::min(own.box[3], float(y2)));
    const bool plain = Plain(own);
    for (int64_t j = rows.first; j <= rows.last; ++j) {
        // With a zero radius this is NaN on the centre row and infinite elsewhere. Neither passes
        // the test below, so a flat ellipse meets no sample.
        const float ey = (float(j) - cy) / ry;
        for (int64_t i = columns.first; i <= columns.last; ++i) {
            const float ex = (float(i) - cx) / rx;
            // For bounds 10 to 20 on both axes, pixel (11, 15) gives 0.64 + 0 and is inside, while
            // (11, 11) gives 0.64 + 0.64 = 1.28 and is outside. The cheap curve test spares the
            // mask read.
            if (ex * ex + ey * ey <= 1 && WholeSample(*this, own, mask, plain, 0, i, j))
                return true;
        }
    }
    return false;
}

bool CSprite::PreciseLineWhole(const SpritePlacement& own, float x1, float y1, float x2, float y2) const
{
    const ShapeMask shape = ShapeMaskOf(*this, own.frame);
    if (shape.decided)
        return shape.answer;
    const uint8_t* mask = shape.mask;
    if (x1 == x2 || y1 == y2)
        return PreciseRectangleWhole(own, x1, std::min(y1, y2), x2, std::max(y1, y2));
    // The ends differ on both axes by now, so a2 - a1 is not zero when it divides below. Stepping
    // along the longer axis keeps b from moving more than one pixel per step, which leaves no
    // gaps.
    const bool alongX = std::fabs(x2 - x1) >= std::fabs(y2 - y1);
    // Along the longer axis a: the ends ordered on it, the other axis b interpolated.
    float a1 = alongX ? x1 : y1, b1 = alongX ? y1 : x1, a2 = alongX ? x2 : y2, b2 = alongX ? y2 : x2;
    if (a1 > a2) {
        // Both pairs swap together, so that b1 stays the value at a1.
        std::swap(a1, a2);
        std::swap(b1, b2);
    }
    const float boxLow = alongX ? own.box[0] : own.box[1];
    const float boxHigh = alongX ? own.box[2] : own.box[3];
    // The box clips only the stepped axis; the other coordinate is left to the mask test.
    const WholeGrid steps = WholeBetween(std::max(boxLow, a1), std::min(boxHigh, a2));
    const Inverse t = InverseOf(own.angle, true);
    for (int64_t i = steps.first; i <= steps.last; ++i) {
        // For a line from (0, 0) to (10, 4), step 5 gives b = 2, and the sample is taken at (5.5,
        // 2.5).
        const float b = b1 + (float(i) - a1) * (b2 - b1) / (a2 - a1);
        const float da = Offset(double(i) + 0.5, alongX ? own.x : own.y);
        const float db = Offset(double(b) + 0.5, alongX ? own.y : own.x);
        const Local local = alongX ? ToLocal(t, da, db, own, *this) : ToLocal(t, db, da, own, *this);
        if (MaskPointSet(local.x, local.y, mask, own.xScale, own.yScale, true))
            return true;
    }
    return false;
}

bool CSprite::PreciseLine(const SpritePlacement& own, float x1, float y1, float x2, float y2) const
{
    const ShapeMask shape = ShapeMaskOf(*this, own.frame);
    if (shape.decided)
        return shape.answer;
    const uint8_t* mask = shape.mask;
    // A line of no length is tested as a point, which also keeps a2 - a1 from being zero below.
    // The instance's position is truncated here, so one at 10.8 is measured from 10.
    if (x1 == x2 && y1 == y2) {
        const Inverse t = InverseOf(own.angle, !(std::fabs(own.angle) < kPointAngleEpsilon));
        const Local local =
            ToLocal(t, Offset(x1, std::trunc(own.x)), Offset(y1, std::trunc(own.y)), own, *this);
        return MaskPointSet(local.x, local.y, mask, own.xScale, own.yScale, true);
    }
    const bool alongX = std::fabs(x2 - x1) >= std::fabs(y2 - y1);
    float a1 = alongX ? x1 : y1, b1 = alongX ? y1 : x1, a2 = alongX ? x2 : y2, b2 = alongX ? y2 : x2;
    if (a1 > a2) {
        std::swap(a1, a2);
        std::swap(b1, b2);
    }
    const double start = std::max(alongX ? own.box[0] : own.box[1], a1);
    const double end = std::min(alongX ? own.box[2] : own.box[3], a2);
    // A line that misses the box on this axis ends here, as do NaN and infinite bounds, before the
    // length is converted to an integer.
    if (!std::isfinite(start) || !std::isfinite(end) || end < start)
        return false;
    // Steps of 1 from the start itself, not from a whole number.
    const int64_t count = std::min(Math_TruncateToInt64(std::floor(end - start)) + 1, kMostSamples);
    const Inverse t = InverseOf(own.angle, true);
    const float position = alongX ? own.x : own.y;
    const float across = alongX ? own.y : own.x;
    // From 2.3 to 5.9 the count is floor(3.6) + 1 = 4, giving samples at 2.3, 3.3, 4.3 and 5.3.
    for (int64_t k = 0; k < count; ++k) {
        const double a = start + double(k);
        // This is already an offset from the instance, so it needs no Offset call. For a line from
        // (0, 0) to (10, 5) with the instance at y = 1, a = 4 gives 4 * 5 / 10 + 0 - 1 = 1.
        const float relative = float((a - double(a1)) * double(b2 - b1) / double(a2 - a1) + double(b1) - double(across));
        const float da = Offset(a, position);
        // ToLocal takes the x offset first, so the two offsets trade places when the line is
        // stepped along y.
        const Local local = alongX ? ToLocal(t, da, relative, own, *this) : ToLocal(t, relative, da, own, *this);
        if (MaskPointSet(local.x, local.y, mask, own.xScale, own.yScale, true))
            return true;
    }
    return false;
}

// The entries are matched by position and must keep the order of the fields in
// CollisionAssetHooks. The functions have internal linkage, so this table is how other code
// reaches them.
CollisionAssetHooks Sprite_CollisionHooks()
{
    return CollisionAssetHooks{CollisionSpriteOf, NineSliceBox, Instances, Point, Rectangle, Ellipse, Line};
}
