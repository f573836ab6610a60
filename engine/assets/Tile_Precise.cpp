/*
 * Tests rectangles, ellipses, lines and whole sprite instances against one tile cell, sample by
 * sample. The tests pick points in room coordinates, and those that read the tile send each point
 * through Tile_MapPoint into the tile set's collision image, check it against the source quad's
 * extent and read the mask there. Area shapes share AnyCentre, which walks pixel centres clipped
 * to the cell, while lines step by 1 along their longer axis. A test stops at its first hit.
 * EllipseCellTest and LineCellTest read no mask and treat the cell as solid.
 */
#include "assets/Tile_Precise.h"

#include "assets/CSprite.h"
#include "assets/Sprite_PreciseGrid.h"
#include "core/Math_Util.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace precisegrid;

// The four edge helpers read only corners 0 and 2, so they hold for an upright cell quad as
// Tile_CellQuad builds it, not for a source quad, whose corners may be mirrored or turned.
float Left(const TileQuad& q)
{
    return q.c[0].x;
}
float Top(const TileQuad& q)
{
    return q.c[0].y;
}
float Right(const TileQuad& q)
{
    return q.c[2].x;
}
float Bottom(const TileQuad& q)
{
    return q.c[2].y;
}

// The source quad's extent: the least and greatest corner coordinates.
struct Extent {
    float minX, minY, maxX, maxY;
};

Extent ExtentOf(const TileQuad& q)
{
    // Widened over all four corners, since a mirrored source has its corner 0 on the right or at
    // the bottom.
    Extent e{q.c[0].x, q.c[0].y, q.c[0].x, q.c[0].y};
    for (const TileCorner& corner : q.c) {
        e.minX = std::min(e.minX, corner.x);
        e.minY = std::min(e.minY, corner.y);
        e.maxX = std::max(e.maxX, corner.x);
        e.maxY = std::max(e.maxY, corner.y);
    }
    return e;
}

bool Within(const Extent& e, const TileCorner& p)
{
    // Half-open: a tile from 32 to 48 owns 32 but not 48, where its neighbour in the image begins.
    return p.x >= e.minX && p.x < e.maxX && p.y >= e.minY && p.y < e.maxY;
}

// The line's samples may lie on the far edges: a whole part that reaches one is taken a pixel in.
bool OntoEdges(const Extent& e, TileCorner* p)
{
    if (!(p->x >= e.minX && p->x <= e.maxX && p->y >= e.minY && p->y <= e.maxY))
        return false;
    // With maxX 48 a sample at exactly 48 becomes 47, the tile's last column.
    if (std::trunc(p->x) == e.maxX)
        p->x = e.maxX - 1;
    if (std::trunc(p->y) == e.maxY)
        p->y = e.maxY - 1;
    return true;
}

// A sample of the cell read in the collision image.
bool TileSampleSet(const CSprite& sprite, const uint8_t* mask, const TileQuad& cell, const TileQuad& source,
                   const Extent& extent, double x, double y)
{
    const TileCorner p = Tile_MapPoint(cell, source, float(x), float(y));
    return Within(extent, p) && sprite.MaskPointSet(p.x, p.y, mask, 1, 1, false);
}

// The pixel centres of the cell within the rectangle, each handed to the test until one answers true.
template <typename Test>
bool AnyCentre(const TileQuad& cell, float x1, float y1, float x2, float y2, Test test)
{
    // Within the cell, a rectangle from 3.2 to 6.4 gives the columns 3.5, 4.5, 5.5 and 6.5.
    const CentreGrid columns = CentresBetween(std::max(x1, Left(cell)), std::min(x2, Right(cell)));
    const CentreGrid rows = CentresBetween(std::max(y1, Top(cell)), std::min(y2, Bottom(cell)));
    for (int64_t j = 0; j < rows.count; ++j) {
        for (int64_t i = 0; i < columns.count; ++i) {
            if (test(columns.first + double(i), rows.first + double(j)))
                return true;
        }
    }
    return false;
}

