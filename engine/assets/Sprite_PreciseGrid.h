// What the precise tests of sprites and of tiles share: the inverse of an instance's transform, which takes a sample
// in room coordinates into the sprite's pixels, and the grid of pixel centres over an overlap.
//
// The inverse transform, with a = -angle * pi / 180 (pi as the single-precision number), c = cos a, s = sin a and
// (dx, dy) the sample's offset from the reference point: local x = (dx c + dy s) / xs + ox, local y =
// (dy c - dx s) / ys + oy; without rotation local x = dx / xs + ox, local y = dy / ys + oy.
#pragma once

#include "assets/CSprite.h"

#include <cmath>
#include <cstdint>

namespace precisegrid {

constexpr float kPi = 3.1415927f;
constexpr float kAngleEpsilon = 0.00001f;
constexpr float kPointAngleEpsilon = 0.0001f;
// More samples than this along one side are taken as this many: a box that size is no real sprite.
constexpr int64_t kMostSamples = int64_t(1) << 40;

struct Inverse {
    bool rotated;
    float c, s;
};

inline Inverse InverseOf(float angle, bool rotated)
{
    const float a = -angle * kPi / 180.0f;
    return Inverse{rotated, std::cos(a), std::sin(a)};
}

struct Local {
    float x, y;
};

inline Local ToLocal(const Inverse& t, float dx, float dy, const SpritePlacement& p, const CSprite& sprite)
{
    if (!t.rotated)
        return Local{dx / p.xScale + float(sprite.xoffset), dy / p.yScale + float(sprite.yoffset)};
    return Local{(dx * t.c + dy * t.s) / p.xScale + float(sprite.xoffset),
                 (dy * t.c - dx * t.s) / p.yScale + float(sprite.yoffset)};
}

// The offset of a sample from a reference, in double precision first.
inline float Offset(double sample, float reference)
{
    return float(sample - double(reference));
}

// The columns [left, right + 1) and rows [top, bottom + 1) of the box; a nine-slice sprite's whole image.
inline bool InMaskRange(const CSprite& sprite, const Local& p)
{
    if (sprite.NineSliceEnabled())
        return p.x >= 0 && p.x < float(sprite.width) && p.y >= 0 && p.y < float(sprite.height);
    return p.x >= sprite.bbox.left && p.x < sprite.bbox.right + 1 && p.y >= sprite.bbox.top &&
           p.y < sprite.bbox.bottom + 1;
}

// Pixel centres from floor(low) + 0.5 while below ceil(high): their count and the first one.
struct CentreGrid {
    double first;
    int64_t count;
};

inline CentreGrid CentresBetween(float low, float high)
{
    if (!std::isfinite(low) || !std::isfinite(high))
        return CentreGrid{0, 0};
    const double start = std::floor(double(low));
    const double end = std::ceil(double(high));
    const double count = end - start;
    if (!(count > 0))
        return CentreGrid{0, 0};
    return CentreGrid{start + 0.5, count > double(kMostSamples) ? kMostSamples : int64_t(count)};
}

} // namespace precisegrid
