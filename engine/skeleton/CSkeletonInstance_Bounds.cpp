// A skeleton's bounding-box attachments as its collision shape. After every pose the bounds are kept twice: as the
// kit computes them (skeleton space, scaled, not turned) and turned by the pose's angle, which collisions use. The
// grid tests (ellipse, sprite mask) walk one point per pixel over the overlap of the two boxes and stop at the first
// hit. Main thread.
#include "skeleton/CSkeletonInstance.h"

#include "assets/CSprite.h"
#include "assets/Sprite_Table.h"
#include "core/RValue.h"
#include "data/CDS_List.h"
#include "objects/CInstance.h"
#include "skeleton/CSkeletonSprite.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Declared ahead because AttachmentContains calls it before its body appears.
bool Skeleton_MeshContainsPoint(spSlot* slot, float x, float y);

constexpr float kPi = 3.1415927f;

// A whole-number walk from trunc(low) to trunc(high), both inclusive; empty for a bound that is not finite.
struct Span {
    // With last below first, a default span makes the loops over it run zero times.
    int64_t first = 0, last = -1;
};

Span SpanOf(float low, float high)
{
    // Converting an infinity or NaN to an integer is undefined, so those are stopped here. A high
    // below low means the two boxes do not overlap.
    if (!std::isfinite(low) || !std::isfinite(high) || high < low)
        return {};
    // Truncation goes towards zero: 2.7 to 5.2 walks 2, 3, 4, 5, and -0.5 starts at 0.
    return {int64_t(std::trunc(low)), int64_t(std::trunc(high))};
}

// Which side of the edge a to b the point lies on (its sign tells).
float Cross(const float* a, const float* b, float px, float py)
{
    // For a = (0,0) and b = (1,0), the point (0,1) gives -1 and (0,-1) gives 1. A point on the
    // line gives 0.
    return (b[1] - a[1]) * (px - a[0]) - (b[0] - a[0]) * (py - a[1]);
}

// The four corners come back as x, y pairs, and the point must lie on the negative side of all
// four sides. A point exactly on a side is outside.
bool RegionContains(spSlot* slot, float px, float py)
{
    float corners[8];
    spRegionAttachment_computeWorldVertices(static_cast<spRegionAttachment*>(slot->attachment), slot->bone, corners,
                                            0, 2);
    const float* c = corners;
    return Cross(c + 0, c + 2, px, py) < 0 && Cross(c + 4, c + 6, px, py) < 0 && Cross(c + 2, c + 4, px, py) < 0 &&
           Cross(c + 6, c + 0, px, py) < 0;
}

// The slot's vertex attachment in skeleton space: x, y pairs (none when it has fewer than the pairs asked for).
std::vector<float> WorldVertices(spSlot* slot, int32_t leastPairs)
{
    // The cast holds only for box and mesh attachments, which the switch in AttachmentContains
    // ensures. The length counts floats, two to a vertex, so asking for 3 pairs needs at least 6.
    auto* attachment = static_cast<spVertexAttachment*>(slot->attachment);
    const int32_t length = attachment->worldVerticesLength;
    if (length < leastPairs * 2)
        return {};
    std::vector<float> v(static_cast<size_t>(length));
    spVertexAttachment_computeWorldVertices(attachment, slot, 0, length, v.data(), 0, 2);
    return v;
}

bool BoxContains(spSlot* slot, float px, float py)
{
    const std::vector<float> v = WorldVertices(slot, 2);
    const size_t n = v.size() / 2;
    if (n == 0)
        return false;
    // Here the inner side is the positive one, the opposite of the region and mesh tests. The
    // remainder joins the last vertex back to the first, and a point on an edge counts as outside.
    for (size_t i = 0; i < n; ++i) {
        if (Cross(&v[i * 2], &v[(i + 1) % n * 2], px, py) <= 0)
            return false;
    }
    return true;
}

bool AttachmentContains(spSlot* slot, float px, float py)
{
    // The slot must have an attachment before this is called; CollectBounds checks that. Other
    // attachment types never contain a point.
    switch (slot->attachment->type) {
    case SP_ATTACHMENT_REGION:
        return RegionContains(slot, px, py);
    case SP_ATTACHMENT_BOUNDING_BOX:
        return BoxContains(slot, px, py);
    case SP_ATTACHMENT_MESH:
        return Skeleton_MeshContainsPoint(slot, px, py);
    default:
        return false;
    }
}

