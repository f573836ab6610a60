// The phy_* instance variables over an instance's body: undefined without a physics link (and, for those in room
// units, without the current room's world); the setters report "Can not set the physics property for object \"%s\",
// as physics have not been enabled for this object." without a link, and those in room units do nothing without a
// current room and report "Can not set any physics properties as physics has not been in this room." without its
// world. Flags written are true above 0.5. Main thread only.
#pragma once

#include "objects/Instance_Hooks.h"

#include <cstdint>

class CInstance;
struct RValue;

bool PhysicsVariable_Get(PhysicsVariable variable, CInstance* self, int32_t index, RValue* result);
bool PhysicsVariable_Set(PhysicsVariable variable, CInstance* self, int32_t index, RValue* value);
