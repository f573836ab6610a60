/*
 * Keeps the two-way registry between variable names and integer ids: the lookup functions try
 * built-ins, globals and named slots in differing orders, and the add functions create an entry
 * when nothing matches. Name tables own the strings and give index to name, while hash maps give
 * name to number with keys pointing at owned strings. Loading runs Variable_LinkGlobals first,
 * because it empties every table, and Variable_LinkNames afterwards, because that one binds the
 * remaining records into the tables just made.
 */
#include "core/Code_Variable.h"

#include "core/GameHeader.h"
#include "core/Hash.h"
#include "core/MemoryManager.h"
#include "core/Runtime_Error.h"
#include "core/Variable_BuiltIn.h"

#include <cstring>

namespace {

constexpr int32_t kDebuggerScopes[] = {0, 1, 2, 4};
const char kUnknownVariable[] = "<unknown variable>";

// A table of owned name copies; an entry may be null (a slot named out of order).
struct NameTable {
    char** names = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    void Release()
    {
        for (int32_t i = 0; i < count; ++i)
            MemoryManager::Free(names[i]);
        MemoryManager::Free(names);
        *this = NameTable{};
    }

    bool Reserve(int32_t wanted)
    {
        if (wanted <= capacity)
            return true;
        // Growth moves only the array of pointers, never the strings, so map keys that point at
        // them stay valid. New entries have to read as null, since Variable_AddSlotName can raise
        // count over slots nobody wrote. On failure names and capacity keep their old values.
        void* grown = MemoryManager::ReAlloc(names, sizeof(char*) * uint64_t(wanted), __FILE__, __LINE__, true);
        if (!grown)
            return false;
        names = static_cast<char**>(grown);
        capacity = wanted;
        return true;
    }

    // Room for index i: the capacity grows by half (plus one) until it holds it.
    bool MakeRoomFor(int32_t i)
    {
        int32_t wanted = capacity;
        // The added 2 gets growth off 0 and 1, where plain halves would stall: from 0 the
        // capacities run 1, 2, 4, 7, 11.
        while (wanted <= i)
            wanted = (wanted * 3 + 2) / 2;
        return Reserve(wanted);
    }

    // Appends a copy; its index, or -1 when memory ran out.
    int32_t Append(const char* name)
    {
        char* copy = MemoryManager::StrDup(name);
        // The count rises only after both the copy and the room are had, so a failed append leaves
        // no hole in the table.
        if (!copy || !MakeRoomFor(count)) {
            MemoryManager::Free(copy);
            return -1;
        }
        names[count] = copy;
        return count++;
    }

    int32_t IndexOf(const char* name) const
    {
        for (int32_t i = 0; i < count; ++i) {
            if (names[i] && std::strcmp(names[i], name) == 0)
                return i;
        }
        return -1;
    }

    // Gives null for an index out of range and for an unnamed slot alike, so callers need a single
    // test.
    const char* At(int32_t i) const { return i >= 0 && i < count && names[i] ? names[i] : nullptr; }
};

NameTable g_slots;
NameTable g_globals;
// Name to its first index in g_globals, keyed by g_globals' own copies: the game links hundreds of globals, each
// looked up among those before it.
CHashMap<const char*, int32_t> g_globalIndex(8);
NameTable g_olderList;
// Name to slot id; the keys are copies of their own, kept in g_mapKeys.
CHashMap<const char*, int32_t> g_slotMap(8);
NameTable g_mapKeys;

int32_t g_globalCount = 0;
int32_t g_instanceCount = 2;
int32_t g_localsCount = 0;

// The map gets the registry's own copy as its key, so the caller's string need not outlive the
// call.
bool MapName(const char* name, int32_t id)
{
    int32_t key = g_mapKeys.Append(name);
    if (key < 0)
        return false;
    g_slotMap.Insert(g_mapKeys.names[key], id);
    return true;
}

int32_t MappedId(const char* name)
{
    int32_t* id = g_slotMap.Find(name);
    return id ? *id : -1;
}

// The id follows from the place in g_slots: the third name, n = 2, gets 100002.
int32_t NewSlot(const char* name)
{
    int32_t n = g_slots.Append(name);
    if (n < 0 || !MapName(name, VARIABLE_ID_SLOT + n))
        return -1;
    return VARIABLE_ID_SLOT + n;
}

// Data older than bytecode version 15 names its variables through the older list.
bool OlderData()
{
    const GameHeader& header = GameHeader_Get();
    return header.body && !header.currentCodeTables;
}

} // namespace

void Variable_InitTables(int32_t globalCapacity, int32_t slotCapacity)
{
    // The keys of g_globalIndex and g_slotMap live in g_globals and g_mapKeys, so each map is
    // emptied before the strings under it are freed.
    g_globalIndex.Clear();
    g_globals.Release();
    g_slots.Release();
    g_olderList.Release();
    g_slotMap.Clear();
    g_mapKeys.Release();
    g_globals.Reserve(globalCapacity);
    g_slots.Reserve(slotCapacity);
    Error_SetVariableNamesLoaded(false);
}

int32_t Variable_RegisterFromCode(const char* name)
{
    if (int32_t* global = g_globalIndex.Find(name))
        return *global;
    if (int32_t id = MappedId(name); id >= 0)
        return id;
    if (int32_t builtin = Variable_BuiltIn_Find(name); builtin >= 0)
        return builtin;
    return NewSlot(name);
}

