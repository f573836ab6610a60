// The overlap tests of an instance against a point, a rectangle, an ellipse, a line and another instance: each
// rejects on the bounding box first, then asks the oriented box of a rotated-rectangle sprite, and last the precise
// mask (or the skeleton) when the caller wants precision and the box came from one.
#include "objects/Instance_Collision.h"

#include "core/Profiler_Scope.h"
#include "objects/CInstance.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// True when at least one bit of INSTANCE_GONE is set. The shape tests ask it after
// EnsureBoundingBox, so even an instance that is then rejected gets its box refreshed.
bool Gone(const CInstance* instance)
{
    return instance->m_Instflags & INSTANCE_GONE;
}

bool Whole()
{
    return Collision_CompatibilityMode();
}

float Round(float value)
{
    return std::rint(value);
}

// The precise tests' view of the instance; the compatibility variants of the shape tests take the position rounded.
PreciseSubject SubjectOf(const CInstance* instance, const CollisionSprite& sprite, bool roundPosition)
{
    const float x = roundPosition ? Round(instance->i_x) : instance->i_x;
    const float y = roundPosition ? Round(instance->i_y) : instance->i_y;
    return PreciseSubject{sprite.sprite, Collision_FrameOf(instance), instance->i_bbox, x, y,
                          instance->i_imagescalex, instance->i_imagescaley, instance->i_imageangle};
}

// Without the hook a skeleton is never hit, whereas a precise mask test without its hook counts as
// a hit. CollisionFrame(false) leaves m_wrappedFrames alone, so a query can be repeated without
// using up frames that ComputeBoundingBox still has to consume.
bool SkeletonHits(CInstance* instance, CSkeletonInstance* skeleton, SkeletonShape shape, const float coords[4])
{
    const auto collides = Collision_SkeletonHooks().collidesShape;
    return collides && collides(skeleton, Collision_PoseOf(instance, instance->CollisionFrame(false)), shape, coords);
}

// Float mode: the overlap from low to high must hold a pixel centre, not merely be there. Instance pairs round
// their low edge a hair down.
bool SharePixelCentre(float low, float high, float lowBias)
{
    // Centres lie at n + 0.5. With a bias of 0.5, an overlap from 1.4 to 1.6 gives floors 1 and 2
    // and holds the centre 1.5; one from 1.6 to 2.4 gives 2 and 2 and holds none.
    return std::floor(low + lowBias) != std::floor(high + 0.5f);
}

// A precise mask test, timed as the profiler's section "PreciseCollision".
template <typename Test, typename... Args>
bool Precise(Test test, const Args&... args)
{
    ProfilerScope section(PROFILE_SECTION, RS_PreciseCollision);
    return test(args...);
}

// The bias decides an overlap that starts exactly on a centre. From 1.5 to 1.6, the pair bias
// gives floors 1 and 2, a hit; the shape bias gives 2 and 2, a miss.
constexpr float kPairBias = 0.49999f;
constexpr float kShapeBias = 0.5f;

// A uses skeleton collision; B may or may not.
bool SkeletonPair(CInstance* a, CInstance* b)
{
    // Both boxes are brought up to date here whatever refreshBoxes told CollidesWith: a newly
    // posed skeleton can change its box while the dirty flag is clear, and only EnsureBoundingBox
    // looks for that.
    a->EnsureBoundingBox(true);
    b->EnsureBoundingBox(true);
    const float* ab = a->i_bbox;
    const float* bb = b->i_bbox;
    const float m = Whole() ? 1.0f : -0.00001f;
    if (bb[0] >= ab[2] + m || ab[0] >= bb[2] + 1 || bb[1] >= ab[3] + m || ab[1] >= bb[3] + 1)
        return false;
    CollisionSprite bSprite{};
    if (!Collision_SpriteOf(Collision_SpriteIndex(b), &bSprite))
        return false;
    const CollisionSkeletonHooks& hooks = Collision_SkeletonHooks();
    CSkeletonInstance* aSkeleton = a->GetCollisionSkeleton();
    const SkeletonPose aPose = Collision_PoseOf(a, a->CollisionFrame(false));
    if (CSkeletonInstance* bSkeleton = b->GetCollisionSkeleton())
        return hooks.collidesSkeleton &&
               hooks.collidesSkeleton(aSkeleton, aPose, bSkeleton, Collision_PoseOf(b, b->CollisionFrame(false)));
    // For a b that is neither skeletal nor precise, the overlap of the two boxes is already the
    // answer; a's skeleton is not asked.
    if (bSprite.collisionKind != COLLISION_KIND_PRECISE)
        return true;
    return hooks.collidesSprite && hooks.collidesSprite(aSkeleton, aPose, SubjectOf(b, bSprite, false));
}

} // namespace

