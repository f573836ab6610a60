// The 14 video_* built-ins of the platform table, and the surface video_draw hands out: made 1 x 1 at the first
// draw, made again at the video's frame size, freed with its pixel buffer once the player is closed. Main thread
// only.
#pragma once

#include "script/Code_Function.h"

#include <cstddef>
#include <cstdint>

// The player, the surface and its buffer freed at once (the end of the game's run).
void Video_Shutdown();
const BuiltinFunction* Video_BuiltinRows(size_t* count);
