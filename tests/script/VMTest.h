// Bytecode programs for the interpreter's tests: listings assembled by tools/datafile, made into the code blocks
// and scripts of a game without compiled code, run with VM_Exec on a struct as self.
#pragma once

#include "datafile/Assembler.h"
#include "core/Code_Variable.h"
#include "core/GC.h"
#include "core/ObjectContainer.h"
#include "script/Code_Function.h"
#include "script/Code_Main.h"
#include "script/Function_Internals.h"
#include "script/Instance_Target.h"
#include "script/Script_Main.h"
#include "script/VM_Exec.h"
#include "support/GCTestGame.h"
#include "support/ScriptErrors.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

class VMTest : public testing::Test {
protected:
    void SetUp() override
    {
        Function_Free();
        Function_RegisterInternals();
        Function_Add("record", Record, 1, 1);
        Function_Add("fail", Fail, 1, 1);
        Error_SetVariableNamesLoaded(true);
        VM_Init();
        s_pumps = 0;
        s_recorded.clear();
        VM_SetHooks(VMHooks{[] { ++s_pumps; }, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
        VM_SetStringTable(0, nullptr);
        m_self = NewTestStruct();
        GC_KeepAlive(m_self);
    }

    void TearDown() override
    {
        ObjectContainer_Remove(m_self);
        Instance_SetTargetWalker(nullptr);
        Code_FreeTable();
        Script_Free();
        Code_SetEntries(nullptr, 0);
        VM_SetStringTable(0, nullptr);
        Function_Free();
        s_strings = nullptr;
    }

    // A block from a listing; its code index. A script's blocks are named so that calls find them.
    int32_t AddBlock(const std::string& name, const std::string& listing, int32_t argc = 0, int32_t locals = 4)
    {
        std::string error;
        datafile::AsmLookups lookups{[this](const std::string& n) { return FunctionId(n); },
                                     [](const std::string& n) { return Variable_FindOrAddSlot(n.c_str()); },
                                     [this](const std::string& text) { return StringIndex(text); }};
        m_words.push_back(datafile::Assemble(listing, lookups, &error));
        EXPECT_EQ(error, "") << name;
        m_names.push_back(name);
        CodeEntry entry{};
        entry.name = m_names.back().c_str();
        entry.code = reinterpret_cast<const uint8_t*>(m_words.back().data());
        entry.length = int32_t(4 * m_words.back().size());
        entry.localsCount = locals;
        entry.argumentWord = uint16_t(argc);
        m_entries.push_back(entry);
        Code_SetEntries(m_entries.data(), int32_t(m_entries.size()));
        return int32_t(m_entries.size() - 1);
    }

    // Scripts are declared before any listing calls them: script i has the id 100000 + i.
    void DeclareScripts(const std::vector<std::string>& names) { m_scripts = names; }
    void AddScript(const std::string& name, const std::string& listing, int32_t argc = 0, int32_t locals = 4)
    {
        m_scriptCodes.push_back(AddBlock(name, listing, argc, locals));
    }
    // Makes the script table once every declared script has its block.
    void LoadScripts()
    {
        std::vector<const char*> names;
        for (const std::string& n : m_scripts)
            names.push_back(n.c_str());
        Script_Load(int32_t(names.size()), names.data(), m_scriptCodes.data());
        Script_PrepareAll();
    }

    // Runs the block with numbers as its arguments.
    RValue Run(int32_t codeIndex, const std::vector<double>& numbers = {})
    {
        CCode* code = Code_GetBlock(Code_CreateBlock(codeIndex));
        std::vector<RValue> args(numbers.size());
        for (size_t i = 0; i < numbers.size(); ++i)
            RValue_InitReal(&args[i], numbers[i]);
        RValue result = Undefined();
        VM_Exec(code, m_self, m_self, &result, nullptr, int32_t(args.size()), args.data());
        return result;
    }

    // Runs a listing as a block of its own.
    RValue RunListing(const std::string& listing) { return Run(AddBlock("tsl_test", listing)); }
    // The same into a value the test already holds (released first): assigning the returned value would take a
    // second reference to what it holds, which nothing releases.
    void RunListingInto(RValue* out, const std::string& listing)
    {
        RValue result = RunListing(listing);
        RValue_Free(out);
        std::memcpy(static_cast<void*>(out), &result, sizeof result);
    }
    std::string ErrorOf(const std::string& listing)
    {
        int32_t index = AddBlock("tsl_test", listing);
        return ScriptErrorOf([&] {
            RValue result = Run(index);
            RValue_Free(&result);
        });
    }

    int32_t FunctionId(const std::string& name)
    {
        for (size_t i = 0; i < m_scripts.size(); ++i) {
            if (m_scripts[i] == name)
                return FUNCTION_ID_SCRIPT + int32_t(i);
        }
        int32_t id = -1;
        Function_Find(name.c_str(), &id);
        return id;
    }

    uint32_t StringIndex(const std::string& text)
    {
        m_strings.push_back(text);
        s_strings = &m_strings;
        VM_SetStringTable(uint32_t(m_strings.size()), [](uint32_t i) { return (*s_strings)[i].c_str(); });
        return uint32_t(m_strings.size() - 1);
    }

    static void Record(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
    {
        bool text = args[0].Kind() == VALUE_STRING && args[0].str && args[0].str->text;
        s_recorded.push_back(text ? std::string(args[0].str->text) : std::to_string(RValue_ToInt32(&args[0])));
    }
    static void Fail(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
    {
        Runtime_ErrorText(args[0].str->text);
    }

    static inline int s_pumps = 0;
    static inline std::vector<std::string> s_recorded;
    static inline std::deque<std::string>* s_strings = nullptr;

    ZZObjectBase* m_self = nullptr;
    std::deque<std::vector<uint32_t>> m_words;
    std::deque<std::string> m_names;
    std::deque<std::string> m_strings;
    std::vector<CodeEntry> m_entries;
    std::vector<std::string> m_scripts;
    std::vector<int32_t> m_scriptCodes;
};

inline std::string TextOf(const RValue& value)
{
    return value.Kind() == VALUE_STRING && value.str && value.str->text ? value.str->text : "";
}
