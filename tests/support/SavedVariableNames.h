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
        m_names = SlotNames();
    }
    ~SavedVariableNames()
    {
        // Names the test registered follow, in their order: what the test made and the engine keeps (a prototype
        // made on first use, say) holds their ids, which stay theirs unless the test emptied the registry.
        const std::vector<std::string> added = SlotNames();
        Variable_BuiltIn_Free();
        Variable_InitTables(0, int32_t(m_names.size() + added.size()));
        for (const std::string& name : m_names)
            Variable_FindOrAddSlot(name.c_str());
        for (const std::string& name : added)
            Variable_FindOrAddSlot(name.c_str());
        Variable_SetCounts(m_globalCount, m_instanceCount, m_localsCount);
        Error_SetVariableNamesLoaded(m_errorsThrow);
    }
    SavedVariableNames(const SavedVariableNames&) = delete;
    SavedVariableNames& operator=(const SavedVariableNames&) = delete;

private:
    static std::vector<std::string> SlotNames()
    {
        std::vector<std::string> names;
        for (int32_t id = VARIABLE_ID_SLOT;; ++id) {
            const char* name = Variable_GetName(id);
            if (std::strcmp(name, "<unknown variable>") == 0)
                return names;
            names.push_back(name);
        }
    }

    bool m_errorsThrow;
    int32_t m_globalCount;
    int32_t m_instanceCount;
    int32_t m_localsCount;
    std::vector<std::string> m_names;
};