// Inside the ellipse inscribed in the rectangle.
bool InEllipse(double x, double y, float x1, float y1, float x2, float y2)
{
    const double cx = (double(x1) + double(x2)) / 2, cy = (double(y1) + double(y2)) / 2;
    const double rx = (double(x2) - double(x1)) / 2, ry = (double(y2) - double(y1)) / 2;
    // A rectangle without width or height divides by zero here; the infinity or NaN that results
    // is not <= 1, so no centre counts as inside.
    const double ex = (x - cx) / rx, ey = (y - cy) / ry;
    return ey * ey + ex * ex <= 1;
}

// Steps of 1 from `start` while not past `end`: their count, at most the grid's limit.
int64_t StepsBetween(double start, double end)
{
    if (!std::isfinite(start) || !std::isfinite(end) || end < start)
        return 0;
    // Both ends count: from 3 to 7.5 there are floor(4.5) + 1 = 5 samples, 3 to 7.
    return std::min(Math_TruncateToInt64(std::floor(end - start)) + 1, kMostSamples);
}

} // namespace

TileQuad Tile_CellQuad(float left, float top, float width, float height)
{
    const float right = left + width, bottom = top + height;
    return TileQuad{{{left, top}, {right, top}, {right, bottom}, {left, bottom}}};
}

TileCorner Tile_MapPoint(const TileQuad& cell, const TileQuad& source, float px, float py)
{
    const float w = cell.c[1].x - cell.c[0].x, h = cell.c[3].y - cell.c[0].y;
    const float dx = px - cell.c[0].x, dy = py - cell.c[0].y;
    const TileCorner& s0 = source.c[0];
    const TileCorner& s1 = source.c[1];
    const TileCorner& s3 = source.c[3];
    // Both source edges feed x and y, so mirrored and turned tiles need no case of their own. For
    // a cell 16 wide at 100 and a source from 32 to 48, px 104 gives 32 + 4 * 16 / 16 = 36;
    // mirrored (48 to 32) it gives 44. The cell's width and height must not be 0.
    return TileCorner{s0.x + dx * (s1.x - s0.x) / w + dy * (s3.x - s0.x) / h,
                      s0.y + dx * (s1.y - s0.y) / w + dy * (s3.y - s0.y) / h};
}

bool Tile_PreciseRectangle(const CSprite& sprite, const uint8_t* mask, const TileQuad& cell, const TileQuad& source,
                           float x1, float y1, float x2, float y2)
{
    const Extent extent = ExtentOf(source);
    return AnyCentre(cell, x1, y1, x2, y2, [&](double x, double y) {
        return TileSampleSet(sprite, mask, cell, source, extent, x, y);
    });
}

bool Tile_PreciseEllipse(const CSprite& sprite, const uint8_t* mask, const TileQuad& cell, const TileQuad& source,
                         float x1, float y1, float x2, float y2)
{
    const Extent extent = ExtentOf(source);
    return AnyCentre(cell, x1, y1, x2, y2, [&](double x, double y) {
        return InEllipse(x, y, x1, y1, x2, y2) && TileSampleSet(sprite, mask, cell, source, extent, x, y);
    });
}

