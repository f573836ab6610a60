#include "script/Script_Main.h"

#include "script/Code_Constructor.h"

#include <cstring>
#include <vector>

namespace {

std::vector<CScript*> g_scripts;

} // namespace

CScript::CScript(const char* name, int32_t codeIndex) : m_codeIndex(codeIndex), m_pName(name) {}

bool CScript::Prepare()
{
    const CompiledGameDescriptor* game = Code_GetCompiledGame();
    int32_t row = m_codeIndex & 0x7FFFFFFF;
    if (!game || row >= game->scriptCount)
        return false;
    m_pCompiledEntry = &game->scripts[row];
    return true;
}

ZZObjectBase* CScript::GetStaticStruct()
{
    if (!m_pStaticStruct)
        m_pStaticStruct = Script_GetStaticStruct(FUNCTION_ID_SCRIPT + m_index);
    return m_pStaticStruct;
}

void Script_Load(int32_t count, const char* const* names, const int32_t* codeIndices)
{
    Script_Free();
    for (int32_t i = 0; i < count; ++i) {
        CScript* script = names[i] ? new CScript(names[i], codeIndices[i]) : nullptr;
        if (script)
            script->m_index = i;
        g_scripts.push_back(script);
    }
    Function_SetScriptLookup(Script_FindByCodeName);
}

void Script_PrepareAll()
{
    for (CScript* script : g_scripts) {
        if (script)
            script->Prepare();
    }
}

void Script_Free()
{
    for (CScript* script : g_scripts)
        delete script;
    g_scripts.clear();
    Function_SetScriptLookup(nullptr);
}

int32_t Script_Count()
{
    return int32_t(g_scripts.size());
}

CScript* Script_GetByIndex(int32_t index)
{
    return index >= 0 && index < Script_Count() ? g_scripts[size_t(index)] : nullptr;
}

bool Script_IsValid(int32_t indexOrId)
{
    int32_t index = indexOrId >= FUNCTION_ID_SCRIPT ? indexOrId - FUNCTION_ID_SCRIPT : indexOrId;
    return Script_GetByIndex(index) != nullptr;
}

int32_t Script_FindByCodeName(const char* name)
{
    for (int32_t i = 0; i < Script_Count(); ++i) {
        if (g_scripts[size_t(i)] && std::strcmp(g_scripts[size_t(i)]->m_pName, name) == 0)
            return i;
    }
    return -1;
}

CScript* Script_FindByFunction(TSLFunction function)
{
    for (CScript* script : g_scripts) {
        const TSLScriptTableEntry* entry = script ? script->m_pCompiledEntry : nullptr;
        if (entry && reinterpret_cast<TSLFunction>(entry->function) == function)
            return script;
    }
    return nullptr;
}
