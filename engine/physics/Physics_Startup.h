// What the lower layers ask of physics, installed at start-up: the bodies of instances whose objects use physics,
// the phy_* instance variables, the worlds of running rooms, and the report of the kit's failed checks (off until
// physics_debug turns it on). Main thread only.
#pragma once

class CInstance;
class CPhysicsObject;

void Physics_InstallHooks();
// The end of a game: every fixture definition deleted, the kit's report off.
void Physics_Shutdown();
// physics_debug: failed kit checks become runtime errors ("%ls" of the check's text) or are ignored.
void Physics_SetDebugReports(bool on);

// The hooks themselves: the instance's body from its object's settings in the current room's world (null: none),
// and freeing one.
CPhysicsObject* Physics_CreateBody(CInstance* instance);
void Physics_FreeBody(CPhysicsObject* object);
