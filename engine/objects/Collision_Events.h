// The collision pass of the step: overlaps become Collision events (type 4, subtype the other instance's object).
// Only the instances queued since the last pass (moved or changed, the found side of the last pass's pairs, and the
// animated precise movers) are searched for in the tree of their collision space; the pairs whose objects have a
// collision event in either direction are then resolved in order: re-test, solid move-back, the two events.
//
// Instances are never freed during the pass (a destroyed one stays allocated until the purge after the step), so
// the pairs' pointers stay valid; a pair whose instance was destroyed or deactivated by an earlier event does
// nothing. Main thread only.
#pragma once

class CInstance;

struct CollisionPair {
    CInstance* mover;
    CInstance* found;
};

// The pass; the step runs it after the asynchronous results when the room has no physics world.
void Collision_Events();
