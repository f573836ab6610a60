#include "script/VM_Exec.h"

#include "core/Code_Variable.h"
#include "core/Method_Call.h"
#include "core/Property.h"
#include "core/ScriptRef.h"
#include "script/Array_Builtins.h"
#include "script/Code_Method.h"

#include "VMTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

using Interpreter = VMTest;

constexpr const char* kFib = datafile::kFibonacciListing;

TEST_F(Interpreter, FibonacciThroughScriptCalls)
{
    DeclareScripts({"fib"});
    AddScript("fib", kFib, 1);
    LoadScripts();
    int32_t main = AddBlock("main", "push.d 15\nconv.d.v\ncall.i fib 1\nret.v");
    RValue result = Run(main);
    EXPECT_EQ(result.Kind(), VALUE_NUMBER);
    EXPECT_EQ(result.val, 610);
}

TEST_F(Interpreter, EveryFourThousandNinetySixthBranchPumpsTheMessages)
{
    const char* loop = R"(
        pushi 0
        pop.v.i local.n
    again:
        push.v local.n
        pushi 1
        add.i.v
        pop.v.v local.n
        push.v local.n
        push.i %d
        set.i.v lt
        bt again
        exit
    )";
    char listing[512];
    std::snprintf(listing, sizeof listing, loop, 4095);
    RValue ignored = RunListing(listing);
    EXPECT_EQ(s_pumps, 0) << "4095 branches";
    VM_Init();
    std::snprintf(listing, sizeof listing, loop, 4096);
    ignored = RunListing(listing);
    EXPECT_EQ(s_pumps, 1) << "4096 branches";
}

// The extension a callv of an extension id reaches: what it was called with, and the sum of its arguments.
struct ExtensionSeen {
    int32_t index = -1;
    int32_t argc = -1;
    ZZObjectBase* self = nullptr;
};
ExtensionSeen g_extensionSeen;

TEST_F(Interpreter, CallvOfAnExtensionIdReachesTheExtensionCaller)
{
    Function_SetExtensionNameLookup([](int32_t index) { return index == 1 ? "ext_add" : nullptr; });
    VM_SetHooks(VMHooks{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        [](ZZObjectBase* self, ZZObjectBase*, int32_t index, int32_t argc, RValue* args,
                           RValue* result) {
                            g_extensionSeen = {index, argc, self};
                            RValue_InitReal(result, RValue_ToReal(&args[0]) - RValue_ToReal(&args[1]));
                        }});
    g_extensionSeen = {};
    // Arguments go deepest first: 2 is argument 1, 44 argument 0; then the self value and the callee.
    RValue result = RunListing("push.d 2\nconv.d.v\npush.d 44\nconv.d.v\npush.i 0\nconv.i.v\n"
                               "push.i 500001\nconv.i.v\ncall.v 2\nret.v");
    Function_SetExtensionNameLookup(nullptr);
    EXPECT_EQ(RValue_ToReal(&result), 42);
    EXPECT_EQ(g_extensionSeen.index, 1);
    EXPECT_EQ(g_extensionSeen.argc, 2);
    EXPECT_EQ(g_extensionSeen.self, m_self) << "a method made from an id runs with the caller's self";
}

TEST_F(Interpreter, ACalleeOffItsEndReturnsZeroAndExitReturnsUndefined)
{
    DeclareScripts({"off_end", "exits"});
    AddScript("off_end", "pushi 7\npopz.i");
    AddScript("exits", "exit\npushi 7");
    LoadScripts();
    RValue offEnd = Run(AddBlock("main", "call.i off_end 0\nret.v"));
    EXPECT_EQ(offEnd.Kind(), VALUE_NUMBER);
    EXPECT_EQ(offEnd.val, 0);
    RValue exits = Run(AddBlock("main2", "call.i exits 0\nret.v"));
    EXPECT_EQ(exits.Kind(), VALUE_UNDEFINED);
}

