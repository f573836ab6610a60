/*
 * Reads, writes, saves and loads the variables of the global object, and keeps the byte table
 * behind Variable_IsGlobalId. Reads and writes by id go through the variable's slot and make it
 * when it is absent, while saving only looks slots up. Save and load must handle the same fields
 * in the same order, since nothing in the stream names a field. The table pointer and its length
 * are the state that start-up, id lookup, saving and loading share.
 */
#include "core/Variable_Global.h"

#include "core/Code_Variable.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/Property.h"
#include "core/RValue.h"
#include "core/RValue_Buffer.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "core/Variable_Access.h"
#include "core/ZZObjectBase.h"
#include "data/IBuffer.h"
#include "script/Code_Function.h"
#include "script/Code_Method.h"

#include <vector>

namespace {

constexpr int32_t kScopeTableLength = 10000;
constexpr uint32_t kNewGlobalAttributes = ATTR_ENUMERABLE | ATTR_CONFIGURABLE | ATTR_WRITABLE;
// The least a saved entry takes: a scope byte as s32; an id and a kind word.
constexpr int64_t kScopeEntryBytes = 4;
constexpr int64_t kGlobalEntryBytes = 8;
const char kFormatChanged[] = "Save game format has changed";

uint8_t* g_scope = nullptr;
int32_t g_scopeLength = 0;

ZZObjectBase* UsableGlobal()
{
    ZZObjectBase* global = GC_GetGlobalObject();
    return global && global->m_countHint != 0 ? global : nullptr;
}

// Pointer and length change only here, so the length is 0 whenever the table is null.
// Variable_IsGlobalId relies on that and indexes the table without a null test.
void ReplaceScopeTable(uint8_t* table, int32_t length)
{
    MemoryManager::Free(g_scope);
    g_scope = table;
    g_scopeLength = table ? length : 0;
}

// An unset global that bears a built-in function's name reads as a method value calling that function.
void ReadAsBuiltinFunction(int32_t id, RValue* out)
{
    int32_t function = -1;
    if (Function_Find(Variable_GetName(id), &function) && function < Function_Count())
        Method_FromFunctionId(out, function);
}

// What a read of the global gives, without creating anything.
void ReadForSave(ZZObjectBase* global, int32_t id, RValue* out)
{
    // A lookup that finds no cell leaves out as the caller passed it, so out has to come in unset
    // for the built-in function test below to work.
    if (RValue* cell = global->FindOwnVarSlot(id))
        RValue_GetSlotValue(out, cell, global, INDEX_WHOLE_VALUE);
    if (out->Kind() == VALUE_UNSET)
        ReadAsBuiltinFunction(id, out);
}

void WriteS32(IBuffer* buffer, int32_t number)
{
    RValue scratch;
    RValue_InitReal(&scratch, number);
    buffer->Write(BUFFER_S32, &scratch);
}

std::vector<int32_t> GlobalIds(ZZObjectBase* global)
{
    std::vector<int32_t> ids;
    if (global && global->m_pVariables) {
        for (auto [id, cell] : *global->m_pVariables)
            ids.push_back(id);
    }
    return ids;
}

int32_t GlobalCount(ZZObjectBase* global)
{
    return global && global->m_pVariables ? global->m_pVariables->Count() : 0;
}

bool ReadScopeTable(IBuffer* buffer)
{
    int32_t length = buffer->ReadS32();
    // The length comes from the stream, so it is held against the bytes that remain before
    // anything is allocated: 40 bytes left allow at most 10 entries.
    if (length < 0 || length > buffer->BytesLeft() / kScopeEntryBytes)
        return false;
    auto* table = length > 0 ? static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(length), __FILE__, __LINE__, false))
                             : nullptr;
    if (length > 0 && !table)
        return false;
    for (int32_t i = 0; i < length; ++i)
        table[i] = uint8_t(buffer->ReadS32());
    // The old table is replaced only once the new one is filled; the early returns above leave it
    // in place.
    ReplaceScopeTable(table, length);
    return true;
}

// A value that lost its object in the binary form does not replace the global's.
bool CarriesObject(const RValue* value)
{
    return value->Kind() == VALUE_OBJECT || value->Kind() == VALUE_ACCESSOR;
}

bool ReadGlobal(IBuffer* buffer)
{
    int32_t id = buffer->ReadS32();
    RValue value;
    RValue_InitUnset(&value);
    value.kind = VALUE_UNDEFINED;
    // The value is read even when it will not be stored, so that the buffer stands at the next id
    // afterwards.
    bool whole = RValue_FromBuffer(&value, buffer);
    if (whole && !CarriesObject(&value))
        Variable_Global_Set(id, INDEX_WHOLE_VALUE, &value);
    RValue_Free(&value);
    return whole;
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
    // With the table at its starting length, id 100007 reads byte 7, 109999 reads the last byte
    // and 110000 gives 0. A load can change that length.
    int32_t n = id - VARIABLE_ID_SLOT;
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
    // The method value goes into out only. The slot stays unset, so the name is looked up again on
    // the next such read.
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
    // Taken before the write, because afterwards the slot's kind no longer tells whether the
    // variable was new.
    uint32_t flags = slot->Kind() == VALUE_UNSET ? kNewGlobalAttributes : slot->flags;
    RValue_SetToSlot(slot, value, global, index);
    slot->flags = flags;
}

void Variable_Global_Save(IBuffer* buffer)
{
    WriteS32(buffer, Variable_GlobalCount());
    WriteS32(buffer, g_scopeLength);
    for (int32_t i = 0; i < g_scopeLength; ++i)
        WriteS32(buffer, g_scope[i]);
    ZZObjectBase* global = GC_GetGlobalObject();
    // The ids first: a getter that runs while the values are read may add globals.
    std::vector<int32_t> ids = GlobalIds(global);
    // The count comes from the copied ids, so it matches the entries that follow even if a getter
    // adds globals. Without a global object it is 0.
    WriteS32(buffer, int32_t(ids.size()));
    for (int32_t id : ids) {
        WriteS32(buffer, id);
        RValue value;
        RValue_InitUnset(&value);
        ReadForSave(global, id, &value);
        RValue_ToBuffer(&value, buffer);
        RValue_Free(&value);
    }
}

bool Variable_Global_Load(IBuffer* buffer)
{
    if (buffer->ReadS32() != Variable_GlobalCount() || !ReadScopeTable(buffer)) {
        Runtime_Error(kFormatChanged);
        return false;
    }
    int32_t count = buffer->ReadS32();
    if (count != GlobalCount(GC_GetGlobalObject()))
        Runtime_Error(kFormatChanged);
    if (count < 0 || count > buffer->BytesLeft() / kGlobalEntryBytes)
        return false;
    // Globals set before a broken entry keep their loaded values; nothing is rolled back.
    for (int32_t i = 0; i < count; ++i) {
        if (!ReadGlobal(buffer)) {
            Runtime_Error(kFormatChanged);
            return false;
        }
    }
    return true;
}
