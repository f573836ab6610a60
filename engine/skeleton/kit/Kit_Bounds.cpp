// Bounding-box polygons of a posed skeleton and their hit tests, and clipping of triangles by a clipping
// attachment's polygon (cut into triangles by ear clipping, each triangle a convex piece to clip against).
#include "SkeletonKit.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Clipping polygons larger than this are not clipped by: ear clipping is quadratic in the vertex count.
constexpr size_t kMaxClipVertices = 1024;

// Twice the signed area of the triangle o, a, b: positive when b lies left of the line from o to
// a, zero when the three are in line. For (0,0), (1,0), (0,1) it is 1. The clipping and segment
// tests below read their sides from this sign.
float Cross(float ox, float oy, float ax, float ay, float bx, float by) {
    return (ax - ox) * (by - oy) - (ay - oy) * (bx - ox);
}

// Positive for counter-clockwise outlines, negative for clockwise ones, zero for an empty list.
float SignedArea(const KitVector<float>& p) {
    float area = 0;
    const size_t n = p.size() / 2;
    // j trails i by one and starts at the last point, which brings in the closing edge.
    for (size_t i = 0, j = n - 1; i < n; j = i++) area += p[j * 2] * p[i * 2 + 1] - p[i * 2] * p[j * 2 + 1];
    return area / 2;
}

// Expects a counter-clockwise triangle. Points on an edge count as inside.
bool InTriangle(float px, float py, const float* a, const float* b, const float* c) {
    return Cross(a[0], a[1], b[0], b[1], px, py) >= 0 && Cross(b[0], b[1], c[0], c[1], px, py) >= 0 &&
           Cross(c[0], c[1], a[0], a[1], px, py) >= 0;
}

// Counter-clockwise triangles of a simple polygon (counter-clockwise itself), each as x y pairs.
void EarClip(const KitVector<float>& polygon, KitVector<KitVector<float>>* out) {
    // Indices of the points not yet cut off. The polygon itself stays unchanged, so the pointers
    // from at() survive the erase below.
    KitVector<size_t> left;
    for (size_t i = 0; i < polygon.size() / 2; ++i) left.push_back(i);
    auto at = [&](size_t k) { return &polygon[left[k] * 2]; };
    size_t guard = 0;
    while (left.size() > 3 && guard < left.size() * left.size()) {
        bool cut = false;
        for (size_t k = 0; k < left.size(); ++k) {
            const size_t n = left.size();
            const float *a = at((k + n - 1) % n), *b = at(k), *c = at((k + 1) % n);
            if (Cross(a[0], a[1], b[0], b[1], c[0], c[1]) <= 0) continue; // reflex or flat
            bool empty = true;
            for (size_t m = 0; m < n && empty; ++m) {
                // The ear's own corners lie on its border and would count as inside it.
                if (m == k || m == (k + 1) % n || m == (k + n - 1) % n) continue;
                empty = !InTriangle(at(m)[0], at(m)[1], a, b, c);
            }
            if (!empty) continue;
            out->push_back(KitVector<float>{a[0], a[1], b[0], b[1], c[0], c[1]});
            // Dropping b makes a to c an edge of the remaining outline. The scan then starts
            // afresh, since positions after k have shifted.
            left.erase(left.begin() + long(k));
            cut = true;
            break;
        }
        // A self-crossing outline has no ear left: what remains is dropped rather than looped over forever.
        if (!cut) return;
        ++guard;
    }
    // The last three points form a triangle without a search. One that is flat or clockwise is
    // left out, because ClipConvex needs counter-clockwise pieces.
    if (left.size() == 3) {
        KitVector<float> t{at(0)[0], at(0)[1], at(1)[0], at(1)[1], at(2)[0], at(2)[1]};
        if (SignedArea(t) > 0) out->push_back(std::move(t));
    }
}

// Sutherland-Hodgman: the polygon (x y u v per point) cut by each edge of a counter-clockwise convex clip polygon.
void ClipConvex(KitVector<float>& poly, const KitVector<float>& clip) {
    KitVector<float> next;
    const size_t n = clip.size() / 2;
    // Each edge cuts what the edges before it left over. An empty polygon lies wholly outside, so
    // the remaining edges are skipped.
    for (size_t e = 0; e < n && !poly.empty(); ++e) {
        const float ax = clip[e * 2], ay = clip[e * 2 + 1];
        const float bx = clip[(e + 1) % n * 2], by = clip[(e + 1) % n * 2 + 1];
        next.clear();
        const size_t m = poly.size() / 4;
        for (size_t i = 0; i < m; ++i) {
            const float* p = &poly[i * 4];
            const float* q = &poly[(i + 1) % m * 4];
            const float dp = Cross(ax, ay, bx, by, p[0], p[1]);
            const float dq = Cross(ax, ay, bx, by, q[0], q[1]);
            // Points on the edge line are kept, so a triangle that exactly fills the piece comes
            // through whole.
            if (dp >= 0) next.insert(next.end(), p, p + 4);
            if ((dp >= 0) != (dq >= 0)) {
                // The signs differ here, so the divisor is not zero. With dp 1 and dq -3, t is
                // 0.25: the cut lies a quarter of the way from p to q, and u and v are blended by
                // the same share.
                const float t = dp / (dp - dq);
                for (int k = 0; k < 4; ++k) next.push_back(p[k] + (q[k] - p[k]) * t);
            }
        }
        poly.swap(next);
    }
}

} // namespace

