/*
 * Moves instances against obstacles and answers place and shape questions for scripts. The
 * stepping and bouncing methods all ask FreeAt, which tests either every instance or only what
 * PlaceFree counts, and move through SetPosition. The built-ins read the script's arguments, turn
 * -1 and -2 into ids where the form allows it, and use EachTarget for arrays and references.
 * move_and_collide runs on a Collider, which carries the start position, the limits and the hits
 * met so far through all its steps.
 */
#include "objects/Instance_Move.h"

#include "core/RValue.h"
#include "core/RValue_Compare.h"
#include "core/Random.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "data/CDS_List.h"
#include "data/DS_Ids.h"
#include "objects/CInstance.h"
#include "objects/Collision_Geometry.h"
#include "objects/Collision_Hooks.h"
#include "objects/Collision_Queries.h"
#include "objects/Instance_Activation.h"
#include "objects/Instance_Lists.h"
#include "objects/Instance_Place.h"
#include "script/Builtin_Args.h"
#include "script/Variable_BuiltIn_Rows.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;
constexpr int32_t kMaxSteps = 1000;
constexpr int32_t kRandomTries = 100;
constexpr int32_t kNoInstance = -4;
// The result of PlaceTargets and of the hit helpers below when nothing was met; other values are a
// whole reference payload.
constexpr int64_t kNothing = -1;

float Radians(float degrees)
{
    return degrees * kPi / 180.0f;
}

// The tests of the moves: against every instance, or against solid ones.
bool FreeAt(CInstance* instance, float x, float y, bool all)
{
    return all ? instance->PlaceEmpty(x, y, -3) : instance->PlaceFree(x, y);
}

int32_t StepCount(float maximum)
{
    // Zero or a negative maximum means up to 1000 steps. Positive ones are rounded, so 2.5 allows
    // 3 steps and 0.4 allows none.
    return maximum <= 0 ? kMaxSteps : int32_t(std::lround(maximum));
}

} // namespace

void CInstance::MoveContact(float direction, float maximum, bool all)
{
    const float r = Radians(direction);
    const float dx = std::cos(r), dy = -std::sin(r);
    // An instance that is blocked where it stands is not moved; MoveOutside is the method for that
    // case.
    if (!FreeAt(this, i_x, i_y, all))
        return;
    // The next place is tested before each step of one pixel, so the instance ends on a free
    // place, less than one step from the obstacle unless the steps ran out.
    for (int32_t i = StepCount(maximum); i > 0 && FreeAt(this, i_x + dx, i_y + dy, all); --i)
        SetPosition(i_x + dx, i_y + dy);
}

void CInstance::MoveOutside(float direction, float maximum, bool all)
{
    const float r = Radians(direction);
    const float dx = std::cos(r), dy = -std::sin(r);
    // Here the present place is tested, so the walk stops at the first free one. When the steps
    // run out the instance stays where the last one left it, possibly still blocked.
    for (int32_t i = StepCount(maximum); i > 0 && !FreeAt(this, i_x, i_y, all); --i)
        SetPosition(i_x + dx, i_y + dy);
}

