/*
 * Keeps the table of variables that the engine itself answers for, and routes script reads and
 * writes to their getters and setters by id. Variable_BuiltIn_Init empties the table and refills
 * it, instance rows before global ones, and a row's position becomes its id. Variable_BuiltIn_Find
 * turns a name into that id, which Variable_BuiltIn_Get and Variable_BuiltIn_Set then take; both
 * return false when the access fails. Names and rows handed out last only until the next Init or
 * Free, which release them.
 */
#include "script/Variable_BuiltIn.h"

#include "core/Hash.h"
#include "core/MemoryManager.h"
#include "core/Property.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "core/Variable_Global.h"
#include "objects/CInstance.h"
#include "objects/Event_Dispatch.h"
#include "script/Code_Arguments.h"
#include "script/Script_Error.h"
#include "shell/Console.h"

#include <cmath>
#include <cstring>

namespace {

const char kUnknownBuiltIn[] = "<unknown built-in variable>";
const char kArgumentNotProvided[] = "illegal access of argument, argument is not provided to script";
constexpr uint32_t kArgumentSlots = 16;

BuiltinVariable g_rows[BUILTIN_VARIABLE_CAPACITY];
int32_t g_count = 0;
int32_t g_firstGlobalId = 0;
// Name to row; the keys are the rows' own copies.
CHashMap<const char*, int32_t> g_index(8);

// Only the first g_count rows own a name, so the loop stops there. With the count back at 0, a
// second call frees nothing twice.
void ReleaseRows()
{
    for (int32_t i = 0; i < g_count; ++i)
        MemoryManager::Free(g_rows[i].name);
    std::memset(static_cast<void*>(g_rows), 0, sizeof g_rows);
    g_count = 0;
    g_firstGlobalId = 0;
    g_index.Clear();
}

void SetNumber(RValue* result, double number)
{
    RValue_Free(result);
    RValue_InitReal(result, number);
}

// --- the family rules of the setters

// Converted to single precision, rounded to the nearest (halves to even), true when not 0.
bool AsNonZero(const RValue* value)
{
    // In the default rounding mode 0.5 becomes 0 and is false, while 0.6 and -1 are true. The
    // float cast comes first, so 0.5000000001 collapses to 0.5 and is false too.
    return std::nearbyint(float(RValue_ToReal(value))) != 0.0f;
}

// An array index outside the variable's elements uses element 0; "no index" is outside every range.
uint32_t ClampIndex(int32_t index, uint32_t elements)
{
    // The unsigned cast lets one comparison catch negative indexes as well: -1 becomes 4294967295
    // and gives 0. With 16 elements, 15 stays 15.
    return uint32_t(index) < elements ? uint32_t(index) : 0;
}

// --- instance variables

bool GV_Id(ZZObjectBase* self, int32_t, RValue* result)
{
    if (!self || self->m_kind != OBJECT_KIND_INSTANCE) {
        SetNumber(result, -1);
        return true;
    }
    RValue_Free(result);
    RValue_InitUnset(result);
    // The type fills the upper 32 bits and the id the lower 32. The id passes through uint32_t so
    // that a negative one cannot sign-extend over the type.
    result->v64 = int64_t((uint64_t(uint32_t(REFTYPE_INSTANCE)) << 32) | uint32_t(static_cast<CInstance*>(self)->m_id));
    result->kind = VALUE_REF;
    return true;
}

bool GV_Visible(ZZObjectBase* self, int32_t, RValue* result)
{
    SetNumber(result, (static_cast<CInstance*>(self)->m_instanceFlags & INSTANCE_VISIBLE) ? 1 : 0);
    return true;
}

bool SV_Visible(ZZObjectBase* self, int32_t, RValue* value)
{
    auto* instance = static_cast<CInstance*>(self);
    if (AsNonZero(value))
        instance->m_instanceFlags |= INSTANCE_VISIBLE;
    else
        instance->m_instanceFlags &= ~uint32_t(INSTANCE_VISIBLE);
    return true;
}

// --- the arguments of the running call

bool GV_ArgumentRelative(ZZObjectBase*, int32_t, RValue* result)
{
    SetNumber(result, g_CurrentEvent.relativeArgument ? 1 : 0);
    return true;
}

// The argument slot to write; null, after the report, when the call has no such argument.
RValue* ArgumentSlot(uint32_t n)
{
    if (n < uint32_t(Code_ArgumentCount()))
        return &Code_Arguments()[n];
    Runtime_Error(kArgumentNotProvided);
    return nullptr;
}

bool GV_Argument(ZZObjectBase*, int32_t index, RValue* result)
{
    // There is no fallback to element 0 on a read: with 3 arguments, indexes 3 and -1 both report
    // the error and fail.
    if (uint32_t(index) >= uint32_t(Code_ArgumentCount())) {
        Runtime_Error(kArgumentNotProvided);
        return false;
    }
    *result = Code_Arguments()[index];
    return true;
}

bool SV_Argument(ZZObjectBase* self, int32_t index, RValue* value)
{
    RValue* slot = ArgumentSlot(ClampIndex(index, kArgumentSlots));
    return slot && RValue_SetToSlot(slot, value, self, INDEX_WHOLE_VALUE);
}

// N picks the argument, and index is only passed on to the slot read. A missing argument reads as
// undefined and succeeds, where GV_Argument would report it.
template <uint32_t N>
bool GV_ArgumentN(ZZObjectBase* self, int32_t index, RValue* result)
{
    RValue_Free(result);
    RValue_InitUnset(result);
    result->kind = VALUE_UNDEFINED;
    if (N < uint32_t(Code_ArgumentCount()))
        RValue_GetFromSlot(result, &Code_Arguments()[N], self, index, false, false);
    return true;
}

template <uint32_t N>
bool SV_ArgumentN(ZZObjectBase* self, int32_t index, RValue* value)
{
    RValue* slot = ArgumentSlot(N);
    return slot && RValue_SetToSlot(slot, value, self, index);
}

bool GV_ArgumentCount(ZZObjectBase*, int32_t, RValue* result)
{
    SetNumber(result, Code_ArgumentCount());
    return true;
}

// --- the registration tables, in registration order

struct Row {
    const char* name;
    BuiltinGetter getter;
    BuiltinSetter setter;
};

// The order fixes the ids: "id" gets 0 and "visible" gets 1. A null setter makes
// Variable_BuiltIn_Set refuse the write.
const Row kInstanceRows[] = {
    {"id", GV_Id, nullptr},
    {"visible", GV_Visible, SV_Visible},
};

const Row kGlobalRows[] = {
    {"argument_relative", GV_ArgumentRelative, nullptr},
    {"argument", GV_Argument, SV_Argument},
    {"argument0", GV_ArgumentN<0>, SV_ArgumentN<0>},
    {"argument1", GV_ArgumentN<1>, SV_ArgumentN<1>},
    {"argument2", GV_ArgumentN<2>, SV_ArgumentN<2>},
    {"argument3", GV_ArgumentN<3>, SV_ArgumentN<3>},
    {"argument4", GV_ArgumentN<4>, SV_ArgumentN<4>},
    {"argument5", GV_ArgumentN<5>, SV_ArgumentN<5>},
    {"argument6", GV_ArgumentN<6>, SV_ArgumentN<6>},
    {"argument7", GV_ArgumentN<7>, SV_ArgumentN<7>},
    {"argument8", GV_ArgumentN<8>, SV_ArgumentN<8>},
    {"argument9", GV_ArgumentN<9>, SV_ArgumentN<9>},
    {"argument10", GV_ArgumentN<10>, SV_ArgumentN<10>},
    {"argument11", GV_ArgumentN<11>, SV_ArgumentN<11>},
    {"argument12", GV_ArgumentN<12>, SV_ArgumentN<12>},
    {"argument13", GV_ArgumentN<13>, SV_ArgumentN<13>},
    {"argument14", GV_ArgumentN<14>, SV_ArgumentN<14>},
    {"argument15", GV_ArgumentN<15>, SV_ArgumentN<15>},
    {"argument_count", GV_ArgumentCount, nullptr},
};

template <size_t N>
void RegisterRows(const Row (&rows)[N])
{
    for (const Row& row : rows)
        Variable_BuiltIn_Add(row.name, row.getter, row.setter);
}

void Variable_BuiltIn_RegisterInstance()
{
    RegisterRows(kInstanceRows);
}

void Variable_BuiltIn_RegisterGlobals()
{
    // Must be taken before the global rows go in. With both instance rows added it is 2, the id
    // that argument_relative then gets.
    g_firstGlobalId = g_count;
    RegisterRows(kGlobalRows);
}

} // namespace

