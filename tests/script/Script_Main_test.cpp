/*
 * Covers the script table from loading to calling: filling it from names or an SCPT chunk, finding
 * scripts by id, name or function, running them with arguments, and running a game's global
 * scripts during preparation. A script's id is FUNCTION_ID_SCRIPT plus its table index, while a
 * built-in goes by its row in the function table. Calls are observed from inside: the fake game's
 * scripts note theirs in fake::g_seen, the test_probe built-in in g_probe, and the global scripts
 * in g_ran and g_ranFor. The global scripts have a compiled game and a fixture of their own.
 */
#include "core/RefArray.h"
#include "core/ScriptRef.h"
#include "datafile/Chunk_SCPT.h"
#include "datafile/Chunk_STRG.h"
#include "script/Code_Arguments.h"
#include "support/ChunkFixture.h"
#include "support/ConsoleCapture.h"
#include "support/FakeGame.h"
#include "support/GCTestGame.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the probe built-in saw of its call.
struct ProbeCall {
    std::string row;
    std::string frame;
    int32_t frameLine = 0;
    // Starts at -1 so that a probe that has not run differs from one called without arguments,
    // which notes 0.
    int32_t runningArguments = -1;
    std::vector<double> args;
};
ProbeCall g_probe;

void F_TestProbe(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    const ScriptStackFrame* head = ScriptStackFrame_Head();
    g_probe = {Function_GetName(Function_CurrentRow()), head ? head->name : "", head ? head->line : 0,
               Code_ArgumentCount(), {}};
    // An argument of another kind is noted as -1, so a wrong value shows up when the lists are
    // compared.
    for (int i = 0; i < argc; ++i)
        g_probe.args.push_back(args[i].Kind() == VALUE_NUMBER ? args[i].val : -1);
    RValue_InitReal(&result, argc);
}

class Scripts : public FakeGameTest {
protected:
    void SetUp() override
    {
        FakeGameTest::SetUp();
        size_t count = 0;
        const BuiltinFunction* rows = Script_BuiltinRows(&count);
        for (size_t i = 0; i < count; ++i)
            Function_Add(rows[i].name, rows[i].handler, rows[i].argc, 1);
        // With -1 as its argument count the row can be called with none, three or 300 arguments.
        Function_Add("test_probe", F_TestProbe, -1, 1);
        // The probe's id depends on how many rows were added before it, so it is looked up and not
        // assumed.
        Function_Find("test_probe", &m_probe);
        g_probe = {};
    }

    static int32_t Id(fake::ScriptIndex index) { return FUNCTION_ID_SCRIPT + index; }

    int32_t m_probe = -1;
};

TEST_F(Scripts, ExecuteHandsTheArgumentsToACompiledScript)
{
    ZZObjectBase* player = NewSelf();
    ZZObjectBase* enemy = NewSelf();
    RValue args[] = {Number(2), Number(3)};
    RValue result = Undefined();
    ASSERT_TRUE(Script_Execute(Id(fake::SCRIPT_ADD), player, enemy, 2, &result, args));
    EXPECT_EQ(result.val, 5);
    EXPECT_EQ(fake::g_seen.self, player);
    EXPECT_EQ(fake::g_seen.other, enemy);
    ASSERT_EQ(fake::g_seen.argc, 2);
    EXPECT_EQ(fake::g_seen.args[1], &args[1]) << "pointers to the caller's values";

    ScriptArgs block{1, args};
    // Both calls ask for two arguments. The block holds one, so the probe gets the 2 alone, and
    // without a block it gets nothing.
    Script_ExecuteArgs(m_probe, player, enemy, 2, &result, &block);
    EXPECT_EQ(g_probe.args, std::vector<double>{2}) << "no more than the block holds";
    Script_ExecuteArgs(m_probe, player, enemy, 2, &result, nullptr);
    EXPECT_TRUE(g_probe.args.empty());
}

TEST_F(Scripts, AnIdThatNamesNothingRunsNothing)
{
    // The 42 is there to show that a refused call leaves the result untouched.
    RValue result = Number(42);
    // In order: an empty slot of the script table, an index past its end, the first id after the
    // last built-in row, and a negative id.
    for (int32_t id : {Id(fake::SCRIPT_EMPTY), FUNCTION_ID_SCRIPT + 99, Function_Count(), -1})
        EXPECT_FALSE(Script_Execute(id, nullptr, nullptr, 0, &result, nullptr)) << id;
    EXPECT_EQ(result.val, 42);
}

