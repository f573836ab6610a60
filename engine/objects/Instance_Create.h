// Creating, destroying, changing and copying instances, with the order of events and checks on each road, and the
// queries that count and find instances.
//
// Instance references are refs of type 0x4000001 with the id; the id -4 means no instance. Every message below is
// raised through Runtime_Error, which throws on the main thread: nothing goes on past it. An instance counts as alive
// when none of the flags 0x100003 (destroyed, deactivated, destruction pending) is set. Destroying only marks an
// instance (flag 1, the purge count + 1); the room's purge after the step frees it. Main thread only.
#pragma once

#include "script/Code_Function.h"

#include <cstddef>
#include <cstdint>

class CInstance;
class ZZObjectBase;
struct RValue;

// --- creation
// Null without a current room (nothing reported). "Creating instance for non-existing object: <index>" for a missing
// object. Otherwise the room makes the instance at the depth, then: with an owning sequence instance flags 0x830000 and
// the owner; PreCreate; the struct's variables; flag 4; Create.
CInstance* Instance_CreateDepth(int32_t objectIndex, float x, float y, int32_t depth, ZZObjectBase* owner,
                                ZZObjectBase* variables);
// The same on a layer of the current room, by id or by name ("instance_create_layer :: specified layer (%d) does not
// exist", "... specified layer \"%s\" does not exist"); the variables, flag 4 and Create follow only when PreCreate
// was not refused.
CInstance* Instance_CreateOnLayer(int32_t objectIndex, float x, float y, int32_t layerId, ZZObjectBase* owner,
                                  ZZObjectBase* variables);
CInstance* Instance_CreateOnLayer(int32_t objectIndex, float x, float y, const char* layerName, ZZObjectBase* owner,
                                  ZZObjectBase* variables);

// --- destruction
// Every instance the target designates (InstanceIterator): a managed one while the managed-object guard is up raises
// "Unable to destroy managed object during draw or destroy event and before the rollback start event."; destroyed or
// deactivated ones are skipped; a managed one while a rollback session runs (unless immediate) waits for its frame
// (flag 0x100000); else with events CInstance::DestroyWithEvents, without them Clean Up and flag 1.
void Instance_Destroy(ZZObjectBase* self, ZZObjectBase* other, int32_t target, bool runEvents, bool immediate);
// instance_destroy as compiled code calls it: no argument destroys self with events; else the target (an instance
// value gives its id) and whether events run (true when absent).
void Compiled_InstanceDestroy(ZZObjectBase* self, ZZObjectBase* other, int argc, RValue** args);

// --- queries
// Alive instances: -3 the room's; an instance id 1 or 0; an object index those of it and its descendants, counting
// the ones whose object change or activation waits for the deferred changes; 0 without a room or for another target.
int32_t Instance_Count(int32_t target);
// instance_exists and instance_number as compiled code calls them: -2 other, -1 self (present and alive), else the
// count (exists: as a truth value).
bool Compiled_InstanceExists(ZZObjectBase* self, ZZObjectBase* other, int32_t target);
int32_t Compiled_InstanceNumber(ZZObjectBase* self, ZZObjectBase* other, int32_t target);

// instance_create_depth, instance_create_layer, instance_copy, instance_change, instance_destroy, position_destroy,
// position_change, instance_exists, instance_find, instance_number, instance_nearest, instance_furthest,
// instance_id_get: rows of the game group (Function_Game.h). instance_change and position_change are refused ("Calling
// <name> when it is marked as deprecated") unless the options allow deprecated functions.
const BuiltinFunction* Instance_BuiltinRows(size_t* count);
