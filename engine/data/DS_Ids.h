// Data-structure ids: what the six kinds of script data structure share.
//
// A script never holds a structure; it holds a reference value (kind ref, payload (RefType code << 32) | id) and
// every built-in looks the id up in the table of its kind. Each table hands out the lowest free id; it never
// shrinks, and a freed id is reused by the next create of that kind. Finding that id starts at the lowest one freed
// since, and the slot array grows by half, so making many structures in a row costs each the same.
//
// Nested structures: a value stored in a map or a list whose kind word has bit 31 (DS_MARK_MAP) or bit 30
// (DS_MARK_LIST) set is the id of a map or list that the entry owns; clearing or destroying the container
// destroys it. A structure being destroyed is never destroyed again from inside its own destruction, so marks
// that lead back to it (itself, or a cycle of structures) are released as plain values.
//
// Threads: "DsMutex" (recursive) guards the map and list tables, every map operation, and list creation and
// clearing: other threads make maps (DsMap_CreateFromPairs). Everything else here belongs to the main thread.
#pragma once

#include "script/Builtin_Args.h"
#include "core/MainThread.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "platform/os/Thread.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

class CDS_Map;
class CDS_List;
class CDS_Stack;
class CDS_Queue;
class CDS_Grid;
class CDS_Priority;

// What a map id reserved before its map is built holds (an asynchronous event's header map, which most events never
// reach): the slot is taken, so the id is as it would be, and the map is made when a look-up first reaches the id.
inline CDS_Map* DsMap_UnbuiltMark()
{
    return reinterpret_cast<CDS_Map*>(uintptr_t(1)); // no structure's address
}
// Builds the empty map of a reserved id (the slot holds the mark) and answers it.
CDS_Map* DsMap_BuildReserved(int32_t id);

// The kind numbers (ds_exists, the collector proxy, the debugger).
enum DsType : int32_t {
    DS_TYPE_MAP = 1,
    DS_TYPE_LIST = 2,
    DS_TYPE_STACK = 3,
    DS_TYPE_QUEUE = 4,
    DS_TYPE_GRID = 5,
    DS_TYPE_PRIORITY = 6,
};

// The reference type codes of the kinds.
enum DsRefType : int32_t {
    REFTYPE_DS_LIST = 0x2000001,
    REFTYPE_DS_MAP = 0x2000002,
    REFTYPE_DS_GRID = 0x2000004,
    REFTYPE_DS_QUEUE = 0x2000008,
    REFTYPE_DS_STACK = 0x2000010,
    REFTYPE_DS_PRIORITY = 0x2000020,
};

// The nested-structure marks of a stored value's kind word.
constexpr uint32_t DS_MARK_MAP = 0x80000000u;
constexpr uint32_t DS_MARK_LIST = 0x40000000u;
// What the single-value readers clear in the copy they hand back (the marks and the bits beside them).
constexpr uint32_t DS_HIGH_KIND_BITS = 0xFF000000u;

// --- "DsMutex": taken around every data-structure built-in on the main thread, and by other threads when they
// hand over a result, so it favours the main thread (platform/os/Thread.h).
extern OSBiasedLock g_DsMutex;
// Holds "DsMutex" for a C++ scope, also when a script error unwinds it.
class DsMutexScope : public MainFavouredScope {
public:
    DsMutexScope() : MainFavouredScope(g_DsMutex) {}
};

// --- the id table of one kind
template <typename T>
struct DsIdTable {
    int32_t count = 0;     // one past the highest id ever handed out
    int32_t capacity = 0;  // slots allocated; those at or past count are null
    T** slots = nullptr;   // a null slot is a free id
    int32_t firstFree = 0; // no id below it is free

    // The structure of an id; null when the id is out of range or free. A reserved map id gets its map here.
    T* Get(int32_t id) const
    {
        if (uint32_t(id) >= uint32_t(count))
            return nullptr;
        T* structure = slots[id];
        if constexpr (std::is_same_v<T, CDS_Map>) {
            if (structure == DsMap_UnbuiltMark()) [[unlikely]]
                return DsMap_BuildReserved(id);
        }
        return structure;
    }
    // Whether the id holds a structure (or a reservation), without building one.
    bool Holds(int32_t id) const { return uint32_t(id) < uint32_t(count) && slots[id]; }

