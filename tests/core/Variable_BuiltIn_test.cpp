/*
 * Checks the table that gives built-in variables their ids, getters and setters. Init numbers the
 * instance rows first and the globals after them, Add appends at the end, and Free empties the
 * table so that Init can fill it again. The table is shared state, so SetUp fills it with the same
 * three runs of rows before each test, and the ids in the checks depend on that order.
 */
#include "core/Variable_BuiltIn.h"

#include "core/Property.h"
#include "core/RValue.h"
#include "support/BuiltInRowsTest.h"
#include "support/ConsoleCapture.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

bool Getter(ZZObjectBase*, int32_t, RValue* result)
{
    RValue_InitReal(result, 1);
    return true;
}

bool Setter(ZZObjectBase*, int32_t, RValue*)
{
    return true;
}

// Runs as subsystems hand them over: two instance rows, then two runs of globals.
const BuiltinVariableRow kInstance[] = {{"x", Getter, Setter}, {"id", Getter, nullptr}};
const BuiltinVariableRow kGlobal[] = {{"room", Getter, Setter}};
const BuiltinVariableRow kLateGlobal[] = {{"fps", Getter, nullptr}, {"score", Getter, Setter}};
const BuiltinVariableRows kInstanceRows{kInstance, 2};
const BuiltinVariableRows kGlobalRows{kGlobal, 1};
const BuiltinVariableRows kLateGlobalRows{kLateGlobal, 2};

class BuiltInVariables : public BuiltInRowsTest {
protected:
    void SetUp() override { Variable_BuiltIn_Init({kInstanceRows}, {kGlobalRows, kLateGlobalRows}); }
};

TEST_F(BuiltInVariables, RunsRegisterInTheirOrderAndTheGlobalsFollowTheInstanceRows)
{
    // The two instance rows take ids 0 and 1, room follows as 2, and the second run of globals
    // gives fps 3 and score 4.
    EXPECT_EQ(Variable_BuiltIn_FirstGlobalId(), 2);
    EXPECT_EQ(Id("x"), 0);
    EXPECT_EQ(Id("room"), 2);
    EXPECT_EQ(Id("score"), 4);
    EXPECT_EQ(Variable_BuiltIn_Count(), 5);
    EXPECT_EQ(Variable_BuiltIn_Row(Id("x"))->writable, 1);
    EXPECT_EQ(Variable_BuiltIn_Row(Id("id"))->writable, 0) << "no setter, read-only";
}

TEST_F(BuiltInVariables, IdsThatNameNoRowAreRefused)
{
    int32_t count = Variable_BuiltIn_Count();
    EXPECT_STREQ(Variable_BuiltIn_GetName(-1), "<unknown built-in variable>");
    EXPECT_STREQ(Variable_BuiltIn_GetName(count), "<unknown built-in variable>");
    EXPECT_EQ(Variable_BuiltIn_Find("nothing"), -1);
    for (int32_t id : {VARIABLE_ID_BUILTIN_LIMIT, count, -1}) {
        // The result starts as 5 to show that a failed read overwrites it with unset rather than
        // leaving the old value.
        RValue result = Number(5);
        EXPECT_FALSE(Variable_BuiltIn_Get(nullptr, id, INDEX_WHOLE_VALUE, &result)) << id;
        EXPECT_EQ(result.kind, VALUE_UNSET) << id;
    }
    RValue value = Number(1);
    EXPECT_FALSE(Variable_BuiltIn_Set(nullptr, Id("fps"), INDEX_WHOLE_VALUE, &value)) << "read-only";
    EXPECT_FALSE(Variable_BuiltIn_Set(nullptr, count, INDEX_WHOLE_VALUE, &value));
}

TEST_F(BuiltInVariables, TheTableHoldsFiveHundredRows)
{
    ConsoleCapture console;
    // Each name carries the current count, which keeps the names distinct. The loop ends because
    // every Add below the capacity raises that count.
    while (Variable_BuiltIn_Count() < BUILTIN_VARIABLE_CAPACITY)
        Variable_BuiltIn_Add(("extra" + std::to_string(Variable_BuiltIn_Count())).c_str(), Getter, nullptr);
    EXPECT_EQ(console.Text().find("INTERNAL ERROR"), std::string::npos);
    Variable_BuiltIn_Add("one too many", Getter, nullptr);
    EXPECT_EQ(Variable_BuiltIn_Count(), BUILTIN_VARIABLE_CAPACITY);
    EXPECT_EQ(Variable_BuiltIn_Find("one too many"), -1);
    EXPECT_NE(console.Text().find("INTERNAL ERROR: Adding too many variables"), std::string::npos);
    // With the shell's message box installed the text goes there instead.
    static std::string shown;
    // The lambda is passed as a callback without captures; a static can be used without one, but
    // it keeps its text between runs and is cleared first.
    shown.clear();
    Variable_BuiltIn_SetMessageBox([](const char* text) {
        shown = text;
        return 0;
    });
    Variable_BuiltIn_Add("two too many", Getter, nullptr);
    // The callback is taken out again before the checks, so that it does not stay installed for
    // later tests.
    Variable_BuiltIn_SetMessageBox(nullptr);
    EXPECT_EQ(shown, "INTERNAL ERROR: Adding too many variables");
    EXPECT_EQ(Variable_BuiltIn_Count(), BUILTIN_VARIABLE_CAPACITY);
}

TEST_F(BuiltInVariables, ANameRegisteredTwiceFindsTheLaterRow)
{
    int32_t before = Variable_BuiltIn_Count();
    Variable_BuiltIn_Add("twice", Getter, nullptr);
    Variable_BuiltIn_Add("twice", Getter, nullptr);
    // Both rows are kept, so the count grows by two. The name leads to the second row, at before +
    // 1, while the first is still reachable by its id.
    EXPECT_EQ(Variable_BuiltIn_Find("twice"), before + 1);
    EXPECT_STREQ(Variable_BuiltIn_GetName(before), "twice");
    EXPECT_EQ(Variable_BuiltIn_Count(), before + 2);
}

TEST_F(BuiltInVariables, FreeEmptiesAndInitGivesTheSameIdsAgain)
{
    // The names are copied into strings, so the comparison after the second Init does not lean on
    // rows that Free has emptied.
    std::map<std::string, int32_t> ids;
    for (int32_t id = 0; id < Variable_BuiltIn_Count(); ++id)
        ids[Variable_BuiltIn_GetName(id)] = id;
    int32_t first = Variable_BuiltIn_FirstGlobalId();
    Variable_BuiltIn_Free();
    EXPECT_EQ(Variable_BuiltIn_Count(), 0);
    EXPECT_EQ(Variable_BuiltIn_Find("x"), -1);
    Variable_BuiltIn_Init({kInstanceRows}, {kGlobalRows, kLateGlobalRows});
    for (const auto& [name, id] : ids)
        EXPECT_EQ(Variable_BuiltIn_Find(name.c_str()), id) << name;
    EXPECT_EQ(Variable_BuiltIn_FirstGlobalId(), first);
}

} // namespace
