/*
 * Tests a rotated box against another box, an ellipse, a line or a point by projecting both shapes
 * onto a few axes. AxesOf and NormalOf supply the axes, Project turns corners into a span, and
 * Apart compares two spans; the first axis with a gap settles the answer as no overlap. The tests
 * keep no state and leave the box unchanged.
 */
#include "objects/OrientedBox.h"

#include <algorithm>
#include <cmath>

namespace {

struct Axis {
    float x, y;
};

struct Span {
    float min, max;
};

Axis NormalOf(float x0, float y0, float x1, float y1)
{
    const float dx = x1 - x0, dy = y1 - y0;
    const float length = std::sqrt(dx * dx + dy * dy);
    // Scaled to length 1 so that projections are true distances; OverlapsEllipse adds a radius to
    // them and would be wrong otherwise.
    return Axis{-dy / length, dx / length};
}

// Starts from the first point, so count must be at least 1.
Span Project(const float* xs, const float* ys, int count, const Axis& axis)
{
    Span span{xs[0] * axis.x + ys[0] * axis.y, xs[0] * axis.x + ys[0] * axis.y};
    for (int i = 1; i < count; ++i) {
        const float p = xs[i] * axis.x + ys[i] * axis.y;
        span.min = std::min(span.min, p);
        span.max = std::max(span.max, p);
    }
    return span;
}

bool Apart(const Span& a, const Span& b)
{
    return a.max < b.min || a.min > b.max;
}

// The normals of edges 0-1 and 1-2.
void AxesOf(const OrientedBox& box, Axis axes[2])
{
    axes[0] = NormalOf(box.x[0], box.y[0], box.x[1], box.y[1]);
    axes[1] = NormalOf(box.x[1], box.y[1], box.x[2], box.y[2]);
}

} // namespace

bool OrientedBox::Overlaps(const OrientedBox& a, const OrientedBox& b)
{
    Axis axes[4];
    AxesOf(a, axes);
    AxesOf(b, axes + 2);
    for (const Axis& axis : axes) {
        if (Apart(Project(a.x, a.y, 4, axis), Project(b.x, b.y, 4, axis)))
            return false;
    }
    return true;
}

bool OrientedBox::OverlapsEllipse(float centreX, float centreY, float radiusX, float radiusY) const
{
    // With radii 20 and 10 the squeeze is 0.5: a centre at x = 40 moves to 20 and the ellipse
    // becomes a circle of radius 10. The box is squeezed alike, in a copy.
    const float squeeze = std::fabs(radiusY / radiusX);
    const float radius = std::fabs(radiusY);
    OrientedBox scaled = *this;
    for (float& x : scaled.x)
        x *= squeeze;
    const float cx = centreX * squeeze;
    Axis axes[2];
    // Taken from the squeezed corners, because scaling x alone changes the directions of the
    // edges.
    AxesOf(scaled, axes);
    for (const Axis& axis : axes) {
        const float centre = cx * axis.x + centreY * axis.y;
        if (Apart(Project(scaled.x, scaled.y, 4, axis), Span{centre - radius, centre + radius}))
            return false;
    }
    return true;
}

bool OrientedBox::OverlapsLine(float x1, float y1, float x2, float y2) const
{
    const float lineX[2] = {x1, x2};
    const float lineY[2] = {y1, y2};
    Axis axes[3];
    AxesOf(*this, axes);
    // For a line of no length this divides zero by zero; comparisons with the result are false, so
    // the axis separates nothing and the box's own two decide.
    axes[2] = NormalOf(x1, y1, x2, y2);
    for (const Axis& axis : axes) {
        if (Apart(Project(x, y, 4, axis), Project(lineX, lineY, 2, axis)))
            return false;
    }
    return true;
}

bool OrientedBox::ContainsPoint(float px, float py) const
{
    Axis axes[2];
    AxesOf(*this, axes);
    for (const Axis& axis : axes) {
        const float p = px * axis.x + py * axis.y;
        // A point is a span of no width, so one on the border counts as contained.
        if (Apart(Project(x, y, 4, axis), Span{p, p}))
            return false;
    }
    return true;
}