namespace {

void BounceSimple(CInstance* self, bool all)
{
    // The values are copied before the setters change the instance, so the tests and both
    // reversals work from the velocity it arrived with.
    const float hs = self->i_hspeed, vs = self->i_vspeed, x = self->i_x, y = self->i_y;
    const bool h = FreeAt(self, x + hs, y, all);
    const bool v = FreeAt(self, x, y + vs, all);
    const bool d = FreeAt(self, x + hs, y + vs, all);
    // Each axis is judged alone: with hspeed 4 blocked and vspeed 2 free, only hspeed turns to -4.
    // The diagonal matters when both axes are free by themselves, as at an outer corner, and then
    // both turn.
    if (!h) {
        self->SetHSpeed(-hs);
        if (!v)
            self->SetVSpeed(-vs);
    } else if (!v) {
        self->SetVSpeed(-vs);
    } else if (!d) {
        self->SetHSpeed(-hs);
        self->SetVSpeed(-vs);
    }
}

// The first free angle from f in steps of 10 degrees (step -10 or +10), at most 35 of them; every blocked one marks
// the instance blocked. f + 35 steps when none is free.
float FirstFreeAngle(CInstance* self, float f, float step, bool all, bool* blocked, bool* found)
{
    // Counting from 1 leaves out f itself, and 35 steps of 10 degrees cover the other directions
    // of the circle once. Each probe looks one step ahead at the current speed.
    for (int32_t k = 1; k <= 35; ++k) {
        const float a = f + step * float(k);
        const float r = Radians(a);
        if (FreeAt(self, self->i_x + std::cos(r) * self->i_speed, self->i_y - std::sin(r) * self->i_speed, all)) {
            *found = true;
            return a;
        }
        *blocked = true;
    }
    *found = false;
    return f + step * 35;
}

void BounceAdvanced(CInstance* self, bool all, bool blocked)
{
    // Probing starts from the nearest multiple of 10, ties going to the even one: 47 becomes 50,
    // 45 becomes 40.
    const float f = std::nearbyint(self->i_direction / 10.0f) * 10.0f;
    bool found = false;
    const float low = FirstFreeAngle(self, f, -10, all, &blocked, &found);
    const float high = FirstFreeAngle(self, f, 10, all, &blocked, &found);
    // Blocked is still false only if the first probe on either side was free and Bounce had not
    // put the instance back. Nothing is in the way then, and the direction stays.
    if (found && !blocked)
        return;
    // The free angles on both sides give the slope of the surface, and the direction is mirrored
    // on it. Falling at 320 onto a floor, the first free angles are 180 and 360, and 180 + 360 +
    // 180 - 320 = 400, which is 40.
    self->SetDirection(low + high + 180.0f - f);
}

} // namespace

void CInstance::Bounce(bool advanced, bool all)
{
    bool blocked = false;
    if (!FreeAt(this, i_x, i_y, all)) {
        // Stepping back to the previous position gives the probes a place to start from outside
        // the obstacle. The advanced form is told of it, so that it turns the instance even when
        // its first probes are free.
        SetPosition(i_xprevious, i_yprevious);
        blocked = true;
    }
    if (advanced)
        BounceAdvanced(this, all, blocked);
    else
        BounceSimple(this, all);
}

void CInstance::MoveTowardsPoint(float x, float y, float speed)
{
    // The offset to the point stands in as a velocity to fix the direction; SetSpeed has to come
    // last, since it replaces the length of that offset by the wanted speed.
    SetHSpeed(x - i_x);
    SetVSpeed(y - i_y);
    SetSpeed(speed);
}

void CInstance::SnapPosition(float hsnap, float vsnap)
{
    // Rounds to the nearest grid line: 37 on a grid of 16 becomes 32. A snap of 0 or less leaves
    // the axis alone, which also avoids dividing by 0.
    const float x = hsnap > 0 ? std::nearbyint(i_x / hsnap) * hsnap : i_x;
    const float y = vsnap > 0 ? std::nearbyint(i_y / vsnap) * vsnap : i_y;
    SetPosition(x, y);
}