TEST_F(Interpreter, ArgumentsBeyondThosePassedReadUndefinedAndTheCallersComeBack)
{
    DeclareScripts({"second"});
    AddScript("second", "push.v argscope.#1\nret.v", 2);
    LoadScripts();
    RValue result = Run(AddBlock("main", "push.d 4\nconv.d.v\ncall.i second 1\npop.v.v self.got\npush.v argscope.#0\nret.v"),
                        {9});
    EXPECT_EQ(result.val, 9) << "the caller's own argument after the call";
    EXPECT_EQ(m_self->FindVarSlotByName("got")->Kind(), VALUE_UNDEFINED);
}

// The instances of object 5, in their list order.
std::vector<ZZObjectBase*> g_instances;

void WalkInstances(int32_t target, InstanceTargetVisit visit, void* context)
{
    if (target != 5)
        return;
    for (ZZObjectBase* instance : g_instances) {
        if (!visit(instance, context))
            return;
    }
}

TEST_F(Interpreter, WithRunsTwoInstancesInOrderAndThreeOrMoreFromTheLast)
{
    const char* with = R"(
        pushi 5
        pushenv done
    body:
        push.v self.tag
        call.i record 1
        popz.v
    done:
        popenv body
        push.v self.mark
        ret.v
    )";
    Instance_SetTargetWalker(WalkInstances);
    m_self->AddReal("mark", 42, 7);
    for (int count : {2, 3}) {
        g_instances.clear();
        s_recorded.clear();
        for (int i = 1; i <= count; ++i) {
            ZZObjectBase* instance = NewTestStruct();
            instance->AddReal("tag", i, 7);
            GC_KeepAlive(instance);
            g_instances.push_back(instance);
        }
        RValue result = RunListing(with);
        EXPECT_EQ(result.val, 42) << "self comes back after the statement";
        std::vector<std::string> expected = count == 2 ? std::vector<std::string>{"1", "2"}
                                                       : std::vector<std::string>{"3", "2", "1"};
        EXPECT_EQ(s_recorded, expected);
        for (ZZObjectBase* instance : g_instances)
            ObjectContainer_Remove(instance);
    }
    g_instances.clear();
    s_recorded.clear();
    RValue none = RunListing(with);
    EXPECT_TRUE(s_recorded.empty()) << "an object without instances runs no pass";
    EXPECT_EQ(none.val, 42);
}

// A built-in reads the arguments it is registered with: a call that gives it fewer is refused, by name or by value,
// rather than letting it read the stack below them.
TEST_F(Interpreter, ABuiltinCalledWithFewerArgumentsThanItTakesIsRefused)
{
    EXPECT_EQ(ErrorOf("call.i record 0\nret.v"),
              "Code block tsl_test is malformed at offset 0: expected a call of record with 1 arguments or more, found 0");
    const std::string byValue = "pushi -1\nconv.i.v\npush.i " + std::to_string(FunctionId("record")) +
                                "\nconv.i.v\ncall.v 0\nret.v";
    EXPECT_EQ(ErrorOf(byValue), "record takes 1 arguments, called with 0");
    EXPECT_TRUE(s_recorded.empty());
}

TEST_F(Interpreter, ChkIndexRefusesIndexesFrom32000)
{
    EXPECT_EQ(ErrorOf("push.i 31999\nchkindex\npopz.i\nexit"), "");
    EXPECT_EQ(ErrorOf("push.i 32000\nchkindex\npopz.i\nexit"), "Array index must be < 32000");
    EXPECT_EQ(ErrorOf("push.i -1\nchkindex\npopz.i\nexit"), "Array index must be positive");
}

// Element references: grid[0][2] = 9 written and then read through references made by pushac, in and out of
// live-wallpaper mode.
class ElementReferences : public VMTest {
protected:
    void TearDown() override
    {
        VM_SetWallpaperMode(false);
        VMTest::TearDown();
    }

