// The collector proxy of a data structure, and the protocol by which every structure stores values.
//
// A structure gets a DS_GCProxy (object kind 7) the first time it stores an array, object or accessor (for maps
// also as a key). The proxy lives in the keep-alive container while the structure holds it, and its Mark greys
// every value of the structure, so whatever a structure stores lives as long as it stays stored. A structure
// that never holds such a value never has a proxy and the collector never walks it.
//
// Storing: the proxy is made when the value needs one, and is the top of the temporary-root stack while the value
// is copied in, so the copy's write barrier records the stored object as held by the proxy. Releasing (clear,
// destroy): the proxy's kind becomes -1, it leaves the keep-alive container and marks nothing more; the collector
// reclaims it later. Main thread only.
#pragma once

#include "core/RValue.h"
#include "core/ZZObjectBase.h"

#include <cstdint>

class DS_GCProxy final : public ZZObjectBase {
public:
    // Registered with the collector and kept alive by the keep-alive container.
    DS_GCProxy(int32_t dsType, void* owner);

    // Marks the proxy, then greys every value of its owner (nothing once released).
    void Mark(uint32_t* markBits, int32_t capacity) override;
    void Free(bool keepMap) override;
    void FreeOnGCThread(bool keepMap, GCHandOver* handOver) override;

    int32_t m_dsKind; // the owner's DsType, -1 once released
    void* m_pOwner;
};

// Array, object and accessor values: the kinds a proxy must trace.
inline bool DS_NeedsProxy(const RValue* value)
{
    uint32_t kind = value->Kind();
    return kind == VALUE_ARRAY || kind == VALUE_OBJECT || kind == VALUE_ACCESSOR;
}

// Makes the structure's proxy unless it has one.
void DS_EnsureProxy(DS_GCProxy** proxy, int32_t dsType, void* owner);
// The store protocol: a proxy when the value needs one, then the slot is assigned a copy of the value (its old
// content released) with the proxy as the container of the write.
void DS_StoreValue(DS_GCProxy** proxy, int32_t dsType, void* owner, RValue* slot, const RValue* value);
// Releases the structure's proxy (kind -1, out of the keep-alive container) and forgets it.
void DS_ReleaseProxy(DS_GCProxy** proxy);

// A proxy, when there is one, as the top of the temporary-root stack for a C++ scope (the container of the
// writes of a copy or a read).
class DsProxyRootScope {
public:
    explicit DsProxyRootScope(DS_GCProxy* proxy);
    ~DsProxyRootScope();
    DsProxyRootScope(const DsProxyRootScope&) = delete;
    DsProxyRootScope& operator=(const DsProxyRootScope&) = delete;

private:
    bool m_pushed;
};
