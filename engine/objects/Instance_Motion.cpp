/*
 * Keeps an instance's two forms of velocity, speed with direction and hspeed with vspeed, in step,
 * and applies friction, gravity and path movement through them. Whichever form is changed, the
 * matching Compute method must run next to derive the other, mark the bounding box dirty and queue
 * the tree update. AdvancePath instead places the instance itself and leaves it with speed 0. The
 * built-ins at the end check self and pass their arguments on to the CInstance methods.
 */
#include "objects/Instance_Motion.h"

#include "core/RValue.h"
#include "core/Runtime_Error.h"
#include "objects/CInstance.h"
#include "objects/CPath.h"
#include "script/Builtin_Args.h"

#include <cmath>
#include <iterator>

namespace {

constexpr float kPi = 3.14159265f;

float Radians(float degrees)
{
    return degrees * kPi / 180.0f;
}

// Within 1e-4 of the nearest integer (ties to even): that integer.
float Snap(float value)
{
    const float nearest = std::nearbyint(value);
    return std::fabs(value - nearest) < 0.0001f ? nearest : value;
}

} // namespace

void CInstance::ComputeSpeedDirection()
{
    // A vertical velocity gets its exact angle without atan2. With both components 0 neither
    // branch applies, so a stopped instance keeps its last direction.
    if (i_hspeed == 0) {
        if (i_vspeed > 0)
            i_direction = 270;
        else if (i_vspeed < 0)
            i_direction = 90;
    } else {
        // Room y grows downwards while directions turn anticlockwise, hence the reversed sign: (3,
        // -3) gives a = -45 and direction 45, (3, 3) gives a = 45 and direction 315.
        const float a = std::atan2(i_vspeed, i_hspeed) * 180.0f / kPi;
        i_direction = a <= 0 ? -a : 360.0f - a;
    }
    // Snap comes before fmod, so an angle such as 359.99995 becomes 360 and then 0; the result
    // stays below 360.
    i_direction = std::fmod(Snap(i_direction), 360.0f);
    i_speed = Snap(std::sqrt(i_hspeed * i_hspeed + i_vspeed * i_vspeed));
    m_Instflags |= INSTANCE_BBOX_DIRTY;
    QueueTreeUpdate();
}

void CInstance::ComputeHVSpeed()
{
    const float r = Radians(i_direction);
    // In float the cosine of 90 degrees is a tiny non-zero number. Without Snap an instance moving
    // straight up would keep a trace of hspeed and miss the exact test for 0 in
    // ComputeSpeedDirection.
    i_hspeed = Snap(std::cos(r) * i_speed);
    i_vspeed = Snap(-std::sin(r) * i_speed);
    m_Instflags |= INSTANCE_BBOX_DIRTY;
    QueueTreeUpdate();
}

void CInstance::ApplyFrictionGravity()
{
    if (i_friction != 0) {
        const float s = i_speed;
        const float n = s > 0 ? s - i_friction : s + i_friction;
        // Friction must not turn the motion round: speed 0.3 with friction 0.5 gives n = -0.2,
        // which has crossed 0, so the speed becomes 0. A speed of -2 goes to -1.5.
        if ((s > 0 && n < 0) || (s < 0 && n > 0)) {
            i_speed = 0;
            ComputeHVSpeed();
        } else if (s != 0 && n != s) {
            i_speed = n;
            ComputeHVSpeed();
        }
    }
    if (i_gravity != 0) {
        const float r = Radians(i_gravitydir);
        i_hspeed += std::cos(r) * i_gravity;
        i_vspeed -= std::sin(r) * i_gravity;
        ComputeSpeedDirection();
    }
}

void CInstance::AddMotion(float direction, float speed)
{
    const float r = Radians(direction);
    i_hspeed += std::cos(r) * speed;
    i_vspeed -= std::sin(r) * speed;
    ComputeSpeedDirection();
}

namespace {

// The path's point at q relative to its first point, turned and scaled into the room.
void PlaceOnPath(const CPath& path, const PathTimelineBlock& b, float q, float* x, float* y)
{
    // Coordinates are taken relative to the path's first point, so i_pathxstart and i_pathystart
    // say where that point lies in the room. Orientation turns anticlockwise on screen: at 90
    // degrees a point 10 to the right of the origin lands 10 above it.
    const float r = Radians(b.i_pathorientation);
    const float c = std::cos(r), s = std::sin(r);
    const PathPoint origin = path.GetPosition(0);
    const PathPoint at = path.GetPosition(q);
    const float px = at.x - origin.x, py = at.y - origin.y;
    *x = (c * px + s * py) * b.i_pathscale + b.i_pathxstart;
    *y = (c * py - s * px) * b.i_pathscale + b.i_pathystart;
}

enum PathEnd { PATH_STOP, PATH_RESTART, PATH_CONTINUE, PATH_REVERSE };

// The end action once the position reached 0 or 1; `forward` is true past the end, false past the start.
void ApplyEndAction(const CPath& path, PathTimelineBlock& b, float& q, float& v, bool forward)
{
    const float sign = forward ? 1.0f : -1.0f;
    switch (b.i_pathend) {
    case PATH_STOP:
        q = forward ? 1.0f : 0.0f;
        b.i_pathindex = -1;
        return;
    case PATH_RESTART:
        // The overshoot is kept for an even pace: 1.03 becomes 0.03, and -0.03 on the way back
        // becomes 0.97.
        q -= sign;
        return;
    case PATH_CONTINUE: {
        const float r = Radians(b.i_pathorientation);
        const float c = std::cos(r), s = std::sin(r);
        const float dx = path.GetX(1) - path.GetX(0), dy = path.GetY(1) - path.GetY(0);
        // The start moves by the turned and scaled offset from first to last point, so the next
        // round begins where this one ended. A path that ends 100 to the right shifts its start by
        // 100 each time.
        b.i_pathxstart += sign * (c * dx + s * dy) * b.i_pathscale;
        b.i_pathystart += sign * (c * dy - s * dx) * b.i_pathscale;
        q -= sign;
        return;
    }
    case PATH_REVERSE:
        // The position is mirrored at the end it passed, 1.1 to 0.9 and -0.1 to 0.1, and the
        // speed's sign is set to lead back inside.
        q = forward ? 2.0f - q : -q;
        v = forward ? -std::fabs(v) : std::fabs(v);
        return;
    default:
        q = 1;
        b.i_pathindex = -1;
        return;
    }
}

} // namespace