    // The listing that leaves on the stack a reference to self.grid[path...], one pushac a level.
    static std::string ReferenceTo(const std::vector<int>& path)
    {
        std::string listing = "push.v self.grid\n";
        for (int index : path)
            listing += "push.i " + std::to_string(index) + "\npushac\n";
        return listing;
    }
    static std::string WriteGrid()
    {
        return "push.d 0\nconv.d.v\npush.i 0\npop.v.v self.grid[]\npush.d 9\nconv.d.v\n" + ReferenceTo({0}) +
               "push.i 2\npopaf\n";
    }
    // A reference to grid[0] used once by pushaf (its element 2 kept in self.first), a copy of it left on top.
    static std::string UsedOnce()
    {
        return WriteGrid() + ReferenceTo({0}) + "dup.v 0\npush.i 2\npushaf\npop.v.v self.first\n";
    }

    GCTestGame m_game;
};

TEST_F(ElementReferences, EachFreshReferenceReachesItsElementInEitherMode)
{
    // Three levels: the second pushac uses the first one's reference and stamps a new one.
    const std::string listing = WriteGrid() + "push.d 7\nconv.d.v\n" + ReferenceTo({1, 1}) + "push.i 2\npopaf\n" +
                                ReferenceTo({0}) + "push.i 2\npushaf\n" + ReferenceTo({1, 1}) +
                                "push.i 2\npushaf\nadd.v.v\nret.v";
    for (bool wallpaper : {false, true}) {
        VM_SetWallpaperMode(wallpaper);
        RValue result = Undefined();
        EXPECT_EQ(ScriptErrorOf([&] { result = RunListing(listing); }), "") << wallpaper;
        EXPECT_EQ(RValue_ToReal(&result), 9 + 7) << wallpaper;
        RValue_Free(&result);
    }
}

TEST_F(ElementReferences, OutsideWallpaperModeAReferenceServesAgain)
{
    RValue result = RunListing(UsedOnce() + "push.i 2\npushaf\nret.v");
    EXPECT_EQ(RValue_ToReal(&result), 9);
    EXPECT_EQ(RValue_ToReal(m_self->FindVarSlotByName("first")), 9);
}

TEST_F(ElementReferences, InWallpaperModeAStaleReferenceActsOnTheGlobalObject)
{
    VM_SetWallpaperMode(true);
    RValue result = RunListing("push.d 5\nconv.d.v\npop.v.v global.x\n" + UsedOnce() + "push.v stack.x\nret.v");
    EXPECT_EQ(RValue_ToReal(m_self->FindVarSlotByName("first")), 9) << "its first use was fresh";
    EXPECT_EQ(RValue_ToReal(&result), 5) << "the second reads the global object's x";

    // The global object is no array: each instruction refuses it as it refuses any other non-array.
    const std::map<std::string, std::string> uses = {
        {"push.i 2\npushaf\nret.v", "trying to index a variable which is not an array"},
        {"push.i 1\npushac\nexit", "variable is not an array"},
    };
    for (const auto& [tail, error] : uses)
        EXPECT_EQ(ErrorOf(UsedOnce() + tail), error) << tail;
    EXPECT_EQ(ErrorOf("push.d 1\nconv.d.v\n" + UsedOnce() + "push.i 2\npopaf\nexit"), "Array setup incorrect");
}

// An element reference kept while its element's storage changes under it: the array grown far past its
// capacity (to 40 MB, which the C library maps afresh rather than grow in place, so the storage moves), shrunk
// below the element, or collected between runs. No use may reach the old storage, in either mode: each refuses the
// reference as it refuses any other bad one.
TEST_F(ElementReferences, AReferenceOutlivingItsStorageIsRefused)
{
    Array_RegisterBuiltins();
    const std::string makeArray =
        "push.d 0\nconv.d.v\npop.v.v self.a\npush.d 0\nconv.d.v\npush.i 0\npop.v.v self.a[]\n";
    // Each listing's error, the grown array collected after it.
    auto refusal = [this](const std::string& listing) {
        std::string error = ErrorOf(listing);
        GC_CollectFull();
        return error;
    };
    const std::string kept = "push.v self.a\npush.i 0\npushac\n";
    const std::map<std::string, std::string> changes = {
        {"grown", "push.d 1\nconv.d.v\npush.i 2500000\npop.v.v self.a[]\n"},
        {"shrunk", "pushi 0\nconv.i.v\npush.v self.a\ncall.i array_resize 2\npopz.v\n"},
    };
    const std::map<std::string, std::string> uses = {
        {"pushaf", "push.i 0\npushaf\nret.v"},
        {"pushac", "push.i 0\npushac\nexit"},
    };
    for (bool wallpaper : {false, true}) {
        VM_SetWallpaperMode(wallpaper);
        for (const auto& [change, changing] : changes) {
            for (const auto& [use, tail] : uses)
                EXPECT_EQ(refusal(makeArray + kept + changing + tail), "Array setup incorrect")
                    << change << " " << use << " " << wallpaper;
            EXPECT_EQ(refusal(makeArray + "push.d 5\nconv.d.v\n" + kept + changing + "push.i 0\npopaf\nexit"),
                      "Array setup incorrect")
                << change << " popaf " << wallpaper;
        }
    }

    VM_SetWallpaperMode(false);
    RunListing(makeArray + kept + "pop.v.v self.kept\npush.d 0\nconv.d.v\npop.v.v self.a\nexit");
    GC_CollectFull();
    EXPECT_EQ(ErrorOf("push.v self.kept\npush.i 0\npushaf\nret.v"), "Array setup incorrect") << "collected";
}

