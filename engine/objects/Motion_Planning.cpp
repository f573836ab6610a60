/*
 * Moves instances towards a goal and plans whole paths by making the same moves on the instance
 * itself. LinearStep goes straight; PotentialStep goes through PotentialTurn, which offers
 * MP_TryDirection one direction after another. The two path planners repeat such steps, collect
 * the positions in a Recorded, load them into the path and let PlannerScope put the instance back.
 * PlannerTest decides which places are free, and the potential settings are shared by all callers.
 * The built-ins at the end read the script arguments and pass them to these methods.
 */
#include "objects/Motion_Planning.h"

#include "core/RValue.h"
#include "core/Runtime_Error.h"
#include "objects/CGrid.h"
#include "objects/CInstance.h"
#include "objects/CPath.h"
#include "script/Builtin_Args.h"
#include "script/Variable_BuiltIn_Rows.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace {

bool MP_TryDirection(CInstance* instance, float a, float stepsize, const PlannerTest& test);
float MP_PointDirection(float x1, float y1, float x2, float y2);

constexpr float kPi = 3.14159265f;
// Potential steps that leave the path's length unchanged before the planner gives up.
constexpr int32_t kStallLimit = 100;

float Radians(float degrees)
{
    return degrees * kPi / 180.0f;
}

float Distance(float x1, float y1, float x2, float y2)
{
    const float dx = x2 - x1, dy = y2 - y1;
    return std::sqrt(dx * dx + dy * dy);
}

// Brings an angle into one turn: fmod keeps the sign, so -90 stays -90 and becomes 270 by the
// added turn, while 725 becomes 5.
float Normalised(float degrees)
{
    float d = std::fmod(degrees, 360.0f);
    return d < 0 ? d + 360.0f : d;
}

// The position and direction put back when a path planner ends.
class PlannerScope {
public:
    explicit PlannerScope(CInstance* instance)
        : m_instance(instance), m_x(instance->i_x), m_y(instance->i_y), m_direction(instance->i_direction)
    {
    }
    // Runs on each way out of a planner, so the steps tried during planning don't remain on the
    // instance.
    ~PlannerScope()
    {
        m_instance->SetPosition(m_x, m_y);
        m_instance->SetDirection(m_direction);
    }
    // A copy would put the instance back a second time, at its own end of life.
    PlannerScope(const PlannerScope&) = delete;
    PlannerScope& operator=(const PlannerScope&) = delete;

private:
    CInstance* m_instance;
    float m_x, m_y, m_direction;
};

// The points a path planner records, with the length the path will have.
struct Recorded {
    std::vector<PathPoint> points;
    float length = 0;

    // Keeps length equal to the sum of the segments, so the planner can compare it with its limit
    // without walking the points again. A point equal to the last one is still added and leaves
    // the length as it was.
    void Add(float x, float y)
    {
        if (!points.empty())
            length += Distance(points.back().x, points.back().y, x, y);
        points.push_back({x, y, 100});
    }
    // Hands the points over by move, so a Recorded is used up by this call and it must come last.
    void Into(CPath* path) { path->Load(0, false, uint32_t(path->GetPrecision()), std::move(points)); }
};

// Step 3 of the potential step: the first direction that works, turning ever further from the goal's; when none
// does, a turn on the spot (when allowed).
void PotentialTurn(CInstance* self, float xgoal, float ygoal, float stepsize, const PlannerTest& test)
{
    const PotentialSettings& settings = MpPotential_Settings();
    const float g = MP_PointDirection(self->i_x, self->i_y, xgoal, ygoal);
    // With a rotation step of 30 the offsets are 0, 30, 60 up to 150, and at each offset g - m is
    // tried before g + m, so the clockwise side wins when both would do. The loop ends only
    // because the step is above zero, which F_PotentialSettings ensures for the values it stores.
    for (float m = 0; m < 180; m += settings.rotationStep) {
        if (MP_TryDirection(self, g - m, stepsize, test) || MP_TryDirection(self, g + m, stepsize, test))
            return;
    }
    // The position stays, so no place is tested. The new direction shifts the range that
    // MP_TryDirection allows, which lets a later step find a way that was too sharp a turn this
    // time.
    if (settings.onSpot)
        self->SetDirection(self->i_direction + settings.maxRotation);
}

} // namespace

bool PlannerTest::Free(CInstance* instance, float x, float y) const
{
    if (object)
        return !instance->PlaceMeeting(target, x, y);
    return checkAll ? instance->PlaceEmpty(x, y, -3) : instance->PlaceFree(x, y);
}

