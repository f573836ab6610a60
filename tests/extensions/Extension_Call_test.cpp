/*
 * Defines functions of a planted test library with external_define and calls them with
 * external_call, checking how arguments and results cross over. Define gives back an index into
 * the extension records, which a call passes as its first argument; a refused define leaves its
 * text in error. In the kind lists 0 is a number and 1 a text. Where a test must choose what the
 * result holds on entry, or get past the limits of the built-in, it goes to the handler or the
 * resolving function directly.
 */
#include "ExtensionLibraryFixture.h"

#include "data/Async_Requests.h"
#include "data/CDS_Map.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <bit>

namespace {

class ExtensionCallTest : public ExtensionLibraryTest {
protected:
    void SetUp() override
    {
        ExtensionLibraryTest::SetUp();
        Plant(folders.BundleFile("ext.so"));
    }
};

TEST_F(ExtensionCallTest, NumbersAndTextsTravelInTheirOwnPositions)
{
    // Define takes the file, the symbol, the result kind and the argument kinds: here a text
    // result from a number and a text, in that order.
    const double concat = Define("ext.so", "ext_concat", 1, {0, 1});
    const double isNull = Define("ext.so", "ext_text_is_null", 0, {1});
    const double sum = Define("ext.so", "ext_sum6", 0, {0, 0, 0, 0, 0, 0});
    ASSERT_GE(concat, 0.0) << error;
    EXPECT_EQ(Text(Call("external_call", {Num(concat), Num(2.5), Str("abc")})), "abc:2.5");
    // A text in a number position arrives as 0, a number in a text position as a null pointer.
    EXPECT_EQ(Text(Call("external_call", {Num(concat), Str("7"), Num(4)})), "(null):0");
    EXPECT_EQ(Call("external_call", {Num(isNull), Num(4)}).val, 1.0);
    EXPECT_EQ(Call("external_call", {Num(isNull), Str("x")}).val, 0.0);
    // The library weights each position by its place, so six ones give 1 + 2 + 3 + 4 + 5 + 6 = 21.
    // In the mixed call below, a lost or shifted argument would change the sum, which is 2 + 2 + 0
    // + 4 + 15 + 6 = 29.
    EXPECT_EQ(Call("external_call", {Num(sum), Num(1), Num(1), Num(1), Num(1), Num(1), Num(1)}).val, 21.0);
    // Numbers of other kinds arrive as their values even where every position is a number; a text as 0.
    EXPECT_EQ(Call("external_call", {Num(sum), Kind(VALUE_INT64, 2), Kind(VALUE_BOOL, std::bit_cast<int64_t>(1.0)), Str("9"), Num(1),
                                     Kind(VALUE_INT32, 3), Num(1)})
                  .val,
              2 + 2 * 1 + 3 * 0 + 4 * 1 + 5 * 3 + 6 * 1);
    // A call with another count than declared enters nothing and answers 0.
    EXPECT_EQ(Call("external_call", {Num(sum), Num(1)}).val, 0.0);
    // Bad indexes have two answers: a negative one gives -1, and one far past the records defined
    // here gives 0.
    EXPECT_EQ(Call("external_call", {Num(-3)}).val, -1.0);
    EXPECT_EQ(Call("external_call", {Num(999)}).val, 0.0);
}

// The result the interpreter hands the call may still hold a text: a call of plain numbers gives it up (its count
// drops back) and answers the library's number, as every other call does.
TEST_F(ExtensionCallTest, ACallGivesUpTheTextItsResultHeld)
{
    const double add = Define("ext.so", "ext_add", 0, {0, 0});
    ASSERT_GE(add, 0.0) << error;
    int32_t id = -1;
    ASSERT_TRUE(Function_Find("external_call", &id));
    RValue held, result, args[3];
    RValue_SetString(&held, "held");
    // The copy shares the text instead of duplicating it, so the count is 2: one for held, one for
    // result.
    RValue_Copy(&result, &held);
    ASSERT_EQ(held.str->refCount, 2);
    RValue_InitReal(&args[0], add);
    RValue_InitReal(&args[1], 2);
    RValue_InitReal(&args[2], 0.5);
    // The handler is called through its table row so that the result goes in still holding the
    // shared text.
    Function_GetRow(id)->handler(result, nullptr, nullptr, 3, args);
    EXPECT_EQ(result.Kind(), VALUE_NUMBER);
    EXPECT_EQ(result.val, 2.5);
    // A count still at 2 would mean the call overwrote the result without releasing its share, and
    // the text would leak. The result is a plain number now, so only held is left to free.
    EXPECT_EQ(held.str->refCount, 1);
    RValue_Free(&held);
}

// A library's null text is a string value without text, whether or not the result the interpreter hands the call
// still held a text.
TEST_F(ExtensionCallTest, ANullTextResultIsAStringWithoutText)
{
    const double noText = Define("ext.so", "ext_no_text", 1, {0});
    ASSERT_GE(noText, 0.0) << error;
    const RValue& fresh = Call("external_call", {Num(noText), Num(1)});
    EXPECT_EQ(fresh.Kind(), VALUE_STRING);
    // The kind alone does not promise a text: code that reads a string value has to allow for a
    // null pointer.
    EXPECT_EQ(fresh.str, nullptr);
    int32_t id = -1;
    ASSERT_TRUE(Function_Find("external_call", &id));
    RValue result, args[2];
    // The second round starts from a result that holds a text, which must not survive as the
    // answer when the library returns null.
    RValue_SetString(&result, "held");
    RValue_InitReal(&args[0], noText);
    RValue_InitReal(&args[1], 1);
    Function_GetRow(id)->handler(result, nullptr, nullptr, 2, args);
    EXPECT_EQ(result.Kind(), VALUE_STRING);
    EXPECT_EQ(result.str, nullptr);
}

TEST_F(ExtensionCallTest, DefiningTwiceKeepsOneRecordWithTheNewKinds)
{
    const double first = Define("ext.so", "ext_concat", 0, {0, 0});
    // The second define finds the record of the first and replaces its kinds. Whoever still holds
    // the first index therefore calls with the new ones: a text result from a number and a text,
    // "t:1".
    const double again = Define("ext.so", "ext_concat", 1, {0, 1});
    EXPECT_EQ(first, again);
    EXPECT_EQ(Extension_Records().size(), 1u);
    EXPECT_EQ(Text(Call("external_call", {Num(again), Num(1), Str("t")})), "t:1");
}

TEST_F(ExtensionCallTest, DefineRefusesWhatNoNativeCallCanCarry)
{
    struct Case {
        std::vector<const RValue*> args;
        const char* error;
    };
    // After the symbol come a number, the result kind, the argument count and one kind per
    // argument. The second case declares 2 arguments but gives one kind; the third has a text
    // among 5 arguments; the last is well formed, and only its symbol is missing.
    const Case cases[] = {
        {{Str("ext.so"), Str("ext_add")}, "Wrong number of arguments to external_define()"},
        {{Str("ext.so"), Str("ext_add"), Num(12), Num(0), Num(2), Num(0)},
         "Wrong number of arguments to external_define()"},
        {{Str("ext.so"), Str("ext_sum6"), Num(12), Num(0), Num(5), Num(0), Num(0), Num(1), Num(0), Num(0)},
         "DLL functions with more than 4 arguments cannot have string arguments"},
        {{Str("ext.so"), Str("ext_missing"), Num(12), Num(0), Num(1), Num(0)}, "Error defining an external function."},
    };
    for (const Case& c : cases) {
        ConsoleCapture console;
        CallWith("external_define", c.args);
        EXPECT_EQ(error, c.error);
    }
    // The list is complete, 17 declared and 17 kinds given, and holds numbers only, so neither the
    // count check nor the rule on texts can be what refuses it.
    std::vector<const RValue*> many = {Str("ext.so"), Str("ext_sum6"), Num(12), Num(0), Num(17)};
    many.insert(many.end(), 17, Num(0));
    CallWith("external_define", many);
    EXPECT_EQ(error, "DLL functions can have at most 16 arguments");
}

TEST_F(ExtensionCallTest, AMissingSymbolNamesItsArgumentKinds)
{
    ConsoleCapture console;
    Define("ext.so", "ext_missing", 0, {0, 1, 0});
    // The line shows the resolved path, not the name as declared, and the kinds in the order they
    // were given.
    EXPECT_NE(console.Text().find("Could not find function \"ext_missing\" in \"" +
                                  Extension_ResolvePath("ext.so") + "\" with argument types [0, 1, 0].\n"),
              std::string::npos)
        << console.Text();
}

TEST_F(ExtensionCallTest, TheHandlerFormTakesEveryValueGiven)
{
    std::vector<double> kinds(20, 1.0);
    std::vector<const RValue*> args = {Str("ext.so"), Str("ext_count"), Num(12), Num(0), Num(20)};
    for (double kind : kinds)
        args.push_back(Num(kind));
    // The limits are checked by the built-in before the symbol is known; the lookup itself lifts them.
    CallWith("external_define", args);
    // Twenty text kinds break both limits, the one on texts and the one on the count; the count is
    // what gets reported.
    EXPECT_EQ(error, "DLL functions can have at most 16 arguments");
    std::string path;
    OSLibrary* library = Extension_Load_DLL("ext.so", &path);
    // The flags have 16 places although 20 arguments are declared, and all of them say number. The
    // texts passed below still arrive, because this form does not go by the declared kinds.
    int32_t flags[16] = {};
    const int32_t index = Extension_Resolve_Function(library, path, "ext_count", 0, 20, flags, false);
    ASSERT_GE(index, 0);
    EXPECT_EQ(Extension_Records()[size_t(index)]->form, kFormHandler);
    std::vector<const RValue*> call = {Num(index)};
    call.insert(call.end(), 20, Str("v"));
    EXPECT_EQ(CallWith("external_call", call).val, 20.0);
    // This test loaded the library itself, outside external_define, so it gives that load back
    // itself.
    OS_FreeLibrary(library);
}

TEST_F(ExtensionCallTest, CallsOffAnswerZeroWithoutEnteringTheLibrary)
{
    const double start = Define("ext.so", "ext_start", 0, {});
    const double concat = Define("ext.so", "ext_concat", 1, {0, 1});
    const double state = Define("ext.so", "ext_state", 1, {});
    // The three functions are defined before calls go off, so the zeros below come from the switch
    // and not from a failed define.
    Extension_SetCallsOff(true);
    const RValue& off = Call("external_call", {Num(start)});
    EXPECT_EQ(off.Kind(), VALUE_NUMBER);
    EXPECT_EQ(off.val, 0.0);
    // The function declares a text result, yet the answer is a number: with calls off the declared
    // result kind does not hold.
    EXPECT_EQ(Call("external_call", {Num(concat), Num(1), Str("a")}).Kind(), VALUE_NUMBER);
    // Calls must be back on before the state is read, or that call would answer 0 as well. The
    // text begins with the count of starts, and "0," shows that ext_start was not entered.
    Extension_SetCallsOff(false);
    EXPECT_EQ(Text(Call("external_call", {Num(state)})).substr(0, 2), "0,");
}

// Each resolve of a "RegisterCallbacks" symbol hands the library the runner's posting and map-building functions,
// also under "-ext".
TEST_F(ExtensionCallTest, RegisterCallbacksReceivesThePostingFunctionsAtEveryResolve)
{
    Extension_SetCallsOff(true);
    // Both defines answer the same index, yet the library counts two hand-overs: finding the
    // existing record does not skip the hand-over.
    const double first = Define("ext.so", "ext_RegisterCallbacks", 0, {0, 0, 0, 0});
    EXPECT_EQ(Define("ext.so", "ext_RegisterCallbacks", 0, {0, 0, 0, 0}), first);
    ASSERT_GE(first, 0.0) << error;
    // The library's own export gives back the pointers it received and writes the number of
    // hand-overs through its argument.
    auto callbacks = reinterpret_cast<void* const* (*)(int*)>(
        OS_FindSymbol(Extension_Records()[size_t(first)]->library, "ext_callbacks"));
    ASSERT_NE(callbacks, nullptr);
    int calls = 0;
    void* const* given = callbacks(&calls);
    EXPECT_EQ(calls, 2);
    // The order is part of the contract with the library: posting an event, creating a map, adding
    // a number, adding a text.
    EXPECT_EQ(given[0], reinterpret_cast<void*>(&Async_PostMapEvent));
    EXPECT_EQ(given[1], reinterpret_cast<void*>(&DsMap_CreateFromPairs));
    EXPECT_EQ(given[2], reinterpret_cast<void*>(&DsMap_AddReal));
    EXPECT_EQ(given[3], reinterpret_cast<void*>(&DsMap_AddString));
}

} // namespace
