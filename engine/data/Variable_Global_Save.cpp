#include "data/Variable_Global_Save.h"

#include "core/Code_Variable.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/Property.h"
#include "core/RValue.h"
#include "core/Runtime_Error.h"
#include "core/ZZObjectBase.h"
#include "data/IBuffer.h"
#include "data/RValue_Buffer.h"
#include "script/Variable_Global.h"

#include <vector>

namespace {

// The least a saved entry takes: a scope byte as s32; an id and a kind word.
constexpr int64_t kScopeEntryBytes = 4;
constexpr int64_t kGlobalEntryBytes = 8;
const char kFormatChanged[] = "Save game format has changed";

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
    if (length < 0 || length > buffer->BytesLeft() / kScopeEntryBytes)
        return false;
    auto* table = length > 0 ? static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(length), __FILE__, __LINE__, false))
                             : nullptr;
    if (length > 0 && !table)
        return false;
    for (int32_t i = 0; i < length; ++i)
        table[i] = uint8_t(buffer->ReadS32());
    Variable_Global_ReplaceScopeTable(table, length);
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
    bool whole = RValue_FromBuffer(&value, buffer);
    if (whole && !CarriesObject(&value))
        Variable_Global_Set(id, INDEX_WHOLE_VALUE, &value);
    RValue_Free(&value);
    return whole;
}

} // namespace

void Variable_Global_Save(IBuffer* buffer)
{
    WriteS32(buffer, Variable_GlobalCount());
    int32_t scopeLength = 0;
    const uint8_t* scope = Variable_Global_ScopeTable(&scopeLength);
    WriteS32(buffer, scopeLength);
    for (int32_t i = 0; i < scopeLength; ++i)
        WriteS32(buffer, scope[i]);
    ZZObjectBase* global = GC_GetGlobalObject();
    // The ids first: a getter that runs while the values are read may add globals.
    std::vector<int32_t> ids = GlobalIds(global);
    WriteS32(buffer, int32_t(ids.size()));
    for (int32_t id : ids) {
        WriteS32(buffer, id);
        RValue value;
        RValue_InitUnset(&value);
        Variable_Global_ReadWhole(id, &value);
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
    for (int32_t i = 0; i < count; ++i) {
        if (!ReadGlobal(buffer)) {
            Runtime_Error(kFormatChanged);
            return false;
        }
    }
    return true;
}