namespace {

// One axis of move_random: a start plus a draw below the range's width, on the snap when above 0. A range of width
// 0 takes its start (there is nothing to draw).
float DrawAxis(int32_t low, int32_t high, int32_t snap)
{
    // The sum is made in 64 bits so that it cannot overflow. The upper bound itself is not drawn,
    // as the draw stays below the width.
    float value = float(int64_t(low) + int64_t(Random_IntBelow(high - low)));
    // The grid starts at 0 and not at low: a value of 37 on snap 16 becomes 32.
    if (snap > 0)
        value = std::floor(value / float(snap)) * float(snap);
    return value;
}

// move_random's move: up to 100 draws of a free place within the room (each axis on its snap when above 0); a range
// of width 0 takes its start.
void Instance_MoveRandom(CInstance* instance, int32_t hsnap, int32_t vsnap)
{
    CRoomInstances* room = Instance_CurrentRoom();
    if (!room)
        return;
    int32_t xmin = 0, xmax = room->RoomWidth(), ymin = 0, ymax = room->RoomHeight();
    if (instance->HasShape()) {
        // Moves only mark the box dirty, so it must be brought up to date before i_bbox is read.
        instance->EnsureBoundingBox();
        const float* b = instance->i_bbox;
        // The range is for the instance's origin, chosen so that its box stays inside the room.
        // With a box reaching 8 to either side of x in a room 640 wide, x is drawn from 8 up to
        // 632.
        xmin = int32_t(std::lround(instance->i_x - b[0]));
        xmax = int32_t(std::lround(float(room->RoomWidth()) + instance->i_x - b[2]));
        ymin = int32_t(std::lround(instance->i_y - b[1]));
        ymax = int32_t(std::lround(float(room->RoomHeight()) + instance->i_y - b[3]));
    }
    for (int32_t i = 0; i < kRandomTries; ++i) {
        const float px = DrawAxis(xmin, xmax, hsnap);
        const float py = DrawAxis(ymin, ymax, vsnap);
        // The first free draw is taken; if none of them is free, the instance stays where it was.
        if (instance->PlaceFree(px, py)) {
            instance->SetPosition(px, py);
            return;
        }
    }
}

// move_wrap: out past a margin on one side, in on the other.
void Instance_MoveWrap(CInstance* instance, bool horizontal, bool vertical, float margin)
{
    CRoomInstances* room = Instance_CurrentRoom();
    if (!room)
        return;
    const auto wrap = [margin](float value, float size) {
        // One shift by the size plus both margins: at size 640 and margin 16, -17 becomes 655 and
        // 657 becomes -15. A value exactly on the margin stays, and one further out than a whole
        // span needs several calls to come back.
        if (value < -margin)
            value += size + 2 * margin;
        if (value > size + margin)
            value -= size + 2 * margin;
        return value;
    };
    float x = instance->i_x, y = instance->i_y;
    if (horizontal)
        x = wrap(x, float(room->RoomWidth()));
    if (vertical)
        y = wrap(y, float(room->RoomHeight()));
    instance->SetPosition(x, y);
}

// State of one move_and_collide call. x0 and y0 stay at the position before the first step,
// because the limits are measured from there and not from step to step; `move` is a reference and
// must outlive this object.
struct Collider {
    CInstance* self;
    RValue* target;
    RValue* result;
    std::vector<int64_t> met;
    float x0, y0;
    const MoveAndCollide& move;

    void Note(int64_t hit)
    {
        // An obstacle can block many tries in one call; it enters the result once, at the place in
        // the order where it was first met.
        if (std::find(met.begin(), met.end(), hit) != met.end())
            return;
        met.push_back(hit);
        RValue reference;
        RValue_InitUnset(&reference);
        reference.v64 = hit;
        reference.kind = VALUE_REF;
        Array_AppendValue(result, &reference);
    }

    // Clamped to the maxima in use; the hit there noted. True when the place is free.
    bool TryAt(float* x, float* y)
    {
        // A negative maximum means no limit. With x0 = 100 and maxX = 5, x is held between 95 and
        // 105. The clamped values go back through the pointers, so MoveTo sets exactly the place
        // that was tested.
        if (move.maxX >= 0)
            *x = std::clamp(*x, x0 - move.maxX, x0 + move.maxX);
        if (move.maxY >= 0)
            *y = std::clamp(*y, y0 - move.maxY, y0 + move.maxY);
        const int64_t hit = self->PlaceTargets(*x, *y, target);
        if (hit == kNothing)
            return true;
        Note(hit);
        return false;
    }

