// The step planners of instances (CInstance::LinearStep, LinearPath, PotentialStep, PotentialPath) and their
// built-ins (mp_linear_*, mp_potential_*). A planner tests its candidate places against every instance, against
// solid ones, or against a target; the potential planner turns by at most its settings' maximum rotation a step.
// Main thread only.
#pragma once

#include "script/Code_Function.h"

#include <cstddef>
#include <cstdint>

class CInstance;

// What a planner's candidate place must not meet: with `object`, the target (CInstance::PlaceMeeting); otherwise
// every instance when checkAll (CInstance::PlaceEmpty with -3), else the solid ones (CInstance::PlaceFree).
struct PlannerTest {
    bool object = false;
    int32_t target = -3;
    bool checkAll = false;

    bool Free(CInstance* instance, float x, float y) const;
};

// The direction from one point to another in degrees (0 right, 90 up); 0 for the same point.
float MP_PointDirection(float x1, float y1, float x2, float y2);
// A step of stepsize in direction a, taken when a turns at most the maximum rotation from the instance's direction
// and both the look-ahead point and the step point are free.
bool MP_TryDirection(CInstance* instance, float a, float stepsize, const PlannerTest& test);

const BuiltinFunction* MpPlanner_GameRows(size_t* count);
