#include "script/Opcode.h"
#include "script/VM_Buffer.h"
#include "script/VM_Verify.h"
#include "VMTest.h"

#include <gtest/gtest.h>

namespace {

class StackCheck : public VMTest {
protected:
    std::vector<uint32_t> Words(const std::string& listing)
    {
        std::string error;
        datafile::AsmLookups lookups{[this](const std::string& n) { return FunctionId(n); }, nullptr, nullptr};
        std::vector<uint32_t> words = datafile::Assemble(listing, lookups, &error);
        EXPECT_EQ(error, "") << listing;
        return words;
    }

    // Prepares the listing's words; the preparation's error, empty when it passed.
    std::string PrepareError(const std::string& listing)
    {
        std::vector<uint32_t> words = Words(listing);
        VMBuffer buffer(words.data(), int32_t(words.size()), true);
        return buffer.Prepare() ? "" : buffer.Error();
    }
};

// The try hook's catch offset is the top argument, its finally offset the one below.
const char* kTryAt = "push.i -1\nconv.i.v\npush.i %s\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n";

std::string Try(const char* catchOffset, const std::string& rest)
{
    char head[256];
    std::snprintf(head, sizeof head, kTryAt, catchOffset);
    return head + rest;
}

TEST_F(StackCheck, BlocksThatWouldReadAnItemAsAnotherTypeAreRefusedWithWhatAndWhere)
{
    struct Case {
        std::string listing;
        const char* error;
    } cases[] = {
        // The debugger found this one: a short push read as an int, made a value, returned as a string.
        {".word 0x8400002a\n.word 0x07522800\n.word 0x9ce60000", "at offset 8: expected .s on the stack, found .v"},
        {"push.i 1\nret.s", "at offset 8: expected .s on the stack, found .i"},
        {"push.d 1\nconv.d.v\nadd.s.v\nret.v", "at offset 16: expected .s on the stack, found .v"},
        // The fuzzer found this one: xor of a string and a type no operation reads always fails, but reads its
        // string first; here a real was there.
        {"push.d 1\nconv.d.v\n.word 0x50860000\n.word 0\nexit", "at offset 16: expected .s on the stack, found .v"},
        {"pushi 1\nbt skip\npushi 2\nskip:\nret.i", "at offset 12: expected 0 stack items where paths meet, found 1"},
        {"pushi 1\nbt other\npush.d 2\nb end\nother:\npushi 3\nend:\nret.d",
         "at offset 28: expected .d as item 1 from the top where paths meet, found .i"},
        {"pushi 1\nconv.i.v\ndup.d 1", "at offset 8: expected numbers to copy, found .v"},
        {"push.d 1\npushi 2\ndup.d 0", "at offset 16: expected 8 bytes of whole items, found an item across the end"},
        {"pushi 1\npopenv.leave", "at offset 4: expected a with-environment on the stack, found .i"},
        {"pushi -1\npushenv end\nbody:\ndup.i 0\npopz.i\nend:\npopenv body\nexit",
         "at offset 8: expected whole items to move, found a with-environment"},
        {"pushi 1\npop.e.v 0 -1", "at offset 4: expected a shuffle that drops 0 bytes or more, found -4"},
        {".word 0xFF0F0000", "at offset 0: expected the break word ffff0000, found ff0f0000"},
        {"pushloc #1\npushloc #2\ncall.i @@try_hook@@ 2\npopz.v\nexit",
         "at offset 16: expected a try hook with constant handler offsets"},
        {Try("6", "exit"), "at offset 24: expected a handler offset on an instruction of the block, found 6"},
        // The fuzzer found this one: a bool converts as 1, not as the word pushed for it, so no catch starts at h.
        {"push.i -1\nconv.i.v\npush.i @h\nconv.b.v\ncall.i @@try_hook@@ 2\npopz.v\nexit\nh:\nret.v",
         "at offset 24: expected a handler offset on an instruction of the block, found 1"},
        // The catch starts with the thrown value on the stack; the try's own code runs into it without one.
        {Try("@h", "h:\nexit"), "at offset 36: expected 1 stack items where paths meet, found 0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PrepareError(c.listing), c.error) << c.listing;
}

TEST_F(StackCheck, WellFormedShapesPass)
{
    const char* listings[] = {
        // Code after an exit that no branch reaches is a nested function's entry, with a stack of its own.
        "pushi 1\npopz.i\nexit\npush.v argscope.#0\nret.v",
        // A switch keeps its value under the tests and drops it on every way out.
        "pushi 3\ndup.i 0\npushi 3\nset.i.i eq\nbt hit\npopz.i\nexit\nhit:\npopz.i\nexit",
        // Two values swapped, a shuffle moving a value past two ints, and a dup of a value pair.
        "pushi 1\nconv.i.v\npushi 2\nconv.i.v\nswap.v 1 1\npopz.v\nret.v",
        "pushi 1\npushi 2\npushi 3\nconv.i.v\npop.e.v 2 0\npopz.i\npopz.i\nret.v",
        "pushi 1\nconv.i.v\npushi 2\nconv.i.v\ndup.v 1\npopz.v\npopz.v\npopz.v\nret.v",
        // A with-loop over a target the check cannot know, and one over a value (-9 takes it off the stack).
        "push.v self.#1\nconv.v.i\npushenv end\nbody:\nend:\npopenv body\nexit",
        "push.v self.#1\npushi -9\npushenv end\nbody:\nend:\npopenv body\nexit",
        // A catch that takes the thrown value off the stack.
        "push.i -1\nconv.i.v\npush.i @caught\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\nexit\ncaught:\nret.v",
    };
    for (const char* listing : listings)
        EXPECT_EQ(PrepareError(listing), "") << listing;
}

TEST_F(StackCheck, AnotherEntryIntoAPreparedBodyMustStartWhereTheStackIsEmpty)
{
    std::vector<uint32_t> words = Words("pushi 1\npushi 2\npopz.i\npopz.i\nexit");
    VMBuffer first(words.data(), int32_t(words.size()), false);
    ASSERT_TRUE(first.Prepare()) << first.Error();
    VMBuffer inside(words.data(), int32_t(words.size()), false);
    inside.m_entryOffset = 4;
    EXPECT_FALSE(inside.Prepare());
    EXPECT_EQ(inside.Error(), "at offset 4: expected an entry offset where the stack is empty");
    VMBuffer after(words.data(), int32_t(words.size()), false);
    after.m_entryOffset = 16;
    EXPECT_TRUE(after.Prepare()) << after.Error();
}

TEST_F(StackCheck, AScopeComputedAtRunTimeNeverTakesItemsTheCheckDidNotSee)
{
    // -9 made by an addition: the check cannot know it, so it counts as no instance rather than taking the two
    // reals below as a target value.
    const std::string read = "push.d 1\npush.d 2\npushi -10\npushi 1\nadd.i.i\n"
                             ".word 0xC0050000\n.word 0x80000001\nret.v";
    for (bool debugger : {false, true}) {
        VM_SetDebuggerAttached(debugger);
        std::string error = ErrorOf(read);
        VM_SetDebuggerAttached(false);
        EXPECT_EQ(error.rfind("Push :: Execution Error - Variable Get -4.", 0), 0u) << error << debugger;
    }

    const std::string with = "push.d 1\npush.d 2\npushi -10\npushi 1\nadd.i.i\npushenv end\nbody:\n"
                             "pushi 1\nconv.i.v\ncall.i record 1\npopz.v\nend:\npopenv body\npopz.d\nret.d";
    RValue result = RunListing(with);
    EXPECT_EQ(result.Kind(), VALUE_NUMBER);
    EXPECT_EQ(result.val, 1.0) << "the reals under the target are still there";
    EXPECT_TRUE(s_recorded.empty()) << "no instance: the body does not run";
}

TEST_F(StackCheck, ATryHookCalledOtherThanByItsTryIsRefused)
{
    int32_t hook = FunctionId("@@try_hook@@");
    std::string listing = "push.i -1\nconv.i.v\npush.i 0\nconv.i.v\npushi -1\nconv.i.v\npush.i " +
                          std::to_string(hook) + "\nconv.i.v\ncall.v 2\nret.v";
    EXPECT_EQ(ErrorOf(listing), "@@try_hook@@ is called only by a try statement's own code");
}

TEST_F(StackCheck, EveryWayOutOfAFailedCallvLeavesOneValue)
{
    // A string is no function: with bad references ignored the call answers undefined, not its argument.
    const char* listing = "pushi 9\nconv.i.v\npushi -1\nconv.i.v\npushi 5\nconv.i.s\nconv.s.v\ncall.v 1\nret.v";
    VM_SetBadRefsIgnored(true);
    RValue result = RunListing(listing);
    VM_SetBadRefsIgnored(false);
    EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);
    RValue_Free(&result);
}

TEST_F(StackCheck, ACallOfAMalformedScriptLeavesOneValueWhenErrorsAreSuppressed)
{
    DeclareScripts({"malformed"});
    AddScript("malformed", "push.i 1\nret.s");
    LoadScripts();
    int32_t main = AddBlock("main", "pushi 7\nconv.i.v\ncall.i malformed 0\npopz.v\nret.v");
    bool suppressed = Error_SetSuppressed(true);
    RValue result = Run(main);
    Error_SetSuppressed(suppressed);
    Error_ClearPending();
    EXPECT_EQ(result.Kind(), VALUE_NUMBER);
    EXPECT_EQ(result.val, 7.0) << "the call answered undefined in its place; the value under it is intact";
}

TEST_F(StackCheck, TheDeleteFormAnswersForAnArrayElement)
{
    // delete a[0] on an array target: the element is cleared and the form answers true like an object's delete.
    const char* listing = "push.d 0\nconv.d.v\npushi 2\nconv.i.v\ncall.i @@NewTSLArray@@ 1\npop.v.del key.x\nret.b";
    RValue result = RunListing(listing);
    EXPECT_EQ(result.Kind(), VALUE_BOOL);
    EXPECT_EQ(result.val, 1.0);
}

// Fills the native stack below the caller with words that read as an array value with a bogus pointer, so that a
// value the interpreter reads before it writes it crashes rather than passing by luck.
[[gnu::noinline]] void SoilStack()
{
    volatile uint32_t words[1 << 14];
    for (volatile uint32_t& word : words)
        word = VALUE_ARRAY;
}

TEST_F(StackCheck, AReturnOfNoValueAnswersUndefinedWhateverItsType)
{
    // The fuzzer found the type 14, which sizes no value as .e does; so do the others past .ds.
    for (uint32_t type = OPTYPE_DELETE; type <= OPTYPE_E; ++type) {
        char ret[32];
        std::snprintf(ret, sizeof ret, ".word 0x%08x", 0x9C000000u | type << 16);
        for (const std::string& listing : {std::string(ret), "pushi 1\nconv.i.v\n" + std::string(ret)}) {
            ASSERT_EQ(PrepareError(listing), "") << listing;
            int32_t index = AddBlock("tsl_test", listing);
            SoilStack();
            RValue result = Run(index);
            EXPECT_EQ(result.Kind(), VALUE_UNDEFINED) << listing;
        }
    }
}

// The result type the check expects of every binary operation on raw operands is the one the operation leaves:
// a real under the result is read back intact, and the result reads as its type.
TEST_F(StackCheck, BinaryResultTypesMatchWhatTheOperationsLeave)
{
    const struct {
        const char* name;
        uint32_t slot;
    } ops[] = {{"add", OP_ADD}, {"sub", OP_SUB}, {"mul", OP_MUL}, {"div", OP_DIV}, {"rem", OP_REM}, {"mod", OP_MOD},
               {"and", OP_AND}, {"or", OP_OR},   {"xor", OP_XOR}, {"shl", OP_SHL}, {"shr", OP_SHR}};
    const struct {
        const char* suffix;
        uint32_t type;
        const char* push;
        uint32_t kind;
    } types[] = {{"d", OPTYPE_D, "push.d 2", VALUE_NUMBER},    {"i", OPTYPE_I, "push.i 2", VALUE_NUMBER},
                 {"l", OPTYPE_L, "push.l 2", VALUE_INT64},     {"b", OPTYPE_B, "push.b 1", VALUE_BOOL},
                 {"s", OPTYPE_S, "push.s \"2\"", VALUE_STRING}, {"v", OPTYPE_V, "push.d 2\nconv.d.v", 0}};
    for (const auto& op : ops) {
        for (const auto& top : types) {
            for (const auto& second : types) {
                std::string operation = std::string(second.push) + "\n" + top.push + "\n" + op.name + "." +
                                        top.suffix + "." + second.suffix + "\n";
                uint32_t result = 0;
                if (!VM_BinaryResultType(op.slot, top.type, second.type, &result)) {
                    EXPECT_NE(ErrorOf(operation + "exit"), "") << operation;
                    continue;
                }
                const auto& expected = *std::find_if(std::begin(types), std::end(types),
                                                     [&](const auto& t) { return t.type == result; });
                RValue sentinel = Undefined(), value = Undefined();
                std::string error = ScriptErrorOf([&] {
                    sentinel = RunListing("push.d 7\n" + operation + "popz." + expected.suffix + "\nret.d");
                    RunListingInto(&value, operation + "ret." + expected.suffix);
                });
                // With a whole value the kinds inside decide at run time whether the operation fails.
                if (result == OPTYPE_V && !error.empty())
                    continue;
                EXPECT_EQ(error, "") << operation;
                EXPECT_EQ(sentinel.val, 7.0) << operation;
                if (expected.kind != 0) {
                    EXPECT_EQ(value.Kind(), expected.kind) << operation;
                }
                RValue_Free(&value);
            }
        }
    }
}

} // namespace