// Writes that leave the element's storage where it is, and references into other arrays made and used meanwhile,
// keep a reference serving.
TEST_F(ElementReferences, AReferenceServesWhileItsStorageStays)
{
    const std::string otherArray = "push.d 0\nconv.d.v\npush.i 0\npop.v.v self.b[]\npush.d 4\nconv.d.v\n"
                                   "push.v self.b\npush.i 0\npushac\npush.i 0\npopaf\npush.v self.b\npush.i 0\n"
                                   "pushac\npush.i 0\npushaf\npopz.v\n";
    const std::string rewrite = "push.d 8\nconv.d.v\n" + ReferenceTo({0}) + "push.i 1\npopaf\n";
    RValue result = Undefined();
    EXPECT_EQ(ScriptErrorOf([&] {
                  result = RunListing(WriteGrid() + ReferenceTo({0}) + otherArray + rewrite +
                                      "dup.v 0\npush.i 1\npushaf\npop.v.v self.first\npush.i 2\npushaf\nret.v");
              }),
              "");
    EXPECT_EQ(RValue_ToReal(&result), 9);
    EXPECT_EQ(RValue_ToReal(m_self->FindVarSlotByName("first")), 8);
    RValue_Free(&result);
}

// Target values of kind ptr: collision lists hand instances out as ptr values, but element references, variable
// references and native handles are ptr values too, and none of those may be taken for an object.
class PtrTargets : public VMTest {
protected:
    void SetUp() override
    {
        VMTest::SetUp();
        s_target = NewTestStruct();
        GC_KeepAlive(s_target);
        Function_Add("object_ptr", ObjectPtr, 0, 0);
        Function_Add("variable_ref", VariableRef, 0, 0);
        Function_Add("block_ptr", BlockPtr, 0, 0);
        Function_Add("number_ptr", NumberPtr, 0, 0);
        DeclareScripts({"get_x"});
        AddScript("get_x", "push.v self.x\nret.v");
        LoadScripts();
        RValue method;
        Method_FromFunctionId(&method, FUNCTION_ID_SCRIPT);
        m_self->AddValue("get_x", &method, 0);
        RValue_Free(&method);
    }
    void TearDown() override
    {
        VM_SetBadRefsIgnored(false);
        ObjectContainer_Remove(s_target);
        VMTest::TearDown();
    }

