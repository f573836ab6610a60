// The motion of instances: the conversions between the polar and the Cartesian velocity, friction and gravity, and
// the advance along a path (the CInstance methods of CInstance.h), as the frame's motion pass and the collision events
// call them; and the built-ins motion_set, motion_add, path_start and path_end. Main thread only.
#pragma once

#include "script/Code_Function.h"

#include <cstddef>

class CInstance;

// The motion pass's steps for one instance.
void Motion_ApplyFrictionAndGravity(CInstance* instance);
// True when the path ended in this step (End of Path is due).
bool Motion_AdvancePath(CInstance* instance);

// The motion rows of the game group. motion_set and motion_add refuse a self that is no instance ("<name>() can
// only be called from an instance"), path_start and path_end with "<name> :: function cannot be called from outside
// the scope of an instance".
const BuiltinFunction* Motion_GameRows(size_t* count);
