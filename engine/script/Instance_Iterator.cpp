/*
 * Turns a target number into a list of objects and walks it by index. Init fills the list, Current
 * reads the entry at the index and Next moves on, so Init has to come first. Because the list is
 * complete when Init returns, objects made during the walk do not join it.
 */
#include "script/Instance_Iterator.h"

#include "core/GC.h"

namespace {

InstanceTargetGather g_gather = nullptr;

void AddIfPresent(std::vector<ZZObjectBase*>& objects, ZZObjectBase* object)
{
    if (object)
        objects.push_back(object);
}

} // namespace

void InstanceIterator_SetGather(InstanceTargetGather gather)
{
    g_gather = gather;
}

void InstanceIterator::Init(int32_t target, ZZObjectBase* self, ZZObjectBase* other)
{
    // Clearing both fields lets one iterator be started again for another target.
    m_objects.clear();
    m_at = 0;
    switch (target) {
    case -1:
        AddIfPresent(m_objects, self);
        return;
    case -2:
        AddIfPresent(m_objects, other);
        return;
    case -5:
        AddIfPresent(m_objects, GC_GetGlobalObject());
        return;
    default:
        if (g_gather)
            g_gather(target, m_objects);
        return;
    }
}

ZZObjectBase* InstanceIterator::Current() const
{
    return m_at < m_objects.size() ? m_objects[m_at] : nullptr;
}

void InstanceIterator::Next()
{
    // The index stops at the list's size, so further calls at the end change nothing.
    if (m_at < m_objects.size())
        ++m_at;
}

ZZObjectBase* Instance_GetFirst(ZZObjectBase* self, ZZObjectBase* other, int32_t target)
{
    InstanceIterator iterator;
    iterator.Init(target, self, other);
    return iterator.Current();
}