bool Tile_PreciseLine(const CSprite& sprite, const uint8_t* mask, const TileQuad& cell, const TileQuad& source,
                      float x1, float y1, float x2, float y2)
{
    const Extent extent = ExtentOf(source);
    auto sample = [&](double x, double y) {
        // A line sample can sit exactly on the cell's left edge, which a mirrored tile maps to its
        // far edge; hence OntoEdges instead of the half-open Within.
        TileCorner p = Tile_MapPoint(cell, source, float(x), float(y));
        return OntoEdges(extent, &p) && sprite.MaskPointSet(p.x, p.y, mask, 1, 1, false);
    };
    if (x1 == x2 && y1 == y2)
        return sample(x2, y2);
    // The longer axis leads, so the divisor below cannot be 0 once the line of length 0 is handled
    // above.
    if (std::fabs(x2 - x1) >= std::fabs(y2 - y1)) {
        // Truncated to whole x here, while the branch down the line keeps the fraction of its
        // start. This branch relies on x1 <= x2.
        const double first = std::trunc(double(std::max(Left(cell), x1)));
        const int64_t count = StepsBetween(first, std::trunc(double(std::min(Right(cell), x2))));
        for (int64_t k = 0; k < count; ++k) {
            const double x = first + double(k);
            if (sample(x, double(y1) + (x - double(x1)) * double(y2 - y1) / double(x2 - x1)))
                return true;
        }
        return false;
    }
    // Down the line from its upper end.
    const float ax = y1 <= y2 ? x1 : x2, ay = std::min(y1, y2);
    const float bx = y1 <= y2 ? x2 : x1, by = std::max(y1, y2);
    const double first = std::max(Top(cell), ay);
    const int64_t count = StepsBetween(first, std::min(Bottom(cell), by));
    for (int64_t k = 0; k < count; ++k) {
        const double y = first + double(k);
        if (sample(double(ax) + (y - double(ay)) * double(bx - ax) / double(by - ay), y))
            return true;
    }
    return false;
}

bool CSprite::PreciseInstanceTile(const SpritePlacement& own, const TileQuad& cell, const TileQuad& source,
                                  const CSprite& tileSprite, const uint8_t* tileMask) const
{
    const uint8_t* mask = GetMask(own.frame);
    const Inverse t = InverseOf(own.angle, std::fabs(own.angle) > kAngleEpsilon);
    const Extent extent = ExtentOf(source);
    const bool precise = collisionKind == COLLISION_PRECISE;
    return AnyCentre(cell, own.box[0], own.box[1], own.box[2], own.box[3], [&](double x, double y) {
        // Takes the room point back into the sprite's own mask coordinates, undoing its position,
        // angle and scale.
        const Local local = ToLocal(t, Offset(x, own.x), Offset(y, own.y), own, *this);
        if (!InMaskRange(*this, local))
            return false;
        if (precise && !(local.x >= 0 && local.x < float(width) && local.y >= 0 && local.y < float(height)))
            return false;
        // The sprite's own mask is read first, so the tile is mapped and read only where the
        // sprite is set.
        return MaskPointSet(local.x, local.y, mask, own.xScale, own.yScale, false) &&
               TileSampleSet(tileSprite, tileMask, cell, source, extent, x, y);
    });
}

bool CSprite::EllipseCellTest(const TileQuad& cell, float x1, float y1, float x2, float y2)
{
    return AnyCentre(cell, x1, y1, x2, y2, [&](double x, double y) { return InEllipse(x, y, x1, y1, x2, y2); });
}

bool CSprite::LineCellTest(const TileQuad& cell, float x1, float y1, float x2, float y2)
{
    auto inside = [&](double x, double y) {
        // Half-open like the cells themselves: StepsBetween may include a step on the far edge,
        // and that one belongs to the next cell.
        return x >= Left(cell) && x < Right(cell) && y >= Top(cell) && y < Bottom(cell);
    };
    if (x1 == x2 && y1 == y2)
        return inside(x1, y1);
    const bool alongX = std::fabs(x2 - x1) >= std::fabs(y2 - y1);
    // Along the longer axis a, the ends ordered on it; the other axis b interpolated.
    float a1 = alongX ? x1 : y1, b1 = alongX ? y1 : x1, a2 = alongX ? x2 : y2, b2 = alongX ? y2 : x2;
    // The ends are swapped as pairs, so the slope stays the same and the steps can run upwards.
    // Callers may therefore pass the ends in either order.
    if (a1 > a2) {
        std::swap(a1, a2);
        std::swap(b1, b2);
    }
    const double first = std::max(a1, alongX ? Left(cell) : Top(cell));
    const int64_t count = StepsBetween(first, std::min(a2, alongX ? Right(cell) : Bottom(cell)));
    for (int64_t k = 0; k < count; ++k) {
        const double a = first + double(k);
        const double b = double(b1) + (a - double(a1)) * double(b2 - b1) / double(a2 - a1);
        if (alongX ? inside(a, b) : inside(b, a))
            return true;
    }
    return false;
}
