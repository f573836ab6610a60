// The collision built-ins (collision_point, collision_rectangle, collision_circle, collision_ellipse, collision_line
// and their _list forms) and distance_to_point and distance_to_object: rows of the game group (Function_Game.h).
// distance_to_point and distance_to_object refuse a self that is no instance ("<name>() can only be called from an
// instance"). Main thread only.
#pragma once

#include "script/Code_Function.h"

#include <cstddef>

const BuiltinFunction* Collision_BuiltinRows(size_t* count);