spSkeletonBounds* spSkeletonBounds_create() { return Kit_New<spSkeletonBounds>(); }
void spSkeletonBounds_dispose(spSkeletonBounds* self) { Kit_Delete(self); }

// Rebuilds the polygons in world coordinates from the slots' current attachments, so call it again
// after the pose changes. polygons and boundingBoxes run in parallel, and the hit tests use one
// index for both. With updateAabb false the old box stays as it was.
void spSkeletonBounds_update(spSkeletonBounds* self, spSkeleton* skeleton, bool updateAabb) {
    self->polygons.clear();
    self->boundingBoxes.clear();
    float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
    for (spSlot* slot : skeleton->slots) {
        if (!slot->attachment || slot->attachment->type != SP_ATTACHMENT_BOUNDING_BOX) continue;
        auto* box = static_cast<spBoundingBoxAttachment*>(slot->attachment);
        spPolygon polygon;
        polygon.vertices.resize(size_t(box->worldVerticesLength));
        // worldVerticesLength counts floats, not points: a four-cornered box has 8.
        spVertexAttachment_computeWorldVertices(box, slot, 0, box->worldVerticesLength, polygon.vertices.data(), 0, 2);
        for (size_t i = 0; i + 1 < polygon.vertices.size(); i += 2) {
            minX = std::min(minX, polygon.vertices[i]), maxX = std::max(maxX, polygon.vertices[i]);
            minY = std::min(minY, polygon.vertices[i + 1]), maxY = std::max(maxY, polygon.vertices[i + 1]);
        }
        self->polygons.push_back(std::move(polygon));
        self->boundingBoxes.push_back(box);
    }
    if (!updateAabb) return;
    // With no polygon the limits would still be the inverted starting values, so the box becomes a
    // point at the origin.
    if (self->polygons.empty()) minX = minY = maxX = maxY = 0;
    self->minX = minX, self->minY = minY, self->maxX = maxX, self->maxY = maxY;
}

// Borders count as inside. This is a cheap test to make before spSkeletonBounds_containsPoint, and
// it reflects the last update that had updateAabb set.
bool spSkeletonBounds_aabbContainsPoint(const spSkeletonBounds* self, float x, float y) {
    return x >= self->minX && x <= self->maxX && y >= self->minY && y <= self->maxY;
}

namespace {

bool spPolygon_containsPoint(const spPolygon* polygon, float x, float y) {
    // Even-odd rule: count the edges a ray to the left of the point crosses.
    const KitVector<float>& v = polygon->vertices;
    const size_t n = v.size() / 2;
    bool inside = false;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const float xi = v[i * 2], yi = v[i * 2 + 1], xj = v[j * 2], yj = v[j * 2 + 1];
        // Counting one end of an edge but not the other makes a ray through a shared corner cross
        // once, and rules out level edges, so yj - yi is not zero. In a square from 0 to 2, the
        // point (1,1) passes the edge at x 0 but not the one at x 2: one crossing, so inside.
        if ((yi < y) != (yj < y) && xi + (y - yi) / (yj - yi) * (xj - xi) < x) inside = !inside;
    }
    return n >= 3 && inside;
}

} // namespace

// When polygons overlap, the first in the order stored by spSkeletonBounds_update wins.
spBoundingBoxAttachment* spSkeletonBounds_containsPoint(const spSkeletonBounds* self, float x, float y) {
    for (size_t i = 0; i < self->polygons.size(); ++i)
        if (spPolygon_containsPoint(&self->polygons[i], x, y)) return self->boundingBoxes[i];
    return nullptr;
}

// Reports the first polygon whose outline the segment crosses. A segment lying wholly inside a
// polygon crosses no edge and gives no hit.
spBoundingBoxAttachment* spSkeletonBounds_intersectsSegment(const spSkeletonBounds* self, float x1, float y1,
                                                            float x2, float y2) {
    for (size_t p = 0; p < self->polygons.size(); ++p) {
        const KitVector<float>& v = self->polygons[p].vertices;
        const size_t n = v.size() / 2;
        for (size_t i = 0, j = n - 1; i < n; j = i++) {
            const float ax = v[j * 2], ay = v[j * 2 + 1], bx = v[i * 2], by = v[i * 2 + 1];
            const float d1 = Cross(x1, y1, x2, y2, ax, ay), d2 = Cross(x1, y1, x2, y2, bx, by);
            const float d3 = Cross(ax, ay, bx, by, x1, y1), d4 = Cross(ax, ay, bx, by, x2, y2);
            // Two segments cross when the ends of each lie on different sides of the other. Zero
            // counts with the negative side, so segments on one line do not cross.
            if ((d1 > 0) != (d2 > 0) && (d3 > 0) != (d4 > 0)) return self->boundingBoxes[p];
        }
    }
    return nullptr;
}

