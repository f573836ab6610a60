// The keep-alive container: a garbage-collected set of objects (object kind 7) that it keeps alive for as long
// as they are in it. The global one holds room instances, built-in prototypes and other objects referenced only
// from native structures (GC_KeepAlive, ObjectContainer_Remove). Main thread only.
#pragma once

#include "core/Hash.h"
#include "core/ZZObjectBase.h"

class GCObjectContainer final : public ZZObjectBase {
public:
    GCObjectContainer();
    ~GCObjectContainer() override = default;

    // Marks the container and greys every object in the set.
    void Mark(uint32_t* markBits, int32_t capacity) override;
    void Free(bool keepMap) override;
    void FreeOnGCThread(bool keepMap, GCHandOver* handOver) override;

    void Insert(ZZObjectBase* object);
    void Remove(ZZObjectBase* object);
    bool Contains(ZZObjectBase* object);
    int32_t Count() const { return m_set.Count(); }

private:
    CHashMap<ZZObjectBase*, ZZObjectBase*> m_set{8};
};