TEST_F(Scripts, ABuiltInRowRunsAsTheCurrentRowUnderItsOwnFrameWithTheCallsArguments)
{
    RValue args[] = {Number(7), Number(8), Number(9)};
    RValue result = Undefined();
    ASSERT_TRUE(Script_Execute(m_probe, nullptr, nullptr, 3, &result, args));
    EXPECT_EQ(g_probe.row, "test_probe");
    EXPECT_EQ(g_probe.frame, "test_probe");
    // The frame of a built-in row carries -1 in place of a script line.
    EXPECT_EQ(g_probe.frameLine, -1);
    EXPECT_EQ(g_probe.runningArguments, 3);
    EXPECT_EQ(g_probe.args, (std::vector<double>{7, 8, 9}));
    EXPECT_EQ(Function_CurrentRow(), nullptr);
    EXPECT_EQ(ScriptStackFrame_Head(), nullptr);
    EXPECT_EQ(Code_ArgumentCount(), 0) << "the caller's arguments come back";
}

TEST_F(Scripts, ScriptExecuteTakesIdsReferencesAndMethods)
{
    RValue scriptRef;
    // The reference has 5 in its top byte and the script id in the 24 bits below. Ids just above
    // 100000 fit there without touching the top byte.
    RValue_InitAssetRef(&scriptRef, (5u << 24) | uint32_t(Id(fake::SCRIPT_ADD)));
    RValue method = Undefined();
    RValue_NewMethod(&method, fake::Script_Add, nullptr);
    RValue byId = Number(Id(fake::SCRIPT_ADD));
    // The three targets lead to the same script, so 2 and 3 must give 5 whichever way it is named.
    for (const RValue* target : {&byId, &scriptRef, &method}) {
        RValue args[3];
        RValue_Copy(&args[0], target);
        RValue_InitReal(&args[1], 2);
        RValue_InitReal(&args[2], 3);
        RValue result = Undefined();
        F_ScriptExecute(result, nullptr, nullptr, 3, args);
        EXPECT_EQ(result.val, 5) << RValue_KindName(target);
    }

    // The first argument names the target and is not passed on, so the probe sees the 4 alone.
    RValue probeArgs[] = {Number(m_probe), Number(4)};
    RValue result = Undefined();
    F_ScriptExecute(result, nullptr, nullptr, 2, probeArgs);
    EXPECT_EQ(g_probe.row, "test_probe");
    EXPECT_EQ(g_probe.args, (std::vector<double>{4}));
}

TEST_F(Scripts, ScriptExecuteMayCallAConstructor)
{
    RValue made = Undefined();
    RValue_NewStruct(&made);
    RValue args[] = {Number(Id(fake::SCRIPT_VEC2)), Number(3), Number(4)};
    RValue result = Undefined();
    // The new struct goes in as self, and the constructor writes to it: the arguments are 3 and 4,
    // so y becomes 4.
    EXPECT_EQ(ScriptErrorOf([&] { F_ScriptExecute(result, made.obj, nullptr, 3, args); }), "");
    EXPECT_EQ(made.obj->FindVarSlotByName("y")->val, 4);
    EXPECT_EQ(Constructor_GetPendingNew(), 0) << "the pending-new counter comes back";
}

TEST_F(Scripts, ScriptExecuteRefusesWhatIsNoScript)
{
    // An empty slot, an index past the table and a negative id. Script_Execute answers false for
    // such ids, whereas the built-in raises an error.
    for (double target : {double(Id(fake::SCRIPT_EMPTY)), double(FUNCTION_ID_SCRIPT + 77), -1.0}) {
        RValue args[] = {Number(target)};
        RValue result = Undefined();
        EXPECT_EQ(ScriptErrorOf([&] { F_ScriptExecute(result, nullptr, nullptr, 1, args); }),
                  "Trying to execute non-existing script.")
            << target;
    }
}

