#include "core/GC.h"

#include "core/MemoryManager.h"
#include "core/ObjectContainer.h"
#include "core/PropertyMap.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "core/ZZObjectBase.h"
#include "shell/MainThread.h"

#include <cstring>

namespace {

constexpr int32_t kInitialSlots = 128;
constexpr int32_t kGenerationCount = 5;

const char kAllocateOnThread[] = "You are allocating a struct/array on a thread - this can also be caused by putting "
                                 "an object/array into a data structure (i.e. a ds_map) on a thread";
const char kCopyOnThread[] = "You are copying a struct/array to another struct/array or a data structure on a thread";

// A growable array of trivially copyable entries, doubling from 1.
template <typename T>
struct GrowList {
    T* items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    bool Reserve(int32_t wanted)
    {
        if (wanted <= capacity)
            return true;
        int32_t grown = capacity == 0 ? 1 : capacity;
        while (grown < wanted)
            grown *= 2;
        void* block = MemoryManager::ReAlloc(items, sizeof(T) * uint64_t(grown), __FILE__, __LINE__, false);
        if (!block)
            return false;
        items = static_cast<T*>(block);
        capacity = grown;
        return true;
    }
    void Push(const T& item)
    {
        if (Reserve(count + 1))
            items[count++] = item;
    }
};

// The table of every registered object: slots handed out from a stack of free ranges, then by a circular scan
// from the last slot given.
struct FreeRange {
    int32_t first;
    int32_t last;
};

struct ObjectTable {
    ZZObjectBase** slots = nullptr;
    int32_t capacity = 0;
    int32_t live = 0;
    int32_t rover = 0;
    GrowList<FreeRange> ranges;
    uint32_t* inUse = nullptr;

    bool Grow(int32_t newCapacity)
    {
        void* grownSlots = MemoryManager::ReAlloc(slots, sizeof(ZZObjectBase*) * uint64_t(newCapacity), __FILE__,
                                                  __LINE__, true);
        void* grownBits = MemoryManager::ReAlloc(inUse, sizeof(uint32_t) * uint64_t((newCapacity + 31) / 32),
                                                 __FILE__, __LINE__, true);
        if (grownSlots)
            slots = static_cast<ZZObjectBase**>(grownSlots);
        if (grownBits)
            inUse = static_cast<uint32_t*>(grownBits);
        if (!grownSlots || !grownBits || !ranges.Reserve(newCapacity))
            return false;
        ranges.Push(FreeRange{capacity, newCapacity - 1});
        capacity = newCapacity;
        return true;
    }

    int32_t TakeFromRanges()
    {
        while (ranges.count > 0) {
            FreeRange& top = ranges.items[ranges.count - 1];
            int32_t slot = top.first;
            if (top.first == top.last)
                --ranges.count;
            else
                ++top.first;
            if (!slots[slot])
                return slot;
        }
        return -1;
    }

    int32_t TakeByScan()
    {
        for (int32_t i = 0; i < capacity; ++i) {
            int32_t slot = (rover + i) % capacity;
            if (!slots[slot])
                return slot;
        }
        return -1;
    }

    int32_t Register(ZZObjectBase* object)
    {
        if (capacity == 0 && !Grow(kInitialSlots))
            return -1;
        if (live == capacity && !Grow((capacity * 3 + 3) / 2))
            return -1;
        int32_t slot = TakeFromRanges();
        if (slot < 0)
            slot = TakeByScan();
        if (slot < 0)
            return -1;
        slots[slot] = object;
        rover = slot;
        inUse[slot >> 5] |= 1u << (slot & 31);
        ++live;
        return slot;
    }

    void Release(int32_t slot)
    {
        slots[slot] = nullptr;
        ranges.Push(FreeRange{slot, slot});
        inUse[slot >> 5] &= ~(1u << (slot & 31));
        --live;
    }
};

struct GreyEntry {
    ZZObjectBase* object;
    uint8_t kind; // always 0: an object
    uint8_t root; // marked even when its generation lies outside the pass
};

ObjectTable g_table;
GrowList<ZZObjectBase*> g_roots;
GrowList<GreyEntry> g_grey;
GCObjectContainer* g_keepAlive = nullptr;

int32_t g_allocGeneration = 0;
uint32_t g_markEpoch = 1;
int32_t g_markGenerationLimit = kGenerationCount; // the pass's generation count while a pass marks
int32_t g_droppedHint = -1;

} // namespace

