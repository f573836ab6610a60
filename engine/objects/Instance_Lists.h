// Instance lists: the least of them that with-statements, instance lookups and error texts need - the id table,
// the list of all instances in creation order and the two pending lists of a step (instances whose object or
// activation changed, which iteration by object walks after the object's own list). Creation, destruction and
// the deferred changes that empty the pending lists join them with the objects subsystem.
// The current room holds the instances that take part in the game; rooms stand above instances, so they answer
// for it through the room hooks below. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;
class ZZObjectBase;
struct RValue;

// Joins the id table and the end of the list of all instances.
void Instance_Add(CInstance* instance);
// Leaves every list: the id table, all instances, the pending lists, its object's lists and the current room.
void Instance_Forget(CInstance* instance);

// Null for a negative or unknown id.
CInstance* Instance_FindById(int32_t id);
// Below 100000, an object index: the first active instance of that object or a descendant, searched in the list
// of all instances, then among the changed-object list, then in the object's own list; otherwise, or when the
// object has none, an instance id. Nothing found reports "Unable to find any instance for object index '%d'
// name '%s'" and gives null.
CInstance* Instance_FindByIdOrObject(int32_t number);
// The instance a value designates: an object value gives its object; a number, int32, int64 or bool, or an
// object or instance ref, gives Instance_FindByIdOrObject of its integer; anything else gives null.
ZZObjectBase* RValue_GetInstance(const RValue* value);

// The instance iterator's answer (script/Instance_Iterator.h) for a target that names instances: -3 the current
// room's, an object index the object's and its descendants' (then those whose object changed in this step to one
// of them), an instance id that instance; each once, skipping destroyed, deactivated and inactive ones.
void Instance_GatherTarget(int32_t target, std::vector<ZZObjectBase*>& objects);

// The instances whose depth changed, each once, for the pass that applies the deferred changes after a step.
void Instance_NoteDepthChanged(CInstance* instance);
const std::vector<CInstance*>& Instance_DepthChanges();

// The pending lists; each keeps an instance once.
void Instance_NoteObjectChanged(CInstance* instance);
void Instance_NoteActivationChanged(CInstance* instance);
const std::vector<CInstance*>& Instance_ChangedObjects();
const std::vector<CInstance*>& Instance_ActivationChanges();

// --- the current room, which the rooms subsystem answers for: it installs the hooks when a room becomes
// current (unset: there is no room)
struct InstanceRoomHooks {
    // The current room's active instances in room order; null when there is no room.
    const std::vector<CInstance*>* (*currentInstances)();
    // The instance leaves the current room's list (and what keeps it alive there).
    void (*leaveCurrent)(CInstance* instance);
};
void Instance_SetRoomHooks(const InstanceRoomHooks& hooks);
// The current room's active instances; null when there is no room.
const std::vector<CInstance*>* Instance_RoomInstances();
