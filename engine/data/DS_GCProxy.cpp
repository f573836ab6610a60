/*
 * Lets the collector reach values held in data structures, which are not collector objects
 * themselves. A store creates the proxy on demand and roots it during the assignment; marking the
 * proxy then calls its owner's MarkValues through a table. Releasing cuts the link to the owner,
 * so a proxy that outlives its structure never follows a dead pointer.
 */
#include "data/DS_GCProxy.h"

#include "core/GC.h"
#include "data/CDS_Grid.h"
#include "data/CDS_List.h"
#include "data/CDS_Map.h"
#include "data/CDS_Priority.h"
#include "data/CDS_Queue.h"
#include "data/CDS_Stack.h"
#include "data/DS_Ids.h"

namespace {

template <typename T>
void MarkOwner(const void* owner, ZZObjectBase* proxy)
{
    static_cast<const T*>(owner)->MarkValues(proxy);
}

// By DsType.
using OwnerMark = void (*)(const void* owner, ZZObjectBase* proxy);
// The order must match the DsType values: a wrong row would cast the owner to another class.
// Mark's range check keeps the empty first row from being called.
const OwnerMark kOwnerMarks[] = {
    nullptr,
    MarkOwner<CDS_Map>,
    MarkOwner<CDS_List>,
    MarkOwner<CDS_Stack>,
    MarkOwner<CDS_Queue>,
    MarkOwner<CDS_Grid>,
    MarkOwner<CDS_Priority>,
};

} // namespace

DS_GCProxy::DS_GCProxy(int32_t dsType, void* owner) : ZZObjectBase(0, VALUE_UNSET), m_dsKind(dsType), m_pOwner(owner)
{
    Register(OBJECT_KIND_CONTAINER);
    GC_KeepAlive(this);
}

void DS_GCProxy::Mark(uint32_t* markBits, int32_t capacity)
{
    if (!MarkBase(markBits, capacity))
        return;
    // A released proxy has kind -1 and fails this test.
    if (m_dsKind >= DS_TYPE_MAP && m_dsKind <= DS_TYPE_PRIORITY && m_pOwner)
        kOwnerMarks[m_dsKind](m_pOwner, this);
}

void DS_GCProxy::Free(bool keepMap)
{
    ZZObjectBase::Free(false);
    delete this;
}

void DS_GCProxy::FreeOnGCThread(bool keepMap, GCHandOver* handOver)
{
    ZZObjectBase::FreeOnGCThread(false, handOver);
    delete this;
}

void DS_EnsureProxy(DS_GCProxy** proxy, int32_t dsType, void* owner)
{
    if (!*proxy)
        *proxy = new DS_GCProxy(dsType, owner);
}

void DS_StoreValue(DS_GCProxy** proxy, int32_t dsType, void* owner, RValue* slot, const RValue* value)
{
    if (DS_NeedsProxy(value))
        DS_EnsureProxy(proxy, dsType, owner);
    // Entered after the proxy may have been made, so a new one is rooted too; without a proxy
    // nothing is pushed.
    DsProxyRootScope root(*proxy);
    *slot = *value;
}

void DS_ReleaseProxy(DS_GCProxy** proxy)
{
    if (!*proxy)
        return;
    (*proxy)->m_dsKind = -1;
    (*proxy)->m_pOwner = nullptr;
    ObjectContainer_Remove(*proxy);
    *proxy = nullptr;
}

DsProxyRootScope::DsProxyRootScope(DS_GCProxy* proxy) : m_pushed(proxy != nullptr)
{
    if (m_pushed)
        GC_PushRoot(proxy);
}

DsProxyRootScope::~DsProxyRootScope()
{
    // Pops only what the constructor pushed, so scopes must end in reverse order.
    if (m_pushed)
        GC_PopRoots(1);
}
