#include "objects/CInstance.h"

#include "core/Math_Util.h"
#include "core/Profiler_Scope.h"
#include "core/Runtime_Error.h"
#include "objects/CObject.h"
#include "objects/Collision_Hooks.h"
#include "objects/Instance_Collision.h"
#include "objects/Instance_Hooks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

// Angles become radians with pi as a single-precision number, and the trigonometry stays in single precision.
constexpr float kPi = 3.1415927f;

// --- a box's four sides at once (left, top, right, bottom): each lane computes exactly what the scalar form would

using Lanes = float __attribute__((vector_size(16)));
using LaneBits = uint32_t __attribute__((vector_size(16)));

Lanes LoadBox(const float box[4])
{
    Lanes v;
    std::memcpy(&v, box, sizeof v);
    return v;
}

void StoreBox(float box[4], Lanes v)
{
    std::memcpy(box, &v, sizeof v);
}

// Halves to even, as the compatibility mode rounds boxes: std::rint lane by lane, the sign of a zero kept. Below 2^23
// a magnitude rounds by adding 2^23, where floats are whole numbers apart, and taking it away again; from 2^23 up
// (infinities and NaNs too) a float is whole already and stays as it is. These are the steps std::rint compiles to
// without SSE4.1, taken in every lane at once.
Lanes RoundLanes(Lanes v)
{
    constexpr float kWhole = 8388608.0f;
    const Lanes whole = {kWhole, kWhole, kWhole, kWhole};
    const LaneBits bits = reinterpret_cast<LaneBits>(v);
    const LaneBits sign = bits & 0x80000000u;
    const Lanes magnitude = reinterpret_cast<Lanes>(bits ^ sign);
    const LaneBits rounded = reinterpret_cast<LaneBits>((magnitude + whole) - whole) | sign;
    return reinterpret_cast<Lanes>(magnitude < whole ? rounded : bits);
}

// The compatibility mode's right and bottom edges are inclusive: the far sides' whole pixels less one.
Lanes InclusiveFarSides(Lanes v)
{
    return v - Lanes{0, 0, 1, 1};
}

struct LocalBox {
    float left, top, right, bottom;
};

// The sprite's box relative to the origin, scaled (the nine-slice box for a nine-slice sprite).
LocalBox LocalBoxOf(const CollisionSprite& sprite, float xScale, float yScale)
{
    const auto nineSliceBox = Collision_AssetHooks().nineSliceBox;
    if (sprite.nineSlice && nineSliceBox) {
        float box[4];
        nineSliceBox(sprite.sprite, xScale, yScale, box);
        return LocalBox{box[0], box[1], box[2], box[3]};
    }
    const float ox = float(sprite.originX), oy = float(sprite.originY);
    return LocalBox{xScale * (std::min(sprite.left, sprite.right) - ox),
                    yScale * (std::min(sprite.top, sprite.bottom) - oy),
                    xScale * (std::max(sprite.left, sprite.right) - ox + 1),
                    yScale * (std::max(sprite.top, sprite.bottom) - oy + 1)};
}

// An unrotated box: on each axis from the sprite's near edge, its extent scaled; ordered, and in the compatibility
// mode (whole) whole pixels with the far edge inclusive. Both axes go through the lanes at once, the near sides in
// the first two and the far sides in the last two.
void UnrotatedBox(const CollisionSprite& sprite, float x, float y, float xs, float ys, bool whole, float box[4])
{
    const float nearX = (sprite.left - float(sprite.originX)) * xs + x;
    const float nearY = (sprite.top - float(sprite.originY)) * ys + y;
    const float farX = xs * (sprite.right - sprite.left + 1) + nearX;
    const float farY = ys * (sprite.bottom - sprite.top + 1) + nearY;
    Lanes sides = {nearX, nearY, farX, farY};
    if (whole)
        sides = RoundLanes(sides);
    // An axis whose near side lies past its far side swaps them; a NaN leaves them as they are.
    const Lanes swapped = __builtin_shufflevector(sides, sides, 2, 3, 0, 1);
    const auto past = sides > swapped;
    const Lanes ordered = __builtin_shufflevector(past, past, 0, 1, 0, 1) ? swapped : sides;
    StoreBox(box, whole ? InclusiveFarSides(ordered) : ordered);
}