// The mesh of the slot holds the point (skeleton space): some triangle has it strictly on its inner side.
bool Skeleton_MeshContainsPoint(spSlot* slot, float px, float py)
{
    const std::vector<float> v = WorldVertices(slot, 3);
    const size_t pairs = v.size() / 2;
    const KitVector<uint16_t>& t = static_cast<spMeshAttachment*>(slot->attachment)->triangles;
    for (size_t i = 0; i + 2 < t.size(); i += 3) {
        // A triangle naming a vertex beyond the computed ones is skipped, which prevents reading
        // past the array. When WorldVertices returns nothing, this skips them all.
        if (t[i] >= pairs || t[i + 1] >= pairs || t[i + 2] >= pairs)
            continue;
        const float *a = &v[t[i] * 2u], *b = &v[t[i + 1] * 2u], *c = &v[t[i + 2] * 2u];
        if (Cross(a, b, px, py) < 0 && Cross(b, c, px, py) < 0 && Cross(c, a, px, py) < 0)
            return true;
    }
    return false;
}

} // namespace

// Brings both sets of bounds up to date with the bones' present pose and the slots' present
// attachments. Whichever of the two does not exist is left out.
void CSkeletonInstance::UpdateBounds()
{
    if (!m_skeleton)
        return;
    // The box vertices are computed from the bones' world transforms, so these must be refreshed
    // first.
    spSkeleton_updateWorldTransform(m_skeleton);
    if (m_bounds)
        spSkeletonBounds_update(m_bounds, m_skeleton, true);
    if (!m_rotatedBounds)
        return;
    // Refilled from the kit on each call, because the loop below turns the vertices in place;
    // without this, repeated calls would add up the turn.
    spSkeletonBounds_update(m_rotatedBounds, m_skeleton, true);
    // The angle is negated because y points down: at 90 degrees the vertex (1,0) lands on (0,-1),
    // which is up on screen.
    const float theta = -m_lastAngle * kPi / 180.0f;
    const float c = std::cos(theta), s = std::sin(theta);
    bool first = true;
    spSkeletonBounds& b = *m_rotatedBounds;
    for (spPolygon& polygon : b.polygons) {
        KitVector<float>& v = polygon.vertices;
        for (size_t i = 0; i + 1 < v.size(); i += 2) {
            const float x = c * v[i] - s * v[i + 1], y = s * v[i] + c * v[i + 1];
            v[i] = x;
            v[i + 1] = y;
            // The kit's limits fit the unturned polygons, so they are rebuilt from the turned
            // points. The first point overwrites the old limits instead of being merged with them.
            b.minX = first ? x : std::min(b.minX, x);
            b.maxX = first ? x : std::max(b.maxX, x);
            b.minY = first ? y : std::min(b.minY, y);
            b.maxY = first ? y : std::max(b.maxY, y);
            first = false;
        }
    }
}

// The collision methods call this before touching m_rotatedBounds and stop on false, so the
// pointer is known to exist after it. The instance keeps the pose afterwards.
bool CSkeletonInstance::Pose(float image, float xScale, float yScale, float angle)
{
    Update(image, xScale, yScale, angle, nullptr, nullptr);
    return m_skeleton && m_rotatedBounds;
}

// Poses the skeleton, then moves the turned limits from skeleton space to x, y. Without any
// bounding-box polygon it returns false and leaves box unwritten.
bool CSkeletonInstance::GetBoundingBox(float box[4], float image, float x, float y, float xScale, float yScale,
                                       float angle)
{
    const CInstance* owner = Skeleton_EventOwner();
    Update(image, xScale, yScale, angle, nullptr, owner ? Sprite_Data(owner->i_spriteindex) : nullptr);
    if (!m_skeleton || !m_rotatedBounds || m_rotatedBounds->polygons.empty())
        return false;
    box[0] = x + m_rotatedBounds->minX;
    box[1] = y + m_rotatedBounds->minY;
    box[2] = x + m_rotatedBounds->maxX;
    box[3] = y + m_rotatedBounds->maxY;
    return true;
}

// Uses the pose and angle already in place and adds no position, so the limits are relative to the
// skeleton. The outputs are written only on success.
bool CSkeletonInstance::GetMinMax(float* minX, float* minY, float* maxX, float* maxY)
{
    if (!m_skeleton || !m_rotatedBounds)
        return false;
    UpdateBounds();
    if (m_rotatedBounds->polygons.empty())
        return false;
    *minX = m_rotatedBounds->minX;
    *minY = m_rotatedBounds->minY;
    *maxX = m_rotatedBounds->maxX;
    *maxY = m_rotatedBounds->maxY;
    return true;
}

int32_t CSkeletonInstance::GetNumBounds()
{
    if (!m_skeleton || !m_rotatedBounds)
        return 0;
    UpdateBounds();
    return int32_t(m_rotatedBounds->polygons.size());
}

