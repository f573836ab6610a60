// The collision built-ins (collision_point, collision_rectangle, collision_circle, collision_ellipse, collision_line
// and their _list forms), distance_to_point and distance_to_object, position_empty and position_meeting: rows of the
// game group (Function_Game.h). distance_to_point and distance_to_object refuse a self that is no instance ("<name>()
// can only be called from an instance"). position_empty asks whether no instance of the caller's collision space
// contains the point (precisely); position_meeting whether something of its target does, in any space, the caller
// included, its targets -1 and -2 standing for self and other. Main thread only.
#pragma once

#include "script/Code_Function.h"

#include <cstddef>

const BuiltinFunction* Collision_BuiltinRows(size_t* count);