    bool MoveTo(float x, float y)
    {
        if (!TryAt(&x, &y))
            return false;
        // A step that the limits cut short, even down to nothing, still counts as made. The caller
        // deducts its full length and so comes to an end.
        self->SetPosition(x, y);
        return true;
    }
};

// This is 1 over the square root of 2. It brings the sum of the step's direction and a unit vector
// at right angles back to length 1.
constexpr float kDiagonal = 0.70710677f;

// The slides at k = 1 .. n past what blocked the step; false when none is free.
bool Slide(Collider& c, float ux, float uy, float s, int32_t n, float* remaining)
{
    const MoveAndCollide& m = c.move;
    // Without a given offset the slide tries both sides of the step. The same test guards the
    // division by length below, which would be 0.
    const bool guided = m.xoff != 0 || m.yoff != 0;
    const float length = std::sqrt(m.xoff * m.xoff + m.yoff * m.yoff);
    const float sx = guided ? m.xoff / length : 0, sy = guided ? m.yoff / length : 0;
    // The start can be read once for all tries, because MoveTo changes the position only on the
    // success that ends the loop.
    const float x = c.self->i_x, y = c.self->i_y;
    for (int32_t k = 1; k <= n; ++k) {
        const float fk = float(k);
        // Unguided and moving right, ux = 1 and uy = 0, k = 1 tries up and right by 0.71 s each,
        // then down and right. A larger k keeps the forward part and lengthens the sideways one,
        // to 2.12 s at k = 3, which gets the instance past steeper obstacles.
        const bool moved =
            guided ? c.MoveTo(x + (fk * sx + ux) * kDiagonal * s, y + (fk * sy + uy) * kDiagonal * s)
                   : c.MoveTo(x + (ux + fk * uy) * kDiagonal * s, y + (uy - fk * ux) * kDiagonal * s) ||
                         c.MoveTo(x + (ux - fk * uy) * kDiagonal * s, y + (uy + fk * ux) * kDiagonal * s);
        if (moved) {
            *remaining -= fk * s;
            return true;
        }
    }
    return false;
}

void Instance_MoveAndCollide(CInstance* instance, const MoveAndCollide& move, RValue* target, RValue* result)
{
    Collider c{instance, target, result, {}, instance->i_x, instance->i_y, move};
    const int64_t already = instance->PlaceTargets(instance->i_x, instance->i_y, target);
    // An instance that overlaps a target before it starts reports that one hit and does not move.
    if (already != kNothing) {
        c.Note(already);
        return;
    }
    // A move this short has no usable direction, and dividing by its length could fail.
    if (std::fabs(move.dx) < g_MathEpsilon && std::fabs(move.dy) < g_MathEpsilon)
        return;
    const float length = std::sqrt(move.dx * move.dx + move.dy * move.dy);
    const float ux = move.dx / length, uy = move.dy / length;
    // A move of 8 with 4 iterations goes in steps of 2. The division relies on the caller having
    // refused counts below 1.
    const float step = length / float(move.iterations);
    float remaining = length;
    for (int32_t j = 0; j < move.iterations; ++j) {
        if (remaining <= 0)
            return;
        // The last step is cut to what is left, so slides that used up more than one step's length
        // do not make the whole move longer.
        const float s = step > remaining ? remaining : step;
        if (c.MoveTo(instance->i_x + s * ux, instance->i_y + s * uy)) {
            remaining -= s;
            continue;
        }
        // The reach of a slide shrinks with the iterations left: with 4 iterations, a block at the
        // second step tries k up to 3. When no slide is free the move ends there.
        if (!Slide(c, ux, uy, s, move.iterations - j, &remaining))
            return;
    }
}

} // namespace

// --- the geometric tests

namespace {

struct Span {
    float low, high;
};

Span Project(const float (*points)[2], int32_t count, float ax, float ay)
{
    // The first point seeds both ends of the span, so count must be at least 1.
    Span span{points[0][0] * ax + points[0][1] * ay, points[0][0] * ax + points[0][1] * ay};
    for (int32_t i = 1; i < count; ++i) {
        const float d = points[i][0] * ax + points[i][1] * ay;
        span.low = std::min(span.low, d);
        span.high = std::max(span.high, d);
    }
    return span;
}

// rectangle_in_triangle: 1 every corner inside, 2 some inside or the shapes overlap, 0 apart (touching is apart).
int32_t Rectangle_InTriangle(float sx1, float sy1, float sx2, float sy2, double x1, double y1, double x2, double y2,
                             double x3, double y3)
{
    const float corners[4][2] = {{sx1, sy1}, {sx2, sy1}, {sx2, sy2}, {sx1, sy2}};
    int32_t inside = 0;
    for (const auto& p : corners)
        inside += Point_InTriangle(p[0], p[1], x1, y1, x2, y2, x3, y3) ? 1 : 0;
    if (inside == 4)
        return 1;
    if (inside > 0)
        return 2;
    const float t[3][2] = {{float(x1), float(y1)}, {float(x2), float(y2)}, {float(x3), float(y3)}};
    // Without a corner inside, the shapes can still cross, or the triangle can lie within the
    // rectangle. Two convex shapes are apart exactly when their projections separate on some edge
    // normal, so the rectangle's two and the triangle's three suffice. The normals need no unit
    // length, as spans are compared on the same axis only.
    const float axes[5][2] = {{0, 1},
                              {1, 0},
                              {-(t[1][1] - t[0][1]), t[1][0] - t[0][0]},
                              {-(t[2][1] - t[1][1]), t[2][0] - t[1][0]},
                              {-(t[0][1] - t[2][1]), t[0][0] - t[2][0]}};
    for (const auto& axis : axes) {
        const Span a = Project(t, 3, axis[0], axis[1]);
        const Span b = Project(corners, 4, axis[0], axis[1]);
        if (a.high <= b.low || b.high <= a.low)
            return 0;
    }
    return 2;
}

} // namespace

