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

// The region of the region built-ins: x2 = left + width, y2 = top + height; a box touching an edge is inside.
struct ActivationRegion {
    bool inside;
    float x1, y1, x2, y2;
};
extern ActivationRegion g_ActivationRegion;

// instance_deactivate_all to instance_activate_region, rows of the game group.
const BuiltinFunction* Activation_BuiltinRows(size_t* count);