bool CSkeletonInstance::GetBounds(int32_t index, std::string* name, int32_t* count, std::vector<float>* vertices)
{
    if (!m_skeleton || !m_rotatedBounds || index < 0)
        return false;
    UpdateBounds();
    // Checked after UpdateBounds, since a changed attachment can change the number of polygons.
    if (size_t(index) >= m_rotatedBounds->polygons.size())
        return false;
    // Polygons and bounding boxes share their index, which is how a polygon gets its name. For
    // four corners, count is 4 and vertices holds 8 floats.
    const KitVector<float>& v = m_rotatedBounds->polygons[size_t(index)].vertices;
    *name = m_rotatedBounds->boundingBoxes[size_t(index)]->name.c_str();
    *count = int32_t(v.size() / 2);
    vertices->assign(v.begin(), v.end());
    return true;
}

bool CSkeletonInstance::CollisionPoint(float image, float x, float y, float xScale, float yScale, float angle,
                                       float px, float py)
{
    // The polygons are already scaled and turned, so taking off the position is all the point
    // needs. The order matters: the right side reads bounds that Pose has just checked.
    return Pose(image, xScale, yScale, angle) && spSkeletonBounds_containsPoint(m_rotatedBounds, px - x, py - y);
}

bool CSkeletonInstance::CollisionLine(float image, float x, float y, float xScale, float yScale, float angle,
                                      float x1, float y1, float x2, float y2)
{
    return Pose(image, xScale, yScale, angle) &&
           spSkeletonBounds_intersectsSegment(m_rotatedBounds, x1 - x, y1 - y, x2 - x, y2 - y);
}

bool CSkeletonInstance::CollisionRectangle(float image, float x, float y, float xScale, float yScale, float angle,
                                           float x1, float y1, float x2, float y2)
{
    if (!Pose(image, xScale, yScale, angle))
        return false;
    const float l = x1 - x, t = y1 - y, r = x2 - x, b = y2 - y;
    // The diagonal first, then the four sides.
    const float lines[5][4] = {{l, t, r, b}, {l, t, r, t}, {r, t, r, b}, {r, b, l, b}, {l, b, l, t}};
    // The diagonal finds shapes that lie inside without touching a side: in a rectangle from 0 to
    // 10, a box from 4 to 6 is crossed at its middle.
    for (const auto& line : lines) {
        if (spSkeletonBounds_intersectsSegment(m_rotatedBounds, line[0], line[1], line[2], line[3]))
            return true;
    }
    return false;
}

bool CSkeletonInstance::CollisionEllipse(float image, float x, float y, float xScale, float yScale, float angle,
                                         const float rect[4])
{
    if (!Pose(image, xScale, yScale, angle))
        return false;
    const float left = rect[0] - x, top = rect[1] - y, right = rect[2] - x, bottom = rect[3] - y;
    // Everything is relative to the skeleton's position from here. A rectangle 0,0 to 10,4 has
    // centre (5,2) and radii 5 and 2; the point (9,3) gives 0.64 + 0.25 = 0.89 and is inside.
    const float cx = (left + right) / 2, cy = (top + bottom) / 2;
    const float rx = (right - left) / 2, ry = (bottom - top) / 2;
    const spSkeletonBounds& box = *m_rotatedBounds;
    const Span across = SpanOf(std::max(box.minX, left), std::min(box.maxX, right));
    const Span down = SpanOf(std::max(box.minY, top), std::min(box.maxY, bottom));
    // Without a turn the two sets of bounds coincide, so the extra box test below would reject
    // nothing new.
    const bool turned = std::fabs(angle) >= 0.0001f;
    const float phi = angle * kPi / 180.0f;
    const float c = std::cos(phi), s = std::sin(phi);
    for (int64_t i = across.first; i <= across.last; ++i) {
        for (int64_t j = down.first; j <= down.last; ++j) {
            const float fi = float(i), fj = float(j);
            const float ex = (fi - cx) / rx, ey = (fj - cy) / ry;
            // Written as a negated test so that NaN is skipped too: an ellipse of zero width
            // divides 0 by 0 at its centre column.
            if (!(ex * ex + ey * ey <= 1))
                continue;
            // Turning by plus the angle undoes the turn made in UpdateBounds. The unturned box
            // fits more tightly than the box around the turned shape, so this cheaply drops points
            // before the polygon test.
            if (turned && m_bounds &&
                !spSkeletonBounds_aabbContainsPoint(m_bounds, c * fi - s * fj, s * fi + c * fj))
                continue;
            if (spSkeletonBounds_containsPoint(m_rotatedBounds, fi, fj))
                return true;
        }
    }
    return false;
}