// --- built-ins

namespace {

CInstance* InstanceSelf(ZZObjectBase* self)
{
    return Instance_SelfOr(self, "current self is not an instance");
}

void Bool(RValue& result, bool value)
{
    BuiltinResult_Number(&result, value ? 1 : 0);
}

void SetReference(RValue& result, int64_t payload)
{
    // The old value is released before the payload is overwritten, which lets callers set a
    // default reference first and replace it on a hit.
    RValue_Free(&result);
    RValue_InitUnset(&result);
    result.v64 = payload;
    result.kind = VALUE_REF;
}

int32_t IdOf(ZZObjectBase* object)
{
    // Other kinds of object have no id, so they give -4, the same number as kNoInstance.
    return object && object->m_kind == OBJECT_KIND_INSTANCE ? static_cast<CInstance*>(object)->m_id : -4;
}

// A number target with -1 and -2 standing for self's and other's ids (copied into `out`); any other value as it is.
RValue* SelfOtherTarget(RValue* target, ZZObjectBase* self, ZZObjectBase* other, RValue* out)
{
    if (target->Kind() != VALUE_NUMBER && target->Kind() != VALUE_INT32 && target->Kind() != VALUE_INT64)
        return target;
    const int32_t number = ZZGI32(target, 0);
    if (number != -1 && number != -2)
        return target;
    // The returned pointer may be `out` itself, so the caller's variable has to live as long as
    // the target is used.
    RValue_InitReal(out, IdOf(number == -1 ? self : other));
    return out;
}

void F_PlaceFree(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    CInstance* instance = InstanceSelf(self);
    // Without an instance the place counts as free; F_PlaceMeeting answers false in that case.
    Bool(result, !instance || instance->PlaceFree(ZZGF(args, 0), ZZGF(args, 1)));
}

void F_PlaceEmpty(RValue& result, ZZObjectBase* self, ZZObjectBase*, int argc, RValue* args)
{
    CInstance* instance = InstanceSelf(self);
    if (!instance) {
        Bool(result, true);
        return;
    }
    const float x = ZZGF(args, 0), y = ZZGF(args, 1);
    Bool(result, argc > 2 ? instance->PlaceTargets(x, y, &args[2]) == kNothing : instance->PlaceEmpty(x, y, -3));
}

void F_PlaceMeeting(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int, RValue* args)
{
    CInstance* instance = InstanceSelf(self);
    RValue converted;
    RValue* target = SelfOtherTarget(&args[2], self, other, &converted);
    Bool(result, instance && instance->PlaceTargets(ZZGF(args, 0), ZZGF(args, 1), target) != kNothing);
}

void F_InstancePlace(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int, RValue* args)
{
    // The result is set to the reference for no instance first, so a wrong self and a miss both
    // return it.
    SetReference(result, Collision_InstanceRef(kNoInstance));
    CInstance* instance = InstanceSelf(self);
    RValue converted;
    RValue* target = SelfOtherTarget(&args[2], self, other, &converted);
    const int64_t hit = instance ? instance->PlaceTargets(ZZGF(args, 0), ZZGF(args, 1), target) : kNothing;
    if (hit != kNothing)
        SetReference(result, hit);
}

// The list forms' and instance_position's walk over a target value: each element that is no array is tested by
// `one` (a tilemap reference, or a target number); an array's elements in order. A reference of another type
// raises the form's text and is then used as a number. Without a list the first hit ends the walk.
template <typename One>
int64_t EachTarget(RValue* target, const char* refused, CDS_List* list, One one)
{
    if (target->Kind() == VALUE_ARRAY) {
        const RefArray* array = target->arr;
        for (int32_t i = 0; array && i < array->length; ++i) {
            const int64_t hit = one(&array->items[i]);
            // With a list the walk goes on to the last element, since `one` has stored the hits
            // itself. The return value is then of no use, and the list forms count their list
            // instead.
            if (hit != kNothing && !list)
                return hit;
        }
        return kNothing;
    }
    if (target->Kind() == VALUE_REF) {
        const int32_t type = Collision_RefType(*target);
        if (type != COLLISION_REF_TILEMAP && type != REFTYPE_ASSET && type != REFTYPE_INSTANCE)
            Runtime_Error(refused, type);
    }
    return one(target);
}

// The point test of one target element in the space; hits go to the list when there is one.
int64_t PositionHit(float x, float y, int32_t space, RValue* element, CDS_List* list)
{
    if (Collision_IsTilemapRef(*element)) {
        const auto point = Collision_TilemapHooks().point;
        // The hook runs before the list is looked at, so with a list it still stores its hits, and
        // only the return value is held back. When no hook is set, the tilemap counts as not hit.
        return point && point(x, y, element->v32, list) && !list ? element->v64 : kNothing;
    }
    CInstance* found = Instance_AtPosition(x, y, space, ZZGI32(element, 0), list);
    return found ? Collision_InstanceRef(found->m_id) : kNothing;
}

// The place test of one target element; hits go to the list when there is one.
int64_t PlaceHit(CInstance* instance, float x, float y, RValue* element, CDS_List* list)
{
    if (Collision_IsTilemapRef(*element)) {
        const auto test = Collision_TilemapHooks().instance;
        return test && test(instance, x, y, element->v32, list, true) && !list ? element->v64 : kNothing;
    }
    CInstance* found = instance->InstancePlace(x, y, ZZGI32(element, 0), list);
    return found ? Collision_InstanceRef(found->m_id) : kNothing;
}

void F_InstancePosition(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    SetReference(result, Collision_InstanceRef(kNoInstance));
    const float x = ZZGF(args, 0), y = ZZGF(args, 1);
    // Self is used only to find the collision space, so this test does not require it to be an
    // instance.
    const int32_t space = Collision_SpaceOf(self);
    const int64_t hit = EachTarget(
        &args[2], "instance_position being called with handle that isn't a tilemap, instance or object %d\n",
        nullptr, [&](RValue* element) { return PositionHit(x, y, space, element, nullptr); });
    if (hit != kNothing)
        SetReference(result, hit);
}

void F_InstancePositionList(RValue& result, ZZObjectBase* self, ZZObjectBase*, int argc, RValue* args)
{
    CDS_List* list = DsList_Get(ZZGI32(args, 3));
    if (!list)
        return;
    const float x = ZZGF(args, 0), y = ZZGF(args, 1);
    const int32_t space = Collision_SpaceOf(self);
    // Hits are gathered in a list of their own, so the count returned covers this call alone and
    // not what the script's list already held.
    CDS_List found;
    EachTarget(&args[2], "instance_position_list being called with handle that isn't a tilemap, instance or object %d\n",
               &found, [&](RValue* element) { return PositionHit(x, y, space, element, &found); });
    const int32_t count = found.Size();
    Collision_MoveToList(&found, list, x, y, argc > 4 && ZZGB(args, 4));
    BuiltinResult_Number(&result, count);
}

void F_InstancePlaceList(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    CInstance* instance = InstanceSelf(self);
    // The list is looked up only for a valid instance, so the one null test below covers both
    // failures.
    CDS_List* list = instance ? DsList_Get(ZZGI32(args, 3)) : nullptr;
    if (!list)
        return;
    const float x = ZZGF(args, 0), y = ZZGF(args, 1);
    CDS_List found;
    EachTarget(&args[2], "instance_place_list being called with handle that isn't a tilemap, instance or object %d\n",
               &found, [&](RValue* element) { return PlaceHit(instance, x, y, element, &found); });
    const int32_t count = found.Size();
    Collision_MoveToList(&found, list, x, y, ZZGB(args, 4));
    BuiltinResult_Number(&result, count);
}

void F_PlaceSnapped(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    CInstance* instance = Instance_SelfOr(self, "place_snapped() can only be called from an instance\n");
    if (!instance)
        return;
    const auto off = [](double value, double snap) {
        // Being within 0.001 of a grid line is enough: 32.0005 on 16 is snapped, 33 is not. A snap
        // of 0 or less accepts any value on that axis.
        return snap > 0 && std::fabs(value - std::nearbyint(value / snap) * snap) >= 0.001;
    };
    Bool(result, !off(instance->i_x, ZZGR(args, 0)) && !off(instance->i_y, ZZGR(args, 1)));
}

template <bool All>
void F_MoveContact(RValue&, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    if (CInstance* instance = InstanceSelf(self))
        instance->MoveContact(ZZGF(args, 0), ZZGF(args, 1), All);
}

template <bool All>
void F_MoveOutside(RValue&, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    if (CInstance* instance = InstanceSelf(self))
        instance->MoveOutside(ZZGF(args, 0), ZZGF(args, 1), All);
}

template <bool All>
void F_MoveBounce(RValue&, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    if (CInstance* instance = InstanceSelf(self))
        instance->Bounce(ZZGB(args, 0), All);
}

void F_MoveRandom(RValue&, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    if (CInstance* instance = Instance_SelfOr(self, "move_random() can only be called from an instance\n"))
        Instance_MoveRandom(instance, ZZGI32(args, 0), ZZGI32(args, 1));
}

void F_MoveSnap(RValue&, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    if (CInstance* instance = InstanceSelf(self))
        instance->SnapPosition(ZZGF(args, 0), ZZGF(args, 1));
}

void F_MoveTowardsPoint(RValue&, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    if (CInstance* instance = InstanceSelf(self))
        instance->MoveTowardsPoint(ZZGF(args, 0), ZZGF(args, 1), ZZGF(args, 2));
}

void F_MoveWrap(RValue&, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    if (CInstance* instance = InstanceSelf(self))
        Instance_MoveWrap(instance, ZZGB(args, 0), ZZGB(args, 1), ZZGF(args, 2));
}

void F_MoveAndCollide(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    CInstance* instance = Instance_SelfOr(self, "Error:: move_and_collide::current self is not an instance");
    if (!instance)
        return;
    // The empty array is made before any further check, so the later returns still hand the script
    // an array.
    Array_FromReals(&result, 0);
    Arg_Leading<8> leading(argc, args);
    RValue* a = leading.Values();
    MoveAndCollide move;
    move.dx = ZZGF(a, 0);
    move.dy = ZZGF(a, 1);
    // An undefined count keeps the default of MoveAndCollide, which lets a script skip it and
    // still give the arguments after it.
    if (argc > 3 && a[3].Kind() != VALUE_UNDEFINED)
        move.iterations = ZZGI32(a, 3);
    if (argc > 4)
        move.xoff = ZZGF(a, 4);
    if (argc > 5)
        move.yoff = ZZGF(a, 5);
    if (argc > 6)
        move.maxX = ZZGF(a, 6);
    if (argc > 7)
        move.maxY = ZZGF(a, 7);
    // A count below 1 makes no steps (and no division by zero).
    if (move.iterations < 1)
        return;
    RValue converted;
    RValue* target = SelfOtherTarget(&a[2], self, other, &converted);
    // The conversion above gives -4 as well when -2 is used and other is no instance. Such a
    // target ends the call with an empty array and the instance unmoved.
    if (target->Kind() != VALUE_REF && target->Kind() != VALUE_ARRAY && ZZGI32(target, 0) == kNoInstance)
        return;
    Instance_MoveAndCollide(instance, move, target, &result);
}

void F_PointInRectangle(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const float px = ZZGF(args, 0), py = ZZGF(args, 1);
    // The edges belong to the rectangle. The corners must come as left, top, right, bottom; with a
    // pair swapped no point between them passes.
    Bool(result, px >= ZZGF(args, 2) && px <= ZZGF(args, 4) && py >= ZZGF(args, 3) && py <= ZZGF(args, 5));
}

void F_PointInTriangle(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Bool(result, Point_InTriangle(ZZGR(args, 0), ZZGR(args, 1), ZZGR(args, 2), ZZGR(args, 3), ZZGR(args, 4),
                                  ZZGR(args, 5), ZZGR(args, 6), ZZGR(args, 7)));
}

void F_PointInCircle(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const float dx = ZZGF(args, 0) - ZZGF(args, 2), dy = ZZGF(args, 1) - ZZGF(args, 3);
    Bool(result, std::sqrt(dx * dx + dy * dy) <= ZZGF(args, 4));
}

void F_RectangleInRectangle(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    float v[8];
    for (int i = 0; i < 8; ++i)
        v[i] = ZZGF(args, i);
    // The corners of both rectangles are sorted first, so scripts may give them in either order.
    const float sl = std::min(v[0], v[2]), sr = std::max(v[0], v[2]), st = std::min(v[1], v[3]),
                sb = std::max(v[1], v[3]);
    const float dl = std::min(v[4], v[6]), dr = std::max(v[4], v[6]), dt = std::min(v[5], v[7]),
                db = std::max(v[5], v[7]);
    int32_t answer = 2;
    // Containment is tested first, and whatever is neither inside nor apart overlaps. The
    // comparisons for apart are strict, so 0 to 10 against 10 to 20 touches and gives 2, whereas
    // rectangle_in_triangle counts touching as apart.
    if (sl >= dl && sr <= dr && st >= dt && sb <= db)
        answer = 1;
    else if (sr < dl || sl > dr || sb < dt || st > db)
        answer = 0;
    BuiltinResult_Number(&result, answer);
}

void F_RectangleInTriangle(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    BuiltinResult_Number(&result, Rectangle_InTriangle(ZZGF(args, 0), ZZGF(args, 1), ZZGF(args, 2), ZZGF(args, 3),
                                                       ZZGR(args, 4), ZZGR(args, 5), ZZGR(args, 6), ZZGR(args, 7),
                                                       ZZGR(args, 8), ZZGR(args, 9)));
}

void F_RectangleInCircle(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const float sx1 = ZZGF(args, 0), sy1 = ZZGF(args, 1), sx2 = ZZGF(args, 2), sy2 = ZZGF(args, 3);
    const float cx = ZZGF(args, 4), cy = ZZGF(args, 5), radius = ZZGF(args, 6);
    const float r2 = radius * radius;
    // Gives the squared distance to the centre, to be compared with r2, which saves the square
    // roots.
    const auto within = [&](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy); };
    int32_t answer = 2;
    // Clamping the centre to the rectangle gives its nearest point. For a square from 0 to 10,
    // centre (13, 4) and radius 2, that is (10, 4) with 9 > 4, so they are apart. With all four
    // corners in the circle the whole rectangle is, as a circle is convex. The clamp needs the
    // first corner to be the smaller one.
    if (within(std::min(sx2, std::max(sx1, cx)), std::min(sy2, std::max(sy1, cy))) > r2)
        answer = 0;
    else if (within(sx1, sy1) <= r2 && within(sx2, sy1) <= r2 && within(sx2, sy2) <= r2 && within(sx1, sy2) <= r2)
        answer = 1;
    BuiltinResult_Number(&result, answer);
}

