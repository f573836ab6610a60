/*
 * Keeps the built-in variables in a fixed table, with a hash map from name to row index.
 * Variable_BuiltIn_Init empties both and registers the instance rows, then the global ones, so a
 * row's position is its id and the count between the two runs is the boundary. Reads and writes by
 * id go through Variable_BuiltIn_Row, which does the range check.
 */
#include "core/Variable_BuiltIn.h"

#include "core/Console.h"
#include "core/Hash.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"

#include <cstring>

int32_t g_VariableFirstGlobalId = 0;

namespace {

const char kUnknownBuiltIn[] = "<unknown built-in variable>";
const char kTooManyVariables[] = "INTERNAL ERROR: Adding too many variables";

BuiltinVariable g_rows[BUILTIN_VARIABLE_CAPACITY];
int32_t g_count = 0;
// Name to row; the keys are the rows' own copies.
CHashMap<const char*, int32_t> g_index(8);

void ReleaseRows()
{
    // These strings are also the keys of g_index, so the map is emptied in the same call and no
    // lookup may come in between.
    for (int32_t i = 0; i < g_count; ++i)
        MemoryManager::Free(g_rows[i].name);
    std::memset(static_cast<void*>(g_rows), 0, sizeof g_rows);
    g_count = 0;
    g_VariableFirstGlobalId = 0;
    g_index.Clear();
}

// ReleaseRows leaves the sources and the message box alone, so they survive both
// Variable_BuiltIn_Init and Variable_BuiltIn_Free.
BuiltinVariableSources g_sources{};
BuiltinMessageBox g_messageBox = nullptr;

void RegisterRows(std::initializer_list<BuiltinVariableRows> runs)
{
    for (const BuiltinVariableRows& run : runs) {
        for (int32_t i = 0; i < run.count; ++i)
            Variable_BuiltIn_Add(run.rows[i].name, run.rows[i].getter, run.rows[i].setter);
    }
}

} // namespace

void Variable_BuiltIn_Init(std::initializer_list<BuiltinVariableRows> instanceRows,
                           std::initializer_list<BuiltinVariableRows> globalRows)
{
    ReleaseRows();
    RegisterRows(instanceRows);
    // With instance runs of 3 and 2 rows this is 5: ids 0 to 4 are instance variables and the
    // first global is 5.
    g_VariableFirstGlobalId = g_count;
    RegisterRows(globalRows);
}

void Variable_BuiltIn_Add(const char* name, BuiltinGetter getter, BuiltinSetter setter)
{
    if (g_count == BUILTIN_VARIABLE_CAPACITY) {
        if (g_messageBox)
            g_messageBox(kTooManyVariables);
        else
            g_ReleaseConsole.Output("%s\n", kTooManyVariables);
        return;
    }
    char* copy = MemoryManager::StrDup(name);
    // Without a name copy the row is left out and the count stays, so the next row takes this id.
    if (!copy)
        return;
    g_rows[g_count] = BuiltinVariable{copy, getter, setter, uint8_t(setter ? 1 : 0)};
    // Uses the count before it is raised, which is the id of the row just written.
    g_index.Insert(copy, g_count);
    ++g_count;
}

void Variable_BuiltIn_SetMessageBox(BuiltinMessageBox messageBox)
{
    g_messageBox = messageBox;
}

void Variable_BuiltIn_Free()
{
    ReleaseRows();
}

int32_t Variable_BuiltIn_Find(const char* name)
{
    int32_t* id = name ? g_index.Find(name) : nullptr;
    return id ? *id : -1;
}

const char* Variable_BuiltIn_GetName(int32_t id)
{
    const BuiltinVariable* row = Variable_BuiltIn_Row(id);
    return row ? row->name : kUnknownBuiltIn;
}

int32_t Variable_BuiltIn_Count()
{
    return g_count;
}

const BuiltinVariable* Variable_BuiltIn_Row(int32_t id)
{
    // Bounded by the count, not the capacity, so an unfilled row with null functions is never
    // handed out.
    return id >= 0 && id < g_count ? &g_rows[id] : nullptr;
}

bool Variable_BuiltIn_Get(ZZObjectBase* self, int32_t id, int32_t index, RValue* result)
{
    RValue_Free(result);
    RValue_InitUnset(result);
    const BuiltinVariable* row = Variable_BuiltIn_Row(id);
    // The getter is called unchecked, so a row must be registered with one.
    return row && row->getter(self, index, result);
}

bool Variable_BuiltIn_Set(ZZObjectBase* self, int32_t id, int32_t index, RValue* value)
{
    const BuiltinVariable* row = Variable_BuiltIn_Row(id);
    // A read-only variable just gives false here; the error message comes from
    // ZZObjectBase::SetVariable.
    return row && row->setter && row->setter(self, index, value);
}

void Variable_BuiltIn_SetSources(const BuiltinVariableSources& sources)
{
    // Replaces the whole set, so a caller changing one entry must pass the others along with it.
    g_sources = sources;
}

const BuiltinVariableSources& Variable_Sources()
{
    return g_sources;
}