    // Stores the structure in the lowest free slot (growing the table when none is free) and returns its id; -1
    // when the table cannot grow.
    int32_t Claim(T* structure)
    {
        int32_t id = firstFree;
        while (id < count && slots[id])
            ++id;
        if (id == count) {
            if (count >= capacity && !Grow(int64_t(count) + 1))
                return -1;
            ++count;
        }
        slots[id] = structure;
        firstFree = id + 1;
        return id;
    }

    // For n claims in a row: when the n ids from the lowest free one are all free, they are taken (the table
    // grown to hold them) and the first is returned, and the caller stores its n structures there in order at
    // once: the ids are those n calls of Claim would give. -1 otherwise, nothing taken.
    int32_t ClaimRun(int64_t n)
    {
        const int64_t end = firstFree + n;
        const int32_t used = int32_t(std::min<int64_t>(end, count));
        for (int32_t id = firstFree; id < used; ++id) {
            if (slots[id])
                return -1;
        }
        if (end > capacity && !Grow(end))
            return -1;
        const int32_t first = firstFree;
        count = std::max(count, int32_t(end));
        firstFree = int32_t(end);
        return first;
    }

    // Grows the slots by half (at least 16, and to hold `least`); false when the table cannot grow.
    bool Grow(int64_t least)
    {
        const int64_t grown = std::max(least, int64_t(capacity) + std::max<int64_t>(16, capacity / 2));
        if (grown > INT32_MAX)
            return false;
        void* block = MemoryManager::ReAlloc(slots, sizeof(T*) * uint64_t(grown), __FILE__, __LINE__, true);
        if (!block)
            return false;
        slots = static_cast<T**>(block);
        capacity = int32_t(grown);
        return true;
    }

    // Frees an occupied id, leaving its structure alone.
    void Release(int32_t id)
    {
        slots[id] = nullptr;
        firstFree = std::min(firstFree, id);
    }

    // Deletes the structure of an occupied id and frees the id (a reservation is only freed).
    void Destroy(int32_t id)
    {
        if (!Holds(id))
            return;
        T* structure = slots[id];
        Release(id);
        if constexpr (std::is_same_v<T, CDS_Map>) {
            if (structure == DsMap_UnbuiltMark())
                return;
        }
        delete structure;
    }

    // The number of occupied slots; highestLive gets the highest occupied id (-1 when none).
    int32_t CountLive(int32_t* highestLive) const
    {
        int32_t live = 0;
        *highestLive = -1;
        for (int32_t id = 0; id < count; ++id) {
            if (slots[id]) {
                ++live;
                *highestLive = id;
            }
        }
        return live;
    }
};

// The six tables (process-wide).
struct DsTables {
    DsIdTable<CDS_Map> maps;
    DsIdTable<CDS_List> lists;
    DsIdTable<CDS_Stack> stacks;
    DsIdTable<CDS_Queue> queues;
    DsIdTable<CDS_Grid> grids;
    DsIdTable<CDS_Priority> priorities;
};
extern DsTables g_DsTables;

// The structure argument n of a built-in names, checked against its table as the built-ins check it (Arg_GetRef:
// "%s argument %d invalid reference to (%s) - requested %d max is %d"); null after the report.
template <typename T>
T* DS_ArgGetReported(RValue* args, int n, const DsIdTable<T>& table, int32_t refType)
{
    int32_t id = Arg_GetRef(args, n, refType, table.count, reinterpret_cast<void* const*>(table.slots), false, false);
    return table.Get(id);
}

template <typename T>
inline __attribute__((always_inline)) T* DS_ArgGet(RValue* args, int n, const DsIdTable<T>& table, int32_t refType)
{
    // The usual argument, a reference of the kind to a live structure, is taken here; the rest goes through the
    // reader and its reports.
    const RValue& arg = args[n];
    if (arg.Kind() == VALUE_REF && int32_t(uint64_t(arg.v64) >> 32) == refType) {
        if (T* structure = table.Get(arg.v32))
            return structure;
    }
    return DS_ArgGetReported(args, n, table, refType);
}

// The same for an id given as an integer (the operations offered to other subsystems).
template <typename T>
T* DS_IdGet(int32_t id, const DsIdTable<T>& table, int32_t refType)
{
    RValue value;
    RValue_InitFromInt(&value, id);
    return DS_ArgGet(&value, 0, table, refType);
}

