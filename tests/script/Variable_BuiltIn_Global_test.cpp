/*
 * Checks the global rows of the built-in variable table by name: limits, captions, errors, folders
 * and the arguments of the running call. The fixture registers global rows only, and a test then
 * goes from a name to its row and through that row's getter or setter. What the host supplies,
 * such as raised events and folders, comes from a BuiltinVariableSources that a test installs
 * before it uses the row. Run state is global, so it is reset on both sides of a test.
 * ArgumentVariables adds three sample arguments, which the rows see only while a
 * CodeArgumentsScope is open.
 */
#include "script/Variable_BuiltIn_Rows.h"

#include "core/Property.h"
#include "core/RefArray.h"
#include "script/Code_Arguments.h"
#include "script/Code_Event.h"
#include "script/Variable_RunState.h"
#include "support/BuiltInRowsTest.h"
#include "support/ConsoleCapture.h"
#include "support/ScriptErrors.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

// Script execution's global rows, the room's run left out.
class GlobalRows : public BuiltInRowsTest {
protected:
    void SetUp() override
    {
        // The first list, for instance rows, is empty, and the second joins two groups of global
        // rows. A name from outside these groups has no row here.
        Variable_BuiltIn_Init({}, {g_GlobalVariableRowsBeforeRoom, g_GlobalVariableRowsAfterRoom});
        Variable_RunState_Reset();
    }
    void TearDown() override
    {
        // Captions and flags such as showScoreWasSet live in a global, so a value left by one test
        // would reach the next.
        Variable_RunState_Reset();
        BuiltInRowsTest::TearDown();
    }
};

TEST_F(GlobalRows, LivesAndHealthRaiseTheirEventsWhenTheyRunOut)
{
    // Static, so the lambda below can use it without a capture. It therefore outlives one run of
    // the test and has to be cleared first.
    static std::vector<std::pair<int32_t, int32_t>> raised;
    raised.clear();
    BuiltinVariableSources sources{};
    sources.raiseEventAll = [](int32_t type, int32_t subtype) { raised.emplace_back(type, subtype); };
    Variable_BuiltIn_SetSources(sources);
    // The step from 1 to 0 raises (7, 6). The step from 0 to -1 raises nothing, since the value
    // had already run out.
    Set("lives", 1);
    Set("lives", 0);
    Set("lives", -1);
    EXPECT_EQ(raised, (std::vector<std::pair<int32_t, int32_t>>{{7, 6}}));
    Set("health", 10);
    Set("health", 0);
    EXPECT_EQ(raised.back(), (std::pair<int32_t, int32_t>{7, 9}));
    EXPECT_EQ(raised.size(), 2u);
    // Health keeps its fraction, while score goes to the nearest whole number with halves to even,
    // so 2.5 becomes 2.
    Set("health", 2.5);
    EXPECT_EQ(Get("health"), 2.5) << "unrounded";
    Set("score", 2.5);
    EXPECT_EQ(Get("score"), 2) << "rounded";
}

TEST_F(GlobalRows, RunStateRows)
{
    ConsoleCapture console;
    // The setter stores 0 instead of the 3 it is given, and the console message is how a script's
    // author learns of it.
    Set("transition_kind", 3);
    EXPECT_EQ(Get("transition_kind"), 0);
    EXPECT_NE(console.Text().find("BUG: Room transitions don't function well - setting to 0 - look at "
                                  "Variable_BuiltIn SV_TransitionKind() .\n"),
              std::string::npos);
    EXPECT_EQ(GetText("caption_health"), "Health: ");
    EXPECT_EQ(GetText("caption_score"), "");
    SetText("caption_score", "Points: ");
    EXPECT_EQ(GetText("caption_score"), "Points: ");
    Set("caption_score", 5);
    EXPECT_EQ(GetText("caption_score"), "") << "another kind clears the caption";
    Set("show_score", 0);
    EXPECT_EQ(Get("show_score"), 0);
    // The flag is 1 although the value written was 0: it records that the row was written, not
    // what it holds.
    EXPECT_EQ(g_VariableRunState.showScoreWasSet, 1);
    EXPECT_EQ(Get("lives"), -1);
    EXPECT_EQ(Get("cursor_sprite"), -1);
}

