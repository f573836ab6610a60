/*
 * Runs code blocks, method values and constructors within a small fake game whose scripts note in
 * fake::g_seen which self, other and arguments they got. Blocks are created from code indices and
 * run by Code_Execute; Method_CallValue leads from ids, refs and method objects to a script or a
 * built-in; constructors get a static struct as their prototype. Several tests also check that the
 * frame stack, the current self or the current row is empty again after a call. Global switches
 * are set for single calls and put back at once.
 */
#include "core/GC.h"
#include "datafile/Assembler.h"
#include "core/RefArray.h"
#include "core/ScriptRef.h"
#include "core/Struct.h"
#include "support/FakeGame.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

RValue AStruct()
{
    RValue v = Undefined();
    RValue_NewStruct(&v);
    return v;
}

ZZObjectBase* NewStructObject()
{
    return AStruct().obj;
}

using CodeBlocks = FakeGameTest;

// An event block and a script block have different signatures, and m_usesScriptSignature tells
// Code_Execute which one to call. The event is seen to get self and other, the script an argument
// count of 0 and no argument array.
TEST_F(CodeBlocks, AnEventGetsSelfAndOtherAndAScriptGetsNoArguments)
{
    ZZObjectBase* player = NewSelf();
    ZZObjectBase* other = NewSelf();
    RValue result = Undefined();
    EXPECT_TRUE(Code_Execute(player, other, Block(fake::ROW_CREATE), &result));
    EXPECT_EQ(fake::g_seen.self, player);
    EXPECT_EQ(fake::g_seen.other, other);
    EXPECT_EQ(player->FindVarSlotByName("hp")->val, 10);
    EXPECT_EQ(fake::g_seen.currentSelf, player) << "the block's self is the current self while it runs";
    EXPECT_EQ(Code_CurrentSelf(), nullptr);

    CCode* script = Block(fake::ROW_VEC2_METHOD);
    EXPECT_TRUE(script->m_usesScriptSignature);
    EXPECT_FALSE(Block(fake::ROW_STEP)->m_usesScriptSignature);
    // 99 stands in result beforehand, so the 0 checked below must have been written by the script.
    result = Number(99);
    EXPECT_TRUE(Code_Execute(player, other, script, &result));
    EXPECT_EQ(fake::g_seen.argc, 0);
    EXPECT_FALSE(fake::g_seen.argArray);
    EXPECT_EQ(result.val, 0) << "the script answered its argument count";
    EXPECT_EQ(fake::g_stackHead, nullptr) << "every frame was popped";
}

TEST_F(CodeBlocks, WithOldExecNothingRunsAndEverythingSucceeds)
{
    ZZObjectBase* player = NewSelf();
    // Cleared so that what an earlier call noted cannot be taken for a run of this one.
    fake::g_seen = {};
    Code_SetExecutionOff(true);
    RValue result = Undefined();
    bool ran = Code_Execute(player, player, Block(fake::ROW_CREATE), &result);
    // The switch is global, so it goes back before the checks. Success is reported even though
    // neither self nor "hp" shows a trace of a run.
    Code_SetExecutionOff(false);
    EXPECT_TRUE(ran);
    EXPECT_EQ(fake::g_seen.self, nullptr);
    EXPECT_EQ(player->FindVarSlotByName("hp"), nullptr);
}

TEST_F(CodeBlocks, BlocksWithoutCodeRunNothingAndOnesPastTheScriptTableRunTheirBytecode)
{
    // A code index of -1 still yields a block index, but Code_GetBlock answers null for it, as it
    // does for -1 and for an index past the last block.
    int32_t none = Code_CreateBlock(-1);
    EXPECT_EQ(Code_GetBlock(none), nullptr);
    EXPECT_EQ(Code_GetBlock(-1), nullptr);
    EXPECT_EQ(Code_GetBlock(none + 1), nullptr);
    // This code index lies past the compiled scripts, so the block has no compiled entry. Without
    // bytecode either, running it succeeds and leaves result undefined.
    CCode* outside = Code_GetBlock(Code_CreateBlock(fake::ROW_COUNT + 3));
    ASSERT_NE(outside, nullptr);
    EXPECT_EQ(outside->m_pCompiledEntry, nullptr);
    RValue result = Undefined();
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, outside, &result));
    EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);

    // The bytecode pushes the double 7, converts it to a variable and returns it, so result.val
    // must be 7.
    std::vector<uint32_t> words = datafile::Assemble("push.d 7\nconv.d.v\nret.v");
    // ROW_COUNT + 4 entries make ROW_COUNT + 3 the last index, the one the block below is created
    // with.
    std::vector<CodeEntry> entries(fake::ROW_COUNT + 4, CodeEntry{"tsl_empty", nullptr, 0, 0, 0, 0});
    entries.back() = CodeEntry{"tsl_Object_obj_player_Draw_0", reinterpret_cast<const uint8_t*>(words.data()),
                               int32_t(4 * words.size()), 0, 0, 0};
    Code_SetEntries(entries.data(), int32_t(entries.size()));
    CCode* bytecode = Code_GetBlock(Code_CreateBlock(fake::ROW_COUNT + 3));
    EXPECT_STREQ(bytecode->m_pName, "tsl_Object_obj_player_Draw_0");
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, bytecode, &result));
    EXPECT_EQ(result.val, 7);
    // The entries point into the local words, so the blocks and then the entry table are dropped
    // before the test ends.
    Code_FreeTable();
    Code_SetEntries(nullptr, 0);
}

