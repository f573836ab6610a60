#include "objects/Instance_Iterator.h"

#include "core/GC.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/Instance_Lists.h"
#include "rooms/CRoom.h"

#include <algorithm>

namespace {

constexpr int32_t kFirstInstanceId = 100000;
constexpr uint32_t kSkipped = INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_INACTIVE;

bool Counts(const CInstance* instance)
{
    return instance && !(instance->m_instanceFlags & kSkipped);
}

void AddOnce(std::vector<ZZObjectBase*>& objects, CInstance* instance)
{
    if (Counts(instance) && std::find(objects.begin(), objects.end(), instance) == objects.end())
        objects.push_back(instance);
}

void GatherObject(std::vector<ZZObjectBase*>& objects, int32_t objectIndex)
{
    const CObject* object = Object_FindByIndex(objectIndex);
    if (!object)
        return;
    for (CInstance* instance : object->m_instances)
        AddOnce(objects, instance);
    for (CInstance* instance : Instance_ChangedObjects()) {
        if (Object_IsOrDescendsFrom(instance->m_pObject, objectIndex))
            AddOnce(objects, instance);
    }
}

void GatherRoom(std::vector<ZZObjectBase*>& objects)
{
    if (CRoom* room = Room_GetCurrent()) {
        for (CInstance* instance : room->m_activeInstances)
            AddOnce(objects, instance);
    }
}

void AddIfPresent(std::vector<ZZObjectBase*>& objects, ZZObjectBase* object)
{
    if (object)
        objects.push_back(object);
}

} // namespace

void InstanceIterator::Init(int32_t target, ZZObjectBase* self, ZZObjectBase* other)
{
    m_objects.clear();
    m_at = 0;
    switch (target) {
    case -1:
        AddIfPresent(m_objects, self);
        return;
    case -2:
        AddIfPresent(m_objects, other);
        return;
    case -3:
        GatherRoom(m_objects);
        return;
    case -5:
        AddIfPresent(m_objects, GC_GetGlobalObject());
        return;
    default:
        break;
    }
    if (target < kFirstInstanceId)
        GatherObject(m_objects, target);
    else
        AddOnce(m_objects, Instance_FindById(target));
}

ZZObjectBase* InstanceIterator::Current() const
{
    return m_at < m_objects.size() ? m_objects[m_at] : nullptr;
}

void InstanceIterator::Next()
{
    if (m_at < m_objects.size())
        ++m_at;
}

ZZObjectBase* Instance_GetFirst(ZZObjectBase* self, ZZObjectBase* other, int32_t target)
{
    InstanceIterator iterator;
    iterator.Init(target, self, other);
    return iterator.Current();
}
