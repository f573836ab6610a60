/*
 * Exercises the table of built-in functions, where registration order gives the ids, names resolve
 * to ids and calls go by id. A name is looked for among scripts first, then extensions, then
 * built-ins, and an offset on the id tells the three apart. The table and both lookups are shared
 * state, so the fixture empties the table around each test and removes the lookups afterwards.
 * Most handlers here do nothing and are compared by address; Summing records what a call passed to
 * it.
 */
#include "script/Code_Function.h"

#include "core/RValue.h"
#include "support/ConsoleCapture.h"
#include "support/ScriptErrors.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// These three do nothing, because tests just compare their addresses to see which handler a row
// holds.
void Validating(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args) {}
void Fast(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args) {}
void Other(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args) {}

// Index 0 for "only_script" shows that 0 counts as a hit and -1 as a miss.
int32_t ScriptIndex(const char* name)
{
    return std::strcmp(name, "shared_name") == 0 ? 7 : std::strcmp(name, "only_script") == 0 ? 0 : -1;
}

int32_t ExtensionIndex(const char* name)
{
    return std::strcmp(name, "shared_name") == 0 || std::strcmp(name, "ext_name") == 0 ? 3 : -1;
}

// A name that is not found leaves id at -1, for which Function_Get writes nothing, so the answer
// is then null.
BuiltinHandler HandlerOf(const char* name)
{
    int32_t id = -1;
    Function_Find(name, &id);
    const char* rowName = nullptr;
    BuiltinHandler handler = nullptr;
    int32_t argc = 0;
    Function_Get(id, &rowName, &handler, &argc);
    return handler;
}

class FunctionRegistry : public testing::Test {
protected:
    void SetUp() override { Function_Free(); }
    void TearDown() override
    {
        Function_Free();
        Function_SetScriptLookup(nullptr);
        Function_SetExtensionLookup(nullptr);
    }
};

TEST_F(FunctionRegistry, RegistrationOrderGivesTheIds)
{
    Function_Add("first", Validating, 2, 0);
    Function_Add("second", Other, -1, 1);
    // Neither a valid id nor the -1 of a failed search, so an output left unwritten would show.
    int32_t id = -5;
    EXPECT_TRUE(Function_Find("second", &id));
    EXPECT_EQ(id, 1);
    EXPECT_TRUE(Function_Find("first", &id));
    EXPECT_EQ(id, 0);

    const char* name = nullptr;
    BuiltinHandler handler = nullptr;
    int32_t argc = 0;
    Function_Get(1, &name, &handler, &argc);
    EXPECT_STREQ(name, "second");
    EXPECT_EQ(handler, Other);
    EXPECT_EQ(argc, -1);
    EXPECT_EQ(Function_Count(), 2);
}

TEST_F(FunctionRegistry, GetOutsideTheTableLeavesTheOutputs)
{
    Function_Add("only", Validating, 0, 0);
    const char* name = "untouched";
    BuiltinHandler handler = Other;
    int32_t argc = 99;
    // With one row registered, 1 is the first index past the end and -1 lies below the start.
    for (int32_t index : {1, -1}) {
        Function_Get(index, &name, &handler, &argc);
        EXPECT_STREQ(name, "untouched");
        EXPECT_EQ(handler, Other);
        EXPECT_EQ(argc, 99);
    }
}

TEST_F(FunctionRegistry, UnknownOrEmptyNamesAreNotFound)
{
    Function_Add("known", Validating, 0, 0);
    for (const char* name : {"", "unknown", static_cast<const char*>(nullptr)}) {
        // A failed search overwrites the output with -1, and 12 makes that write visible.
        int32_t id = 12;
        EXPECT_FALSE(Function_Find(name, &id));
        EXPECT_EQ(id, -1);
    }
}

// The second row is added even though the call raises: the name now leads to id 1, and row 0 still
// counts.
TEST_F(FunctionRegistry, ATwiceRegisteredNameReportsAndMapsToTheNewRow)
{
    Function_Add("twice", Validating, 0, 0);
    EXPECT_EQ(ScriptErrorOf([] { Function_Add("twice", Other, 0, 0); }),
              "Function_Add being called twice for the same function name twice");
    int32_t id = -1;
    EXPECT_TRUE(Function_Find("twice", &id));
    EXPECT_EQ(id, 1);
    EXPECT_EQ(Function_Count(), 2);
}

// "shared_name" exists in all three places. The script answers first with 100000 + 7; once the
// script lookup is removed, the extension answers with 500000 + 3, still ahead of the built-in.
TEST_F(FunctionRegistry, ScriptsThenExtensionsShadowBuiltins)
{
    Function_Add("shared_name", Validating, 0, 0);
    Function_Add("ext_name", Validating, 0, 0);
    Function_SetScriptLookup(ScriptIndex);
    Function_SetExtensionLookup(ExtensionIndex);
    const struct {
        const char* name;
        int32_t id;
    } cases[] = {{"shared_name", 100007}, {"only_script", 100000}, {"ext_name", 500003}};
    for (const auto& c : cases) {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(c.name, &id)) << c.name;
        EXPECT_EQ(id, c.id) << c.name;
    }
    Function_SetScriptLookup(nullptr);
    int32_t id = -1;
    EXPECT_TRUE(Function_Find("shared_name", &id));
    EXPECT_EQ(id, 500003);
}