TEST_F(Scripts, ScriptExecuteExtPassesAPartOfTheArray)
{
    RValue array;
    ArrayValue(&array, Array_Create());
    for (double d : {10.0, 11.0, 12.0, 13.0, 14.0}) {
        RValue e = Number(d);
        array.arr->Append(&e);
    }
    // The arguments after the target: the array when asked, then the numbers.
    struct Case {
        bool withArray;
        std::vector<double> numbers;
        std::vector<double> passed;
        std::string error;
    };
    // The first number is the offset and the second the count, over the five elements 10 to 14.
    // {2} runs to the end and passes 12, 13 and 14, while {0, 2} passes 10 and 11. Offset 5 is the
    // end itself and passes nothing, but 6 and -1 are out of range; a count of -1 passes nothing
    // and raises no error. In the last case 7 stands where the array belongs, which is argument 2
    // because the target counts as 1.
    const Case cases[] = {
        {false, {}, {}, ""},
        {true, {}, {10, 11, 12, 13, 14}, ""},
        {true, {2}, {12, 13, 14}, ""},
        {true, {5}, {}, ""},
        {true, {0, 2}, {10, 11}, ""},
        {true, {1, -1}, {}, ""},
        {true, {6}, {}, "array base offset 6 is out of range 0..5"},
        {true, {-1}, {}, "array base offset -1 is out of range 0..5"},
        {false, {7}, {}, "script_execute_ext : argument 2 is not an array"},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args(1);
        RValue_InitReal(&args[0], m_probe);
        if (c.withArray) {
            args.emplace_back();
            RValue_Copy(&args.back(), &array);
        }
        for (double d : c.numbers) {
            args.emplace_back();
            RValue_InitReal(&args.back(), d);
        }
        // Cleared for each case, since a refused call does not reach the probe and the arguments
        // of the case before would still stand here.
        g_probe = {};
        RValue result = Undefined();
        EXPECT_EQ(ScriptErrorOf([&] { F_ScriptExecuteExt(result, nullptr, nullptr, int(args.size()), args.data()); }),
                  c.error)
            << args.size();
        EXPECT_EQ(g_probe.args, c.passed) << args.size();
    }

    RValue sum[3];
    RValue_InitReal(&sum[0], Id(fake::SCRIPT_ADD));
    RValue_Copy(&sum[1], &array);
    RValue_InitReal(&sum[2], 3);
    RValue result = Undefined();
    F_ScriptExecuteExt(result, nullptr, nullptr, 3, sum);
    EXPECT_EQ(result.val, 27) << "13 + 14 through a compiled script";
}

TEST_F(Scripts, ScriptExecuteExtCopiesLongArgumentListsToo)
{
    RValue array;
    ArrayValue(&array, Array_Create());
    for (int i = 0; i < 300; ++i) {
        // An element's value is its index, so reading 299 at the end shows that the tail of the
        // list arrived in its place.
        RValue e = Number(i);
        array.arr->Append(&e);
    }
    RValue args[2];
    RValue_InitReal(&args[0], m_probe);
    RValue_Copy(&args[1], &array);
    RValue result = Undefined();
    F_ScriptExecuteExt(result, nullptr, nullptr, 2, args);
    ASSERT_EQ(g_probe.args.size(), 300u);
    EXPECT_EQ(g_probe.args[299], 299);
}

TEST_F(Scripts, ExistsAndNames)
{
    RValue method = Undefined();
    RValue_NewMethod(&method, fake::Script_Add, nullptr);
    RValue nameless = Undefined();
    RValue_NewScriptRef(&nameless);
    struct Case {
        RValue value;
        double exists;
        std::string name;
    };
    // An id in the script range without a script is named <undefined>, but 99999 lies just below
    // that range, has no built-in row either, and is <unknown>. A built-in row has a name and
    // still does not exist as a script. A script asked for by id loses its prefix, while a method
    // keeps the full tsl_Script_add.
    Case cases[] = {
        {Number(Id(fake::SCRIPT_ADD)), 1, "add"},
        {Number(Id(fake::SCRIPT_EMPTY)), 0, "<undefined>"},
        {Number(FUNCTION_ID_SCRIPT + 99), 0, "<undefined>"},
        {Number(-1), 0, "<undefined>"},
        {Number(m_probe), 0, "test_probe"},
        {Number(99999), 0, "<unknown>"},
        {Undefined(), 0, "<undefined>"},
        {std::move(method), 0, "tsl_Script_add"},
        {std::move(nameless), 0, "<not a string>"},
    };
    for (Case& c : cases) {
        RValue result = Undefined();
        F_ScriptExists(result, nullptr, nullptr, 1, &c.value);
        EXPECT_EQ(result.val, c.exists) << c.name;
        result = Undefined();
        F_ScriptGetName(result, nullptr, nullptr, 1, &c.value);
        EXPECT_EQ(Text(result), c.name);
        RValue_Free(&result);
    }
}