namespace {

// The direction from one point to another in degrees (0 right, 90 up); 0 for the same point.
float MP_PointDirection(float x1, float y1, float x2, float y2)
{
    // Y grows downwards, hence the flipped sign: from (0, 0) to (10, -10) atan2 gives -45 and the
    // result is 45, and to (10, 10) it gives 45 and the result is 315.
    const float dx = x2 - x1, dy = y2 - y1;
    if (dx == 0)
        return dy > 0 ? 270.0f : (dy < 0 ? 90.0f : 0.0f);
    const float a = std::atan2(dy, dx) * 180.0f / kPi;
    return a <= 0 ? -a : 360.0f - a;
}

// A step of stepsize in direction a, taken when a turns at most the maximum rotation from the instance's direction
// and both the look-ahead point and the step point are free.
bool MP_TryDirection(CInstance* instance, float a, float stepsize, const PlannerTest& test)
{
    const PotentialSettings& settings = MpPotential_Settings();
    a = Normalised(a);
    // The shorter way round is what counts: 350 against 10 differs by 340, which becomes 20.
    float difference = std::fabs(a - Normalised(instance->i_direction));
    if (difference > 180)
        difference = 360 - difference;
    if (difference > settings.maxRotation)
        return false;
    const float r = Radians(a);
    const float c = std::cos(r), s = std::sin(r);
    // With a step of 4 and an ahead of 3, the place 12 away is tested first and then the one 4
    // away. The instance changes only after both are free.
    const float ahead = stepsize * settings.ahead;
    if (!test.Free(instance, instance->i_x + c * ahead, instance->i_y - s * ahead))
        return false;
    const float x = instance->i_x + c * stepsize, y = instance->i_y - s * stepsize;
    if (!test.Free(instance, x, y))
        return false;
    instance->SetDirection(a);
    instance->SetPosition(x, y);
    return true;
}

} // namespace

// The result tells whether the goal was within one step, not whether the instance moved: a blocked
// goal within reach still gives true, with position and direction unchanged.
bool CInstance::LinearStep(float xgoal, float ygoal, float stepsize, const PlannerTest& test)
{
    if (i_x == xgoal && i_y == ygoal)
        return true;
    const float d = Distance(i_x, i_y, xgoal, ygoal);
    const bool reaches = d <= stepsize;
    // The last step lands on the goal exactly instead of passing it. Otherwise the offset is
    // scaled to the step: 10 away with a step of 4 moves 4 tenths of the way. A distance of zero
    // doesn't reach the division, as it counts as reached.
    const float x = reaches ? xgoal : i_x + (xgoal - i_x) * stepsize / d;
    const float y = reaches ? ygoal : i_y + (ygoal - i_y) * stepsize / d;
    if (test.Free(this, x, y)) {
        SetDirection(MP_PointDirection(i_x, i_y, x, y));
        SetPosition(x, y);
    }
    return reaches;
}

// From (0, 0) to (10, 0) with a step of 4 the path gets x = 0, 4, 8 and 10. When a step is blocked
// the path keeps the points up to there and the result is false.
bool CInstance::LinearPath(CPath* path, float xgoal, float ygoal, float stepsize, const PlannerTest& test)
{
    // Returns before the path is touched, so its old points stay.
    if (stepsize <= 0)
        return false;
    PlannerScope scope(this);
    Recorded recorded;
    recorded.Add(i_x, i_y);
    bool reached = false;
    for (;;) {
        if (i_x == xgoal && i_y == ygoal) {
            reached = true;
            break;
        }
        const float x = i_x, y = i_y;
        if (LinearStep(xgoal, ygoal, stepsize, test)) {
            reached = true;
            break;
        }
        // A step that did not move (blocked, or too small to change a coordinate) ends the plan.
        if (i_x == x && i_y == y)
            break;
        recorded.Add(i_x, i_y);
    }
    // The reaching step broke out of the loop before being recorded, so the goal is added here,
    // also when its place was not free.
    if (reached)
        recorded.Add(xgoal, ygoal);
    recorded.Into(path);
    return reached;
}

// True means the goal was within one step, free or not. A longer way gives false, whether
// PotentialTurn moved the instance, turned it on the spot or did neither.
bool CInstance::PotentialStep(float xgoal, float ygoal, float stepsize, const PlannerTest& test)
{
    if (i_x == xgoal && i_y == ygoal)
        return true;
    if (Distance(i_x, i_y, xgoal, ygoal) <= stepsize) {
        if (test.Free(this, xgoal, ygoal)) {
            SetDirection(MP_PointDirection(i_x, i_y, xgoal, ygoal));
            SetPosition(xgoal, ygoal);
        }
        return true;
    }
    PotentialTurn(this, xgoal, ygoal, stepsize, test);
    return false;
}

// Repeats potential steps until the goal is within one step, the path gets too long or the
// instance stops getting anywhere. In the last two cases the path still receives the points
// recorded so far, and the result is false.
bool CInstance::PotentialPath(CPath* path, float xgoal, float ygoal, float stepsize, float factor,
                              const PlannerTest& test)
{
    if (factor < 1 || stepsize <= 0)
        return false;
    PlannerScope scope(this);
    // The longest path accepted: for a goal 100 away and a factor of 4 the planner stops once the
    // length exceeds 400. The point that crossed the limit stays in the path.
    const float limit = Distance(i_x, i_y, xgoal, ygoal) * factor;
    Recorded recorded;
    recorded.Add(i_x, i_y);
    bool reached = false;
    int32_t stalled = 0;
    for (;;) {
        if (i_x == xgoal && i_y == ygoal) {
            reached = true;
            break;
        }
        if (Distance(i_x, i_y, xgoal, ygoal) <= stepsize) {
            if (test.Free(this, xgoal, ygoal))
                SetPosition(xgoal, ygoal);
            reached = true;
            break;
        }
        PotentialTurn(this, xgoal, ygoal, stepsize, test);
        const float before = recorded.length;
        recorded.Add(i_x, i_y);
        if (recorded.length > limit)
            break;
        // Turns on the spot add no length, so the limit alone would not end a plan that only
        // turns. Any step that adds length starts the count again; the 101st in a row without one
        // gives up.
        stalled = recorded.length != before ? 0 : stalled + 1;
        if (stalled > kStallLimit)
            break;
    }
    if (reached)
        recorded.Add(xgoal, ygoal);
    recorded.Into(path);
    return reached;
}

