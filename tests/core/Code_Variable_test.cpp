/*
 * Checks how variable names turn into ids and back, for slots, built-in variables, the older
 * global-name list and a game's link record. The tables are shared state behind free functions, so
 * the fixture resets them before each test, and tests that need built-ins load kInstanceRows
 * themselves. Link tests bind the globals first with Variable_LinkGlobals; Variable_LinkNames then
 * resolves the remaining records.
 */
#include "core/Code_Variable.h"

#include "core/Variable_BuiltIn.h"
#include "support/SavedVariableNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Two instance variables of the built-in table, as the objects subsystem registers them.
bool GetNothing(ZZObjectBase*, int32_t, RValue*)
{
    // The tests only resolve names and never read a value, so a getter that does nothing is
    // enough.
    return false;
}
const BuiltinVariableRow kRows[] = {{"id", GetNothing, nullptr}, {"visible", GetNothing, nullptr}};
// The count must match the length of kRows, as the pointer carries no size.
const BuiltinVariableRows kInstanceRows{kRows, 2};

class VariableNames : public testing::Test {
protected:
    void SetUp() override { Variable_InitTables(0, 2); }

    // As a member it is constructed before SetUp resets the tables and destroyed after the test
    // body has finished.
    SavedVariableNames m_saved{true};
};

TEST_F(VariableNames, NewNamesTakeSlotsInOrderAndKeepThemWhileTheTableGrows)
{
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i)
        names.push_back("member" + std::to_string(i));
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(Variable_RegisterFromCode(names[i].c_str()), VARIABLE_ID_SLOT + int32_t(i));
    // The second pass runs only after all forty names are in, so an id or name lost while the
    // table grew would show up here.
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(Variable_FindOrAddSlot(names[i].c_str()), VARIABLE_ID_SLOT + int32_t(i));
        EXPECT_STREQ(Variable_GetName(VARIABLE_ID_SLOT + int32_t(i)), names[i].c_str());
    }
    EXPECT_EQ(Variable_FindOrAddSlot("one more"), VARIABLE_ID_SLOT + 40);
    EXPECT_STREQ(Variable_GetName(VARIABLE_ID_SLOT + 41), "<unknown variable>") << "one past the last slot";
}

TEST_F(VariableNames, ABuiltInNameResolvesToItsRowExceptForTheSlotLookup)
{
    Variable_BuiltIn_Init({kInstanceRows}, {});
    int32_t visible = Variable_BuiltIn_Find("visible");
    ASSERT_GE(visible, 0);
    EXPECT_EQ(Variable_RegisterFromCode("visible"), visible);
    // Although this call can add names, a built-in name gets its row's id back and no new slot.
    EXPECT_EQ(Variable_FindOrAddSlot("visible"), visible);
    EXPECT_EQ(Variable_FindOrAddGlobalName("visible"), visible);
    EXPECT_EQ(Variable_FindSlotOrBuiltIn("visible"), visible);
    EXPECT_EQ(Variable_FindSlot("visible"), -1) << "a built-in variable has no slot";
    EXPECT_EQ(Variable_FindSlotOrBuiltIn("nothing"), -1);
    EXPECT_STREQ(Variable_GetName(visible), "visible");
    EXPECT_STREQ(Variable_GetName(-1), "<unknown built-in variable>");
}

TEST_F(VariableNames, TheDebuggerFindsSlotsInItsFourScopesAndBuiltInsInAll)
{
    Variable_BuiltIn_Init({kInstanceRows}, {});
    int32_t slot = Variable_FindOrAddSlot("hp");
    int32_t builtin = Variable_BuiltIn_Find("id");
    const int32_t slotScopes[] = {0, 1, 2, 4};
    for (int32_t scope : slotScopes)
        EXPECT_EQ(Variable_FindForDebugger("hp", scope), slot) << scope;
    // These values lie below, between and above the slot scopes. "hp" has a slot but is not found
    // with them, while the built-in "id" still is.
    const int32_t otherScopes[] = {-1, 3, 5};
    for (int32_t scope : otherScopes) {
        EXPECT_EQ(Variable_FindForDebugger("hp", scope), -1) << scope;
        EXPECT_EQ(Variable_FindForDebugger("id", scope), builtin) << scope;
    }
    EXPECT_EQ(Variable_FindForDebugger("nothing", 1), -1);
}

TEST_F(VariableNames, TheOlderListHandsOutItsOwnIds)
{
    // Numbering starts at VARIABLE_ID_SLOT here as well, so an id alone does not tell whether it
    // came from this list or from the slots.
    EXPECT_EQ(Variable_FindOrAddGlobalName("a"), VARIABLE_ID_SLOT);
    EXPECT_EQ(Variable_FindOrAddGlobalName("b"), VARIABLE_ID_SLOT + 1);
    EXPECT_EQ(Variable_FindOrAddGlobalName("a"), VARIABLE_ID_SLOT);
    EXPECT_EQ(Variable_FindSlot("a"), -1) << "the older list is no slot";
}