TEST_F(FunctionRegistry, GrowingPastTheFirstTableKeepsEveryId)
{
    // The table is first made for 3072 rows, then grows by 500.
    std::vector<std::string> names;
    // Without the reserve a growing vector would move its strings, which can change the c_str()
    // pointers already given to the table.
    names.reserve(3601);
    for (int i = 0; i < 3601; ++i) {
        names.push_back("f" + std::to_string(i));
        Function_Add(names.back().c_str(), Validating, i, 0);
    }
    // The indices sit on both sides of each growth: 3071 and 3072 around the first 3072 rows, 3571
    // and 3572 around 3072 + 500. Each row's argument count equals its index, so a mixed-up row
    // would show.
    for (int i : {0, 3071, 3072, 3571, 3572, 3600}) {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(names[size_t(i)].c_str(), &id));
        EXPECT_EQ(id, i);
        const char* name = nullptr;
        BuiltinHandler handler = nullptr;
        int32_t argc = -2;
        Function_Get(i, &name, &handler, &argc);
        EXPECT_EQ(argc, i);
    }
}

std::string g_rowSeen;
double g_sumSeen;

void Summing(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    // Copied during the call, because no row is current once the call has returned.
    g_rowSeen = Function_CurrentRow() ? Function_CurrentRow()->name : "";
    g_sumSeen = 0;
    for (int i = 0; i < argc; ++i)
        g_sumSeen += args[i].val;
    RValue_InitReal(&result, argc);
}

TEST_F(FunctionRegistry, CallByIndexBorrowsTheArgumentsAndNamesTheRunningRow)
{
    Function_Add("unused", Validating, 0, 0);
    Function_Add("sum", Summing, -1, 0);
    RValue values[20];
    RValue* pointers[20];
    for (int i = 0; i < 20; ++i) {
        RValue_InitReal(&values[i], i);
        pointers[i] = &values[i];
    }
    RValue result;
    RValue_InitString(&result, "old result");
    RValue keep;
    // A second reference to the old string. Its count of 2 falls to 1 when the call releases
    // result, which is checked below.
    RValue_Copy(&keep, &result);

    for (int n : {3, 20}) { // on the native stack and beyond it
        EXPECT_EQ(Function_CallByIndex(nullptr, nullptr, &result, n, 1, pointers), &result);
        EXPECT_EQ(result.val, n);
        // The values are 0 to n - 1, so 3 arguments add up to 3 and 20 to 190.
        EXPECT_EQ(g_sumSeen, n * (n - 1) / 2);
    }
    EXPECT_EQ(g_rowSeen, "sum");
    EXPECT_EQ(Function_CurrentRow(), nullptr);
    EXPECT_EQ(keep.str->refCount, 1); // the old result was released

    // Index 2 is one past the two rows: nothing runs, and result becomes undefined rather than
    // keeping the 20 from before.
    Function_CallByIndex(nullptr, nullptr, &result, 0, 2, pointers);
    EXPECT_EQ(result.kind, VALUE_UNDEFINED);
    RValue_Free(&keep);
}

TEST_F(FunctionRegistry, ReplaceChangesOnlyARegisteredName)
{
    Function_Add("swap", Validating, 0, 0);
    Function_Replace("swap", Other);
    // Replacing an unknown name adds no row, so the count stays 1.
    Function_Replace("absent", Other);
    EXPECT_EQ(HandlerOf("swap"), Other);
    EXPECT_EQ(Function_Count(), 1);
}

// Each of the two spellings is a row of its own with its own fast form, so switching has to reach
// both. Turning release mode off brings the validating handlers back.
TEST_F(FunctionRegistry, ReleaseModeSwapsTheFastFormsOfBothColourSpellings)
{
    Function_Add("vertex_colour", Validating, 3, 1);
    Function_Add("vertex_color", Validating, 3, 1);
    Function_Add("draw_self", Validating, 0, 1);
    Function_AddFastForm("vertex_colour", Fast);
    Function_AddFastForm("vertex_color", Fast);
    Function_AddFastForm("draw_self", Fast); // not one of the built-ins with a fast form
    Function_Add("tsl_release_mode", F_TslReleaseMode, 1, 0);

    RValue on;
    RValue_InitBool(&on, 1);
    RValue result;
    result.kind = VALUE_UNDEFINED;
    BuiltinHandler releaseMode = HandlerOf("tsl_release_mode");
    ASSERT_NE(releaseMode, nullptr);
    releaseMode(result, nullptr, nullptr, 1, &on);
    EXPECT_FALSE(Function_ReleaseChecks());
    EXPECT_EQ(HandlerOf("vertex_colour"), Fast);
    EXPECT_EQ(HandlerOf("vertex_color"), Fast);
    EXPECT_EQ(HandlerOf("draw_self"), Validating);

    RValue off;
    RValue_InitBool(&off, 0);
    releaseMode(result, nullptr, nullptr, 1, &off);
    EXPECT_TRUE(Function_ReleaseChecks());
    EXPECT_EQ(HandlerOf("vertex_colour"), Validating);
    EXPECT_EQ(HandlerOf("vertex_color"), Validating);

    // While the lock is set, asking for release mode changes neither the checks nor the handlers.
    // It is global, so it is lifted again before the checks below.
    Function_SetReleaseModeLocked(true); // live-wallpaper mode keeps the checks
    releaseMode(result, nullptr, nullptr, 1, &on);
    Function_SetReleaseModeLocked(false);
    EXPECT_TRUE(Function_ReleaseChecks());
    EXPECT_EQ(HandlerOf("vertex_colour"), Validating);
}

} // namespace
