/*
 * Writes the global variables to a saved game and reads them back in two steps.
 * Variable_Global_ReadSaved parses the form into a SavedGlobals without touching the running game,
 * and Variable_Global_ApplySaved then moves that record into the scope table and the globals;
 * Variable_Global_Load runs both in turn. Reader and writer walk the same fields in the same
 * order, so a change to one needs the same change in the other.
 */
#include "data/Variable_Global_Save.h"

#include "core/Code_Variable.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ObjectContainer.h"
#include "core/Property.h"
#include "core/RValue.h"
#include "core/Runtime_Error.h"
#include "core/ZZObjectBase.h"
#include "data/IBuffer.h"
#include "data/RValue_Buffer.h"
#include "data/SavedValues.h"
#include "script/Variable_Global.h"

#include <vector>

namespace {

// The least a saved entry takes: a scope byte as s32; an id and a kind word.
constexpr int32_t kScopeEntryBytes = 4;
constexpr int64_t kGlobalEntryBytes = 8;
const char kFormatChanged[] = "Save game format has changed";

std::vector<int32_t> GlobalIds(ZZObjectBase* global)
{
    std::vector<int32_t> ids;
    if (global && global->m_pVariables) {
        for (auto [id, cell] : *global->m_pVariables)
            ids.push_back(id);
    }
    return ids;
}

// Gives 0 for a missing global object or map, the same number Variable_Global_Save writes when
// GlobalIds finds nothing.
int32_t GlobalCount(ZZObjectBase* global)
{
    return global && global->m_pVariables ? global->m_pVariables->Count() : 0;
}

bool ReadScopeTable(SavedReader& r, SavedGlobals* saved)
{
    int32_t length = r.Count(kScopeEntryBytes);
    if (!r.ok)
        return false;
    auto* table = length > 0 ? static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(length), __FILE__, __LINE__, false))
                             : nullptr;
    if (length > 0 && !table)
        return false;
    for (int32_t i = 0; i < length; ++i)
        table[i] = uint8_t(r.S32());
    // The table goes to the record before r.ok is tested, so the destructor frees it when a read
    // in the loop failed.
    saved->scope = table;
    saved->scopeLength = length;
    return r.ok;
}

// A value that lost its object in the binary form does not replace the global's.
bool CarriesObject(const RValue* value)
{
    return value->Kind() == VALUE_OBJECT || value->Kind() == VALUE_ACCESSOR;
}

bool ReadGlobal(SavedReader& r, SavedGlobals* saved)
{
    int32_t id = r.S32();
    ZZObjectBase* global = GC_GetGlobalObject();
    if (!global || !global->FindOwnVarSlot(id))
        saved->foreignId = true;
    RValue value;
    RValue_InitUndefined(&value);
    bool whole = r.ok && RValue_FromBuffer(&value, r.buffer);
    // The value moves into the record, which frees it later; otherwise it is freed here. A
    // left-out object still returns true, so the read goes on with the next entry.
    if (whole && !CarriesObject(&value))
        saved->values.emplace_back(id, std::move(value));
    else
        RValue_Free(&value);
    return whole;
}

// The keep-alive container lives in a global of its own: no saved value replaces the collector's root.
bool HoldsKeepAliveContainer(int32_t id)
{
    ZZObjectBase* global = GC_GetGlobalObject();
    RValue* cell = global ? global->FindOwnVarSlot(id) : nullptr;
    return cell && cell->Kind() == VALUE_OBJECT && cell->obj == static_cast<ZZObjectBase*>(GC_KeepAliveContainer());
}

} // namespace

void Variable_Global_Save(IBuffer* buffer)
{
    SavedWriter w{buffer};
    w.S32(Variable_GlobalCount());
    int32_t scopeLength = 0;
    const uint8_t* scope = Variable_Global_ScopeTable(&scopeLength);
    w.S32(scopeLength);
    for (int32_t i = 0; i < scopeLength; ++i)
        w.S32(scope[i]);
    ZZObjectBase* global = GC_GetGlobalObject();
    // The ids first: a getter that runs while the values are read may add globals.
    std::vector<int32_t> ids = GlobalIds(global);
    w.S32(int32_t(ids.size()));
    for (int32_t id : ids) {
        w.S32(id);
        RValue value;
        RValue_InitUnset(&value);
        Variable_Global_ReadWhole(id, &value);
        RValue_ToBuffer(&value, buffer);
        RValue_Free(&value);
    }
}

SavedGlobals::~SavedGlobals()
{
    MemoryManager::Free(scope);
    for (auto& [id, value] : values)
        RValue_Free(&value);
}

bool Variable_Global_ReadSaved(IBuffer* buffer, SavedGlobals* saved)
{
    // The record must be fresh: the scope pointer is overwritten without a free, and values are
    // appended.
    SavedReader r{buffer};
    if (r.S32() != Variable_GlobalCount() || !r.ok || !ReadScopeTable(r, saved))
        return false;
    int32_t count = r.S32();
    saved->countDiffers = count != GlobalCount(GC_GetGlobalObject());
    // With 40 bytes left a count of 5 passes and 6 is refused, since 40 / 8 = 5; this bounds the
    // loop before a value is read.
    if (!r.ok || count < 0 || count > buffer->BytesLeft() / kGlobalEntryBytes)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        if (!ReadGlobal(r, saved))
            return false;
    }
    return true;
}

void Variable_Global_ApplySaved(SavedGlobals* saved)
{
    Variable_Global_ReplaceScopeTable(saved->scope, saved->scopeLength);
    // Ownership of the table has passed on; a pointer left here would be freed by the destructor.
    saved->scope = nullptr;
    saved->scopeLength = 0;
    for (auto& [id, value] : saved->values) {
        if (!HoldsKeepAliveContainer(id))
            Variable_Global_Set(id, INDEX_WHOLE_VALUE, &value);
        RValue_Free(&value);
    }
    // The loop freed the values, so the list is emptied here or the destructor would free them a
    // second time.
    saved->values.clear();
}

bool Variable_Global_Load(IBuffer* buffer)
{
    SavedGlobals saved;
    if (!Variable_Global_ReadSaved(buffer, &saved)) {
        Runtime_Error(kFormatChanged);
        return false;
    }
    Variable_Global_ApplySaved(&saved);
    if (saved.countDiffers)
        Runtime_Error(kFormatChanged);
    return true;
}