bool CInstance::CollisionPoint(float px, float py, bool precise)
{
    EnsureBoundingBox(true);
    // In the compatibility mode the stored far edge is inclusive, so one is added to get the
    // exclusive limit: a box from 0 to 31 takes px 31.9 and rejects 32. Otherwise the far edge is
    // exclusive as stored.
    const float m = Whole() ? 1.0f : 0.0f;
    const float* b = i_bbox;
    if (px < b[0] || py < b[1] || px >= b[2] + m || py >= b[3] + m || Gone(this))
        return false;
    CollisionSprite sprite{};
    if (!Collision_SpriteOf(Collision_SpriteIndex(this), &sprite))
        return false;
    if (sprite.collisionKind == COLLISION_KIND_ROTATED && !Collision_OrientedBoxOf(this, &sprite).ContainsPoint(px, py))
        return false;
    if (!precise)
        return true;
    if (CSkeletonInstance* skeleton = GetCollisionSkeleton()) {
        // The hook takes four coordinates for each shape, so a point goes in as a rectangle whose
        // corners coincide.
        const float point[4] = {px, py, px, py};
        return SkeletonHits(this, skeleton, SKELETON_SHAPE_POINT, point);
    }
    if (sprite.collisionKind != COLLISION_KIND_PRECISE)
        return true;
    // Without a mask test to ask, the box's answer stands and the point counts as inside.
    const auto test = Collision_AssetHooks().precisePoint;
    if (!test)
        return true;
    if (Whole())
        return Precise(test, SubjectOf(this, sprite, true), Round(px), Round(py), true);
    return Precise(test, SubjectOf(this, sprite, false), px, py, false);
}

// The corners may come in either order. The near sides are compared with > and the far sides with
// >=, so a rectangle that only touches the near side passes the box test; outside the
// compatibility mode SharePixelCentre then turns it down.
bool CInstance::CollisionRectangle(float x1, float y1, float x2, float y2, bool precise)
{
    EnsureBoundingBox(true);
    const float m = Whole() ? 1.0f : 0.0f;
    const float* b = i_bbox;
    const float minX = std::min(x1, x2), maxX = std::max(x1, x2);
    const float minY = std::min(y1, y2), maxY = std::max(y1, y2);
    if (minX >= b[2] + m || b[0] > maxX || minY >= b[3] + m || b[1] > maxY || Gone(this))
        return false;
    CollisionSprite sprite{};
    if (!Collision_SpriteOf(Collision_SpriteIndex(this), &sprite))
        return false;
    if (sprite.collisionKind == COLLISION_KIND_ROTATED) {
        // The corners in this order make the rectangle's second edge its diagonal.
        const OrientedBox rect{{x1, x2, x1, x2}, {y1, y1, y2, y2}};
        if (!OrientedBox::Overlaps(Collision_OrientedBoxOf(this, &sprite), rect))
            return false;
    }
    // INSTANCE_PRECISE was set by ComputeBoundingBox for a posed skeleton or a precise sprite.
    // Without it the mask has nothing to add, and the box overlap decides below.
    if (precise && (m_Instflags & INSTANCE_PRECISE)) {
        float rect[4] = {minX, minY, maxX, maxY};
        if (Whole()) {
            for (float& side : rect)
                side = Round(side);
        }
        if (CSkeletonInstance* skeleton = GetCollisionSkeleton())
            return SkeletonHits(this, skeleton, SKELETON_SHAPE_RECTANGLE, rect);
        const auto test = Collision_AssetHooks().preciseRectangle;
        return !test || Precise(test, SubjectOf(this, sprite, Whole()), rect, Whole());
    }
    if (Whole())
        return true;
    // Both axes must hold a centre. A rectangle without width has equal ends here, hence equal
    // floors, and misses.
    return SharePixelCentre(std::max(minX, b[0]), std::min(maxX, b[2]), kShapeBias) &&
           SharePixelCentre(std::max(minY, b[1]), std::min(maxY, b[3]), kShapeBias);
}

