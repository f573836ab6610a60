/*
 * Checks the gc_* built-ins as a script meets them: a call finds the row by name, runs it through
 * Function_CallByIndex and hands back the result, whose kind and value are then compared. The
 * function table is emptied and filled with the collector's rows before a test runs, on top of a
 * GCTestGame that lives as long as the fixture. Tests that change automatic collection switch it
 * on again at their end, so later tests start from the same setting.
 */
#include "core/Code_Variable.h"
#include "core/GC.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "core/ZZObjectBase.h"
#include "script/Code_Function.h"
#include "script/GC_Builtins.h"
#include "support/GCTestGame.h"
#include "support/ScriptErrors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A game with the registry filled as at start-up; built-ins are called by row, as compiled code calls them.
class GCBuiltins : public testing::Test {
protected:
    void SetUp() override
    {
        Function_Free();
        GC_RegisterBuiltins();
    }
    void TearDown() override { Function_Free(); }

    RValue Call(const char* name, std::vector<RValue*> args = {})
    {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        RValue result;
        // The result starts as undefined, so a built-in that writes no answer gives undefined
        // back; the check on gc_enable rests on this.
        RValue_InitUndefined(&result);
        Function_CallByIndex(nullptr, nullptr, &result, int(args.size()), id, args.data());
        return result;
    }

    static RValue Number(double n)
    {
        RValue value;
        RValue_InitReal(&value, n);
        return value;
    }

    // Reads val, so it suits members that hold plain numbers. A missing member is recorded as a
    // failure and gives -1, which lets the test go on without touching a null cell.
    static double Member(const RValue& stats, const char* name)
    {
        const RValue* cell = stats.obj->FindVarSlotByName(name);
        EXPECT_NE(cell, nullptr) << name;
        return cell ? cell->val : -1;
    }

    GCTestGame m_game;
};

TEST_F(GCBuiltins, EnableTakesTheArgumentAsABoolAndIsEnabledAnswersANumber)
{
    struct Case {
        double argument;
        double enabled;
    };
    // 0.4 and 0.6 lie on either side of the point where a number becomes true: a plain test for
    // non-zero would turn 0.4 on, and cutting to an integer would turn 0.6 off.
    for (const Case& c : {Case{0.4, 0}, Case{1, 1}, Case{0.6, 1}, Case{0, 0}}) {
        RValue argument = Number(c.argument);
        EXPECT_EQ(Call("gc_enable", {&argument}).Kind(), VALUE_UNDEFINED);
        RValue enabled = Call("gc_is_enabled");
        EXPECT_EQ(enabled.Kind(), VALUE_NUMBER);
        EXPECT_EQ(enabled.val, c.enabled) << "after gc_enable(" << c.argument << ")";
    }
    GC_SetAutomatic(true);
}

TEST_F(GCBuiltins, TargetFrameTimeIsAnInt64StartingAt100)
{
    RValue budget = Call("gc_get_target_frame_time");
    ASSERT_EQ(budget.Kind(), VALUE_INT64);
    EXPECT_EQ(budget.v64, 100);
    // The negative value has to come back unchanged as well, so the setter must not clamp it.
    for (double micros : {250.0, -3000.0}) {
        RValue argument = Number(micros);
        Call("gc_target_frame_time", {&argument});
        EXPECT_EQ(Call("gc_get_target_frame_time").v64, int64_t(micros));
    }
    RValue text;
    RValue_InitString(&text, "soon");
    EXPECT_EQ(ScriptErrorOf([&] { Call("gc_target_frame_time", {&text}); }),
              "gc_target_frame_time argument 1 incorrect type (string) expecting a Number");
    RValue_Free(&text);
}

TEST_F(GCBuiltins, StatsCountTheLiveObjectsOfEachGenerationAndTheLastCompletedPass)
{
    GC_SetAutomatic(false);
    GC_CollectGenerations(-1); // a step that completes no pass
    // Counted before gc_get_stats runs, because the answer is itself a new struct, which the
    // generation sums must not include.
    int32_t live = GC_LiveObjectCount();
    RValue stats = Call("gc_get_stats");
    ASSERT_EQ(stats.Kind(), VALUE_OBJECT);
    EXPECT_EQ(Member(stats, "num_generations"), 5);
    for (const char* name : {"objects_touched", "objects_collected", "traversal_time"})
        EXPECT_EQ(Member(stats, name), 0) << name;
    const RValue* generations = stats.obj->FindVarSlotByName("num_objects_in_generation");
    ASSERT_EQ(generations->Kind(), VALUE_ARRAY);
    ASSERT_EQ(generations->arr->length, 5);
    double sum = 0;
    for (int32_t g = 0; g < 5; ++g)
        sum += generations->arr->items[g].val;
    EXPECT_EQ(sum, live);
    EXPECT_GE(generations->arr->items[4].val, 1); // the global object

    // gc_collect: the next step collects generations 0..3 without budget, although automatic steps are off.
    CWeakRef* garbage = Watch(NewTestStruct());
    double frame = Member(stats, "gc_frame");
    Call("gc_collect");
    GC_CollectGenerations(-1);
    EXPECT_EQ(garbage->m_pTarget, nullptr);
    RValue after = Call("gc_get_stats");
    EXPECT_EQ(Member(after, "generation_collected"), 3);
    EXPECT_EQ(Member(after, "gc_frame"), frame + 1);
    EXPECT_GE(Member(after, "objects_collected"), 1);
    EXPECT_GT(Member(after, "objects_touched"), 0);

    // This struct is as unreachable as the first one, so its survival shows that the second step
    // collected nothing.
    CWeakRef* later = Watch(NewTestStruct());
    GC_CollectGenerations(-1); // the request was used up
    EXPECT_NE(later->m_pTarget, nullptr);
    GC_SetAutomatic(true);
}

} // namespace