TEST_F(GlobalRows, ConstantsAndErrors)
{
    // NaN is unequal to itself, so isnan is needed where EXPECT_EQ could not pass.
    EXPECT_TRUE(std::isnan(Get("NaN")));
    EXPECT_TRUE(std::isinf(Get("infinity")));
    EXPECT_TRUE(std::isnan(Get("undefined")));
    // The boundary is 0.5 itself: 0.5 counts as true and 0.4 as false. Rounding halves to even
    // would make both 0.
    Set("error_occurred", 0.5);
    EXPECT_EQ(Get("error_occurred"), 1);
    Set("error_occurred", 0.4);
    EXPECT_EQ(Get("error_occurred"), 0);
    SetText("error_last", "it broke");
    EXPECT_EQ(GetText("error_last"), "it broke");
    Set("error_last", 1);
    EXPECT_EQ(GetText("error_last"), "");
}

TEST_F(GlobalRows, AWorkingDirectoryWithoutSeparatorReadsAsTheSeparatorAlone)
{
    Variable_InitProgramDirectory("data.win");
    EXPECT_EQ(GetText("working_directory"), "/");
}

TEST_F(GlobalRows, FoldersAreTheSourcesAnswersEndingWithTheSeparator)
{
    // With no sources installed the first two folders still end in a separator, but temp_directory
    // has no such fallback.
    EXPECT_EQ(GetText("program_directory"), "/") << "without a source";
    EXPECT_EQ(GetText("game_save_id"), "/");
    EXPECT_TRUE(std::isnan(Get("temp_directory"))) << "undefined";
    BuiltinVariableSources sources{};
    // The program path is cut after its last separator, which drops the file name. The save folder
    // already ends with one and does not get a second, and the temporary folder is returned as
    // given, with none added.
    sources.programPath = [] { return "/opt/harbor/tovrick"; };
    sources.saveDirectory = [] { return "/home/ann/.local/share/harbor/"; };
    sources.tempDirectory = [] { return "/run/user/1000/harbor.x1y2z3"; };
    Variable_BuiltIn_SetSources(sources);
    EXPECT_EQ(GetText("program_directory"), "/opt/harbor/");
    EXPECT_EQ(GetText("game_save_id"), "/home/ann/.local/share/harbor/");
    EXPECT_EQ(GetText("temp_directory"), "/run/user/1000/harbor.x1y2z3");
}

// Supplies the number 10, the array [5, 6, 7] and a string, so one call covers plain, indexed and
// replaced arguments.
class ArgumentVariables : public GlobalRows {
protected:
    void SetUp() override
    {
        GlobalRows::SetUp();
        m_args[0] = Number(10);
        ArrayValue(&m_args[1], Array_Create());
        for (double d : {5.0, 6.0, 7.0}) {
            RValue e = Number(d);
            m_args[1].arr->Append(&e);
        }
        RValue_InitString(&m_args[2], "s");
    }
    void TearDown() override
    {
        // A test may have changed an argument's kind, so each is freed as what it holds now.
        for (RValue& v : m_args)
            RValue_Free(&v);
        GlobalRows::TearDown();
    }

    // Passes no instance, as these rows depend on the running call alone. A result of -1 means the
    // row wrote nothing, and -100 means it gave something other than a number.
    double Read(const char* name, int32_t index)
    {
        RValue result = Number(-1);
        Variable_BuiltIn_Get(nullptr, Id(name), index, &result);
        return result.Kind() == VALUE_NUMBER ? result.val : -100;
    }

    RValue m_args[3];
};