bool CInstance::CollisionEllipse(float x1, float y1, float x2, float y2, bool precise)
{
    EnsureBoundingBox(true);
    const float e = Whole() ? 1.0f : -0.00001f;
    const float* b = i_bbox;
    if (std::min(x1, x2) >= b[2] + e || b[0] > std::max(x1, x2) || std::min(y1, y2) >= b[3] + e ||
        b[1] > std::max(y1, y2) || Gone(this))
        return false;
    // An ellipse that rounding makes flat is tested as a rectangle: x from 3.2 to 3.4 gives 3 and
    // 3. This also keeps hw and hh from being zero, which the corner test divides by.
    if (Round(x1) == Round(x2) || Round(y1) == Round(y2))
        return CollisionRectangle(x1, y1, x2, y2, precise);
    const float ex1 = Whole() ? Round(x1) : x1, ey1 = Whole() ? Round(y1) : y1;
    const float ex2 = Whole() ? Round(x2) : x2, ey2 = Whole() ? Round(y2) : y2;
    const float cx = (ex1 + ex2) / 2, cy = (ey1 + ey2) / 2;
    const float hw = (ex2 - ex1) / 2, hh = (ey2 - ey1) / 2;
    const bool centreOutsideX = cx < b[0] || cx > b[2];
    const bool centreOutsideY = cy < b[1] || cy > b[3];
    // When the centre is within the box's span on one axis, the overlap of the bounds already
    // proves contact. Only beside a corner can the bounds overlap and the ellipse still miss: with
    // radius 5 and a corner 4 away on both axes, 0.64 + 0.64 is 1.28, above 1.
    if (centreOutsideX && centreOutsideY) {
        // Beside a corner of the box: a corner must lie in the ellipse.
        const float cornersX[4] = {b[0], b[2], b[0], b[2]};
        const float cornersY[4] = {b[1], b[1], b[3], b[3]};
        bool any = false;
        for (int i = 0; i < 4 && !any; ++i) {
            const float dx = (cornersX[i] - cx) / hw, dy = (cornersY[i] - cy) / hh;
            any = dx * dx + dy * dy <= 1;
        }
        if (!any)
            return false;
    }
    CollisionSprite sprite{};
    if (!Collision_SpriteOf(Collision_SpriteIndex(this), &sprite))
        return false;
    if (sprite.collisionKind == COLLISION_KIND_ROTATED &&
        !Collision_OrientedBoxOf(this, &sprite)
             .OverlapsEllipse((x1 + x2) / 2, (y1 + y2) / 2, std::fabs(x1 - x2) / 2, std::fabs(y2 - y1) / 2))
        return false;
    if (!precise || !(m_Instflags & INSTANCE_PRECISE))
        return true;
    // The precise ellipse tests get rounded corners in both modes, and SubjectOf rounds the
    // position to match.
    const float rx1 = Round(std::min(x1, x2)), ry1 = Round(std::min(y1, y2));
    const float rx2 = Round(std::max(x1, x2)), ry2 = Round(std::max(y1, y2));
    if (CSkeletonInstance* skeleton = GetCollisionSkeleton()) {
        const float rect[4] = {rx1, ry1, rx2, ry2};
        return SkeletonHits(this, skeleton, SKELETON_SHAPE_ELLIPSE, rect);
    }
    const auto test = Collision_AssetHooks().preciseEllipse;
    const int32_t rect[4] = {Collision_ToInt(rx1), Collision_ToInt(ry1), Collision_ToInt(rx2), Collision_ToInt(ry2)};
    return !test || Precise(test, SubjectOf(this, sprite, true), rect);
}