void SetPointBox(CInstance& instance)
{
    instance.i_bbox[0] = instance.i_bbox[2] = instance.i_x;
    instance.i_bbox[1] = instance.i_bbox[3] = instance.i_y;
    instance.m_Instflags &= ~uint32_t(INSTANCE_PRECISE | INSTANCE_BBOX_DIRTY);
}

void SpriteBox(CInstance& instance, const CollisionSprite& sprite)
{
    // Asked first, so that the instance's fields read below stay in registers rather than wait around the call.
    const bool whole = Collision_CompatibilityMode();
    float* box = instance.i_bbox;
    const float x = instance.i_x, y = instance.i_y;
    const float xs = instance.i_imagescalex, ys = instance.i_imagescaley;
    if (instance.i_imageangle == 0) {
        if (sprite.nineSlice) {
            const LocalBox local = LocalBoxOf(sprite, xs, ys);
            box[0] = x + local.left;
            box[1] = y + local.top;
            box[2] = x + local.right;
            box[3] = y + local.bottom;
            return;
        }
        UnrotatedBox(sprite, x, y, xs, ys, whole, box);
        return;
    }
    LocalBox l = LocalBoxOf(sprite, xs, ys);
    if (sprite.nineSlice && whole) {
        l.right += 1;
        l.bottom += 1;
    }
    const float a = instance.i_imageangle * kPi / 180.0f;
    const float c = std::cos(a), s = std::sin(a);
    box[0] = x + std::min(c * l.left, c * l.right) + std::min(s * l.top, s * l.bottom);
    box[2] = x + std::max(c * l.left, c * l.right) + std::max(s * l.top, s * l.bottom);
    box[1] = y + std::min(c * l.top, c * l.bottom) - std::max(s * l.right, s * l.left);
    box[3] = y + std::max(c * l.top, c * l.bottom) - std::min(s * l.right, s * l.left);
    if (whole)
        StoreBox(box, InclusiveFarSides(RoundLanes(LoadBox(box))));
}

// All four sides finite: a side less itself is zero exactly when it is finite.
bool BoxValid(const float box[4])
{
    const Lanes sides = LoadBox(box);
    const auto finite = sides - sides == Lanes{0, 0, 0, 0};
#if defined(__SSE__)
    return _mm_movemask_ps(reinterpret_cast<__m128>(finite)) == 0xF;
#else
    return (finite[0] & finite[1] & finite[2] & finite[3]) != 0;
#endif
}

void RaiseInvalidBox(const CInstance& instance)
{
    const float* b = instance.i_bbox;
    if (instance.m_pObject) {
        Runtime_Error("Attempting to set Instance id %d with Object Index %d (%s) with invalid bound top %f bottom %f "
                      "left %f right %f\n",
                      instance.m_id, instance.i_objectindex, Object_GetName(instance.i_objectindex), double(b[1]),
                      double(b[3]), double(b[0]), double(b[2]));
        return;
    }
    Runtime_Error("Attempting to set Instance id %d with Object Index %d with invalid bound top %f bottom %f left %f "
                  "right %f\n",
                  instance.m_id, instance.i_objectindex, double(b[1]), double(b[3]), double(b[0]), double(b[2]));
}

void FreeSkeleton(CSkeletonInstance*& skeleton)
{
    const auto free = Instance_SkeletonHooks().free;
    if (skeleton && free)
        free(skeleton);
    skeleton = nullptr;
}