TEST_F(CodeBlocks, ManyBlocksKeepTheirIndicesAsTheTableGrows)
{
    // The code indices repeat after ROW_COUNT blocks while the block indices keep counting, so
    // block 37 has the code of row 37 % ROW_COUNT.
    for (int32_t i = 0; i < 40; ++i)
        ASSERT_EQ(Code_CreateBlock(i % fake::ROW_COUNT), i);
    EXPECT_STREQ(Code_GetBlock(37)->m_pName, fake::kScriptTable[37 % fake::ROW_COUNT].name);
    EXPECT_EQ(Code_FindByCodeIndex(fake::ROW_STEP)->m_codeIndex, fake::ROW_STEP);
}

// Follows the links from Code_FirstBlock, which gives the newest block first because new ones go
// to the head.
std::vector<const CCode*> ListedBlocks()
{
    std::vector<const CCode*> blocks;
    for (const CCode* code = Code_FirstBlock(); code; code = code->m_pNext)
        blocks.push_back(code);
    return blocks;
}

// The list of all blocks (the debugger's and the profiler's walk) stays whole whichever block goes: the newest, the
// oldest or one between; and a game end that frees a table of half a million blocks (a data file's UI layer or
// room instances, each with creation code) leaves the blocks that were there before it, at once.
TEST_F(CodeBlocks, ABlockLeavesTheListFromAnyPlaceAndFreeingTheTableLeavesTheOthers)
{
    // Blocks that already exist are noted first, and each later comparison expects them unchanged
    // at the tail.
    const std::vector<const CCode*> before = ListedBlocks();
    // Of five new blocks, 0 is the oldest, 2 has a neighbour on both sides and 4 is the head of
    // the list.
    for (int gone : {0, 2, 4}) {
        std::vector<CCode*> made;
        for (int32_t i = 0; i < 5; ++i)
            made.push_back(new CCode(i));
        delete made[size_t(gone)];
        std::vector<const CCode*> expected;
        for (int i = 4; i >= 0; --i) {
            if (i != gone)
                expected.push_back(made[size_t(i)]);
        }
        expected.insert(expected.end(), before.begin(), before.end());
        EXPECT_EQ(ListedBlocks(), expected) << "block " << gone << " of 5 deleted";
        for (int i = 0; i < 5; ++i) {
            if (i != gone)
                delete made[size_t(i)];
        }
        EXPECT_EQ(ListedBlocks(), before);
    }
    // A block has to leave the list without a search for it: walking the list for each of 500000
    // blocks could take about 125 billion steps.
    for (int32_t i = 0; i < 500000; ++i)
        Code_CreateBlock(i % fake::ROW_COUNT);
    Code_FreeTable();
    EXPECT_EQ(ListedBlocks(), before);
}

// Calls the compiled function directly, without a block or Code_Execute around it. The current row
// and the frame stack must still be empty afterwards, so the call by row and the script's own
// frames clean up after themselves.
TEST_F(CodeBlocks, ACompiledScriptCallsABuiltinByRowWithTheRowCurrent)
{
    RValue result = Undefined();
    RValue three = Number(3);
    RValue* args[] = {&three};
    fake::Script_Depth(nullptr, nullptr, &result, 1, args);
    ASSERT_EQ(result.Kind(), VALUE_ARRAY);
    RefArray* stack = result.arr;
    ASSERT_EQ(stack->length, 3) << "two frames of the three, then the number 0";
    EXPECT_EQ(Text(stack->items[0]), "tsl_Script_depth:10");
    EXPECT_EQ(Text(stack->items[1]), "tsl_Script_depth:5");
    EXPECT_EQ(stack->items[2].Kind(), VALUE_NUMBER);
    EXPECT_EQ(stack->items[2].val, 0);
    EXPECT_EQ(Function_CurrentRow(), nullptr);
    EXPECT_EQ(fake::g_stackHead, nullptr);
}

