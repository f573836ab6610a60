// A script resource: a named function of the game that other code calls by id (100000 plus its index in the
// script table, Script_Main.h) - a script asset, a function declared in a script file, or a constructor: a row of
// the compiled game's script table, or a bytecode block of the data file's code chunk. Main thread only.
#pragma once

#include "script/Code_Main.h"

#include <cstdint>

class ZZObjectBase;

class CScript {
public:
    // The name is not copied: it lives in the data file (or is a constant). Bit 31 of the code index marks a
    // constructor.
    CScript(const char* name, int32_t codeIndex);
    virtual ~CScript();
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    // Takes the compiled game's row for the code index, else a new bytecode block of the code chunk's entry;
    // false when the index names neither.
    bool Prepare();
    // The script's own code block (bytecode), or null.
    CCode* GetCode() const { return m_pCode; }
    // The struct of the function's static variables (Script_GetStaticStruct of the script's id).
    ZZObjectBase* GetStaticStruct();
    bool IsConstructor() const { return (uint32_t(m_codeIndex) & CODE_FLAG_CONSTRUCTOR) != 0; }

    const TSLScriptTableEntry* m_pCompiledEntry = nullptr;
    CCode* m_pCode = nullptr; // owned
    ZZObjectBase* m_pStaticStruct = nullptr;
    int32_t m_index = -1; // in the table
    int32_t m_codeIndex;
    const char* m_pName;
};
