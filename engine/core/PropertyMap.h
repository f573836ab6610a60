// The variables of a garbage-collected object: a map from variable id to a value cell.
//
// The map is a CHashMap whose ids hash as id + 1; its slot order is the order in which scripts see an object's
// variables, so it is exactly the one the hash map's algorithm gives. The 16-byte value cells live outside the
// map, taken from a pool, so that a variable's address never moves while its map grows.
// Cells: a fast free list used by the main thread without a lock, in front of a shared pool that grows by blocks
// of 65535 cells under its own lock. Everything here belongs to the main thread.
#pragma once

#include "core/Hash.h"

#include <cstdint>

struct RValue;

struct PropertyMapKeys {
    static uint32_t Hash(int32_t id) { return uint32_t(id) + 1u; }
    static bool Equal(int32_t a, int32_t b) { return a == b; }
};

// Capacity 8 to start with; doubles when the count passes 0.6 of it.
using PropertyMap = CHashMap<int32_t, RValue*, PropertyMapKeys>;

// Constructs an empty map (capacity 8) in the given storage (sizeof(PropertyMap), suitably aligned): an object
// keeps its map inside itself.
PropertyMap* PropertyMap_Init(void* storage);
RValue* PropertyMap_Find(PropertyMap* map, int32_t id); // null when absent
void PropertyMap_Insert(PropertyMap* map, int32_t id, RValue* cell);
// Takes the id's entry out (backward-shift deletion: the entries after it move back to their home slots); the
// cell is the caller's. An absent id changes nothing.
void PropertyMap_Remove(PropertyMap* map, int32_t id);
// Frees every value (set to undefined) and returns every cell. With keep the emptied map is kept, and true is
// returned, when its capacity is at most 8; otherwise the map is destroyed (its entries freed) and false returned.
bool PropertyMap_Release(PropertyMap* map, bool keep);

// A cell from the pool, unset; null only when memory ran out.
RValue* VarCell_Alloc();
void VarCell_Free(RValue* cell);
// Returns a chain of count cells linked through their payload (the collector thread's freed cells).
void VarCell_SpliceFree(RValue* head, RValue* tail, uint64_t count);
// Bytes of the free cells both pools hold, for the memory statistics.
uint64_t VarCell_PoolBytes();
