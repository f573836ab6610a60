/*
 * Gives each new variable name the next slot id and looks up ids by name and names by id, through
 * a hash map and an array that share one copy of the name. Nothing is removed here, so ids stay
 * valid.
 */
#include "script/Code_Variable.h"

#include "core/Hash.h"
#include "core/MemoryManager.h"

namespace {

// Slot names by id - 100000; the same copies are the name map's keys.
char** g_slotNames = nullptr;
int32_t g_slotCount = 0;
int32_t g_slotCapacity = 0;
CHashMap<const char*, int32_t> g_slotMap(8);

bool GrowSlotNames()
{
    // The added 2 lets growth start from nothing: capacities run 0, 1, 2, 4, 7.
    int32_t grown = (g_slotCapacity * 3 + 2) / 2;
    void* names = MemoryManager::ReAlloc(g_slotNames, sizeof(char*) * uint64_t(grown), __FILE__, __LINE__, true);
    if (!names)
        return false;
    g_slotNames = static_cast<char**>(names);
    g_slotCapacity = grown;
    return true;
}

} // namespace

int32_t Variable_FindOrAddSlot(const char* name)
{
    if (int32_t* id = g_slotMap.Find(name))
        return *id;
    if (g_slotCount == g_slotCapacity && !GrowSlotNames())
        return -1;
    // The map keeps this pointer as its key, so the copy must outlive the caller's string.
    char* copy = MemoryManager::StrDup(name);
    if (!copy)
        return -1;
    int32_t id = VARIABLE_ID_SLOT + g_slotCount;
    g_slotNames[g_slotCount++] = copy;
    g_slotMap.Insert(copy, id);
    return id;
}

int32_t Variable_FindSlot(const char* name)
{
    int32_t* id = g_slotMap.Find(name);
    return id ? *id : -1;
}

const char* Variable_GetName(int32_t id)
{
    int32_t n = id - VARIABLE_ID_SLOT;
    return n >= 0 && n < g_slotCount ? g_slotNames[n] : "<unknown variable>";
}
