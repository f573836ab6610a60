// The skeleton built-ins that draw skeletons and read their bounds: skeleton_collision_draw_set,
// skeleton_get_minmax, skeleton_get_num_bounds, skeleton_get_bounds, skeleton_find_slot and the draw_skeleton
// family, handed to the graphics group's order table. Main thread only.
#pragma once

void Skeleton_ProvideDrawHandlers();
