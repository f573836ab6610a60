// The convex hull of a frame's opaque pixels (sprite_get_convex_hull): the outermost opaque pixel of each row of
// the bounding box, ordered by angle around the rightmost opaque pixel of the lowest row, scanned into a hull that
// runs counter-clockwise on screen without collinear points, then reduced to at most m points by merging the ends of
// the shortest edge.
#include "assets/Sprite_Hull.h"

#include "assets/CSprite.h"
#include "assets/Graphics_Bitmap32.h"

#include <algorithm>
#include <cmath>

namespace {

struct HullPoint {
    float x, y;
    float key;
};

float Cross(float ax, float ay, float bx, float by)
{
    return ax * by - ay * bx;
}

// Per row from the bottom: the last opaque column first (when it differs), then the first.
std::vector<HullPoint> Collect(const CSprite* sprite, const CBitmap32* bitmap)
{
    std::vector<HullPoint> points;
    const uint32_t* pixels = bitmap->GetPixelBlock().pixels;
    const int32_t w = bitmap->GetWidth(), h = bitmap->GetHeight();
    // The box is kept to the image so a box beyond it costs nothing.
    const int32_t columns = std::min(w, sprite->width);
    const int32_t top = std::max(Sprite_ToInt(std::ceil(sprite->bbox.top)), 0);
    const int32_t bottom = std::min(Sprite_ToInt(sprite->bbox.bottom), h - 1);
    const int32_t left = std::max(Sprite_ToInt(sprite->bbox.left), 0);
    const int32_t right = std::min(Sprite_ToInt(sprite->bbox.right), columns - 1);
    for (int32_t r = bottom; r >= top; --r) {
        int32_t first = -1, last = -1;
        for (int32_t c = left; c <= right; ++c) {
            if ((pixels[int64_t(c) + int64_t(r) * w] >> 24) == 0)
                continue;
            if (first < 0)
                first = c;
            last = c;
        }
        if (first < 0)
            continue;
        if (first != last)
            points.push_back({float(last), float(r), 0});
        points.push_back({float(first), float(r), 0});
    }
    return points;
}

void Reduce(std::vector<HullPoint>* hull, int32_t maximum)
{
    std::vector<HullPoint>& h = *hull;
    while (maximum > 0 && int32_t(h.size()) > maximum) {
        size_t shortest = 0;
        float best = 0;
        for (size_t i = 0; i < h.size(); ++i) {
            const HullPoint& a = h[i];
            const HullPoint& b = h[(i + 1) % h.size()];
            const float length = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
            if (i == 0 || length < best) {
                best = length;
                shortest = i;
            }
        }
        const size_t next = (shortest + 1) % h.size();
        const HullPoint middle{(h[shortest].x + h[next].x) / 2, (h[shortest].y + h[next].y) / 2, 0};
        if (next != 0) {
            h[shortest] = middle;
            h.erase(h.begin() + std::ptrdiff_t(next));
        } else {
            // The closing edge: the midpoint replaces the last point and the first goes.
            h.back() = middle;
            h.erase(h.begin());
        }
    }
}

} // namespace

std::vector<float> Sprite_GetConvexHull(CSprite* sprite, int32_t maximum, int32_t frame)
{
    std::vector<float> result;
    if (!sprite->HasBitmaps())
        sprite->GenerateBitmaps();
    if (frame < 0 || frame >= sprite->bitmapCount || !sprite->bitmaps[frame] || !sprite->bitmaps[frame]->IsValid())
        return result;
    std::vector<HullPoint> points = Collect(sprite, sprite->bitmaps[frame]);
    if (points.empty())
        return result;
    const HullPoint origin = points[0];
    points[0].key = 8;
    for (size_t i = 1; i < points.size(); ++i) {
        const float dy = points[i].y - origin.y, dx = points[i].x - origin.x;
        points[i].key = dy != 0 ? std::atan2(dy, dx) : -6.2831855f;
    }
    // Equal keys keep their order: on a ray from the origin the nearer point comes first and the scan keeps the
    // farther one.
    std::stable_sort(points.begin(), points.end(), [](const HullPoint& a, const HullPoint& b) { return a.key > b.key; });
    std::vector<HullPoint> hull;
    for (const HullPoint& q : points) {
        while (hull.size() >= 2) {
            const HullPoint& last = hull.back();
            const HullPoint& previous = hull[hull.size() - 2];
            if (Cross(last.x - previous.x, last.y - previous.y, q.x - last.x, q.y - last.y) < 0)
                break;
            hull.pop_back();
        }
        hull.push_back(q);
    }
    Reduce(&hull, maximum);
    for (const HullPoint& p : hull) {
        result.push_back(p.x);
        result.push_back(p.y);
    }
    return result;
}