bool CInstance::AdvancePath()
{
    if (!pPath)
        return false;
    const CPath* path = Path_Get(pPath->i_pathindex);
    if (!path || !(path->GetLength() > 0))
        return false;
    PathTimelineBlock& b = *pPath;
    const float p = path->GetPosition(b.i_pathposition).speed;
    // The position is a fraction of the path's length, and the point's speed is a percentage.
    // Speed 4 at 100 percent on a path of length 200 and scale 1 advances 0.02; scale 2 halves
    // that, as the path is twice as long in the room.
    SetPathPosition(b.i_pathposition + b.i_pathspeed * (p / (b.i_pathscale * 100.0f)) / path->GetLength());
    float q = b.i_pathposition;
    float v = b.i_pathspeed;
    bool ended = false;
    if (!(q > 0 && q < 1)) {
        ended = v != 0;
        // Exactly 0 or 1 counts as past the end only when the speed points outwards, so an
        // instance standing on an end and heading inwards gets no end action.
        const bool pastStart = q < 0 || (q == 0 && v < 0);
        const bool pastEnd = q > 1 || (q == 1 && v > 0);
        if (pastStart || pastEnd)
            ApplyEndAction(*path, b, q, v, pastEnd);
        b.i_pathposition = q;
        b.i_pathspeed = v;
    }
    float nx, ny;
    // A stop has already set i_pathindex to -1, but the path fetched above is still used, so the
    // instance is placed on its end point in this step.
    PlaceOnPath(*path, b, q, &nx, &ny);
    // The displacement goes into the velocity only to turn the direction along the path. Speed is
    // zeroed afterwards, which keeps that direction but leaves no velocity to be added to the
    // position set here.
    if (i_hspeed != nx - i_x) {
        i_hspeed = nx - i_x;
        ComputeSpeedDirection();
    }
    if (i_vspeed != ny - i_y) {
        i_vspeed = ny - i_y;
        ComputeSpeedDirection();
    }
    if (i_speed != 0) {
        i_speed = 0;
        ComputeHVSpeed();
    }
    SetPosition(nx, ny);
    return ended;
}

void Motion_ApplyFrictionAndGravity(CInstance* instance)
{
    instance->ApplyFrictionGravity();
}

bool Motion_AdvancePath(CInstance* instance)
{
    return instance->AdvancePath();
}

// --- built-ins

namespace {

constexpr int32_t kRefPath = 0x1000004;

void F_MotionSet(RValue&, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    CInstance* instance = Instance_SelfOr(self, "motion_set() can only be called from an instance\n");
    if (!instance)
        return;
    instance->SetDirection(ZZGF(args, 0));
    instance->SetSpeed(ZZGF(args, 1));
}

void F_MotionAdd(RValue&, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    CInstance* instance = Instance_SelfOr(self, "motion_add() can only be called from an instance\n");
    if (instance)
        instance->AddMotion(ZZGF(args, 0), ZZGF(args, 1));
}

void F_PathStart(RValue&, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    CInstance* instance =
        Instance_SelfOr(self, "path_start :: function cannot be called from outside the scope of an instance");
    if (!instance)
        return;
    const int32_t path = Arg_GetRef(args, 0, kRefPath, Path_Count(), nullptr, false, false);
    instance->StartPath(path, ZZGF(args, 1), 1, 0, !ZZGB(args, 3), ZZGI32(args, 2));
}

void F_PathEnd(RValue&, ZZObjectBase* self, ZZObjectBase*, int, RValue*)
{
    CInstance* instance =
        Instance_SelfOr(self, "path_end :: function cannot be called from outside the scope of an instance");
    if (instance)
        instance->StartPath(-1, 0, 1, 0, false, 0);
}

const BuiltinFunction kRows[] = {
    {"motion_set", F_MotionSet, 2},
    {"motion_add", F_MotionAdd, 2},
    {"path_start", F_PathStart, 4},
    {"path_end", F_PathEnd, 0},
};

} // namespace

const BuiltinFunction* Motion_GameRows(size_t* count)
{
    *count = std::size(kRows);
    return kRows;
}
