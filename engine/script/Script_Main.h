// Scripts: the table of the game's named functions, whose ids are 100000 plus their index.
//
// What code blocks, method values and errors need of the table stands here: the scripts with their compiled rows
// and static structs, and the lookups by index and by function. Reading the SCPT chunk (its reader hands the
// entries to Script_Load), the global scripts, Script_Execute and the script built-ins join it with the scripts'
// own issue. Main thread only.
#pragma once

#include "script/Code_Function.h"
#include "script/Code_Main.h"

#include <cstdint>

class ZZObjectBase;

class CScript {
public:
    // The name is not copied: it lives in the data file (or is a constant). Bit 31 of the code index marks a
    // constructor.
    CScript(const char* name, int32_t codeIndex);
    virtual ~CScript() = default;
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    // Takes the compiled game's row for the code index; false without a compiled game or with no such row.
    bool Prepare();
    // The struct of the function's static variables (Script_GetStaticStruct of the script's id).
    ZZObjectBase* GetStaticStruct();
    bool IsConstructor() const { return (uint32_t(m_codeIndex) & CODE_FLAG_CONSTRUCTOR) != 0; }

    const TSLScriptTableEntry* m_pCompiledEntry = nullptr;
    ZZObjectBase* m_pStaticStruct = nullptr;
    int32_t m_index = -1; // in the table
    int32_t m_codeIndex;
    const char* m_pName;
};

// Makes the table from the SCPT entries (a null name is an empty slot) and lets Function_Find resolve the names.
void Script_Load(int32_t count, const char* const* names, const int32_t* codeIndices);
// Prepares every script in index order.
void Script_PrepareAll();
// Deletes every script and empties the table.
void Script_Free();

int32_t Script_Count();
// Null outside 0 .. count - 1 and for an empty slot.
CScript* Script_GetByIndex(int32_t index);
// An index, or an id of 100000 and above, that names a present script.
bool Script_IsValid(int32_t indexOrId);
// The index of the script with exactly that name, or -1.
int32_t Script_FindByCodeName(const char* name);
// The script whose compiled function this is, or null.
CScript* Script_FindByFunction(TSLFunction function);