int32_t Variable_RegisterFromCode(const char* name, int32_t kind, int32_t id)
{
    // A row the compiler marked as a built-in variable reads the built-in, whatever globals share its name.
    if (kind == VARIABLE_KIND_BUILTIN || id == VARIABLE_KIND_BUILTIN) {
        if (int32_t builtin = Variable_BuiltIn_Find(name); builtin >= 0)
            return builtin;
    }
    // A name the built-in registry does not know falls back to the ordinary order, globals first.
    return Variable_RegisterFromCode(name);
}

// Globals are not consulted here: a name that is both global 0 and slot 100000 gives 100000, where
// Variable_RegisterFromCode gives 0.
int32_t Variable_FindOrAddSlot(const char* name)
{
    if (int32_t* id = g_slotMap.Find(name))
        return *id;
    if (int32_t builtin = Variable_BuiltIn_Find(name); builtin >= 0)
        return builtin;
    return NewSlot(name);
}

int32_t Variable_FindOrAddGlobalName(const char* name)
{
    if (int32_t builtin = Variable_BuiltIn_Find(name); builtin >= 0)
        return builtin;
    int32_t i = g_olderList.IndexOf(name);
    if (i < 0)
        i = g_olderList.Append(name);
    return i < 0 ? -1 : VARIABLE_ID_SLOT + i;
}

int32_t Variable_FindSlot(const char* name)
{
    return MappedId(name);
}

int32_t Variable_FindSlotOrBuiltIn(const char* name)
{
    if (int32_t id = MappedId(name); id >= 0)
        return id;
    return Variable_BuiltIn_Find(name);
}

int32_t Variable_FindForDebugger(const char* name, int32_t scope)
{
    if (int32_t builtin = Variable_BuiltIn_Find(name); builtin >= 0)
        return builtin;
    // Scope 3, for example, gives -1 even for a name that has a slot.
    for (int32_t s : kDebuggerScopes) {
        if (s == scope)
            return MappedId(name);
    }
    return -1;
}

void Variable_AddSlotName(const char* name, int32_t id)
{
    MapName(name, id);
    int32_t n = id - VARIABLE_ID_SLOT;
    // An id below 100000 gets only its map entry, and a slot that already has a name keeps it.
    if (n < 0 || g_slots.At(n) || !g_slots.MakeRoomFor(n))
        return;
    g_slots.names[n] = MemoryManager::StrDup(name);
    // With 3 slots, id 100005 writes slot 5 and makes the count 6; slots 3 and 4 stay null and
    // read as unknown until named.
    if (n >= g_slots.count)
        g_slots.count = n + 1;
}

const char* Variable_GetName(int32_t id)
{
    if (id < VARIABLE_ID_SLOT)
        return Variable_BuiltIn_GetName(id);
    // Ids from 100000 index either table, depending on the loaded data, so the same id can have
    // different names in the two.
    const NameTable& table = OlderData() ? g_olderList : g_slots;
    const char* name = table.At(id - VARIABLE_ID_SLOT);
    return name ? name : kUnknownVariable;
}

int32_t Variable_SlotCount()
{
    return (OlderData() ? g_olderList : g_slots).count;
}

const char* Variable_SlotName(int32_t n)
{
    return (OlderData() ? g_olderList : g_slots).At(n);
}

void Variable_LinkGlobals(TSLNameRecord* const* records, int32_t globalCount, int32_t instanceCount)
{
    // The counts are set first because the next call takes its capacities from them.
    Variable_SetCounts(globalCount > 0 ? globalCount : g_globalCount,
                       instanceCount > 0 ? instanceCount : g_instanceCount, g_localsCount);
    Variable_InitTables(g_globalCount, g_instanceCount);
    for (int32_t i = 0; i < globalCount && records[i]; ++i) {
        // Registering comes before the append, so a record never finds itself. A new name "score"
        // that is no built-in gets slot 100000 and then becomes global 0; a second "score" record
        // gets the id 0.
        records[i]->id = Variable_RegisterFromCode(records[i]->name);
        const int32_t global = g_globals.Append(records[i]->name);
        // A repeated name is still appended, which keeps table positions in step with the records,
        // but the map goes on giving its first index.
        if (global >= 0 && !g_globalIndex.Find(g_globals.names[global]))
            g_globalIndex.Insert(g_globals.names[global], global);
    }
}

int32_t Variable_LinkNames(TSLNameRecord* const* records)
{
    int32_t n = 0;
    for (; records[n]; ++n) {
        TSLNameRecord* record = records[n];
        // Global indices, built-in indices and the unresolved -1 all fall below 100000 and are
        // resolved again here, by name.
        if (record->id < VARIABLE_ID_SLOT)
            record->id = Variable_FindOrAddGlobalName(record->name);
        else
            Variable_AddSlotName(record->name, int32_t(record->id));
    }
    Error_SetVariableNamesLoaded(true);
    return n;
}

void Variable_SetCounts(int32_t globalCount, int32_t instanceCount, int32_t localsCount)
{
    g_globalCount = globalCount;
    g_instanceCount = instanceCount != 0 ? instanceCount : 2;
    g_localsCount = localsCount;
}

int32_t Variable_GlobalCount()
{
    return g_globalCount;
}

int32_t Variable_InstanceCount()
{
    return g_instanceCount;
}

int32_t Variable_LocalsCount()
{
    return g_localsCount;
}