spSkeletonClipping* spSkeletonClipping_create() { return Kit_New<spSkeletonClipping>(); }
void spSkeletonClipping_dispose(spSkeletonClipping* self) { Kit_Delete(self); }

// Returns the number of convex pieces, or 0 when no clipping was started. A clip already running
// stays in force until it ends, so a nested start has no effect.
int spSkeletonClipping_clipStart(spSkeletonClipping* self, spSlot* slot, spClippingAttachment* clip) {
    if (self->clipAttachment || !clip) return 0;
    const size_t length = size_t(clip->worldVerticesLength);
    // Six floats make three points, the least that encloses an area.
    if (length < 6 || length / 2 > kMaxClipVertices) return 0;
    KitVector<float> polygon(length);
    spVertexAttachment_computeWorldVertices(clip, slot, 0, int(length), polygon.data(), 0, 2);
    // EarClip needs counter-clockwise order, so a clockwise outline is reversed point by point, x
    // and y together. Four points swap floats 0 and 1 with 6 and 7, then 2 and 3 with 4 and 5.
    if (SignedArea(polygon) < 0)
        for (size_t i = 0, j = length - 2; i < j; i += 2, j -= 2) std::swap(polygon[i], polygon[j]),
                                                                   std::swap(polygon[i + 1], polygon[j + 1]);
    self->convexPolygons.clear();
    EarClip(polygon, &self->convexPolygons);
    // An outline without area yields no piece. clipAttachment is still null, so
    // spSkeletonClipping_isClipping stays false.
    if (self->convexPolygons.empty()) return 0;
    self->clipAttachment = clip;
    return int(self->convexPolygons.size());
}

// Meant to be called for slot after slot: it does nothing until it meets the clip's end slot.
void spSkeletonClipping_clipEnd(spSkeletonClipping* self, spSlot* slot) {
    if (self->clipAttachment && self->clipAttachment->endSlot == slot->data) spSkeletonClipping_clipEnd2(self);
}

// Ends clipping whatever the slot. The clipped output is emptied too, so use it before this call.
void spSkeletonClipping_clipEnd2(spSkeletonClipping* self) {
    self->clipAttachment = nullptr;
    self->convexPolygons.clear();
    self->clippedVertices.clear();
    self->clippedUVs.clear();
    self->clippedTriangles.clear();
}

bool spSkeletonClipping_isClipping(const spSkeletonClipping* self) { return self->clipAttachment != nullptr; }

// Cuts each triangle by each convex piece and gathers what remains, so a triangle spanning several
// pieces comes out in several parts. stride counts floats between vertices, while uvs are read as
// tight pairs. The output holds this call's result alone and is empty when no clip is running.
void spSkeletonClipping_clipTriangles(spSkeletonClipping* self, const float* vertices, int verticesLength,
                                      const uint16_t* triangles, int trianglesLength, const float* uvs, int stride) {
    self->clippedVertices.clear();
    self->clippedUVs.clear();
    self->clippedTriangles.clear();
    // A stride of zero or less gives no vertices, so the index check below skips all triangles.
    const int vertexCount = stride > 0 ? verticesLength / stride : 0;
    KitVector<float> poly;
    for (int t = 0; t + 2 < trianglesLength; t += 3) {
        bool valid = true;
        // One index outside the vertices drops the whole triangle before anything is read through
        // it.
        for (int k = 0; k < 3; ++k) valid = valid && triangles[t + k] < vertexCount;
        if (!valid) continue;
        for (const KitVector<float>& clip : self->convexPolygons) {
            poly.clear();
            for (int k = 0; k < 3; ++k) {
                const int v = triangles[t + k];
                // Position and UV travel together so that ClipConvex can blend both at a cut.
                poly.insert(poly.end(), {vertices[v * stride], vertices[v * stride + 1], uvs[v * 2], uvs[v * 2 + 1]});
            }
            ClipConvex(poly, clip);
            const size_t points = poly.size() / 4;
            if (points < 3) continue;
            // Indices are 16-bit: a result that would overflow them is cut short rather than wrapped.
            const size_t base = self->clippedVertices.size() / 2;
            if (base + points > 65535) return;
            for (size_t p = 0; p < points; ++p) {
                self->clippedVertices.insert(self->clippedVertices.end(), {poly[p * 4], poly[p * 4 + 1]});
                self->clippedUVs.insert(self->clippedUVs.end(), {poly[p * 4 + 2], poly[p * 4 + 3]});
            }
            // The cut of a triangle by a convex piece is convex, so a fan from its first point
            // covers it. Five points give 0 1 2, 0 2 3 and 0 3 4, each shifted by base.
            for (size_t p = 1; p + 1 < points; ++p)
                self->clippedTriangles.insert(self->clippedTriangles.end(),
                                              {uint16_t(base), uint16_t(base + p), uint16_t(base + p + 1)});
        }
    }
}