bool CInstance::CollisionLine(float x1, float y1, float x2, float y2, bool precise)
{
    EnsureBoundingBox(true);
    const bool whole = Whole();
    const float* b = i_bbox;
    const float minX = std::min(x1, x2), maxX = std::max(x1, x2);
    const bool outside = whole ? minX >= b[2] + 1 || b[0] > maxX || std::min(y1, y2) >= b[3] + 1
                               : b[2] <= minX || b[0] > maxX || b[3] <= std::min(y1, y2);
    if (outside || b[1] > std::max(y1, y2) || Gone(this))
        return false;
    // A skeleton's polygons count edge crossings: the line clipped to the box would end on the box and cross nothing.
    const float unclipped[4] = {x1, y1, x2, y2};
    // Ordered left to right, so that the first end is clipped at the box's left side and the
    // second at its right. The y values move along to keep the same line.
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // The box test has ensured that b[0] is at most x2, so x1 < b[0] means x2 > x1 and the
    // division holds. For a line from (0,0) to (10,10) and a left side of 4, the start becomes
    // (4,4).
    if (b[0] > x1) {
        y1 += (b[0] - x1) * (y2 - y1) / (x2 - x1);
        x1 = b[0];
    }
    // Going on from (4,4) to (10,10) with a right side of 8 in the compatibility mode, far is 9
    // and the end becomes (9,9).
    const float far = whole ? b[2] + 1 : b[2] - 0.00001f;
    // A vertical piece needs no clipping at the far edge (the slope would divide by zero).
    const float endY = x2 > far && x2 > x1 ? y2 + (far - x2) * (y2 - y1) / (x2 - x1) : y2;
    const float endX = std::min(x2, far);
    // With the line cut to the box's width, it misses when both ends lie above the box or both
    // below. Ends on different sides mean that it crosses.
    if (y1 < b[1] && endY < b[1])
        return false;
    const bool bothBelow = whole ? y1 >= b[3] + 1 && endY >= b[3] + 1 : y1 > b[3] && endY > b[3];
    if (bothBelow)
        return false;
    CollisionSprite sprite{};
    if (!Collision_SpriteOf(Collision_SpriteIndex(this), &sprite))
        return false;
    if (sprite.collisionKind == COLLISION_KIND_ROTATED &&
        !Collision_OrientedBoxOf(this, &sprite).OverlapsLine(x1, y1, endX, endY))
        return false;
    if (!precise || !(m_Instflags & INSTANCE_PRECISE))
        return true;
    CSkeletonInstance* skeleton = GetCollisionSkeleton();
    float line[4] = {x1, y1, endX, endY};
    if (skeleton)
        std::copy(std::begin(unclipped), std::end(unclipped), line);
    if (whole) {
        for (float& p : line)
            p = Round(p);
    }
    if (skeleton)
        return SkeletonHits(this, skeleton, SKELETON_SHAPE_LINE, line);
    const auto test = Collision_AssetHooks().preciseLine;
    return !test || Precise(test, SubjectOf(this, sprite, whole), line, whole);
}

bool CInstance::CollidesWith(CInstance* other, bool refreshBoxes)
{
    ProfilerScope section(PROFILE_SECTION, RS_CollisionInstance);
    CInstance* a = this;
    CInstance* b = other;
    // The null check on b has to come before Gone(b). An instance never collides with itself.
    if (a == b || !b || Gone(a) || Gone(b))
        return false;
    // SkeletonPair wants the skeletal instance first, hence the swapped arguments when only b has
    // one. If both do, it finds b's skeleton itself.
    if (a->UsesSkeletonCollision())
        return SkeletonPair(a, b);
    if (b->UsesSkeletonCollision())
        return SkeletonPair(b, a);
    // Without refreshBoxes the boxes are used as they stand, even when marked dirty.
    if (refreshBoxes) {
        if (b->m_Instflags & INSTANCE_BBOX_DIRTY)
            b->ComputeBoundingBox(true);
        if (a->m_Instflags & INSTANCE_BBOX_DIRTY)
            a->ComputeBoundingBox(true);
    }
    const float m = Whole() ? 1.0f : 0.0f;
    const float* ab = a->i_bbox;
    const float* bb = b->i_bbox;
    if (bb[0] >= ab[2] + m || ab[0] >= bb[2] + m || bb[1] >= ab[3] + m || ab[1] >= bb[3] + m)
        return false;
    // Instances of one object mostly share their sprite: it is looked up once for both.
    CollisionSprite as{}, bs{};
    const int32_t aSprite = Collision_SpriteIndex(a), bSprite = Collision_SpriteIndex(b);
    if (!Collision_SpriteOf(aSprite, &as))
        return false;
    if (bSprite == aSprite)
        bs = as;
    else if (!Collision_SpriteOf(bSprite, &bs))
        return false;
    const bool precise = as.collisionKind == COLLISION_KIND_PRECISE || bs.collisionKind == COLLISION_KIND_PRECISE;
    const bool rotated = as.collisionKind == COLLISION_KIND_ROTATED || bs.collisionKind == COLLISION_KIND_ROTATED;
    // For a precise pair the oriented boxes are worth asking only when one of the two is turned;
    // unturned, the box test above has already covered that.
    if ((rotated || (precise && (a->i_imageangle != 0 || b->i_imageangle != 0))) &&
        !OrientedBox::Overlaps(Collision_OrientedBoxOf(a, &as), Collision_OrientedBoxOf(b, &bs)))
        return false;
    if (precise) {
        const auto test = Collision_AssetHooks().preciseInstances;
        return !test || Precise(test, SubjectOf(a, as, false), SubjectOf(b, bs, false), Whole());
    }
    if (Whole())
        return true;
    return SharePixelCentre(std::max(ab[0], bb[0]), std::min(ab[2], bb[2]), kPairBias) &&
           SharePixelCentre(std::max(ab[1], bb[1]), std::min(ab[3], bb[3]), kPairBias);
}
