#include "core/Debug_Memory.h"

#include "core/MemoryManager.h"
#include "core/PropertyMap.h"

#include <malloc.h>

DebugMemoryUsage Debug_GetMemoryUsage()
{
    // The C heap's own count of bytes in use stands in for a walk of its blocks; the pool pages carved from
    // large-page regions and the large-page blocks in use lie outside it.
    struct mallinfo2 info = mallinfo2();
    int64_t heapInUse = int64_t(info.uordblks + info.hblkhd) + MemoryManager::RegionPageBytes();
    int64_t pooledFree = int64_t(MemoryManager::PoolBytesFree() + VarCell_PoolBytes());
    DebugMemoryUsage usage;
    usage.used = heapInUse - pooledFree;
    usage.free = pooledFree;
    MemoryManager::RaiseHeapPeak(usage.used);
    usage.peak = MemoryManager::HeapPeakLocked();
    return usage;
}