TEST_F(Scripts, NamesAreFoundFromTheLastScriptWithOrWithoutThePrefix)
{
    const char* const names[] = {"tsl_Script_foo", "foo", nullptr, "tsl_Script_bar"};
    const int32_t codes[] = {0, 0, 0, 0};
    Script_Load(4, names, codes);
    // Slots 0 and 1 both answer to "foo", one of them through its prefix. The search starts at the
    // last slot, so slot 1 wins.
    EXPECT_EQ(Script_FindByName("foo"), FUNCTION_ID_SCRIPT + 1);
    EXPECT_EQ(Script_FindByName("bar"), FUNCTION_ID_SCRIPT + 3);
    EXPECT_EQ(Script_FindByName("tsl_Script_bar"), FUNCTION_ID_SCRIPT + 3);
    EXPECT_EQ(Script_FindByName("Missing Func"), -1) << "an empty slot is found by no name";
    EXPECT_EQ(Script_FindByCodeName("Missing Func"), -1);
    // The code name has to match in full, prefix included, and the answer is the bare table index,
    // where Script_FindByName answers an id.
    EXPECT_EQ(Script_FindByCodeName("tsl_Script_foo"), 0);
    // Script_GetName takes a table index or a full id: 3 gives "bar" and 100001 gives "foo".
    EXPECT_STREQ(Script_GetName(3), "bar");
    EXPECT_STREQ(Script_GetName(FUNCTION_ID_SCRIPT + 1), "foo");
    EXPECT_STREQ(Script_GetName(2), "<undefined>");
    int32_t id = -1;
    // The function table's search finds scripts by code name too and answers with the script's id.
    EXPECT_TRUE(Function_Find("tsl_Script_bar", &id));
    EXPECT_EQ(id, FUNCTION_ID_SCRIPT + 3);
    std::vector<int32_t> ids;
    Script_ListIds(ids);
    // The empty slot 2 is listed as well, so an id from this list may have no script behind it.
    EXPECT_EQ(ids, (std::vector<int32_t>{100000, 100001, 100002, 100003}));
}

TEST_F(Scripts, TheScriptChunkGivesTheTable)
{
    datafile::Writer w;
    // The entry without a value becomes an empty slot that still takes up index 1. The constructor
    // flag travels in the same number as the code row and must be split from it on loading.
    datafile::WriteSCPT(w, {datafile::ScriptEntry{"tsl_Script_add", fake::ROW_ADD}, std::nullopt,
                            datafile::ScriptEntry{"tsl_Script_Vec2", fake::ROW_VEC2 | CODE_FLAG_CONSTRUCTOR}});
    datafile::WriteSTRG(w);
    std::vector<uint8_t> file = w.Finish();
    ASSERT_TRUE(Script_Load(ChunkOf(file, "SCPT")));
    ASSERT_EQ(Script_Count(), 3);
    EXPECT_EQ(Script_GetByIndex(1), nullptr);
    EXPECT_TRUE(Script_GetByIndex(2)->IsConstructor());
    EXPECT_EQ(Script_FindByCodeName("tsl_Script_Vec2"), 2);
    // The chunk holds names and row numbers but no functions, so the search by function is tried
    // after preparation.
    Script_PrepareAll();
    EXPECT_EQ(Script_FindByFunction(fake::Script_Add), Script_GetByIndex(0));
}

TEST_F(Scripts, AScriptEntryOutsideItsChunkIsALoadError)
{
    datafile::Writer w;
    datafile::WriteSCPT(w, {datafile::ScriptEntry{"tsl_Script_add", 0}});
    datafile::WriteSTRG(w);
    std::vector<uint8_t> file = w.Finish();
    // SCPT's body starts at 16: count, the entry's position at 20, the entry at 24.
    struct Case {
        uint32_t at;
        uint32_t value;
        std::string error;
    };
    // The entry is 8 bytes long and starts at 24, so the chunk's body ends at 32. A position of
    // 4000 lies far outside; 28 lies inside, but an entry there would run to 36. The last case
    // keeps the position and overwrites the entry's name with 0, so the error moves from offset 20
    // to 24.
    const Case cases[] = {
        {20, 4000, "Data file error: chunk \"SCPT\" at offset 20: expected the position of script 0's 8-byte entry "
                   "inside the chunk, found 4000\n"},
        {20, 28, "Data file error: chunk \"SCPT\" at offset 20: expected the position of script 0's 8-byte entry "
                 "inside the chunk, found 28\n"},
        {24, 0, "Data file error: chunk \"SCPT\" at offset 24: expected the name of script 0\n"},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy, so the faults do not add up.
        std::vector<uint8_t> broken = file;
        datafile::WriteU32(broken, c.at, c.value);
        ConsoleCapture console;
        EXPECT_FALSE(Script_Load(ChunkOf(broken, "SCPT")));
        // Compares from the start of the error to the end of the capture: other text may come
        // before the message, but nothing may follow it.
        EXPECT_EQ(console.Text().substr(console.Text().find("Data file error")), c.error);
    }
}