TEST_F(CodeBlocks, TheCallstackNamesABuiltinsFrameWithoutALine)
{
    ScriptFrameScope script("tsl_Script_outer");
    // Frames count lines from 0 and the call stack prints them from 1, so 11 appears as 12. A line
    // of -1 means that no number is printed.
    script.SetLine(11);
    ScriptStackFrame builtin;
    ScriptStackFrame_Push(&builtin, "array_foreach");
    builtin.line = -1;
    RValue result = Undefined();
    F_DebugGetCallstack(result, nullptr, nullptr, 0, nullptr);
    // The built-in's frame was pushed last, so it must go before the scope of the outer script
    // ends.
    ScriptStackFrame_Pop(&builtin);
    ASSERT_EQ(result.arr->length, 3);
    EXPECT_EQ(Text(result.arr->items[0]), "array_foreach");
    EXPECT_EQ(Text(result.arr->items[1]), "tsl_Script_outer:12");
}

// --- method values

using MethodValues = FakeGameTest;

// Ids from FUNCTION_ID_SCRIPT (100000) up name scripts. The script's index is added to it, and the
// call adds 2 and 40.
TEST_F(MethodValues, AScriptIdIsCalledWithItsArgumentsAndTheCallersSelfAndOther)
{
    ZZObjectBase* self = NewSelf();
    ZZObjectBase* other = NewSelf();
    RValue id = Number(FUNCTION_ID_SCRIPT + fake::SCRIPT_ADD);
    RValue a = Number(2);
    RValue b = Number(40);
    RValue* args[] = {&a, &b};
    RValue result = Undefined();
    Method_CallValue(self, other, &result, 2, &id, args);
    EXPECT_EQ(result.val, 42);
    EXPECT_EQ(fake::g_seen.self, self);
    EXPECT_EQ(fake::g_seen.other, other) << "a method made from an id keeps the caller's other";
    ASSERT_EQ(fake::g_seen.args.size(), 2u);
    EXPECT_EQ(fake::g_seen.args[1], &b) << "pointers to the caller's values, not copies";

    RValue scriptRef;
    // The type 5 sits in the top byte and the script id in the 24 bits below it. Such a ref calls
    // the same script as the plain number.
    RValue_InitAssetRef(&scriptRef, (5u << 24) | uint32_t(FUNCTION_ID_SCRIPT + fake::SCRIPT_ADD));
    Method_CallValue(self, other, &result, 2, &scriptRef, args);
    EXPECT_EQ(result.val, 42);
}

