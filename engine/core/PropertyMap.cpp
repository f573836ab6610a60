#include "core/PropertyMap.h"

#include "core/MemoryManager.h"
#include "core/RValue.h"

#include <new>

namespace {

// A free cell links to the next through its payload.
RValue* g_fastCells = nullptr;
uint64_t g_fastCellCount = 0;

#ifndef TOVRICK_POOLS_OFF
// 1 MB blocks (plus the pool's 32 bytes) of 65535 cells, filled with 0x78 when made.
CBucket<16, 1048576, false> g_cellPool;
#endif

RValue* TakeCell()
{
    if (RValue* cell = g_fastCells) {
        g_fastCells = static_cast<RValue*>(cell->ptr);
        --g_fastCellCount;
        return cell;
    }
#ifdef TOVRICK_POOLS_OFF
    // Each cell its own block, so that the sanitizers see every use after free.
    return static_cast<RValue*>(MemoryManager::Alloc(sizeof(RValue), __FILE__, __LINE__, false));
#else
    return static_cast<RValue*>(g_cellPool.Alloc(false));
#endif
}

} // namespace

RValue* VarCell_Alloc()
{
    RValue* cell = TakeCell();
    if (cell)
        RValue_InitUnset(cell);
    return cell;
}

void VarCell_Free(RValue* cell)
{
#ifdef TOVRICK_POOLS_OFF
    MemoryManager::Free(cell);
#else
    cell->ptr = g_fastCells;
    g_fastCells = cell;
    ++g_fastCellCount;
#endif
}

void VarCell_SpliceFree(RValue* head, RValue* tail, uint64_t count)
{
#ifdef TOVRICK_POOLS_OFF
    while (head) {
        RValue* next = static_cast<RValue*>(head->ptr);
        MemoryManager::Free(head);
        head = next;
    }
#else
    tail->ptr = g_fastCells;
    g_fastCells = head;
    g_fastCellCount += count;
#endif
}

uint64_t VarCell_PoolBytes()
{
#ifdef TOVRICK_POOLS_OFF
    return 0;
#else
    return (g_fastCellCount + uint64_t(g_cellPool.FreeCount())) * sizeof(RValue);
#endif
}

PropertyMap* PropertyMap_Init(void* storage)
{
    return new (storage) PropertyMap(8);
}

RValue* PropertyMap_Find(PropertyMap* map, int32_t id)
{
    RValue** cell = map->Find(id);
    return cell ? *cell : nullptr;
}

void PropertyMap_Insert(PropertyMap* map, int32_t id, RValue* cell)
{
    map->Insert(id, cell);
}

void PropertyMap_Remove(PropertyMap* map, int32_t id)
{
    if (map)
        map->Remove(id);
}

bool PropertyMap_Release(PropertyMap* map, bool keep)
{
    for (auto [id, cell] : *map) {
        RValue_Free(cell);
        cell->kind = VALUE_UNDEFINED;
        VarCell_Free(cell);
    }
    if (keep && map->Capacity() <= 8) {
        map->Clear();
        return true;
    }
    map->~PropertyMap();
    return false;
}