// Announces the instance to the skeletal animation while its drawing skeleton is posed.
class SkeletonOwner {
public:
    SkeletonOwner(CInstance* owner, bool announce) : m_announce(announce && Collision_SkeletonHooks().setCurrentOwner)
    {
        if (m_announce)
            Collision_SkeletonHooks().setCurrentOwner(owner);
    }
    ~SkeletonOwner()
    {
        if (m_announce)
            Collision_SkeletonHooks().setCurrentOwner(nullptr);
    }
    SkeletonOwner(const SkeletonOwner&) = delete;
    SkeletonOwner& operator=(const SkeletonOwner&) = delete;

private:
    bool m_announce;
};

} // namespace

int32_t Collision_SpriteIndex(const CInstance* instance)
{
    return instance->i_maskindex >= 0 ? instance->i_maskindex : instance->i_spriteindex;
}

int32_t Collision_ToInt(double value)
{
    return int32_t(std::clamp<int64_t>(Math_TruncateToInt64(value), INT32_MIN, INT32_MAX));
}

int32_t Collision_FrameOf(const CInstance* instance)
{
    return Collision_ToInt(instance->i_imageindex);
}

SkeletonPose Collision_PoseOf(const CInstance* instance, float frame)
{
    return SkeletonPose{frame, instance->i_x, instance->i_y, instance->i_imagescalex, instance->i_imagescaley,
                        instance->i_imageangle};
}

OrientedBox Collision_OrientedBoxOf(const CInstance* instance, const CollisionSprite* sprite)
{
    const LocalBox l = sprite ? LocalBoxOf(*sprite, instance->i_imagescalex, instance->i_imagescaley) : LocalBox{};
    const float a = -instance->i_imageangle * kPi / 180.0f;
    const float c = std::cos(a), s = std::sin(a);
    const float px[4] = {l.left, l.right, l.right, l.left};
    const float py[4] = {l.top, l.top, l.bottom, l.bottom};
    OrientedBox box;
    for (int i = 0; i < 4; ++i) {
        box.x[i] = instance->i_x + c * px[i] - s * py[i];
        box.y[i] = instance->i_y + s * px[i] + c * py[i];
    }
    return box;
}

void CInstance::ComputeBoundingBox(bool updateTree)
{
    ProfilerScope section(PROFILE_SECTION, RS_ComputeBoundingBox);
    const float previous[4] = {i_bbox[0], i_bbox[1], i_bbox[2], i_bbox[3]};
    CollisionSprite sprite{};
    const bool hasSprite = Collision_SpriteOf(Collision_SpriteIndex(this), &sprite);
    CSkeletonInstance* skeleton = nullptr;
    bool drawingSkeleton = false;
    if (i_maskindex >= 0) {
        skeleton = m_pMaskSkeleton;
    } else if (hasSprite && sprite.collisionKind == COLLISION_KIND_SKELETON) {
        skeleton = GetSkeletonInstance();
        drawingSkeleton = true;
    }
    if (skeleton) {
        const float frame = CollisionFrame(true);
        const auto boundingBox = Collision_SkeletonHooks().boundingBox;
        SkeletonOwner owner(this, drawingSkeleton);
        if (!boundingBox || !boundingBox(skeleton, Collision_PoseOf(this, frame), i_bbox)) {
            SetPointBox(*this);
            return;
        }
        m_Instflags |= INSTANCE_PRECISE;
    } else if (!hasSprite) {
        SetPointBox(*this);
        return;
    } else {
        SpriteBox(*this, sprite);
        m_Instflags = sprite.collisionKind == COLLISION_KIND_PRECISE ? m_Instflags | INSTANCE_PRECISE
                                                                     : m_Instflags & ~uint32_t(INSTANCE_PRECISE);
    }
    m_Instflags &= ~uint32_t(INSTANCE_BBOX_DIRTY);
    if (!BoxValid(i_bbox)) {
        RaiseInvalidBox(*this);
        return;
    }
    if (updateTree)
        UpdateTreeEntry(previous);
}

