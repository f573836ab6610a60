// The game group of built-ins ("Game.."): instance lifecycle, movement, motion planning, collision queries, activation,
// room and game control, in one fixed order of 100 names - the order fixes their rows and so their function ids
// (move_random the group's first row, rectangle_in_circle its 100th). Registered first of all groups.
//
// The rows of this layer's modules (instances, activation, collision queries, movement and placement, motion, the
// motion-planning grids and planners) carry their handlers here; the rooms and the shell hand theirs over by name
// (Function_Game_ProvideHandlers) before the registry is filled.
// Main thread only.
#pragma once

#include "script/Code_Function.h"

#include <cstddef>

void Function_Game_Register();
// Handlers by name for rows of the group; a later hand-over of the same name replaces the earlier one.
void Function_Game_ProvideHandlers(const BuiltinFunction* rows, size_t count);