    static void Pointer(RValue& result, void* p, uint32_t flags = 0)
    {
        RValue_Free(&result);
        result.ptr = p;
        result.flags = flags;
        result.kind = VALUE_PTR;
    }
    static void ObjectPtr(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*) { Pointer(result, s_target); }
    static void VariableRef(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue*)
    {
        RValue_MakeVariableReference(&result, self->GetOrAddOwnVarSlot(Variable_FindOrAddSlot("v")));
    }
    // A native block smaller than any object, and a handle that is no address at all.
    static void BlockPtr(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*) { Pointer(result, s_block); }
    static void NumberPtr(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
    {
        Pointer(result, reinterpret_cast<void*>(uintptr_t(0x1000)));
    }

    static inline ZZObjectBase* s_target = nullptr;
    alignas(16) static inline uint8_t s_block[16] = {};
};

// The ways a value picks its object; "%T" stands for the code that leaves the target value on the stack. Each
// program reads x back through the target: 5 as made, 3 once written.
struct TargetUse {
    const char* name;
    const char* listing;
    double picked;      // the result when the target is an object
    const char* error;  // the error a bad target raises; %d %d: x's id and index (null: none)
    bool raisesIgnored; // raised even when bad references are ignored
};

const TargetUse kTargetUses[] = {
    {"-9 read", "%Tpush.v stack.x\nret.v", 5, "Variable <unknown_object>.x(%d, %d) cannot be resolved.", false},
    {"-9 write", "push.d 3\nconv.d.v\n%Tpop.v.v stack.x\n%Tpush.v stack.x\nret.v", 3,
     "Variable <unknown_object>.x(%d, %d) cannot be resolved.", false},
    {"-10 read", "push.s \"x\"\nconv.s.v\n%Tpush.v key.x\nret.v", 5,
     "Variable <unknown_object>.x(%d, %d) cannot be resolved.", false},
    {"-10 write", "push.d 3\nconv.d.v\npush.s \"x\"\nconv.s.v\n%Tpop.v.v key.x\npush.s \"x\"\nconv.s.v\n%T"
                  "push.v key.x\nret.v",
     3, "Variable <unknown_object>[x](%d, %d) cannot be resolved.", false},
    {"pushenv", "%Tpushi -9\npushenv done\nbody:\npush.v self.x\npop.v.v local.seen\ndone:\npopenv body\n"
                "push.v local.seen\nret.v",
     5, "invalid with reference", true},
    // The method runs without a self, so its read of self.x finds nothing.
    {"method self", "%Tpush.v self.get_x\ncall.v 0\nret.v", 5,
     "Variable <unknown_object>.x(%d, %d) not set before reading it.", true},
};

std::string WithTarget(std::string listing, const std::string& target)
{
    for (size_t at; (at = listing.find("%T")) != std::string::npos;)
        listing.replace(at, 2, target);
    return listing;
}

TEST_F(PtrTargets, APtrToACollectedObjectIsThatObjectAtEverySite)
{
    for (const TargetUse& use : kTargetUses) {
        s_target->AddReal("x", 5, 7);
        RValue result = Undefined();
        EXPECT_EQ(ScriptErrorOf([&] { result = RunListing(WithTarget(use.listing, "call.i object_ptr 0\n")); }), "")
            << use.name;
        EXPECT_EQ(RValue_ToReal(&result), use.picked) << use.name;
        RValue_Free(&result);
    }
}

TEST_F(PtrTargets, AnyOtherPtrIsABadTargetNeverReadAsAnObject)
{
    const std::string grid = "push.d 0\nconv.d.v\npush.i 0\npop.v.v self.grid[]\n";
    const std::map<std::string, std::string> targets = {
        {"element reference", "push.v self.grid\npush.i 0\npushac\n"},
        {"variable reference", "call.i variable_ref 0\n"},
        {"native block", "call.i block_ptr 0\n"},
        {"native handle", "call.i number_ptr 0\n"},
    };
    const int32_t x = Variable_FindOrAddSlot("x");
    for (const auto& [kind, target] : targets) {
        for (const TargetUse& use : kTargetUses) {
            for (bool ignored : {false, true}) {
                SCOPED_TRACE(kind + " as " + use.name + (ignored ? ", bad references ignored" : ""));
                VM_SetBadRefsIgnored(ignored);
                std::string expected;
                if (use.error && (!ignored || use.raisesIgnored)) {
                    char text[128];
                    std::snprintf(text, sizeof text, use.error, x, INDEX_WHOLE_VALUE);
                    expected = text;
                }
                RValue result = Undefined();
                const std::string listing = grid + WithTarget(use.listing, target);
                EXPECT_EQ(ScriptErrorOf([&] { result = RunListing(listing); }), expected);
                if (expected.empty()) {
                    EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);
                }
                RValue_Free(&result);
            }
        }
    }
    EXPECT_EQ(m_self->FindVarSlotByName("v")->Kind(), VALUE_UNSET) << "no write went through the reference";
}

