// The oriented box of a rotated instance and the separating-axis tests on it. The corners are the images of the
// local box's left-top, right-top, right-bottom and left-bottom; the box's axes are the normals of its edges 0-1 and
// 1-2. Shapes are apart on an axis when one's projection ends before the other's begins (touching overlaps); a test
// fails at the first axis on which they are apart.
#pragma once

struct OrientedBox {
    float x[4];
    float y[4];

    // A's axes, then B's.
    static bool Overlaps(const OrientedBox& a, const OrientedBox& b);
    // The box's two axes, the circle the ellipse becomes once x is scaled by |ry / rx| projecting to the centre
    // plus and minus |ry|. No further axis: near a corner it may report an overlap the ellipse does not reach.
    bool OverlapsEllipse(float centreX, float centreY, float radiusX, float radiusY) const;
    // The box's two axes, then the line's own normal.
    bool OverlapsLine(float x1, float y1, float x2, float y2) const;
    bool ContainsPoint(float px, float py) const;
};
