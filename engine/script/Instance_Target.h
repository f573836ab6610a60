// The instances a target number designates, as the built-ins of script execution reach them (variable_instance_*,
// method, weak_ref_create, @@GetInstance@@): -1 self, -2 other and -5 the global object are answered here; every other
// target is walked by the instances subsystem, which installs its walker (without one they name nothing) and yields
// the live instances its iterator gives: -3 the current room's, an object index the object's and its descendants'
// (those waiting in the step's pending changes included), an instance id that instance. Main thread only.
#pragma once

#include <cstdint>

class ZZObjectBase;

// Called for each object of a walk; false stops it.
using InstanceTargetVisit = bool (*)(ZZObjectBase* object, void* context);
using InstanceTargetWalker = void (*)(int32_t target, InstanceTargetVisit visit, void* context);
void Instance_SetTargetWalker(InstanceTargetWalker walker);

void Instance_WalkTarget(int32_t target, ZZObjectBase* self, ZZObjectBase* other, InstanceTargetVisit visit,
                         void* context);
// The first object the target designates, or null.
ZZObjectBase* Instance_GetFirst(ZZObjectBase* self, ZZObjectBase* other, int32_t target);
