#include "objects/Instance_Lists.h"

#include "core/Hash.h"
#include "core/RValue.h"
#include "core/Runtime_Error.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"

#include <algorithm>

namespace {

constexpr int32_t kFirstInstanceId = 100000;

ChainedHash<CInstance> g_ids(512);
std::vector<CInstance*> g_all;
std::vector<CInstance*> g_changedObjects;
std::vector<CInstance*> g_activationChanges;
std::vector<CInstance*> g_depthChanges;
InstanceRoomHooks g_room{};

void Erase(std::vector<CInstance*>& list, CInstance* instance)
{
    auto at = std::find(list.begin(), list.end(), instance);
    if (at != list.end())
        list.erase(at);
}

void AddOnce(std::vector<CInstance*>& list, CInstance* instance)
{
    if (std::find(list.begin(), list.end(), instance) == list.end())
        list.push_back(instance);
}

CInstance* FirstActiveOf(const std::vector<CInstance*>& list, int32_t objectIndex)
{
    for (CInstance* instance : list) {
        if (instance->IsActive() && Object_IsOrDescendsFrom(instance->m_pObject, objectIndex))
            return instance;
    }
    return nullptr;
}

// --- the targets of the instance iterator
constexpr uint32_t kSkipped = INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_INACTIVE;

void AddTargetOnce(std::vector<ZZObjectBase*>& objects, CInstance* instance)
{
    if (instance && !(instance->m_instanceFlags & kSkipped) &&
        std::find(objects.begin(), objects.end(), instance) == objects.end())
        objects.push_back(instance);
}

void GatherObject(std::vector<ZZObjectBase*>& objects, int32_t objectIndex)
{
    const CObject* object = Object_FindByIndex(objectIndex);
    if (!object)
        return;
    for (CInstance* instance : object->m_instances)
        AddTargetOnce(objects, instance);
    for (CInstance* instance : g_changedObjects) {
        if (Object_IsOrDescendsFrom(instance->m_pObject, objectIndex))
            AddTargetOnce(objects, instance);
    }
}

void GatherRoom(std::vector<ZZObjectBase*>& objects)
{
    if (const std::vector<CInstance*>* room = Instance_RoomInstances()) {
        for (CInstance* instance : *room)
            AddTargetOnce(objects, instance);
    }
}

CInstance* FindForObject(const CObject* object)
{
    if (CInstance* found = FirstActiveOf(g_all, object->m_index))
        return found;
    if (CInstance* found = FirstActiveOf(g_changedObjects, object->m_index))
        return found;
    for (CInstance* instance : object->m_instances) {
        if (instance->IsActive())
            return instance;
    }
    return nullptr;
}

} // namespace

void Instance_Add(CInstance* instance)
{
    g_ids.Insert(instance->m_id, instance);
    g_all.push_back(instance);
}

void Instance_Forget(CInstance* instance)
{
    if (g_ids.Find(instance->m_id) == instance)
        g_ids.Remove(instance->m_id);
    Erase(g_all, instance);
    Erase(g_changedObjects, instance);
    Erase(g_activationChanges, instance);
    Erase(g_depthChanges, instance);
    if (instance->m_pListedIn)
        Object_RemoveInstance(instance->m_pListedIn, instance);
    instance->m_pListedIn = nullptr;
    if (g_room.leaveCurrent)
        g_room.leaveCurrent(instance);
}

CInstance* Instance_FindById(int32_t id)
{
    return id < 0 ? nullptr : g_ids.Find(id);
}

CInstance* Instance_FindByIdOrObject(int32_t number)
{
    CObject* object = number < kFirstInstanceId ? Object_FindByIndex(number) : nullptr;
    CInstance* found = object ? FindForObject(object) : nullptr;
    if (!found && number >= 0)
        found = Instance_FindById(number);
    if (!found) {
        const char* name = object && object->m_pName ? object->m_pName : "(null)";
        Runtime_Error("Unable to find any instance for object index '%d' name '%s'", number, name);
    }
    return found;
}

void Instance_NoteObjectChanged(CInstance* instance)
{
    AddOnce(g_changedObjects, instance);
}

void Instance_NoteDepthChanged(CInstance* instance)
{
    AddOnce(g_depthChanges, instance);
}

const std::vector<CInstance*>& Instance_DepthChanges()
{
    return g_depthChanges;
}

void Instance_NoteActivationChanged(CInstance* instance)
{
    AddOnce(g_activationChanges, instance);
}

const std::vector<CInstance*>& Instance_ChangedObjects()
{
    return g_changedObjects;
}

const std::vector<CInstance*>& Instance_ActivationChanges()
{
    return g_activationChanges;
}

void Instance_SetRoomHooks(const InstanceRoomHooks& hooks)
{
    g_room = hooks;
}

const std::vector<CInstance*>* Instance_RoomInstances()
{
    return g_room.currentInstances ? g_room.currentInstances() : nullptr;
}

void Instance_GatherTarget(int32_t target, std::vector<ZZObjectBase*>& objects)
{
    if (target == -3)
        GatherRoom(objects);
    else if (target < kFirstInstanceId)
        GatherObject(objects, target);
    else
        AddTargetOnce(objects, Instance_FindById(target));
}

ZZObjectBase* RValue_GetInstance(const RValue* value)
{
    switch (value->Kind()) {
    case VALUE_OBJECT:
        return value->obj;
    case VALUE_NUMBER:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
        break;
    case VALUE_REF: {
        int32_t type = int32_t(uint64_t(value->v64) >> 32);
        if (type != REFTYPE_ASSET && type != REFTYPE_INSTANCE)
            return nullptr;
        break;
    }
    default:
        return nullptr;
    }
    return Instance_FindByIdOrObject(int32_t(RValue_ToInt64(value)));
}