// --- built-ins

namespace {

constexpr int32_t kRefPath = 0x1000004;

// Null when self is refused; the planner built-ins then leave without writing a result.
CInstance* Planner(ZZObjectBase* self)
{
    return Builtin_RequireInstanceSelf(self) ? static_cast<CInstance*>(self) : nullptr;
}

// The last argument: checkall for the plain forms, the target for the _object forms.
template <bool Object>
PlannerTest TestOf(RValue* args, int n)
{
    // Only the field that the form uses is read from the argument; the other keeps its default,
    // and PlannerTest::Free looks at target or checkAll according to object.
    PlannerTest test;
    test.object = Object;
    if (Object)
        test.target = ZZGI32(args, n);
    else
        test.checkAll = ZZGB(args, n);
    return test;
}

CPath* PathArgument(RValue* args)
{
    CPath* path = Path_Get(Arg_RefIndex(args, 0, kRefPath, true));
    if (!path)
        Runtime_Error("Trying to assign to a non-existing path.");
    return path;
}

template <bool Object>
void F_LinearStep(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    if (CInstance* instance = Planner(self)) {
        const bool reached = instance->LinearStep(ZZGF(args, 0), ZZGF(args, 1), ZZGF(args, 2), TestOf<Object>(args, 3));
        BuiltinResult_Number(&result, reached ? 1 : 0);
    }
}

template <bool Object>
void F_LinearPath(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    CInstance* instance = Planner(self);
    // The path is looked up only for an accepted self, so a refused caller doesn't get the missing
    // path error as well.
    CPath* path = instance ? PathArgument(args) : nullptr;
    if (!path)
        return;
    const bool reached =
        instance->LinearPath(path, ZZGF(args, 1), ZZGF(args, 2), ZZGF(args, 3), TestOf<Object>(args, 4));
    BuiltinResult_Number(&result, reached ? 1 : 0);
}

template <bool Object>
void F_PotentialStep(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    if (CInstance* instance = Planner(self)) {
        const bool reached =
            instance->PotentialStep(ZZGF(args, 0), ZZGF(args, 1), ZZGF(args, 2), TestOf<Object>(args, 3));
        BuiltinResult_Number(&result, reached ? 1 : 0);
    }
}

template <bool Object>
void F_PotentialPath(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    CInstance* instance = Planner(self);
    CPath* path = instance ? PathArgument(args) : nullptr;
    if (!path)
        return;
    const bool reached = instance->PotentialPath(path, ZZGF(args, 1), ZZGF(args, 2), ZZGF(args, 3), ZZGF(args, 4),
                                                 TestOf<Object>(args, 5));
    BuiltinResult_Number(&result, reached ? 1 : 0);
}

// Changes the one set of settings that each later potential step reads, whichever instance takes
// it. The floor of 1 on the rotation step bounds PotentialTurn's loop to 180 rounds, and the floor
// on ahead keeps the look-ahead point no nearer than the step itself.
void F_PotentialSettings(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    PotentialSettings& settings = MpPotential_Settings();
    settings.maxRotation = std::max(1.0f, ZZGF(args, 0));
    settings.rotationStep = std::max(1.0f, ZZGF(args, 1));
    settings.ahead = std::max(1.0f, ZZGF(args, 2));
    settings.onSpot = ZZGB(args, 3);
}

// Each count takes in the last argument, which TestOf reads: index 3 of 4 for the steps, 4 of 5
// for the linear paths and 5 of 6 for the potential paths.
const BuiltinFunction kRows[] = {
    {"mp_linear_step", F_LinearStep<false>, 4},
    {"mp_linear_path", F_LinearPath<false>, 5},
    {"mp_linear_step_object", F_LinearStep<true>, 4},
    {"mp_linear_path_object", F_LinearPath<true>, 5},
    {"mp_potential_settings", F_PotentialSettings, 4},
    {"mp_potential_step", F_PotentialStep<false>, 4},
    {"mp_potential_path", F_PotentialPath<false>, 6},
    {"mp_potential_step_object", F_PotentialStep<true>, 4},
    {"mp_potential_path_object", F_PotentialPath<true>, 6},
};

} // namespace

const BuiltinFunction* MpPlanner_GameRows(size_t* count)
{
    *count = std::size(kRows);
    return kRows;
}
