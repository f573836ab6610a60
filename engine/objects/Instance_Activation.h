// Activation and deactivation: a deactivated instance (flag 0x2) stays in the room but takes part in nothing - no
// event, query or iteration sees it. The flag changes at once; the instance moves between the room's active and
// deactivated lists (flag 0x80000 says which holds it) only in the deferred changes after the pass
// (CRoom::ProcessActivation), so a pass walking a list is never disturbed. Until then the instance waits in the
// activation set, where iteration by target and the counts find a reactivated one.
//
// Every operation works within one collision space (0 the room, 1 the UI layers in room space, 2 the GUI-space UI
// layers; 3 matches all): by default the calling instance's. Destroyed instances and those awaiting deferred
// destruction are never activated or deactivated. Main thread only.
#pragma once

#include "script/Code_Function.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CInstance;
class ZZObjectBase;

constexpr int32_t COLLISION_SPACE_ALL = 3;

// 2 for an instance on a GUI-space UI layer, 1 on another UI layer, else 0; 0 for a record that is no instance.
int32_t Collision_SpaceOf(const ZZObjectBase* object);
bool Collision_InSpace(const CInstance* instance, int32_t space);

// The alive instances of the room's active list in the space, in list order; then, while the activation set holds
// anything, the alive ones of the deactivated list (reactivated during this step).
std::vector<CInstance*> Activation_GetActiveList(int32_t space);
// The instances deactivated and alive (flags 0x100003 giving exactly 2) in the space: those of the active list
// (deactivated during this step, only while the activation set holds anything), then those of the deactivated list.
// The step, when given, is called for each before it is appended.
using ActivationStep = void (*)(CInstance* instance);
std::vector<CInstance*> Activation_GetDeactivatedList(int32_t space, ActivationStep step = nullptr);

// The region of the region built-ins: x2 = left + width, y2 = top + height; a box touching an edge is inside.
struct ActivationRegion {
    bool inside;
    float x1, y1, x2, y2;
};
extern ActivationRegion g_ActivationRegion;
// instance_activate_region's step: outside the region (by the box with a sprite or mask, else by the position)
// differing from `inside` activates the instance.
void Activation_RegionTest(CInstance* instance);

// The six built-ins' work.
void Instance_DeactivateAll(ZZObjectBase* self, bool notMe, int32_t space);
void Instance_DeactivateObject(ZZObjectBase* self, ZZObjectBase* other, int32_t target, int32_t space);
void Instance_DeactivateRegion(ZZObjectBase* self, const ActivationRegion& region, bool notMe, int32_t space);
void Instance_ActivateAll(int32_t space);
// -1 self, -2 other, an instance id: that one (any space); -3 every deactivated instance of the space; an object
// index: those of it or its descendants.
void Instance_ActivateTarget(ZZObjectBase* self, ZZObjectBase* other, int32_t target, int32_t space);
void Instance_ActivateRegion(const ActivationRegion& region, int32_t space);

// instance_deactivate_all to instance_activate_region, rows of the game group.
const BuiltinFunction* Activation_BuiltinRows(size_t* count);
