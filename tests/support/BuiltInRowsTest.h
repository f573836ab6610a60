// Reading and writing built-in variables by name as compiled code does, for the tests of every subsystem's rows of
// the table: a derived fixture registers the runs it tests and chooses the object the rows run for (m_self).
// The table is emptied when the test ends, and TearDown puts the sources back.
#pragma once

#include "core/Property.h"
#include "core/RValue.h"
#include "core/Variable_BuiltIn.h"
#include "support/GCTestGame.h"
#include "support/SavedVariableNames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

class BuiltInRowsTest : public testing::Test {
protected:
    void TearDown() override { Variable_BuiltIn_SetSources(BuiltinVariableSources{}); }

    static int32_t Id(const char* name)
    {
        int32_t id = Variable_BuiltIn_Find(name);
        EXPECT_GE(id, 0) << name;
        return id;
    }

    // The number (or a ref's index) the getter gives; NaN for undefined, -1000 for other kinds.
    double Get(const char* name, int32_t index = INDEX_WHOLE_VALUE)
    {
        RValue result;
        RValue_InitUnset(&result);
        EXPECT_TRUE(Variable_BuiltIn_Get(m_self, Id(name), index, &result)) << name;
        double answer = result.Kind() == VALUE_NUMBER ? result.val
                        : result.Kind() == VALUE_REF  ? result.v32
                        : result.Kind() == VALUE_UNDEFINED ? NAN
                                                            : -1000;
        RValue_Free(&result);
        return answer;
    }

    std::string GetText(const char* name)
    {
        RValue result;
        RValue_InitUnset(&result);
        Variable_BuiltIn_Get(m_self, Id(name), INDEX_WHOLE_VALUE, &result);
        std::string text = result.Kind() == VALUE_STRING && result.str->text ? result.str->text : "<none>";
        RValue_Free(&result);
        return text;
    }

    bool Set(const char* name, double number, int32_t index = INDEX_WHOLE_VALUE)
    {
        RValue value;
        RValue_InitReal(&value, number);
        return Variable_BuiltIn_Set(m_self, Id(name), index, &value);
    }

    void SetText(const char* name, const char* text)
    {
        RValue value;
        RValue_InitString(&value, text);
        Variable_BuiltIn_Set(m_self, Id(name), INDEX_WHOLE_VALUE, &value);
        RValue_Free(&value);
    }

    ZZObjectBase* m_self = nullptr;
    SavedVariableNames m_names{true};
    GCTestGame m_game;
};
