#include "data/DS_Ids.h"

#include "core/RValue_Compare.h"
#include "data/CDS_Grid.h"
#include "data/CDS_List.h"
#include "data/CDS_Map.h"
#include "data/CDS_Priority.h"
#include "data/CDS_Queue.h"
#include "data/CDS_Stack.h"
#include "script/Script_Error.h"
#include "core/Console.h"

#include <algorithm>

DsTables g_DsTables;
double g_DsPrecision = 1e-08;
// Made before the program starts, so before any thread can take it.
OSBiasedLock g_DsMutex;

namespace {


template <typename T>
T** TableOf(DsIdTable<T>& table, int32_t* count)
{
    *count = table.count;
    return table.slots;
}

template <typename T>
int32_t CountLiveOf(const DsIdTable<T>& table, int32_t* highestLive, int32_t* tableCount)
{
    *tableCount = table.count;
    return table.CountLive(highestLive);
}

// The general destruction of DestroyOnce: the structure's clear destroys the structures its values own.
template <typename T>
[[gnu::noinline]] void ClearAndDestroy(DsIdTable<T>& table, int32_t id, T* structure)
{
    structure->m_releasing = true;
    structure->Clear();
    table.Destroy(id);
}

// Destroys a map or list unless it is already being released: a structure is destroyed at most once, and never
// from inside its own clear. False when the id is free. Inline where it is called: what it settles without the
// general destruction makes one call at most.
template <typename T>
inline __attribute__((always_inline)) bool DestroyOnce(DsIdTable<T>& table, int32_t id)
{
    if (!table.Holds(id))
        return false;
    T* structure = table.slots[id];
    if constexpr (std::is_same_v<T, CDS_Map>) {
        // A map never built has nothing to clear.
        if (structure == DsMap_UnbuiltMark()) {
            table.Release(id);
            return true;
        }
        // Its destruction releases only its values, which reach no other structure.
        if (structure->ReadsShape() && !structure->m_releasing) {
            table.Release(id);
            delete structure;
            return true;
        }
    }
    if (!structure->m_releasing)
        ClearAndDestroy(table, id, structure);
    return true;
}

// DsMap_Get's general path, out of line: its lock's registers stay out of the quick entry.
[[gnu::noinline]] CDS_Map* GetMapLocked(int32_t id)
{
    DsMutexScope lock;
    return g_DsTables.maps.Get(id);
}

} // namespace


// --- comparison and references

int32_t DS_Compare(const RValue* left, const RValue* right)
{
    return RValue_Compare(left, right, g_DsPrecision, COMPARE_EQUALITY);
}

int32_t DS_CompareNumber(double left, const RValue* right)
{
    RValue number;
    RValue_InitReal(&number, left);
    return DS_Compare(&number, right);
}

void DS_InitRef(RValue* result, int32_t refType, int32_t id)
{
    RValue_InitUnset(result);
    result->v64 = int64_t(uint64_t(uint32_t(refType)) << 32 | uint32_t(id));
    result->kind = VALUE_REF;
}

// --- lookups and creation

int32_t DsMap_AllocSlot(CDS_Map* map)
{
    DsMutexScope lock;
    return g_DsTables.maps.Claim(map);
}

int32_t DsMap_Reserve()
{
    DsMutexScope lock;
    return g_DsTables.maps.Claim(DsMap_UnbuiltMark());
}

CDS_Map* DsMap_BuildReserved(int32_t id)
{
    DsMutexScope lock;
    CDS_Map*& slot = g_DsTables.maps.slots[id];
    if (slot == DsMap_UnbuiltMark())
        slot = new CDS_Map();
    return slot;
}

CDS_Map* DsMap_Get(int32_t id)
{
    // The main thread's quick entry (every asynchronous event's handler reads its map so) makes no call: a reserved
    // map to build takes the general path.
    if (Thread_IsMainThread() && g_DsMutex.TryEnterFavoured()) {
        const DsIdTable<CDS_Map>& maps = g_DsTables.maps;
        CDS_Map* map = uint32_t(id) < uint32_t(maps.count) ? maps.slots[id] : nullptr;
        g_DsMutex.LeaveFavoured();
        if (map != DsMap_UnbuiltMark()) [[likely]]
            return map;
    }
    return GetMapLocked(id);
}

bool DsMap_IsLive(const CDS_Map* map)
{
    DsMutexScope lock;
    const DsIdTable<CDS_Map>& table = g_DsTables.maps;
    return map && std::find(table.slots, table.slots + table.count, map) != table.slots + table.count;
}

int32_t DsList_AllocSlot(CDS_List* list)
{
    return g_DsTables.lists.Claim(list);
}

CDS_List* DsList_Get(int32_t id)
{
    CDS_List* list = g_DsTables.lists.Get(id);
    if (!list)
        Runtime_Error("Data structure with index does not exist.");
    return list;
}