// Two refusals are told apart: numbers in an id range with no function behind them are named in
// the message, while values that are no method get a general text. The 7 in result shows that a
// refused call writes nothing.
TEST_F(MethodValues, InvalidIdsAndValuesThatHoldNoMethodAreRefusedAndLeaveTheResult)
{
    const struct {
        const char* what;
        RValue (*make)();
        const char* error;
    } cases[] = {
        {"missing script", [] { return Number(FUNCTION_ID_SCRIPT + 9); },
         "attempting to call invalid function with script index 100009"},
        {"empty script slot", [] { return Number(FUNCTION_ID_SCRIPT + fake::SCRIPT_EMPTY); },
         "attempting to call invalid function with script index 100004"},
        {"extension id", [] { return Number(FUNCTION_ID_EXTENSION + 1); },
         "attempting to call invalid function with script index 500001"},
        {"sprite ref",
         [] {
             RValue v;
             RValue_InitAssetRef(&v, (1u << 24) | 2u);
             return v;
         },
         "argument is not a method, unable to call"},
        {"struct", AStruct, "argument is not a method, unable to call"},
        {"undefined", Undefined, "argument is not a method, unable to call"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RValue callable = c.make();
        RValue result = Number(7);
        EXPECT_EQ(ScriptErrorOf([&] { Method_CallValue(nullptr, nullptr, &result, 0, &callable, nullptr); }),
                  c.error);
        EXPECT_EQ(result.val, 7);
    }
}

// For a bound method, self is the bound object and the caller's self moves to other, so the
// caller's other is lost unless the option keeps it. An unbound method gets the caller's self as
// both.
TEST_F(MethodValues, ABoundMethodRunsWithItsSelfAndTheCallersSelfAsOther)
{
    ZZObjectBase* bound = NewStructObject();
    ZZObjectBase* caller = NewSelf();
    ZZObjectBase* callerOther = NewSelf();
    RValue method = Undefined();
    RValue_NewMethod(&method, fake::Script_Vec2Method, bound);
    RValue result = Undefined();
    Method_CallValue(caller, callerOther, &result, 0, &method, nullptr);
    EXPECT_EQ(fake::g_seen.self, bound);
    EXPECT_EQ(fake::g_seen.other, caller);

    // The option is global, so it is on for this one call and off again before the check.
    Method_SetKeepCallerOther(true);
    Method_CallValue(caller, callerOther, &result, 0, &method, nullptr);
    Method_SetKeepCallerOther(false);
    EXPECT_EQ(fake::g_seen.other, callerOther) << "the game's option keeps the caller's other";

    RValue unbound = Undefined();
    RValue_NewMethod(&unbound, fake::Script_Vec2Method, nullptr);
    Method_CallValue(caller, callerOther, &result, 0, &unbound, nullptr);
    EXPECT_EQ(fake::g_seen.self, caller);
    EXPECT_EQ(fake::g_seen.other, caller);
}

void Sum(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    double total = 0;
    for (int i = 0; i < argc; ++i)
        total += args[i].val;
    RValue_InitReal(&result, total);
}

// A built-in reads its arguments as one row of values, whereas the caller passes pointers to
// values that may lie anywhere. They are therefore copied side by side first, giving 1 + 2.5 =
// 3.5.
TEST_F(MethodValues, ABuiltinRowIsCalledThroughAFunctionObjectWithCopiedArguments)
{
    Function_Add("sum", Sum, -1, 0);
    int32_t id = -1;
    // Looked up rather than taken to be 0, so the test does not depend on which rows were
    // registered earlier.
    ASSERT_TRUE(Function_Find("sum", &id));
    RValue callable = Number(id);
    EXPECT_TRUE(RValue_IsCallable(&callable));
    RValue a = Number(1);
    RValue b = Number(2.5);
    RValue* args[] = {&a, &b};
    RValue result = Undefined();
    Method_CallValue(nullptr, nullptr, &result, 2, &callable, args);
    EXPECT_EQ(result.val, 3.5);

    RValue made = Undefined();
    Method_FromFunctionId(&made, id);
    EXPECT_EQ(made.flags, 1u);
    EXPECT_EQ(static_cast<CScriptRef*>(made.obj)->m_builtin, Sum);
    // The extra bit lies above the 24 bits of an id, so this is no function id. The method made
    // before is replaced by undefined.
    Method_FromFunctionId(&made, id | 0x1000000);
    EXPECT_EQ(made.Kind(), VALUE_UNDEFINED);
}

// --- constructors

using Constructors = FakeGameTest;

// A constructor runs just when a new is pending, and it uses that mark up: the count is 0 again
// after the first call, so the second, with no mark set, raises.
TEST_F(Constructors, NewMakesTheStaticStructThePrototypeAndDirectCallsAreRefused)
{
    RValue x = Number(3);
    RValue y = Number(4);
    RValue* args[] = {&x, &y};
    RValue result = Undefined();
    ZZObjectBase* made = NewStructObject();
    // Has to come directly before the call, since the constructor checks it on entry.
    Constructor_SetPendingNew(1);
    fake::Script_Vec2(made, nullptr, &result, 2, args);
    EXPECT_EQ(Constructor_GetPendingNew(), 0);
    ZZObjectBase* statics = Script_GetStaticStruct(FUNCTION_ID_SCRIPT + fake::SCRIPT_VEC2);
    ASSERT_NE(statics, nullptr);
    EXPECT_EQ(made->m_pPrototype, statics);
    EXPECT_STREQ(made->m_pClassName, "tsl_Script_Vec2");
    // "y" holds the second argument as the object's own member, while "length" is reached through
    // the prototype.
    EXPECT_EQ(made->FindVarSlotByName("y")->val, 4);
    EXPECT_NE(made->FindVarSlotByName("length"), nullptr) << "static members are found through the prototype";

    ZZObjectBase* direct = NewStructObject();
    EXPECT_EQ(ScriptErrorOf([&] { fake::Script_Vec2(direct, nullptr, &result, 2, args); }),
              "calling a constructor directly - constructors should only be called using new\n");
    EXPECT_EQ(fake::g_stackHead, nullptr) << "the constructor's frame is popped by the exception";
}

TEST_F(Constructors, TheClassNameIsSetOnceAndStaticStructsStayWithTheirId)
{
    ZZObjectBase* s = NewStructObject();
    Struct_SetClassName(s, "First");
    Struct_SetClassName(s, "Second");
    EXPECT_STREQ(s->m_pClassName, "First");

    // 5 lies below the script ids, and 100077 names neither a script nor a block, so both answer
    // null.
    EXPECT_EQ(Script_GetStaticStruct(5), nullptr);
    EXPECT_EQ(Script_GetStaticStruct(FUNCTION_ID_SCRIPT + 77), nullptr);
    ZZObjectBase* statics = Script_GetStaticStruct(FUNCTION_ID_SCRIPT + fake::SCRIPT_ADD);
    EXPECT_EQ(Script_GetStaticStruct(FUNCTION_ID_SCRIPT + fake::SCRIPT_ADD), statics);
    // Loading the scripts again must not make new static structs, because objects made earlier
    // still have the old ones as their prototype.
    Script_Load(fake::SCRIPT_COUNT, fake::kScriptNames, fake::kScriptCodes);
    Script_PrepareAll();
    EXPECT_EQ(Script_GetByIndex(fake::SCRIPT_ADD)->GetStaticStruct(), statics) << "a reloaded table keeps them";

    // The block must exist before the lookup, as it is what answers when no script has the index.
    CCode* block = Block(fake::ROW_TRYME);
    ZZObjectBase* blockStatics = Script_GetStaticStruct(FUNCTION_ID_SCRIPT + fake::ROW_TRYME);
    ASSERT_NE(blockStatics, nullptr) << "no script has index 6: the block with code index 6 answers";
    EXPECT_EQ(block->m_pStaticStruct, blockStatics);
    EXPECT_STREQ(blockStatics->m_pClassName, "tsl_Script_tryme");
}

// GC_Shutdown stands for the end of a game. Static structs and the handler are objects of that
// game, so keeping either would leave pointers to dead objects for the next one.
TEST_F(Constructors, StaticStructsAndTheUnhandledHandlerDieWithTheirGame)
{
    ZZObjectBase* statics = Script_GetStaticStruct(FUNCTION_ID_SCRIPT + fake::SCRIPT_DEPTH);
    RValue handler = Undefined();
    RValue_NewMethod(&handler, fake::Script_Add, nullptr);
    RValue previous = Undefined();
    F_ExceptionUnhandledHandler(previous, nullptr, nullptr, 1, &handler);
    GC_Shutdown();
    Script_Load(fake::SCRIPT_COUNT, fake::kScriptNames, fake::kScriptCodes);
    EXPECT_NE(Script_GetStaticStruct(FUNCTION_ID_SCRIPT + fake::SCRIPT_DEPTH), statics) << "made again";
    RValue none = Undefined();
    // The call hands back the handler that was set before. Undefined here shows that the method
    // installed earlier was forgotten along with its game.
    F_ExceptionUnhandledHandler(previous, nullptr, nullptr, 1, &none);
    EXPECT_EQ(previous.Kind(), VALUE_UNDEFINED) << "no handler is left from the ended game";
}

// RValue_NewMethod gets just a compiled function and finds the script that owns it. From there
// come the constructor mark 0x04 and the static struct. Script_Vec2Method belongs to no script in
// the table, so its method has no static struct.
TEST_F(Constructors, AMethodOverAConstructorCarriesItsMarkAndStaticStruct)
{
    RValue method = Undefined();
    RValue_NewMethod(&method, fake::Script_Vec2, nullptr);
    auto* ref = static_cast<CScriptRef*>(method.obj);
    EXPECT_TRUE(ref->m_flags & 0x04);
    EXPECT_EQ(ref->m_pStaticStruct, Script_GetStaticStruct(FUNCTION_ID_SCRIPT + fake::SCRIPT_VEC2));
    EXPECT_EQ(ref->m_compiled, fake::Script_Vec2);

    RValue plain = Undefined();
    RValue_NewMethod(&plain, fake::Script_Add, nullptr);
    EXPECT_FALSE(static_cast<CScriptRef*>(plain.obj)->m_flags & 0x04);
    RValue anonymous = Undefined();
    RValue_NewMethod(&anonymous, fake::Script_Vec2Method, nullptr);
    EXPECT_EQ(static_cast<CScriptRef*>(anonymous.obj)->m_pStaticStruct, nullptr) << "no script has that function";
}

} // namespace
