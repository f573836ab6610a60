// The physics objects of the tests' games: a box about the instance's origin, drawn with sprite 0, whose density
// makes it fall (above 0) or stand still (0).
#pragma once

#include "datafile/Chunk_OBJT.h"

inline datafile::ObjectRecord PhysicsBoxObject(const char* name, float halfWidth, float halfHeight, float density)
{
    datafile::ObjectRecord o;
    o.name = name;
    o.sprite = 0;
    o.physics.uses = true;
    o.physics.shape = 1;
    o.physics.density = density;
    o.physics.vertices = {{-halfWidth, -halfHeight}, {halfWidth, -halfHeight}, {halfWidth, halfHeight},
                          {-halfWidth, halfHeight}};
    return o;
}