void DsGrid_CreateId(int32_t width, int32_t height, RValue* result)
{
    DS_InitRef(result, REFTYPE_DS_GRID, -1);
    if (width < 0 || height < 0) {
        Runtime_Error("ds_grid_create :: invalid ds_grid size (%d, %d)", width, height);
        return;
    }
    int32_t id = g_DsTables.grids.Claim(new CDS_Grid(width, height));
    DS_InitRef(result, REFTYPE_DS_GRID, id);
}

void DsGrid_SetCellString(int32_t grid, int32_t column, int32_t row, const char* text)
{
    CDS_Grid* cells = g_DsTables.grids.Get(grid);
    if (!cells || !text || !cells->InBounds(column, row))
        return;
    RValue value;
    RValue_InitString(&value, text);
    cells->StoreAt(column, row, &value);
    RValue_Free(&value);
}

CDS_Grid** DS_GetGridTable(int32_t* count)
{
    return TableOf(g_DsTables.grids, count);
}

int32_t DsMap_CountLive(int32_t* highestLive, int32_t* tableCount)
{
    DsMutexScope lock;
    return CountLiveOf(g_DsTables.maps, highestLive, tableCount);
}

int32_t DsList_CountLive(int32_t* highestLive, int32_t* tableCount)
{
    DsMutexScope lock;
    return CountLiveOf(g_DsTables.lists, highestLive, tableCount);
}

int32_t DsStack_CountLive(int32_t* highestLive, int32_t* tableCount)
{
    return CountLiveOf(g_DsTables.stacks, highestLive, tableCount);
}

int32_t DsQueue_CountLive(int32_t* highestLive, int32_t* tableCount)
{
    return CountLiveOf(g_DsTables.queues, highestLive, tableCount);
}

int32_t DsGrid_CountLive(int32_t* highestLive, int32_t* tableCount)
{
    return CountLiveOf(g_DsTables.grids, highestLive, tableCount);
}

int32_t DsPriority_CountLive(int32_t* highestLive, int32_t* tableCount)
{
    return CountLiveOf(g_DsTables.priorities, highestLive, tableCount);
}

// --- destruction

void DsMap_Destroy(int32_t id)
{
    DsMutexScope lock;
    DestroyOnce(g_DsTables.maps, id);
}

void DsList_Destroy(int32_t id)
{
    DsMutexScope lock;
    DestroyOnce(g_DsTables.lists, id);
}

void DestroyDsMap(int32_t id, bool quiet)
{
    DsMutexScope lock;
    if (!DestroyOnce(g_DsTables.maps, id) && !quiet)
        g_DebugConsole.Output("DestroyDsMap Attempting to destroy map that has already been destroyed %d\n", id);
}

void DestroyDsMapAndReserved(int32_t id, int32_t reservedId)
{
    DsMutexScope lock;
    if (!DestroyOnce(g_DsTables.maps, id) && id >= 0)
        g_DebugConsole.Output("DestroyDsMap Attempting to destroy map that has already been destroyed %d\n", id);
    DestroyOnce(g_DsTables.maps, reservedId);
}

void DS_DestroyNested(const RValue* value)
{
    if (value->kind & DS_MARK_MAP)
        DestroyOnce(g_DsTables.maps, RValue_ToInt32(value));
    else if (value->kind & DS_MARK_LIST)
        DestroyOnce(g_DsTables.lists, RValue_ToInt32(value));
}

void DS_FreeAll()
{
    DsMutexScope lock;
    // Counts are read again after each: a destroy may destroy nested structures of higher ids.
    for (int32_t id = 0; id < g_DsTables.maps.count; ++id)
        DsMap_Destroy(id);
    for (int32_t id = 0; id < g_DsTables.lists.count; ++id)
        DsList_Destroy(id);
    for (int32_t id = 0; id < g_DsTables.stacks.count; ++id)
        g_DsTables.stacks.Destroy(id);
    for (int32_t id = 0; id < g_DsTables.queues.count; ++id)
        g_DsTables.queues.Destroy(id);
    for (int32_t id = 0; id < g_DsTables.grids.count; ++id)
        g_DsTables.grids.Destroy(id);
    for (int32_t id = 0; id < g_DsTables.priorities.count; ++id)
        g_DsTables.priorities.Destroy(id);
}

// --- ds_exists

bool DS_Exists(int32_t index, int32_t dsType)
{
    DsMutexScope lock;
    switch (dsType) {
    case DS_TYPE_MAP:
        return g_DsTables.maps.Holds(index);
    case DS_TYPE_LIST:
        return g_DsTables.lists.Get(index) != nullptr;
    case DS_TYPE_STACK:
        return g_DsTables.stacks.Get(index) != nullptr;
    case DS_TYPE_QUEUE:
        return g_DsTables.queues.Get(index) != nullptr;
    case DS_TYPE_GRID:
        return g_DsTables.grids.Get(index) != nullptr;
    case DS_TYPE_PRIORITY:
        return g_DsTables.priorities.Get(index) != nullptr;
    default:
        return false;
    }
}
