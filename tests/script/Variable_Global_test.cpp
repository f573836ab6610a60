/*
 * Exercises reads and writes of script globals: the flags a stored cell gets, the count hint that
 * decides whether a global is taken at all, the turn into an array, and the fallback to a built-in
 * function for an unset name. The tests go through the setter and getter, then look at the stored
 * cell directly. The count hint and the index error record are shared state, so a test that
 * changes them sets them again before it ends.
 */
#include "script/Variable_Global.h"

#include "core/RefArray.h"
#include "script/Code_Method.h"
#include "support/GlobalsTest.h"
#include "support/ScriptErrors.h"

#include <gtest/gtest.h>

namespace {

TEST_F(GlobalsTest, ANewGlobalGetsFlagsSevenAndAnOldOneKeepsItsFlags)
{
    RValue five = Number(5);
    Variable_Global_Set(m_score, INDEX_WHOLE_VALUE, &five);
    EXPECT_EQ(Read(m_score), 5);
    EXPECT_EQ(Cell(m_score)->flags, 7u);
    Cell(m_score)->flags = ATTR_WRITABLE;
    Variable_Global_Set(m_score, 1, &five);
    EXPECT_EQ(Cell(m_score)->flags, uint32_t(ATTR_WRITABLE)) << "the previous flags come back";
    ASSERT_EQ(Cell(m_score)->Kind(), VALUE_ARRAY) << "an element write makes the global an array";
    // Writing index 1 grows the array to 1 + 1 = 2 elements, so element 0 exists although nothing
    // wrote it.
    EXPECT_EQ(Cell(m_score)->arr->length, 2);
}

TEST_F(GlobalsTest, ACountHintOfZeroTakesNoGlobals)
{
    Global()->m_countHint = 0;
    RValue five = Number(5);
    Variable_Global_Set(m_score, INDEX_WHOLE_VALUE, &five);
    RValue out = Number(1);
    EXPECT_FALSE(Variable_Global_Get(m_score, INDEX_WHOLE_VALUE, &out, false));
    // Raised before the cell is looked up, so a null cell comes from the refused write and not
    // from a hint that is still zero.
    Global()->m_countHint = 8;
    EXPECT_EQ(Cell(m_score), nullptr);
}

TEST_F(GlobalsTest, MakeArrayReplacesWhatIsNoArray)
{
    RValue five = Number(5);
    Variable_Global_Set(m_score, INDEX_WHOLE_VALUE, &five);
    RValue out = Undefined();
    EXPECT_TRUE(Variable_Global_Get(m_score, INDEX_WHOLE_VALUE, &out, true));
    EXPECT_EQ(out.Kind(), VALUE_ARRAY);
    EXPECT_EQ(Cell(m_score)->Kind(), VALUE_ARRAY);
    // The array made above is empty, so index 4 fails against length 0.
    EXPECT_FALSE(Variable_Global_Get(m_score, 4, &out, false)) << "an element outside the array";
    EXPECT_TRUE(g_ArrayIndexError.pending);
    EXPECT_EQ(g_ArrayIndexError.index, 4);
    EXPECT_EQ(g_ArrayIndexError.length, 0);
    // The variable access reports the record and takes it; the test stands in for it.
    g_ArrayIndexError.pending = false;
}

TEST_F(GlobalsTest, AnUnsetGlobalNamedLikeABuiltInFunctionCallsIt)
{
    int32_t id = AddCounter();
    RValue out = Undefined();
    Variable_Global_Get(id, INDEX_WHOLE_VALUE, &out, false);
    ASSERT_TRUE(RValue_IsCallable(&out));
    RValue result = Undefined();
    s_counterCalls = 0;
    Method_CallValue(nullptr, nullptr, &result, 0, &out, nullptr);
    EXPECT_EQ(result.val, 1);
    EXPECT_EQ(Cell(id)->Kind(), VALUE_UNSET) << "the global itself stays unset";
    out = Undefined();
    Variable_Global_Get(m_name, INDEX_WHOLE_VALUE, &out, false);
    EXPECT_EQ(out.Kind(), VALUE_UNSET) << "another name stays unset";
}

} // namespace