// A compiled game of three global scripts that note their order and whom they ran for.
std::string g_ran;
std::vector<ZZObjectBase*> g_ranFor;

// One function per letter gives the three rows separate entry points, and g_ran then spells the
// order in which they ran. A run adds two objects to g_ranFor, self and then other.
template <char Letter>
RValue* GlobalScript(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int, RValue**)
{
    g_ran += Letter;
    g_ranFor.push_back(self);
    g_ranFor.push_back(other);
    return result;
}

const TSLScriptTableEntry kGlobalRows[] = {
    {"tsl_GlobalScript_a", fake::Entry(GlobalScript<'a'>), nullptr},
    {"tsl_GlobalScript_b", fake::Entry(GlobalScript<'b'>), nullptr},
    {"tsl_GlobalScript_c", fake::Entry(GlobalScript<'c'>), nullptr},
};
ScriptStackFrame* g_globalStackHead = nullptr;
const CompiledGameDescriptor kGlobalGame = [] {
    // The braces zero the whole descriptor first, so the fields not set below are null or 0.
    CompiledGameDescriptor game{};
    game.scriptCount = 3;
    game.scripts = kGlobalRows;
    game.stackTraceHead = &g_globalStackHead;
    return game;
}();

class GlobalScripts : public testing::Test {
protected:
    void SetUp() override
    {
        Code_SetCompiledGame(&kGlobalGame);
        g_ran.clear();
        g_ranFor.clear();
    }
    void TearDown() override
    {
        Script_SetGameEndQuery(nullptr);
        // The script table is freed while the compiled game is still set, and the game is taken
        // away last.
        Script_Free();
        Code_SetCompiledGame(nullptr);
    }

    // The GLOB chunk's code indices 2, 0 and 1.
    bool Prepare() { return Script_Prepare(3, kGlobalIndices); }

    static constexpr uint8_t kGlobalIndices[] = {2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    GCTestGame m_game;
};

TEST_F(GlobalScripts, RunOnceInTheirOrderWithTheGlobalObject)
{
    EXPECT_TRUE(Prepare());
    // Code indices 2, 0 and 1 pick the rows c, a and b, so the order is the chunk's and not that
    // of the table.
    EXPECT_EQ(g_ran, "cab");
    // Three scripts with self and other apiece make six entries, and both are the global object.
    EXPECT_EQ(g_ranFor, std::vector<ZZObjectBase*>(6, m_game.Global()));
    ConsoleCapture console;
    Script_Free();
    // No script table was loaded, so the first count is 0, and the 3 counts the global scripts.
    // TearDown calls Script_Free a second time after this.
    EXPECT_NE(console.Text().find("Script_Free called with 0 and global 3\n"), std::string::npos);
}

TEST_F(GlobalScripts, AGameEndRequestStopsTheRest)
{
    // The query turns true as soon as one script has run, so c still runs, and a and b are left
    // out.
    Script_SetGameEndQuery([] { return !g_ran.empty(); });
    Prepare();
    EXPECT_EQ(g_ran, "c");
}

TEST_F(GlobalScripts, FunctionObjectsTakeThePrototypeThatPrepareMakes)
{
    // Preparation comes first because it makes the prototype that function objects are given
    // below.
    Prepare();
    ZZObjectBase* prototype = JS_GetFunctionPrototype();
    ASSERT_NE(prototype, nullptr);
    EXPECT_STREQ(prototype->m_pClassName, "[[Method]]");
    EXPECT_EQ(prototype->m_kind, OBJECT_KIND_BUILTIN_PROTOTYPE);
    EXPECT_NE(prototype->FindVarSlotByName("toString"), nullptr);
    EXPECT_NE(prototype, Method_GetPrototype()) << "not the prototype of method values";
    EXPECT_EQ(JS_NewFunctionObject(F_TestProbe, 0)->m_pPrototype, prototype);
    Prepare();
    EXPECT_EQ(JS_GetFunctionPrototype(), prototype) << "made once";
}

} // namespace
