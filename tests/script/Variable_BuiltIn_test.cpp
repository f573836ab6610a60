/*
 * Exercises the built-in variable table itself: the order of its ids, lookup by name, bad ids,
 * capacity and refilling, and then rows that read an instance or the running call. Init places the
 * instance rows first and the globals after them, Add appends one row, Find turns a name into an
 * id, and Get and Set work by id. The table is shared by the whole process, so the fixture fills
 * it again before each test. ArgumentVariables adds sample arguments that a CodeArgumentsScope
 * lends to the rows.
 */
#include "core/Variable_BuiltIn.h"
#include "script/Variable_BuiltIn_Rows.h"

#include "core/Property.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "objects/CInstance.h"
#include "objects/Event_Dispatch.h"
#include "script/Code_Arguments.h"
#include "script/Code_Method.h"
#include "support/ConsoleCapture.h"
#include "support/GCTestGame.h"
#include "support/SavedVariableNames.h"
#include "support/ScriptErrors.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

class BuiltInVariables : public testing::Test {
protected:
    void SetUp() override { Variable_BuiltIn_Init({g_InstanceVariableRows}, {g_GlobalVariableRows}); }

    static int32_t Id(const char* name)
    {
        int32_t id = Variable_BuiltIn_Find(name);
        EXPECT_GE(id, 0) << name;
        return id;
    }

    SavedVariableNames m_saved{true};
};

// The smallest getter that Add can be given. The tests that use it look at counts, names and ids
// and do not read the rows, so its value of 1 does not matter.
bool Getter(ZZObjectBase*, int32_t, RValue* result)
{
    RValue_InitReal(result, 1);
    return true;
}