bool CSkeletonInstance::CollisionSkeleton(float image, float x, float y, float xScale, float yScale, float angle,
                                          CSkeletonInstance* other, float otherImage, float otherX, float otherY,
                                          float otherXScale, float otherYScale, float otherAngle)
{
    // Both poses must be in place before the edges are compared, so other has to be a different
    // instance; posing the same one twice would overwrite the first pose.
    if (!other || !Pose(image, xScale, yScale, angle) ||
        !other->Pose(otherImage, otherXScale, otherYScale, otherAngle))
        return false;
    // Shifts the other's vertices into this skeleton's space: with this at x 100 and the other at
    // 130, dx is 30 and a vertex at -5 becomes 25.
    const float dx = otherX - x, dy = otherY - y;
    for (const spPolygon& polygon : other->m_rotatedBounds->polygons) {
        const KitVector<float>& v = polygon.vertices;
        const size_t n = v.size() / 2;
        for (size_t k = 0; k < n; ++k) {
            const size_t next = (k + 1) % n;
            if (spSkeletonBounds_intersectsSegment(m_rotatedBounds, v[k * 2] + dx, v[k * 2 + 1] + dy,
                                                   v[next * 2] + dx, v[next * 2 + 1] + dy))
                return true;
        }
    }
    return false;
}

bool CSkeletonInstance::CollisionSprite(float image, float x, float y, float xScale, float yScale, float angle,
                                        const CSprite* other, const float otherBox[4], int32_t otherFrame,
                                        float otherX, float otherY, float otherXScale, float otherYScale,
                                        float otherAngle)
{
    // The scales are divisors below, so zero is turned away here.
    if (!Pose(image, xScale, yScale, angle) || !other || other->numFrames < 1 || otherXScale == 0 ||
        otherYScale == 0)
        return false;
    const uint8_t* mask = other->GetMask(otherFrame);
    const float phi = -otherAngle * 0.017453292f;
    const float sn = std::sin(phi), cs = std::cos(phi);
    const spSkeletonBounds& box = *m_rotatedBounds;
    // Unlike the ellipse test, this walks in room coordinates, so the skeleton's limits are moved
    // by its position to meet otherBox.
    const Span across = SpanOf(std::max(x + box.minX, otherBox[0]), std::min(x + box.maxX, otherBox[2]));
    const Span down = SpanOf(std::max(y + box.minY, otherBox[1]), std::min(y + box.maxY, otherBox[3]));
    for (int64_t i = across.first; i <= across.last; ++i) {
        for (int64_t j = down.first; j <= down.last; ++j) {
            const float dx = float(i) - otherX, dy = float(j) - otherY;
            // Undoes the sprite's turn, then its scale, then adds its origin to reach a mask
            // position. With angle 0, scale 2, origin 8 and the sprite at 100, room x 110 gives 10
            // / 2 + 8 = 13.
            const float mx = (dy * sn + dx * cs) / otherXScale + float(other->xoffset);
            const float my = (dy * cs - dx * sn) / otherYScale + float(other->yoffset);
            if (other->MaskPointSet(mx, my, mask, otherXScale, otherYScale, false) &&
                spSkeletonBounds_containsPoint(m_rotatedBounds, float(i) - x, float(j) - y))
                return true;
        }
    }
    return false;
}

// Poses a skeleton and lists the names of the slots whose attachments hold the point, topmost
// first. It tests the shown regions, boxes and meshes themselves, not the bounds kept by
// UpdateBounds.
void CSkeletonSprite::CollectBounds(CInstance* instance, const char* animation, const char* skin, float image,
                                    float xScale, float yScale, float angle, float x, float y, CDS_List* list)
{
    if (!list)
        return;
    // Cleared before anything can fail, so a skeleton that cannot be built leaves an empty list
    // and no old names.
    list->Clear();
    spBone_setYDown(true);
    std::unique_ptr<CSkeletonInstance> temporary;
    CSkeletonInstance* skeleton = instance ? instance->GetSkeletonInstance() : nullptr;
    if (skeleton) {
        // A null animation or skin keeps what the instance has. One that is given stays set on the
        // instance after the call.
        if (animation)
            skeleton->SetAnimation(animation, true, nullptr);
        if (skin)
            skeleton->SetSkin(skin);
    } else {
        // Without a live skeleton a throwaway one is posed instead; the unique_ptr frees it on
        // each way out.
        temporary = std::make_unique<CSkeletonInstance>(this);
        skeleton = temporary.get();
        skeleton->SetAnimation(animation, true, nullptr);
        skeleton->SetSkin(skin);
    }
    if (!skeleton->Skeleton())
        return;
    skeleton->Update(image, xScale, yScale, angle, instance, nullptr);
    std::vector<const spSlot*> under;
    for (spSlot* slot : skeleton->Skeleton()->drawOrder) {
        // The null check comes first because AttachmentContains reads the attachment's type
        // straight away.
        if (slot->attachment && AttachmentContains(slot, x, y))
            under.push_back(slot);
    }
    // The draw order runs from back to front, so it is read backwards: body, arm, hat under the
    // point are listed as hat, arm, body.
    for (auto it = under.rbegin(); it != under.rend(); ++it) {
        RValue name;
        RValue_InitString(&name, (*it)->data->name.c_str());
        list->Add(&name);
        RValue_Free(&name);
    }
}
