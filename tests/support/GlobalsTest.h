// The global variables as the tests of their reads and of their saved form set them up: a game (its global
// object), the scope table, a registry of three globals, two script variables "score" and "name", and a built-in
// function "test_counter" that counts its calls, for the globals named like one.
#pragma once

#include "core/Code_Variable.h"
#include "core/Property.h"
#include "core/ZZObjectBase.h"
#include "script/Code_Function.h"
#include "script/Variable_Global.h"
#include "support/GCTestGame.h"
#include "support/SavedVariableNames.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

class GlobalsTest : public testing::Test {
protected:
    void SetUp() override
    {
        Variable_Global_Init();
        Variable_SetCounts(3, 3, 0);
        m_score = Variable_FindOrAddSlot("score");
        m_name = Variable_FindOrAddSlot("name");
    }
    void TearDown() override
    {
        Variable_Global_FreeScopeTable();
        Function_Free();
    }

    static ZZObjectBase* Global() { return GC_GetGlobalObject(); }
    static RValue* Cell(int32_t id) { return Global()->FindOwnVarSlot(id); }

    double Read(int32_t id)
    {
        RValue out = Number(-1);
        Variable_Global_Get(id, INDEX_WHOLE_VALUE, &out, false);
        return out.Kind() == VALUE_NUMBER ? out.val : -100;
    }

    // Registers "test_counter" and gives the id of a global of that name.
    static int32_t AddCounter()
    {
        Function_Add("test_counter", [](RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*) {
            RValue_InitReal(&result, ++s_counterCalls);
        }, 0, 1);
        return Variable_FindOrAddSlot("test_counter");
    }

    static inline int s_counterCalls = 0;
    SavedVariableNames m_saved{true};
    GCTestGame m_game;
    int32_t m_score = -1;
    int32_t m_name = -1;
};