TEST_F(BuiltInVariables, InstanceRowsComeFirstAndTheGlobalsFollow)
{
    int32_t first = Variable_BuiltIn_FirstGlobalId();
    // Pins both ends of each group: x and y open the instance rows and drawn_by_sequence closes
    // them, argument_relative opens the globals and audio_bus_main closes them. A row added at one
    // of these ends has to be matched here.
    EXPECT_EQ(Id("x"), 0);
    EXPECT_EQ(Id("y"), 1);
    EXPECT_LT(Id("drawn_by_sequence"), first);
    EXPECT_EQ(Id("drawn_by_sequence"), first - 1);
    EXPECT_EQ(Id("argument_relative"), first);
    EXPECT_GT(Id("argument_count"), Id("argument15"));
    EXPECT_STREQ(Variable_BuiltIn_GetName(first), "argument_relative");
    EXPECT_EQ(Id("audio_bus_main"), Variable_BuiltIn_Count() - 1);
    struct Case {
        const char* name;
        uint8_t writable;
    };
    // Pairs each name with its expected writable flag, mixing rows of both groups.
    const Case cases[] = {{"visible", 1}, {"id", 0},        {"alarm", 1},          {"image_number", 0},
                          {"room", 1},    {"room_first", 0}, {"instance_id", 0},   {"phy_mass", 0},
                          {"phy_rotation", 1}, {"view_current", 0}, {"caption_lives", 1}, {"fps", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(Variable_BuiltIn_Row(Id(c.name))->writable, c.writable) << c.name;
}

TEST_F(BuiltInVariables, IdsThatNameNoRowAreRefused)
{
    int32_t count = Variable_BuiltIn_Count();
    // A bad id gets a placeholder text instead of null, so the name can go straight into a
    // message.
    EXPECT_STREQ(Variable_BuiltIn_GetName(-1), "<unknown built-in variable>");
    EXPECT_STREQ(Variable_BuiltIn_GetName(count), "<unknown built-in variable>");
    EXPECT_EQ(Variable_BuiltIn_Find("nothing"), -1);
    // Covers the limit constant, the first id past the last row and a negative id.
    for (int32_t id : {VARIABLE_ID_BUILTIN_LIMIT, count, -1}) {
        // Starts as the number 5, so the check shows that a refused Get overwrites the result with
        // unset instead of leaving it alone.
        RValue result = Number(5);
        EXPECT_FALSE(Variable_BuiltIn_Get(nullptr, id, INDEX_WHOLE_VALUE, &result)) << id;
        EXPECT_EQ(result.kind, VALUE_UNSET) << id;
    }
    RValue value = Number(1);
    // Here the id is valid and the row itself refuses. The next call fails because its id is one
    // past the end.
    EXPECT_FALSE(Variable_BuiltIn_Set(nullptr, Id("argument_count"), INDEX_WHOLE_VALUE, &value)) << "read-only";
    EXPECT_FALSE(Variable_BuiltIn_Set(nullptr, count, INDEX_WHOLE_VALUE, &value));
}

TEST_F(BuiltInVariables, TheTableHoldsFiveHundredRows)
{
    ConsoleCapture console;
    // The growing count is both the loop's condition and part of the name, so each added row has a
    // name of its own.
    while (Variable_BuiltIn_Count() < BUILTIN_VARIABLE_CAPACITY)
        Variable_BuiltIn_Add(("extra" + std::to_string(Variable_BuiltIn_Count())).c_str(), Getter, nullptr);
    EXPECT_EQ(console.Text().find("INTERNAL ERROR"), std::string::npos);
    // Filling the table to its capacity printed no error. The row beyond it is dropped with a
    // message, and neither the count nor the name lookup knows of it.
    Variable_BuiltIn_Add("one too many", Getter, nullptr);
    EXPECT_EQ(Variable_BuiltIn_Count(), BUILTIN_VARIABLE_CAPACITY);
    EXPECT_EQ(Variable_BuiltIn_Find("one too many"), -1);
    EXPECT_NE(console.Text().find("INTERNAL ERROR: Adding too many variables"), std::string::npos);
}

TEST_F(BuiltInVariables, ANameRegisteredTwiceFindsTheLaterRow)
{
    int32_t before = Variable_BuiltIn_Count();
    Variable_BuiltIn_Add("twice", Getter, nullptr);
    Variable_BuiltIn_Add("twice", Getter, nullptr);
    // Ids are handed out in order, so the two rows get before and before + 1. Lookup by name gives
    // the second, while the first keeps its id and name and still counts.
    EXPECT_EQ(Variable_BuiltIn_Find("twice"), before + 1);
    EXPECT_STREQ(Variable_BuiltIn_GetName(before), "twice");
    EXPECT_EQ(Variable_BuiltIn_Count(), before + 2);
}

TEST_F(BuiltInVariables, FreeEmptiesAndInitGivesTheSameIdsAgain)
{
    std::map<std::string, int32_t> ids;
    // Going up through the ids leaves the later id for a repeated name, which is also the one Find
    // gives.
    for (int32_t id = 0; id < Variable_BuiltIn_Count(); ++id)
        ids[Variable_BuiltIn_GetName(id)] = id;
    // Read before the table is emptied, to be compared after the refill.
    int32_t first = Variable_BuiltIn_FirstGlobalId();
    Variable_BuiltIn_Free();
    EXPECT_EQ(Variable_BuiltIn_Count(), 0);
    EXPECT_EQ(Variable_BuiltIn_Find("id"), -1);
    Variable_BuiltIn_Init({g_InstanceVariableRows}, {g_GlobalVariableRows});
    // Comparing name by name catches rows that changed places, which an equal count would not.
    for (const auto& [name, id] : ids)
        EXPECT_EQ(Variable_BuiltIn_Find(name.c_str()), id) << name;
    EXPECT_EQ(Variable_BuiltIn_FirstGlobalId(), first);
}

TEST_F(BuiltInVariables, InstanceRowsReadTheirInstance)
{
    // The base fixture has no game, so one is made before the first instance.
    GCTestGame game;
    auto* instance = new CInstance(100007, 1);
    GC_KeepAlive(instance);
    RValue result = Number(0);
    ASSERT_TRUE(Variable_BuiltIn_Get(instance, Id("id"), INDEX_WHOLE_VALUE, &result));
    EXPECT_EQ(result.kind, VALUE_REF);
    // The type sits in the upper 32 bits and the instance id in the lower ones. The type is
    // widened before the shift, because shifting a 32-bit value by 32 is undefined.
    EXPECT_EQ(result.v64, (int64_t(REFTYPE_INSTANCE) << 32) | 100007);
    // The same row answers by what it is given: a reference for an instance and the number -1 for
    // a plain struct.
    ASSERT_TRUE(Variable_BuiltIn_Get(NewTestStruct(), Id("id"), INDEX_WHOLE_VALUE, &result));
    EXPECT_EQ(result.kind, VALUE_NUMBER);
    EXPECT_EQ(result.val, -1) << "a plain struct has no id";

    // The value is rounded before it becomes a flag, so 0.6 sets it and 0.5 clears it. The flag is
    // set first, so that the second write has something to clear.
    RValue on = Number(0.6);
    EXPECT_TRUE(Variable_BuiltIn_Set(instance, Id("visible"), INDEX_WHOLE_VALUE, &on));
    EXPECT_TRUE(instance->m_instanceFlags & INSTANCE_VISIBLE) << "0.6 rounds to 1";
    Variable_BuiltIn_Get(instance, Id("visible"), INDEX_WHOLE_VALUE, &result);
    EXPECT_EQ(result.val, 1);
    RValue half = Number(0.5);
    Variable_BuiltIn_Set(instance, Id("visible"), INDEX_WHOLE_VALUE, &half);
    EXPECT_FALSE(instance->m_instanceFlags & INSTANCE_VISIBLE) << "0.5 rounds to even, 0";
    ObjectContainer_Remove(instance);
}

class ArgumentVariables : public BuiltInVariables {
protected:
    void SetUp() override
    {
        // The base fills the table. m_game was built together with the fixture, so it already
        // exists when the array is made below.
        BuiltInVariables::SetUp();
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
        // Runs while m_game still exists, since members are destroyed only after TearDown.
        for (RValue& v : m_args)
            RValue_Free(&v);
    }

    // -1 means that the row left the result alone, and -100 that it gave another kind than a
    // number.
    double Read(const char* name, int32_t index)
    {
        RValue result = Number(-1);
        Variable_BuiltIn_Get(nullptr, Id(name), index, &result);
        return result.Kind() == VALUE_NUMBER ? result.val : -100;
    }

    GCTestGame m_game;
    RValue m_args[3];
};

TEST_F(ArgumentVariables, ReadTheRunningCall)
{
    // The rows now read m_args itself rather than copies, as the write test below shows.
    CodeArgumentsScope call(3, m_args);
    EXPECT_EQ(Read("argument_count", INDEX_WHOLE_VALUE), 3);
    EXPECT_EQ(Read("argument0", INDEX_WHOLE_VALUE), 10);
    EXPECT_EQ(Read("argument1", 2), 7) << "an index reads into an array argument";
    EXPECT_EQ(Read("argument", 0), 10);
    RValue whole = Number(0);
    // The index picks argument 1, and the result refers to the same array instead of a copy of it.
    Variable_BuiltIn_Get(nullptr, Id("argument"), 1, &whole);
    EXPECT_EQ(whole.Kind(), VALUE_ARRAY);
    EXPECT_EQ(whole.arr, m_args[1].arr);
    RValue missing = Number(0);
    EXPECT_TRUE(Variable_BuiltIn_Get(nullptr, Id("argument5"), INDEX_WHOLE_VALUE, &missing));
    EXPECT_EQ(missing.Kind(), VALUE_UNDEFINED) << "a missing argument is undefined, without error";
    // Slot 3 is the first one past the call's three arguments. The indexed form raises an error
    // where argument5 gave undefined.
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
        // Only slots outside 0..15 are moved to slot 0. Slot 5 below is inside that range but past
        // the three arguments, so it raises an error and changes nothing.
        EXPECT_TRUE(Variable_BuiltIn_Set(nullptr, Id("argument"), 20, &value));
        EXPECT_EQ(m_args[0].val, 99) << "a slot outside 0..15 is slot 0";
        value = Number(42);
        // On a numbered row the index addresses the argument's array, so the 5 at element 0
        // becomes 42 and the argument stays an array.
        EXPECT_TRUE(Variable_BuiltIn_Set(nullptr, Id("argument1"), 0, &value));
        EXPECT_EQ(m_args[1].arr->items[0].val, 42);
        EXPECT_TRUE(Variable_BuiltIn_Set(nullptr, Id("argument2"), INDEX_WHOLE_VALUE, &value));
        EXPECT_EQ(m_args[2].Kind(), VALUE_NUMBER);
        EXPECT_EQ(ScriptErrorOf([&] { Variable_BuiltIn_Set(nullptr, Id("argument7"), INDEX_WHOLE_VALUE, &value); }),
                  "illegal access of argument, argument is not provided to script")
            << "a slot past the call's arguments is not written";
        EXPECT_EQ(ScriptErrorOf([&] { Variable_BuiltIn_Set(nullptr, Id("argument"), 5, &value); }),
                  "illegal access of argument, argument is not provided to script");
    }
    // The scope above has been destroyed. It was the outermost call, so its end leaves no
    // arguments at all.
    EXPECT_EQ(Code_ArgumentCount(), 0) << "the caller's arguments come back";
    EXPECT_EQ(Code_Arguments(), nullptr);
}

TEST_F(ArgumentVariables, RelativeArgumentFollowsTheEvent)
{
    // The event is global, so the copy is put back before the final check relies on it.
    CurrentEvent saved = g_CurrentEvent;
    g_CurrentEvent.relativeArgument = 1;
    EXPECT_EQ(Read("argument_relative", INDEX_WHOLE_VALUE), 1);
    g_CurrentEvent = saved;
    EXPECT_EQ(Read("argument_relative", INDEX_WHOLE_VALUE), 0);
}

} // namespace
