// For tests that empty the variable name registry or fill the built-in variable table: afterwards the slot names
// registered before get their ids back (objects that earlier tests left still hold those ids), the built-in table
// is empty again, and script errors throw or show as they did.
#pragma once

#include "core/Code_Variable.h"
#include "core/Runtime_Error.h"
#include "core/Variable_BuiltIn.h"

#include <cstring>
#include <string>
#include <vector>

class SavedVariableNames {
public:
    explicit SavedVariableNames(bool errorsThrow)
        : m_errorsThrow(errorsThrow), m_globalCount(Variable_GlobalCount()),
          m_instanceCount(Variable_InstanceCount()), m_localsCount(Variable_LocalsCount())
    {
        for (int32_t id = VARIABLE_ID_SLOT;; ++id) {
            const char* name = Variable_GetName(id);
            if (std::strcmp(name, "<unknown variable>") == 0)
                break;
            m_names.push_back(name);
        }
    }
    ~SavedVariableNames()
    {
        Variable_BuiltIn_Free();
        Variable_InitTables(0, int32_t(m_names.size()));
        for (const std::string& name : m_names)
            Variable_FindOrAddSlot(name.c_str());
        Variable_SetCounts(m_globalCount, m_instanceCount, m_localsCount);
        Error_SetVariableNamesLoaded(m_errorsThrow);
    }
    SavedVariableNames(const SavedVariableNames&) = delete;
    SavedVariableNames& operator=(const SavedVariableNames&) = delete;

private:
    bool m_errorsThrow;
    int32_t m_globalCount;
    int32_t m_instanceCount;
    int32_t m_localsCount;
    std::vector<std::string> m_names;
};
