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

// move_random's move: up to 100 draws of a free place within the room (each axis on its snap when above 0); a range
// of width 0 takes its start.
void Instance_MoveRandom(CInstance* instance, int32_t hsnap, int32_t vsnap);
// move_wrap: out past a margin on one side, in on the other.
void Instance_MoveWrap(CInstance* instance, bool horizontal, bool vertical, float margin);
// move_and_collide: the move in steps, sliding past what blocks it; every distinct reference hit, in the order first
// met, is appended to the result array.
struct MoveAndCollide {
    float dx = 0, dy = 0;
    int32_t iterations = 4;
    float xoff = 0, yoff = 0;
    float maxX = -1, maxY = -1;
};
void Instance_MoveAndCollide(CInstance* instance, const MoveAndCollide& move, RValue* target, RValue* result);

// rectangle_in_triangle: 1 every corner inside, 2 some inside or the shapes overlap, 0 apart (touching is apart).
int32_t Rectangle_InTriangle(float sx1, float sy1, float sx2, float sy2, double x1, double y1, double x2, double y2,
                             double x3, double y3);

const BuiltinFunction* Move_GameRows(size_t* count);
