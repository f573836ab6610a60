/*
 * Keeps a hash set in which each object is both key and value, and greys the entries from Mark so
 * that the collector reaches them.
 */
#include "core/ObjectContainer.h"

#include "core/GC.h"

GCObjectContainer::GCObjectContainer() : ZZObjectBase(0, VALUE_UNSET)
{
    Register(OBJECT_KIND_CONTAINER);
}

void GCObjectContainer::Mark(uint32_t* markBits, int32_t capacity)
{
    if (!MarkBase(markBits, capacity))
        return;
    for (auto [key, object] : m_set)
        GC_Grey(object, false);
}

// keepMap is not passed on: the container is deleted right after, so no map could be reused.
void GCObjectContainer::Free(bool keepMap)
{
    ZZObjectBase::Free(false);
    delete this;
}

void GCObjectContainer::FreeOnGCThread(bool keepMap, GCHandOver* handOver)
{
    ZZObjectBase::FreeOnGCThread(false, handOver);
    delete this;
}

void GCObjectContainer::Insert(ZZObjectBase* object)
{
    if (object)
        m_set.Insert(object, object);
}

void GCObjectContainer::Remove(ZZObjectBase* object)
{
    m_set.Remove(object);
}

bool GCObjectContainer::Contains(ZZObjectBase* object)
{
    return m_set.Find(object) != nullptr;
}
