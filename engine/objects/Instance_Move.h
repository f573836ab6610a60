// The movement and placement built-ins of the game group: the place tests (place_free, place_empty, place_meeting,
// place_snapped, instance_place, instance_position and their list forms), the moves built on them (contact, outside,
// bounce, random, snap, towards a point, wrap, move_and_collide) and the plain geometric tests (point_in_* and
// rectangle_in_*). The tests and moves themselves are CInstance's (Instance_Place.cpp, Instance_Move.cpp); a self
// that is no instance raises "current self is not an instance" and the tests then answer free. Main thread only.
#pragma once

#include "script/Code_Function.h"

#include <cstddef>
#include <cstdint>

class CInstance;
struct RValue;

// move_and_collide: the move in steps, sliding past what blocks it; every distinct reference hit, in the order first
// met, is appended to the result array.
struct MoveAndCollide {
    float dx = 0, dy = 0;
    int32_t iterations = 4;
    float xoff = 0, yoff = 0;
    float maxX = -1, maxY = -1;
};

const BuiltinFunction* Move_GameRows(size_t* count);