void CInstance::EnsureBoundingBox(bool updateTree)
{
    GetMaskSkeleton();
    if (m_Instflags & INSTANCE_BBOX_DIRTY) {
        ComputeBoundingBox(updateTree);
        return;
    }
    if (!UsesSkeletonCollision())
        return;
    const auto update = Collision_SkeletonHooks().update;
    CSkeletonInstance* skeleton = GetCollisionSkeleton();
    if (!skeleton || !update)
        return;
    const bool drawing = skeleton != m_pMaskSkeleton;
    const float frame = CollisionFrame(drawing);
    bool posed = false;
    {
        SkeletonOwner owner(this, !m_pMaskSkeleton);
        posed = update(skeleton, Collision_PoseOf(this, frame), Collision_SpriteIndex(this));
    }
    if (posed)
        ComputeBoundingBox(updateTree);
}

OrientedBox CInstance::GetOrientedBox()
{
    CollisionSprite sprite{};
    const bool hasSprite = Collision_SpriteOf(Collision_SpriteIndex(this), &sprite);
    return Collision_OrientedBoxOf(this, hasSprite ? &sprite : nullptr);
}

bool CInstance::CheckDrawSkeleton()
{
    if (!m_pSkeleton)
        return false;
    CollisionSprite sprite{};
    if (Collision_SpriteOf(i_spriteindex, &sprite) && sprite.skeletal)
        return true;
    FreeSkeleton(m_pSkeleton);
    return false;
}

bool CInstance::UsesSkeletonCollision()
{
    CollisionSprite sprite{};
    if (i_maskindex >= 0)
        return Collision_SpriteOf(i_maskindex, &sprite) && sprite.collisionKind == COLLISION_KIND_SKELETON;
    return CheckDrawSkeleton() && Collision_SpriteOf(i_spriteindex, &sprite) &&
           sprite.collisionKind == COLLISION_KIND_SKELETON;
}

CSkeletonInstance* CInstance::GetMaskSkeleton()
{
    CollisionSprite mask{};
    const bool skeletonMask = i_maskindex >= 0 && Collision_SpriteOf(i_maskindex, &mask) &&
                              mask.collisionKind == COLLISION_KIND_SKELETON;
    const InstanceSkeletonHooks& skeletons = Instance_SkeletonHooks();
    const bool stale = m_pMaskSkeleton && (!skeletonMask || (skeletons.frameCount &&
                                                             skeletons.frameCount(m_pMaskSkeleton, i_maskindex) < 0));
    bool changed = false;
    if (stale) {
        FreeSkeleton(m_pMaskSkeleton);
        changed = true;
    }
    if (skeletonMask && !m_pMaskSkeleton && skeletons.make) {
        m_pMaskSkeleton = skeletons.make(this, i_maskindex);
        changed = changed || m_pMaskSkeleton;
    }
    if (changed) {
        m_Instflags |= INSTANCE_BBOX_DIRTY;
        QueueTreeUpdate();
    }
    return m_pMaskSkeleton;
}

CSkeletonInstance* CInstance::GetCollisionSkeleton()
{
    if (i_maskindex >= 0)
        return GetMaskSkeleton();
    CollisionSprite sprite{};
    if (Collision_SpriteOf(i_spriteindex, &sprite) && sprite.collisionKind == COLLISION_KIND_SKELETON)
        return GetSkeletonInstance();
    return nullptr;
}

float CInstance::CollisionFrame(bool consume)
{
    CollisionSprite mask{};
    if (i_maskindex >= 0 && Collision_SpriteOf(i_maskindex, &mask) && mask.collisionKind == COLLISION_KIND_SKELETON)
        return 0;
    if (!consume)
        return i_imageindex;
    const float frame = i_imageindex + m_wrappedFrames;
    m_wrappedFrames = 0;
    return frame;
}