TEST_F(Interpreter, RecursionThatGrowsTheStackReturnsRight)
{
    DeclareScripts({"sum"});
    AddScript("sum", R"(
        push.v argscope.#0
        pushi 0
        set.i.v le
        bf more
        push.d 0
        conv.d.v
        ret.v
    more:
        push.v argscope.#0
        push.v argscope.#0
        pushi 1
        sub.i.v
        call.i sum 1
        add.v.v
        ret.v
    )", 1);
    LoadScripts();
    // Each level holds a frame record, its argument and two values: 600 levels need several growths.
    RValue result = Run(AddBlock("main", "push.d 600\nconv.d.v\ncall.i sum 1\nret.v"));
    EXPECT_EQ(result.val, 600 * 601 / 2);
}

TEST_F(Interpreter, APopPastTheFrameIsRefusedNotRead)
{
    EXPECT_EQ(ErrorOf("popz.v\nexit").rfind("Stack underflow in tsl_test at offset 0", 0), 0u);
    EXPECT_EQ(ErrorOf("pushi 1\nadd.i.v\nexit").rfind("Stack underflow", 0), 0u);
    EXPECT_EQ(ErrorOf("popenv back\nback:\nexit"), "popenv without its with-environment at offset 0");
}

TEST_F(Interpreter, LocalsAndSelfVariablesKeepTheirValues)
{
    RValue result = RunListing(R"(
        push.d 2.5
        conv.d.v
        pop.v.v local.a
        push.v local.a
        push.v local.a
        mul.v.v
        pop.v.v self.b
        push.v self.b
        ret.v
    )");
    EXPECT_EQ(result.val, 6.25);
    EXPECT_EQ(m_self->FindVarSlotByName("b")->val, 6.25);
    std::string error = ErrorOf("push.v self.nothing\nret.v");
    EXPECT_EQ(error, "Push :: Execution Error - Variable Get -1.nothing(" +
                         std::to_string(Variable_FindSlot("nothing")) + ", -2147483648)");
}

// Every level keeps its argument in a local before it recurses and reads it back after: 600 levels grow the stack
// several times under the locals of the levels that wait.
TEST_F(Interpreter, LocalsOfEveryLevelSurviveTheStackGrowingUnderThem)
{
    DeclareScripts({"sum"});
    AddScript("sum", R"(
        push.v argscope.#0
        pop.v.v local.mine
        push.v local.mine
        pushi 0
        set.i.v le
        bf more
        push.d 0
        conv.d.v
        ret.v
    more:
        push.v local.mine
        pushi 1
        sub.i.v
        call.i sum 1
        pop.v.v local.below
        push.v local.mine
        push.v local.below
        add.v.v
        ret.v
    )", 1);
    LoadScripts();
    RValue result = Run(AddBlock("main", "push.d 600\nconv.d.v\ncall.i sum 1\nret.v"));
    EXPECT_EQ(result.val, 600 * 601 / 2);
}

// A string that self holds and a called script copies into a local: the call gives its reference back however it
// ends - by a return, off its end, by an error, by an exception caught outside it.
TEST_F(Interpreter, AStringALocalHoldsIsGivenBackHoweverTheCallEnds)
{
    DeclareScripts({"keep"});
    const std::string copy = "push.v self.text\npop.v.v local.copy\n";
    const std::map<std::string, std::string> endings = {
        {"a return", copy + "push.v local.copy\npopz.v\npushi 1\nconv.i.v\nret.v"},
        {"off its end", copy + "push.v self.text\npop.v.v local.other"},
        {"an error", copy + "push.s \"stop\"\ncall.i fail 1\nret.v"},
        {"an exception", copy + "push.s \"thrown\"\nconv.s.v\ncall.i @@throw@@ 1\nret.v"},
    };
    for (const auto& [ending, listing] : endings) {
        Script_Free();
        m_scriptCodes.clear();
        AddScript("keep", listing);
        LoadScripts();
        RValue text = Undefined();
        RunListingInto(&text, "push.s \"held\"\nconv.s.v\nret.v");
        m_self->AddValue("text", &text, 0);
        ScriptErrorOf([&] {
            RValue result = RunListing("call.i keep 0\nret.v");
            RValue_Free(&result);
        });
        EXPECT_EQ(text.str->refCount, 2) << ending << ": the test's reference and self's";
        RValue_Free(&text);
    }
}