// --- the object table

int32_t GC_RegisterObject(ZZObjectBase* object)
{
    Thread_CheckMainThread(kAllocateOnThread);
    return g_table.Register(object);
}

void GC_ReleaseSlot(ZZObjectBase* object)
{
    int32_t slot = object->m_slot;
    if (slot >= 0 && slot < g_table.capacity && g_table.slots[slot] == object)
        g_table.Release(slot);
    object->m_slot = -1;
}

int32_t GC_LiveObjectCount()
{
    return g_table.live;
}

int32_t GC_GetAllocGeneration()
{
    return g_allocGeneration;
}

uint32_t GC_GetMarkEpoch()
{
    return g_markEpoch;
}

// --- stores of references

// Without remembered sets there is nothing to record: every object stays alive until it is recycled.
void GC_WriteBarrier(ZZObjectBase* container, ZZObjectBase* stored)
{
    Thread_CheckMainThread(kCopyOnThread);
}

void GC_PushRoot(ZZObjectBase* object)
{
    g_roots.Push(object);
}

void GC_PopRoots(int count)
{
    g_roots.count = count >= g_roots.count ? 0 : g_roots.count - count;
}

void GC_PopRoot()
{
    GC_PopRoots(1);
}

ZZObjectBase* GC_RootTop()
{
    return g_roots.count > 0 ? g_roots.items[g_roots.count - 1] : nullptr;
}

void GC_NoteDroppedObject(ZZObjectBase* object)
{
    if (object && object->m_generation > g_droppedHint)
        g_droppedHint = object->m_generation;
}

int32_t GC_DroppedObjectHint()
{
    return g_droppedHint;
}

// --- the keep-alive container

GCObjectContainer* GC_KeepAliveContainer()
{
    if (!g_keepAlive)
        g_keepAlive = new GCObjectContainer();
    return g_keepAlive;
}

void GC_KeepAlive(ZZObjectBase* object)
{
    GCObjectContainer* container = GC_KeepAliveContainer();
    container->Insert(object);
    GC_WriteBarrier(container, object);
}

void ObjectContainer_Remove(ZZObjectBase* object)
{
    GC_KeepAliveContainer()->Remove(object);
}

// --- marking

void GC_Grey(ZZObjectBase* object, bool ignoreGenerations)
{
    if (!object || (object->m_flags & GCFLAG_GREY) || object->m_markedEpoch == g_markEpoch)
        return;
    if (!ignoreGenerations && object->m_generation > g_markGenerationLimit)
        return;
    object->m_flags |= GCFLAG_GREY;
    g_grey.Push(GreyEntry{object, 0, uint8_t(ignoreGenerations)});
}

void RValue_GCMark(const RValue* value, ZZObjectBase* owner)
{
    switch (value->Kind()) {
    case VALUE_ARRAY:
        if (value->arr)
            GC_Grey(value->arr->holder, false);
        break;
    case VALUE_OBJECT:
    case VALUE_ACCESSOR:
        GC_Grey(value->obj, false);
        break;
    default:
        break;
    }
}

bool GC_BeginMark(ZZObjectBase* object)
{
    if (object->m_markedEpoch >= g_markEpoch)
        return false;
    object->m_markedEpoch = g_markEpoch;
    object->m_flags &= ~GCFLAG_DISPOSED;
    return true;
}

// --- hand-over from the collector thread: with no such thread, the main thread does the work at once

void GC_HandOverRelease(GCHandOver* handOver, RValue* value, bool pooledCell)
{
    RValue_Free(value);
    RValue_InitUnset(value);
    if (pooledCell)
        VarCell_Free(value);
}

void GC_HandOverCell(GCHandOver* handOver, RValue* cell)
{
    VarCell_Free(cell);
}

void GC_HandOverArray(GCHandOver* handOver, GCArrayThing* holder)
{
    delete holder;
}