TEST_F(VariableNames, AnIdNamedOutOfOrderGivesItsNameBackAndMovesTheNextSlot)
{
    Variable_FindOrAddSlot("first");
    // Slots 1 to 9 stay unnamed. The next free slot follows the highest one named, so "next" gets
    // 11 and does not fill the gap.
    Variable_AddSlotName("far", VARIABLE_ID_SLOT + 10);
    EXPECT_EQ(Variable_FindSlot("far"), VARIABLE_ID_SLOT + 10);
    EXPECT_STREQ(Variable_GetName(VARIABLE_ID_SLOT + 10), "far");
    EXPECT_STREQ(Variable_GetName(VARIABLE_ID_SLOT + 5), "<unknown variable>");
    EXPECT_EQ(Variable_FindOrAddSlot("next"), VARIABLE_ID_SLOT + 11);
    // Two names now lead to slot 0, but the way back from id to name still gives the one stored
    // first.
    Variable_AddSlotName("again", VARIABLE_ID_SLOT);
    EXPECT_EQ(Variable_FindSlot("again"), VARIABLE_ID_SLOT);
    EXPECT_STREQ(Variable_GetName(VARIABLE_ID_SLOT), "first") << "a named slot keeps its name";
}

TEST_F(VariableNames, InitEmptiesEverything)
{
    Variable_FindOrAddSlot("gone");
    Variable_FindOrAddGlobalName("older");
    Variable_InitTables(4, 4);
    EXPECT_EQ(Variable_FindSlot("gone"), -1);
    // Both numberings start again from VARIABLE_ID_SLOT, each on its own, so "new" and "fresh" get
    // the same id.
    EXPECT_EQ(Variable_FindOrAddSlot("new"), VARIABLE_ID_SLOT);
    EXPECT_EQ(Variable_FindOrAddGlobalName("fresh"), VARIABLE_ID_SLOT);
}

// The compiled game's link record: the first records are its globals, the built-in variables it uses follow.
class LinkRecord : public VariableNames {
protected:
    // An id of -1 marks a record that has not been bound yet; the tests rely on it to see which
    // records a call left alone.
    TSLNameRecord m_score{"points", -1};
    TSLNameRecord m_lives{"tries", -1};
    TSLNameRecord m_id{"id", -1};
    TSLNameRecord m_visible{"visible", -1};
    // The null entry ends the list, since Variable_LinkNames is given no count. The pointers lead
    // to the fixture's own members, so ids written by linking can be read there.
    TSLNameRecord* m_records[5] = {&m_score, &m_lives, &m_id, &m_visible, nullptr};
};

TEST_F(LinkRecord, GlobalsTakeTheFirstSlotsAndBuiltInsTheirRows)
{
    Variable_BuiltIn_Init({kInstanceRows}, {});
    // Takes the first slot beforehand, to show that linking still numbers the globals from
    // VARIABLE_ID_SLOT.
    Variable_FindOrAddSlot("from an earlier game");
    Variable_LinkGlobals(m_records, 2, 9);
    EXPECT_EQ(m_score.id, VARIABLE_ID_SLOT);
    EXPECT_EQ(m_lives.id, VARIABLE_ID_SLOT + 1);
    EXPECT_EQ(m_id.id, -1) << "only the first two records are bound before the chunks";
    EXPECT_EQ(Variable_GlobalCount(), 2);
    EXPECT_EQ(Variable_InstanceCount(), 9);

    // The result counts all four records, including the two globals that were already bound and
    // keep their ids.
    EXPECT_EQ(Variable_LinkNames(m_records), 4);
    EXPECT_EQ(m_id.id, Variable_BuiltIn_Find("id"));
    EXPECT_EQ(m_visible.id, Variable_BuiltIn_Find("visible"));
    EXPECT_EQ(m_lives.id, VARIABLE_ID_SLOT + 1);
    EXPECT_STREQ(Variable_GetName(VARIABLE_ID_SLOT + 1), "tries");
    EXPECT_EQ(Variable_FindSlot("tries"), VARIABLE_ID_SLOT + 1);
    EXPECT_EQ(Variable_RegisterFromCode("tries"), 1) << "a global name registered from code gives its global index";
}

TEST_F(LinkRecord, AGlobalNameLinkedTwiceAnswersItsFirstIndex)
{
    // The repeated name is third in the list, yet it gets 0, the index of the first "points", and
    // not 2. It receives the bare index, without VARIABLE_ID_SLOT added.
    TSLNameRecord again{"points", -1};
    TSLNameRecord* records[] = {&m_score, &m_lives, &again, nullptr};
    Variable_LinkGlobals(records, 3, 2);
    EXPECT_EQ(again.id, 0);
    EXPECT_EQ(Variable_RegisterFromCode("points"), 0);
    EXPECT_EQ(Variable_RegisterFromCode("tries"), 1);
}

TEST_F(LinkRecord, GameCountsOfZeroKeepTheVariableChunksCounts)
{
    Variable_SetCounts(7, 0, 3);
    EXPECT_EQ(Variable_InstanceCount(), 2) << "an instance count of 0 reads as 2";
    // A zero count leaves the stored one alone, so 7 globals and 2 instance variables remain. With
    // no globals to bind, the records are not touched and m_score keeps -1.
    Variable_LinkGlobals(m_records, 0, 0);
    EXPECT_EQ(Variable_GlobalCount(), 7);
    EXPECT_EQ(Variable_InstanceCount(), 2);
    EXPECT_EQ(Variable_LocalsCount(), 3);
    EXPECT_EQ(m_score.id, -1);
}

} // namespace