// --- comparison
// The precision of every comparison a data structure makes (1e-08 at start; ds_set_precision).
extern double g_DsPrecision;
// The value comparison (equality mode) with the data-structure precision: 0 equal, -1/1 order, -2 not comparable.
int32_t DS_Compare(const RValue* left, const RValue* right);
// The same with a plain number on the left (an element of a list or grid of numbers).
int32_t DS_CompareNumber(double left, const RValue* right);

// --- reference values
// The result (whose old content is not released) becomes the reference (refType << 32) | id.
void DS_InitRef(RValue* result, int32_t refType, int32_t id);

// --- lookups and creation offered to other subsystems
// Under "DsMutex": stores the map in the lowest free map id and returns the id.
int32_t DsMap_AllocSlot(CDS_Map* map);
// Under "DsMutex": reserves the lowest free map id for an empty map built when the id is first looked up.
int32_t DsMap_Reserve();
// Under "DsMutex": the map of the id, null when the id is out of range or free.
CDS_Map* DsMap_Get(int32_t id);
// Whether the map is one the table holds (a walk that ran script code asks before going on).
bool DsMap_IsLive(const CDS_Map* map);
// Stores the list in the lowest free list id and returns the id (the caller holds "DsMutex").
int32_t DsList_AllocSlot(CDS_List* list);
// The list of the id; a negative, too large or free id raises "Data structure with index does not exist." and
// gives null.
CDS_List* DsList_Get(int32_t id);
// A new grid of that size in the lowest free grid id; result becomes its reference. A negative size raises
// "ds_grid_create :: invalid ds_grid size (%d, %d)" and leaves the reference with id -1.
void DsGrid_CreateId(int32_t width, int32_t height, RValue* result);
// A string value holding a copy of the text into a cell, its old value released; nothing for a free grid id, a
// null text or a cell outside the grid.
void DsGrid_SetCellString(int32_t grid, int32_t column, int32_t row, const char* text);
// The slot arrays of the other kinds, with their counts (the debugger, motion-planning grids, the CSV loader).
CDS_Grid** DS_GetGridTable(int32_t* count);
// The occupied slots of a kind (the resource report of debug_event): the number, the highest occupied id (-1
// when none) and the table's count.
int32_t DsMap_CountLive(int32_t* highestLive, int32_t* tableCount);
int32_t DsList_CountLive(int32_t* highestLive, int32_t* tableCount);
int32_t DsStack_CountLive(int32_t* highestLive, int32_t* tableCount);
int32_t DsQueue_CountLive(int32_t* highestLive, int32_t* tableCount);
int32_t DsGrid_CountLive(int32_t* highestLive, int32_t* tableCount);
int32_t DsPriority_CountLive(int32_t* highestLive, int32_t* tableCount);

// --- destruction
// Under "DsMutex": destroys the map or list of an occupied id (its clear destroys the structures its values
// own) and frees the id; nothing for a free id.
void DsMap_Destroy(int32_t id);
void DsList_Destroy(int32_t id);
// DsMap_Destroy for the asynchronous events and native extensions; a free id prints "DestroyDsMap Attempting to
// destroy map that has already been destroyed %d\n" on the debug console unless quiet.
void DestroyDsMap(int32_t id, bool quiet);
// DestroyDsMap (not quiet; nothing for a negative id) and then DsMap_Destroy of a second id (an event's header
// map), under one taking of "DsMutex".
void DestroyDsMapAndReserved(int32_t id, int32_t reservedId);
// Run by the clear of a map or list for each value before it is released: the map (bit 31) or else list (bit 30)
// that the value's mark names is destroyed, unless it is free or already being destroyed.
void DS_DestroyNested(const RValue* value);
// Under "DsMutex": destroys every structure of every kind (maps and lists with their nested structures). The
// tables keep their counts and capacities, so the next create of each kind gets id 0. Game end, restart, change.
void DS_FreeAll();

// --- ds_exists
// Whether index names a live structure of that DsType (false for a type outside 1..6). Installed as the
// reference-validity answer of the data structures.
bool DS_Exists(int32_t index, int32_t dsType);