// An arithmetic that fails on its top operand (an array) gives back the string below it as well: the failing
// instruction drops its own operands, thrown out of or with errors suppressed.
TEST_F(Interpreter, AFailingArithmeticGivesBackBothOfItsOperands)
{
    RValue text = Undefined();
    RunListingInto(&text, "push.s \"held\"\nconv.s.v\nret.v");
    m_self->AddValue("text", &text, 0);
    const std::string error = ErrorOf("call.i @@NewTSLArray@@ 0\npop.v.v local.a\npush.v self.text\npush.v local.a\n"
                                      "mul.v.v\nret.v");
    EXPECT_EQ(error, "DoMul :1: illegal array use");
    EXPECT_EQ(text.str->refCount, 2) << "the test's reference and self's";
    // A top of a type it cannot read makes the operation no owner of the string below: the unwinding releases it,
    // once. (div with the types .none over .v.)
    EXPECT_EQ(ErrorOf("push.v self.text\n.word 0x09590000\nret.v"), "DoDiv :: Execution Error");
    EXPECT_EQ(text.str->refCount, 2);
    RValue_Free(&text);
}

// What the debugger does with the locals of a paused call: it reads and writes them as an object, here from a
// built-in that the running call (and then its caller) calls. The code goes on with the values written there.
void WriteRunningLocal(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    VMContext* c = VM_CurrentContext();
    ZZObjectBase* locals = args[0].val == 0 ? VM_RunningLocals(c)
                                            : VM_CallerLocals(c, reinterpret_cast<VMFrameRecord*>(c->framePointer));
    RValue* a = locals->FindVarSlotByName("a");
    *a = a->val * 10;
}

TEST_F(Interpreter, TheLocalsTheDebuggerChangesAsAnObjectAreTheOnesTheCodeGoesOnWith)
{
    Function_Add("write_local", WriteRunningLocal, 1, 0);
    DeclareScripts({"callee"});
    AddScript("callee", "push.d 3\npop.v.d local.a\npushi 0\nconv.i.v\ncall.i write_local 1\npopz.v\n"
                        "pushi 1\nconv.i.v\ncall.i write_local 1\npopz.v\npush.v local.a\nret.v");
    LoadScripts();
    RValue result = RunListing(R"(
        push.d 7
        pop.v.d local.a
        push.d 1
        pop.v.d local.b
        call.i callee 0
        push.v local.a
        add.v.v
        push.v local.b
        add.v.v
        ret.v
    )");
    EXPECT_EQ(result.val, 30 + 70 + 1) << "the callee's a written once, its caller's once, b kept";
}

CWeakRef* g_looseWatch = nullptr;

// A Locals object as argument scopes of depth 1 and more read it: its slot 0 holds an object whose slot 1 holds the
// object of the captured arguments, here {index: value}; outer is its own outer link.
ZZObjectBase* CapturedLocals(int32_t index, double value, ZZObjectBase* outer)
{
    ZZObjectBase* arguments = NewTestStruct();
    arguments->AddRealById(index, value, 0);
    ZZObjectBase* link = NewTestStruct();
    link->AddObjectById(1, arguments, 0);
    ZZObjectBase* locals = VM_NewLocals(2);
    locals->AddObjectById(0, link, 0);
    if (outer)
        VM_SetLocalsOuter(locals, outer);
    GC_KeepAlive(locals);
    return locals;
}

double CapturedValue(ZZObjectBase* locals, int32_t index)
{
    ZZObjectBase* arguments = locals->FindOwnVarSlot(0)->obj->FindOwnVarSlot(1)->obj;
    RValue* value = arguments->FindOwnVarSlot(index);
    return value ? RValue_ToReal(value) : -1;
}