// A row's number is not always the last argument its handler reads: place_empty,
// instance_position_list and move_and_collide look at argc for further ones. The solid and all
// variants share one template, told apart by its All parameter.
const BuiltinFunction kRows[] = {
    {"move_random", F_MoveRandom, 2},
    {"place_free", F_PlaceFree, 2},
    {"place_empty", F_PlaceEmpty, 2},
    {"place_meeting", F_PlaceMeeting, 3},
    {"place_snapped", F_PlaceSnapped, 2},
    {"move_snap", F_MoveSnap, 2},
    {"move_towards_point", F_MoveTowardsPoint, 3},
    {"move_contact_solid", F_MoveContact<false>, 2},
    {"move_contact_all", F_MoveContact<true>, 2},
    {"move_outside_solid", F_MoveOutside<false>, 2},
    {"move_outside_all", F_MoveOutside<true>, 2},
    {"move_and_collide", F_MoveAndCollide, 5},
    {"move_bounce_solid", F_MoveBounce<false>, 1},
    {"move_bounce_all", F_MoveBounce<true>, 1},
    {"move_wrap", F_MoveWrap, 3},
    {"instance_position", F_InstancePosition, 3},
    {"instance_position_list", F_InstancePositionList, 4},
    {"instance_place", F_InstancePlace, 3},
    {"instance_place_list", F_InstancePlaceList, 5},
    {"point_in_rectangle", F_PointInRectangle, 6},
    {"point_in_triangle", F_PointInTriangle, 8},
    {"point_in_circle", F_PointInCircle, 5},
    {"rectangle_in_rectangle", F_RectangleInRectangle, 8},
    {"rectangle_in_triangle", F_RectangleInTriangle, 10},
    {"rectangle_in_circle", F_RectangleInCircle, 7},
};

} // namespace

const BuiltinFunction* Move_GameRows(size_t* count)
{
    *count = std::size(kRows);
    return kRows;
}
