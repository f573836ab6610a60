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

const BuiltinFunction* MpPlanner_GameRows(size_t* count);
