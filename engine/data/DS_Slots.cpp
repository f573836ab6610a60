/*
 * Grows, converts, replaces and releases the slot arrays behind the data structures. Arrays come
 * from MemoryManager, and cleared memory reads as the number 0. A caller's pointer and capacity
 * change together, so a failed growth leaves both as they were. Values are released separately
 * from the array that holds them.
 */
#include "data/DS_Slots.h"

#include "core/GC.h"
#include "core/MemoryManager.h"
#include "data/DS_GCProxy.h"

#include <algorithm>
#include <cstring>

namespace {

template <typename T>
bool GrowArray(T** items, int32_t* capacity, int64_t needed, int64_t wanted)
{
    if (needed <= *capacity)
        return true;
    // The limit is applied before the test against needed, so a needed count above INT32_MAX fails
    // here instead of being cut short in the int32 capacity.
    wanted = std::min<int64_t>(wanted, INT32_MAX);
    if (needed > wanted)
        return false;
    void* grown = MemoryManager::ReAlloc(*items, sizeof(T) * uint64_t(wanted), __FILE__, __LINE__, true);
    if (!grown)
        return false;
    *items = static_cast<T*>(grown);
    *capacity = int32_t(wanted);
    return true;
}

} // namespace

bool DS_GrowSlots(RValue** items, int32_t* capacity, int64_t needed, int64_t wanted)
{
    return GrowArray(items, capacity, needed, wanted);
}

bool DS_GrowSlots(double** items, int32_t* capacity, int64_t needed, int64_t wanted)
{
    return GrowArray(items, capacity, needed, wanted);
}

bool DS_NumbersToValues(double** numbers, RValue** values, int64_t count)
{
    RValue* made = nullptr;
    if (count > 0) {
        made = static_cast<RValue*>(MemoryManager::AllocArray(uint64_t(count), sizeof(RValue)));
        if (!made)
            return false;
    }
    // Only val is written: the cleared kind and flags already say plain number.
    for (int64_t i = 0; i < count; ++i)
        made[i].val = (*numbers)[i];
    MemoryManager::Free(*numbers);
    *numbers = nullptr;
    *values = made;
    return true;
}

bool DS_ReplaceWithCopy(const DsSlots& slots, int32_t used, const RValue* source, int32_t capacity,
                        const DS_GCProxy* sourceProxy)
{
    auto* copies = static_cast<RValue*>(MemoryManager::AllocArray(uint64_t(std::max(capacity, 1)), sizeof(RValue)));
    if (!copies)
        return false;
    if (sourceProxy)
        DS_EnsureProxy(slots.proxy, slots.dsType, slots.owner);
    {
        // The copies are made before the old slots are released, so a value held by both arrays
        // keeps a reference throughout.
        DsProxyRootScope root(*slots.proxy);
        for (int32_t i = 0; i < capacity; ++i)
            RValue_Copy(&copies[i], &source[i]);
    }
    DS_ReleaseSlots(*slots.items, used);
    MemoryManager::Free(*slots.items);
    *slots.items = copies;
    *slots.capacity = capacity;
    return true;
}

bool DS_FillExactly(const DsSlots& slots, const RValue* values, int32_t count)
{
    // Frees the array without releasing its values, so values must not point into it. If growing
    // then fails, the structure is left with no array and capacity 0.
    MemoryManager::Free(*slots.items);
    *slots.items = nullptr;
    *slots.capacity = 0;
    if (!DS_GrowSlots(slots.items, slots.capacity, count, count))
        return false;
    for (int32_t i = 0; i < count; ++i)
        DS_StoreValue(slots.proxy, slots.dsType, slots.owner, &(*slots.items)[i], &values[i]);
    return true;
}

void DS_ReleaseSlots(RValue* items, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        RValue_Free(&items[i]);
    // Cleared slots read as the number 0, so releasing them again does no harm.
    if (count > 0)
        std::memset(static_cast<void*>(items), 0, sizeof(RValue) * size_t(count));
}

void DS_MoveOut(RValue* slot, RValue* out)
{
    // The bits move without touching reference counts; clearing the slot leaves out as the sole
    // holder.
    std::memcpy(static_cast<void*>(out), slot, sizeof(RValue));
    std::memset(static_cast<void*>(slot), 0, sizeof(RValue));
}

void DS_MarkSlots(const RValue* items, int32_t count, ZZObjectBase* proxy)
{
    for (int32_t i = 0; i < count; ++i)
        RValue_GCMark(&items[i], proxy);
}

void DS_InitUndefined(RValue* out)
{
    RValue_InitUndefined(out);
}