TEST_F(ArgumentVariables, ReadTheRunningCall)
{
    CodeArgumentsScope call(3, m_args);
    EXPECT_EQ(Read("argument_count", INDEX_WHOLE_VALUE), 3);
    EXPECT_EQ(Read("argument0", INDEX_WHOLE_VALUE), 10);
    // On a numbered row the index goes into the argument's array, so 2 picks 7 from [5, 6, 7]. On
    // "argument" the index picks the argument itself.
    EXPECT_EQ(Read("argument1", 2), 7) << "an index reads into an array argument";
    EXPECT_EQ(Read("argument", 0), 10);
    RValue whole = Number(0);
    Variable_BuiltIn_Get(nullptr, Id("argument"), 1, &whole);
    EXPECT_EQ(whole.Kind(), VALUE_ARRAY);
    EXPECT_EQ(whole.arr, m_args[1].arr);
    RValue missing = Number(0);
    EXPECT_TRUE(Variable_BuiltIn_Get(nullptr, Id("argument5"), INDEX_WHOLE_VALUE, &missing));
    EXPECT_EQ(missing.Kind(), VALUE_UNDEFINED) << "a missing argument is undefined, without error";
    // Three arguments make 0 to 2 the readable slots. Unlike argument5 above, the indexed form
    // raises an error for a slot not given, and also when no index is given.
    for (int32_t index : {3, -1, INDEX_WHOLE_VALUE})
        EXPECT_EQ(ScriptErrorOf([&] { Read("argument", index); }),
                  "illegal access of argument, argument is not provided to script")
            << index;
}

TEST_F(ArgumentVariables, WriteTheRunningCallAndClampTheSlot)
{
    {
        CodeArgumentsScope call(3, m_args);
        RValue value = Number(99);
        // Slot 20 falls back to slot 0, so the 10 there becomes 99. Slot 5, tried further down,
        // lies within 0..15 and is not moved, so it fails because the call has only three
        // arguments.
        EXPECT_TRUE(Variable_BuiltIn_Set(nullptr, Id("argument"), 20, &value));
        EXPECT_EQ(m_args[0].val, 99) << "a slot outside 0..15 is slot 0";
        value = Number(42);
        EXPECT_TRUE(Variable_BuiltIn_Set(nullptr, Id("argument1"), 0, &value));
        EXPECT_EQ(m_args[1].arr->items[0].val, 42);
        // Without an index the whole argument is replaced, so the string gives way to a number.
        EXPECT_TRUE(Variable_BuiltIn_Set(nullptr, Id("argument2"), INDEX_WHOLE_VALUE, &value));
        EXPECT_EQ(m_args[2].Kind(), VALUE_NUMBER);
        EXPECT_EQ(ScriptErrorOf([&] { Variable_BuiltIn_Set(nullptr, Id("argument7"), INDEX_WHOLE_VALUE, &value); }),
                  "illegal access of argument, argument is not provided to script")
            << "a slot past the call's arguments is not written";
        EXPECT_EQ(ScriptErrorOf([&] { Variable_BuiltIn_Set(nullptr, Id("argument"), 5, &value); }),
                  "illegal access of argument, argument is not provided to script");
    }
    // The scope ended with the block above. No call was running before it, so what it restores is
    // a count of 0 and a null pointer.
    EXPECT_EQ(Code_ArgumentCount(), 0) << "the caller's arguments come back";
    EXPECT_EQ(Code_Arguments(), nullptr);
}

TEST_F(ArgumentVariables, RelativeArgumentFollowsTheEvent)
{
    // The current event is global, so it is saved whole and put back before the last check, which
    // reads the resting value 0.
    CurrentEvent saved = g_CurrentEvent;
    g_CurrentEvent.relativeArgument = 1;
    EXPECT_EQ(Read("argument_relative", INDEX_WHOLE_VALUE), 1);
    g_CurrentEvent = saved;
    EXPECT_EQ(Read("argument_relative", INDEX_WHOLE_VALUE), 0);
}

} // namespace
