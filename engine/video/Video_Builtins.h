// The 14 video_* built-ins of the platform table, and the surface video_draw hands out: made 1 x 1 at the first
// draw, made again at the video's frame size, freed with its pixel buffer once the player is closed. Main thread
// only.
#pragma once

#include "script/Code_Function.h"

#include <cstddef>
#include <cstdint>

// video_get_status: 1 prepared, 2 playing, 3 paused, otherwise (also without a player) 0.
int32_t Video_GetStatus();
// The result of video_draw: [0, the surface, -1] while a frame shows, [-1, -1, -1] otherwise (surface ids, and -1
// for the second plane of formats this runner never gives). status 0 or -1 in the first, the surface id in the
// second.
void Video_Draw(int32_t* status, int32_t* surface);
// The player, the surface and its buffer freed at once (the end of the game's run).
void Video_Shutdown();
const BuiltinFunction* Video_BuiltinRows(size_t* count);
