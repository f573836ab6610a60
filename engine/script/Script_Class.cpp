/*
 * Binds a script to the code it runs and fetches its static struct on demand. Prepare has to
 * succeed before m_pCompiledEntry or m_pCode can be used.
 */
#include "script/Script_Class.h"

#include "script/Code_Constructor.h"
#include "script/Code_Function.h"

CScript::CScript(const char* name, int32_t codeIndex) : m_codeIndex(codeIndex), m_pName(name) {}

CScript::~CScript()
{
    delete m_pCode;
}

bool CScript::Prepare()
{
    const CompiledGameDescriptor* game = Code_GetCompiledGame();
    // Dropping bit 31 removes the constructor mark: 0x80000005 gives row 5.
    int32_t row = m_codeIndex & 0x7FFFFFFF;
    if (game && row < game->scriptCount) {
        m_pCompiledEntry = &game->scripts[row];
        return true;
    }
    if (row >= Code_EntryCount())
        return false;
    if (!m_pCode)
        m_pCode = new CCode(m_codeIndex);
    return true;
}

ZZObjectBase* CScript::GetStaticStruct()
{
    // Fetched once and then kept; m_index must be set before the first call.
    if (!m_pStaticStruct)
        m_pStaticStruct = Script_GetStaticStruct(FUNCTION_ID_SCRIPT + m_index);
    return m_pStaticStruct;
}
