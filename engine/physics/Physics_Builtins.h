// The "Physics.." group of built-ins: 99 names in their fixed order (worlds, fixtures, bodies, joints, particles, ray
// casts, debugging). Each reads its arguments, converts room units to kit units with the current room's world
// (pixels × scale, degrees × π / 180) and calls one operation of the world, a fixture definition, a body or a joint.
// Errors are runtime errors after which the built-in returns at once; a bad fixture, body or joint id changes
// nothing. Main thread only.
#pragma once

void Physics_Register_Functions();
