/*
 * Stores global variables as own variables of the global object, and separately keeps a byte table
 * that says which script ids are globals. Reads and writes fetch a slot from the global object and
 * hand it to the shared slot functions; they do not consult the table. ReplaceScopeTable is the
 * one place that changes the table, which keeps its pointer and length in step.
 */
#include "script/Variable_Global.h"

#include "core/Code_Variable.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/Property.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "core/Variable_Access.h"
#include "core/ZZObjectBase.h"
#include "script/Code_Function.h"
#include "script/Code_Method.h"


namespace {

constexpr int32_t kScopeTableLength = 10000;
constexpr uint32_t kNewGlobalAttributes = ATTR_ENUMERABLE | ATTR_CONFIGURABLE | ATTR_WRITABLE;

uint8_t* g_scope = nullptr;
int32_t g_scopeLength = 0;

ZZObjectBase* UsableGlobal()
{
    ZZObjectBase* global = GC_GetGlobalObject();
    return global && global->m_countHint != 0 ? global : nullptr;
}

void ReplaceScopeTable(uint8_t* table, int32_t length)
{
    // The current table is freed before the new one is stored, so a caller must not pass the
    // current one back in.
    MemoryManager::Free(g_scope);
    g_scope = table;
    // A null table gets length 0, which makes Variable_IsGlobalId answer 0 for every id.
    g_scopeLength = table ? length : 0;
}

// An unset global that bears a built-in function's name reads as a method value calling that function.
void ReadAsBuiltinFunction(int32_t id, RValue* out)
{
    int32_t function = -1;
    if (Function_Find(Variable_GetName(id), &function) && function < Function_Count())
        Method_FromFunctionId(out, function);
}

} // namespace

void Variable_Global_Init()
{
    ReplaceScopeTable(static_cast<uint8_t*>(MemoryManager::Alloc(kScopeTableLength, __FILE__, __LINE__, true)),
                      kScopeTableLength);
}

void Variable_Global_FreeScopeTable()
{
    ReplaceScopeTable(nullptr, 0);
}

uint8_t Variable_IsGlobalId(int32_t id)
{
    int32_t n = id - VARIABLE_ID_SLOT;
    // Id 100005 reads byte 5; id 110000 lies just past a table of 10000. The lower test keeps n
    // from being a negative index.
    return id >= VARIABLE_ID_SLOT && n < g_scopeLength ? g_scope[n] : 0;
}

bool Variable_Global_Get(int32_t id, int32_t index, RValue* out, bool makeArray)
{
    ZZObjectBase* global = UsableGlobal();
    RValue* slot = global ? global->GetOrAddOwnVarSlot(id) : nullptr;
    if (!slot)
        return false;
    if (makeArray && slot->Kind() != VALUE_ARRAY)
        Variable_MakeEmptyArray(global, slot);
    bool read = RValue_GetFromSlot(out, slot, global, index, false, false);
    // Also tried after a failed read; the returned result remains that of the slot.
    if (out->Kind() == VALUE_UNSET)
        ReadAsBuiltinFunction(id, out);
    return read;
}

void Variable_Global_Set(int32_t id, int32_t index, const RValue* value)
{
    ZZObjectBase* global = GC_GetGlobalObject();
    if (!global)
        return;
    GCRootScope root(global);
    RValue* slot = global->m_countHint != 0 ? global->GetOrAddOwnVarSlot(id) : nullptr;
    if (!slot)
        return;
    // Taken before the write, which may change the slot's flags, and put back after it.
    uint32_t flags = slot->Kind() == VALUE_UNSET ? kNewGlobalAttributes : slot->flags;
    RValue_SetToSlot(slot, value, global, index);
    slot->flags = flags;
}

const uint8_t* Variable_Global_ScopeTable(int32_t* length)
{
    *length = g_scopeLength;
    return g_scope;
}

void Variable_Global_ReplaceScopeTable(uint8_t* table, int32_t length)
{
    ReplaceScopeTable(table, length);
}

void Variable_Global_ReadWhole(int32_t id, RValue* out)
{
    ZZObjectBase* global = GC_GetGlobalObject();
    if (RValue* cell = global ? global->FindOwnVarSlot(id) : nullptr)
        RValue_GetSlotValue(out, cell, global, INDEX_WHOLE_VALUE);
    // Without a slot out is not written, so the caller must pass an unset out for the function
    // lookup to take place.
    if (out->Kind() == VALUE_UNSET)
        ReadAsBuiltinFunction(id, out);
}