TEST_F(Interpreter, ArgumentScopesOfDepthsAboveZeroReachTheMethodsCapturedLocals)
{
    DeclareScripts({"reach", "lost"});
    AddScript("reach", R"(
        push.v argscope.#0x102
        push.v argscope.#0x200
        add.v.v
        pop.v.v argscope.#0x105
        push.v argscope.#0x105
        ret.v
    )");
    AddScript("lost", "push.d 1\nconv.d.v\npop.v.v argscope.#0x305\nexit");
    LoadScripts();
    ZZObjectBase* near = CapturedLocals(2, 77, CapturedLocals(0, 88, nullptr));
    RValue methods[2];
    for (int32_t i = 0; i < 2; ++i) {
        Method_FromFunctionId(&methods[i], FUNCTION_ID_SCRIPT + i);
        RValue_Copy(&static_cast<CScriptRef*>(methods[i].obj)->m_further, &(const RValue&)Object(near));
    }
    m_self->AddValue("reach", &methods[0], 0);
    m_self->AddValue("lost", &methods[1], 0);

    RValue called = Run(AddBlock("main", "push.i 0\nconv.i.v\npush.v self.reach\ncall.v 0\nret.v"));
    EXPECT_EQ(RValue_ToReal(&called), 165) << "77 one link out, 88 two links out";
    EXPECT_EQ(CapturedValue(near, 5), 165) << "the write lands in the captured arguments";

    RValue invoked = Undefined();
    Method_Invoke(m_self, m_self, &invoked, static_cast<CScriptRef*>(methods[0].obj), 0, nullptr);
    EXPECT_EQ(RValue_ToReal(&invoked), 165) << "a method called from native code";

    EXPECT_EQ(ErrorOf("push.i 0\nconv.i.v\npush.v self.lost\ncall.v 0\nexit"),
              "Unable to find any instance for argument scope '5 / 3'");
    for (RValue& method : methods)
        RValue_Free(&method);
}

// A struct {x: 42} that nothing else holds.
void MakeLoose(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    ZZObjectBase* loose = NewTestStruct();
    loose->AddReal("x", 42, 0);
    g_looseWatch = Watch(loose);
    RValue_InitObject(&result, loose);
}

// A full collection. When the loose struct did not survive it the process stops here: the program would go on to
// read freed memory, and a script error could not be reported either (its prototypes may be gone with it).
void CollectNow(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    GC_CollectFull();
    if (g_looseWatch->m_pTarget)
        return;
    std::fprintf(stderr, "the loose struct was collected while the interpreter held it\n");
    std::abort();
}

TEST_F(Interpreter, WhatOnlyTheRunningCodeHoldsSurvivesACollectionInsideIt)
{
    GCTestGame game;
    Function_Add("make_loose", MakeLoose, 0, 0);
    Function_Add("collect_now", CollectNow, 0, 0);
    DeclareScripts({"read_arg"});
    AddScript("read_arg", "call.i collect_now 0\npopz.v\npush.v argscope.#0\npush.v stack.x\nret.v", 1);
    LoadScripts();
    const std::map<std::string, std::string> places = {
        {"the operand stack", "call.i make_loose 0\ncall.i collect_now 0\npopz.v\npush.v stack.x\nret.v"},
        {"a local", "call.i make_loose 0\npop.v.v local.keep\ncall.i collect_now 0\npopz.v\n"
                    "push.v local.keep\npush.v stack.x\nret.v"},
        {"a bytecode call's argument", "call.i make_loose 0\ncall.i read_arg 1\nret.v"},
    };
    for (const auto& [place, listing] : places) {
        RValue result = Undefined();
        EXPECT_EQ(ScriptErrorOf([&, &listing = listing] { result = RunListing(listing); }), "") << place;
        EXPECT_EQ(result.Kind(), VALUE_NUMBER) << place;
        EXPECT_EQ(RValue_ToReal(&result), 42) << place;
        RValue_Free(&result);
        Unwatch(g_looseWatch);
    }
}

} // namespace