void Variable_BuiltIn_Init()
{
    // Init may run again: without this the same rows would be added a second time behind the old
    // ones.
    ReleaseRows();
    Variable_BuiltIn_RegisterInstance();
    Variable_BuiltIn_RegisterGlobals();
}

void Variable_BuiltIn_Add(const char* name, BuiltinGetter getter, BuiltinSetter setter)
{
    if (g_count == BUILTIN_VARIABLE_CAPACITY) {
        g_ReleaseConsole.Output("INTERNAL ERROR: Adding too many variables\n");
        return;
    }
    char* copy = MemoryManager::StrDup(name);
    if (!copy)
        return;
    // The last field records whether a setter exists. g_count is still the new row's id here, and
    // grows only after the map entry is stored.
    g_rows[g_count] = BuiltinVariable{copy, getter, setter, uint8_t(setter ? 1 : 0)};
    g_index.Insert(copy, g_count);
    ++g_count;
}

void Variable_BuiltIn_Free()
{
    ReleaseRows();
    Variable_Global_FreeScopeTable();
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

int32_t Variable_BuiltIn_FirstGlobalId()
{
    return g_firstGlobalId;
}

const BuiltinVariable* Variable_BuiltIn_Row(int32_t id)
{
    return id >= 0 && id < g_count ? &g_rows[id] : nullptr;
}

bool Variable_BuiltIn_Get(ZZObjectBase* self, int32_t id, int32_t index, RValue* result)
{
    // The result is released and reset before the lookup, so an unknown id leaves it unset instead
    // of holding an old value. It must therefore be initialised on entry.
    RValue_Free(result);
    RValue_InitUnset(result);
    const BuiltinVariable* row = Variable_BuiltIn_Row(id);
    return row && row->getter(self, index, result);
}

bool Variable_BuiltIn_Set(ZZObjectBase* self, int32_t id, int32_t index, RValue* value)
{
    const BuiltinVariable* row = Variable_BuiltIn_Row(id);
    return row && row->setter && row->setter(self, index, value);
}
