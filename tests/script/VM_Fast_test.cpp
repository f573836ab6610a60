#include "core/PropertyMap.h"
#include "core/ZZObjectBase.h"
#include "script/Code_Arguments.h"
#include "script/Code_Method.h"
#include "script/Type_Builtins.h"
#include "support/ConsoleCapture.h"

#include "VMTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using PlainLoop = VMTest;

// What a run gives: the raised text, or the result's kind and payload.
// The result is taken as the run hands it over (assigning it would take a second reference, which nothing releases).
std::string Outcome(const std::function<RValue()>& run)
{
    char text[128] = "";
    std::string error = ScriptErrorOf([&] {
        RValue result = run();
        if (result.Kind() == VALUE_ARRAY || result.Kind() == VALUE_OBJECT)
            std::snprintf(text, sizeof text, "kind %u", result.Kind());
        else if (result.Kind() == VALUE_STRING)
            std::snprintf(text, sizeof text, "string %s", TextOf(result).c_str());
        else
            std::snprintf(text, sizeof text, "kind %u: %.17g / %lld", result.Kind(), result.val,
                          static_cast<long long>(result.v64));
        RValue_Free(&result);
    });
    return error.empty() ? text : "error: " + error;
}

// a += i for i from 0 while i < 5: the statement and the loop's step run as one form.
constexpr const char* kLoop = R"(
    pushi 0
    pop.v.i local.i
loop:
    push.v local.a
    push.v local.i
    add.v.v
    pop.v.v local.a
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    push.v local.i
    pushi 5
    set.i.v lt
    bt loop
    push.v local.a
    ret.v
)";

// b += a[i] for i from 0 while i < 3.
constexpr const char* kElementLoop = R"(
    pushi 0
    pop.v.i local.i
loop:
    push.v local.b
    push.v local.i
    conv.v.i
    push.v local.a[]
    add.v.v
    pop.v.v local.b
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    push.v local.i
    pushi 3
    set.i.v lt
    bt loop
    push.v local.b
    ret.v
)";

// The statements the plain loop runs as one form each, over locals and arguments of every kind a script may hold
// there: each gives what the debugger's loop, which runs one instruction at a time, gives.
TEST_F(PlainLoop, StatementsGiveWhatTheDebuggersLoopGives)
{
    const char* seeds[] = {
        "push.d 2.5\npop.v.d local.a\n",
        "push.l 7\npop.v.l local.a\n",
        "push.i 9\npop.v.i local.a\n",
        "push.s \"12\"\nconv.s.v\npop.v.v local.a\n",
        "push.b 1\npop.v.b local.a\n",
        "call.i @@NewTSLArray@@ 0\npop.v.v local.a\n",
        "push.d 2.5\nconv.d.v\npushi 0\npop.v.v local.a[]\npush.d 4\nconv.d.v\npushi 2\npop.v.v local.a[]\n",
        "push.d 2.5\nconv.d.v\npushi 0\npop.v.v local.a[]\npush.s \"z\"\nconv.s.v\npushi 1\npop.v.v local.a[]\n",
        "", // a stays missing
        "push.v argscope.#0\npop.v.v local.a\n",
    };
    const char* others[] = {"push.d 4\npop.v.d local.b\n", "push.s \"x\"\nconv.s.v\npop.v.v local.b\n",
                            "push.d -1e308\npop.v.d local.b\n"};
    const char* statements[] = {
        "push.v local.a\npush.v local.b\nadd.v.v\npop.v.v local.c\npush.v local.c\nret.v",
        "push.v local.a\npush.v local.b\ndiv.v.v\npop.v.v local.a\npush.v local.a\nret.v",
        "push.v local.a\npushi 3\nsub.i.v\npop.v.v local.c\npush.v local.c\nret.v",
        "push.v local.a\npush.d 0.5\nmul.d.v\npop.v.v local.b\npush.v local.b\nret.v",
        "push.v local.a\npush.i 3\nadd.i.v\nret.v",
        "push.v argscope.#0\npushi 1\nsub.i.v\nret.v",
        "push.v local.a\npushi 3\nset.i.v lt\nbt yes\npushi 0\nconv.i.v\nret.v\nyes:\npushi 1\nconv.i.v\nret.v",
        "push.v local.a\npush.v local.b\nset.v.v ge\nbf no\npushi 1\nconv.i.v\nret.v\nno:\npushi 0\nconv.i.v\nret.v",
        "push.v local.b\npush.v argscope.#0\nset.v.v eq\nret.b",
        "push.v local.a\nconv.v.i\nret.i",
        "push.v local.a\npush.d 2\nset.d.v ne\nret.b",
        "push.v local.b\npushi 0\npop.v.v local.a[]\npushi 0\npush.v local.a[]\nret.v",
        "push.v local.a\npush.v local.a\nadd.v.v\npop.v.v local.a\npush.v local.a\nret.v",
        "push.v local.a\nret.v",
        kLoop,
        kElementLoop,
    };
    for (const char* seed : seeds) {
        for (const char* other : others) {
            for (const char* statement : statements) {
                const std::string listing = std::string(seed) + other + statement;
                const int32_t block = AddBlock("tsl_test", listing);
                const std::string plain = Outcome([&] { return Run(block, {6}); });
                VM_SetDebuggerAttached(true);
                const std::string stepped = Outcome([&] { return Run(block, {6}); });
                VM_SetDebuggerAttached(false);
                EXPECT_EQ(plain, stepped) << listing;
            }
        }
    }
}

// Expressions over locals, arguments, constants, members and elements that end in a store, a branch, or values left
// for what follows: what the plain loop gives is what the debugger's loop, one instruction at a time, gives - also
// when a value is no plain number, a member is missing, an element is out of range or an operation fails.
TEST_F(PlainLoop, ExpressionsGiveWhatTheDebuggersLoopGives)
{
    const char* numbers[] = {
        "push.d 2.5\npop.v.d local.a\npush.d -3\npop.v.d local.b\n",
        "push.i 7\npop.v.i local.a\npush.d 0\npop.v.d local.b\n",
        "push.d -7.5\npop.v.d local.a\npush.d 1e-12\npop.v.d local.b\n",
        "push.s \"12\"\nconv.s.v\npop.v.v local.a\npush.d 4\npop.v.d local.b\n",
        "push.d 9e15\npop.v.d local.a\n",
        "push.d -4\npop.v.d local.a\npush.b 1\npop.v.b local.b\n",
        "call.i @@NewTSLArray@@ 0\npop.v.v local.a\npush.b 1\npop.v.b local.b\n",
    };
    const char* objects[] = {
        "call.i @@NewTSLObject@@ 0\npop.v.v local.s\npush.d 5\npop.v.d local.s2\npush.v local.s2\n"
        "push.v local.s\npop.v.v stack.x\npush.d 2\npop.v.d self.m\n",
        "call.i @@NewTSLObject@@ 0\npop.v.v local.s\npush.s \"x\"\nconv.s.v\npush.v local.s\npop.v.v stack.x\n"
        "push.s \"y\"\nconv.s.v\npop.v.v self.m\n",
        "push.d 3\npop.v.d local.s\npush.i 5\npop.v.i self.m\n",
    };
    const char* arrays[] = {
        "push.d 1.5\nconv.d.v\npushi 0\npop.v.v local.arr[]\npush.d 4\nconv.d.v\npushi 2\npop.v.v local.arr[]\n",
        "",
    };
    const char* statements[] = {
        "push.v local.a\npush.v local.b\npush.v local.a\nmul.v.v\nadd.v.v\npop.v.v local.c\npush.v local.c\nret.v",
        "push.v local.a\npush.v local.b\nmod.v.v\npop.v.v local.c\npush.v local.c\nret.v",
        "push.v local.a\npush.v local.b\nrem.v.v\npop.v.v local.c\npush.v local.c\nret.v",
        "push.v local.a\npush.d 0.5\nmul.d.v\npush.v argscope.#0\npush.i 3\nmod.i.v\nsub.v.v\nneg.v\n"
        "pop.v.v local.c\npush.v local.c\nret.v",
        "push.v local.a\npush.v local.b\nset.v.v gt\nbf no\npushi 1\nconv.i.v\nret.v\nno:\npushi 0\nconv.i.v\nret.v",
        "push.d 1\npush.v local.a\nset.v.d le\nret.b",
        "push.v local.s\npush.v stack.x\npush.v local.a\nadd.v.v\npush.v local.s\npop.v.v stack.x\n"
        "push.v local.s\npush.v stack.x\nret.v",
        "push.v self.m\npush.v local.a\nmul.v.v\npop.v.v self.m\npush.v self.m\nret.v",
        "push.v local.a\nconv.v.i\npush.v local.arr[]\npush.v local.b\nadd.v.v\nret.v",
        "push.v local.b\npush.v local.a\nconv.v.i\npop.v.v local.arr[]\npush.v local.arr\ncall.i record 1\n"
        "popz.v\npush.v local.a\nconv.v.i\npush.v local.arr[]\nret.v",
        "push.b 1\nconv.b.v\npushi 1\npop.v.v local.arr[]\npushi 1\npush.v local.arr[]\nconv.v.b\nbf no\n"
        "pushi 1\npush.v local.arr[]\nret.v\nno:\npushi 9\nconv.i.v\nret.v",
        "push.v local.a\nconv.v.b\nbt yes\npush.v local.b\nconv.v.d\npush.d 1\nadd.d.d\nconv.d.v\nret.v\n"
        "yes:\npush.v local.b\nconv.v.d\nconv.d.i\nconv.i.v\nret.v",
        "push.v local.s\npush.v stack.x\npop.v.v local.c\npush.v local.c\npush.v local.c\nmul.v.v\n"
        "pop.v.v self.m\npush.v self.m\nret.v",
        "push.v other.m\npush.v local.a\nadd.v.v\npop.v.v other.m\npush.v other.m\nret.v",
        "push.v argscope.#0\npush.v stack.x\npush.v local.a\nadd.v.v\nret.v",
        "push.v local.s\npushi 0\npop.v.v local.list[]\npushi 0\npush.v local.list[]\npush.v stack.x\n"
        "push.s \"z\"\nconv.s.v\npushi 0\npush.v local.list[]\npop.v.v stack.x\npush.v local.s\npush.v stack.x\n"
        "call.i record 1\npopz.v\nret.v",
        "pushi 2\npush.v local.arr[]\npush.v argscope.#0\npushi 2\ndiv.i.v\nadd.v.v\npop.v.i local.c\npush.v local.c\nret.v",
        "push.v local.b\npush.v local.a\npushi 1\nsub.i.v\npop.v.v local.c\npop.v.v local.d\npush.v local.d\n"
        "push.v local.c\nadd.v.v\nret.v",
        // i from 0 while i < 4, tested first: c += a * i, then i after the loop.
        "pushi 0\npop.v.v local.c\npushi 0\npop.v.i local.i\ntest:\npush.v local.i\npush.i 4\nset.i.v lt\nbf done\n"
        "push.v local.c\npush.v local.a\npush.v local.i\nmul.v.v\nadd.v.v\npop.v.v local.c\n"
        "push.v local.i\npush.e 1\nadd.i.v\npop.v.v local.i\nb test\ndone:\npush.v local.c\npush.v local.i\nadd.v.v\nret.v",
    };
    for (const char* number : numbers) {
        for (const char* object : objects) {
            for (const char* array : arrays) {
                for (const char* statement : statements) {
                    const std::string listing = std::string(number) + object + array + statement;
                    const int32_t block = AddBlock("tsl_test", listing);
                    const std::string plain = Outcome([&] { return Run(block, {6}); });
                    VM_SetDebuggerAttached(true);
                    const std::string stepped = Outcome([&] { return Run(block, {6}); });
                    VM_SetDebuggerAttached(false);
                    EXPECT_EQ(plain, stepped) << listing;
                }
            }
        }
    }
}

// What the argument built-ins see of the running call: its count and its first value.
std::vector<std::string> g_seen;

void SeeArguments(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    const int32_t count = Code_ArgumentCount();
    const RValue* first = count > 0 ? &Code_Arguments()[0] : nullptr;
    g_seen.push_back(std::to_string(count) + ":" +
                     (first && first->Kind() == VALUE_NUMBER ? std::to_string(first->val) : "-"));
}

// A script called from a call form and from the call instruction, with and without locals of its own, returning
// through each return form: what the caller gets, what the argument built-ins see in the callee and back in the
// caller, and what the caller's own argument reads afterwards are what the debugger's loop, which runs one
// instruction at a time, gives.
TEST_F(PlainLoop, ScriptCallsGiveWhatTheDebuggersLoopGives)
{
    Function_Add("seen", SeeArguments, 0, 1);
    struct Callee {
        const char* listing;
        int32_t argc;
        const char* expected; // with the caller's argument 6, from the call form
    } const callees[] = {
        {"push.v argscope.#0\npushi 2\nmul.i.v\nret.v", 1, "14"},
        {"call.i seen 0\npopz.v\npush.v argscope.#0\nret.v", 1, "7"},
        {"call.i seen 0\npopz.v\npush.v argscope.#1\nret.v", 2, "undefined"},
        {"push.v argscope.#0\npop.v.v local.x\npush.v local.x\npushi 1\nadd.i.v\nret.v", 1, nullptr},
        {"push.v argscope.#0\npushi 3\nadd.i.v\nret.v", 1, "10"},
        {"push.v argscope.#0\ncall.i seen 0\npopz.v\npushi 3\nadd.i.v\nret.v", 1, "10"},
        {"push.v argscope.#0\ncall.i seen 0\npopz.v\npush.d 2\nadd.d.v\nret.v", 1, "9"},
        {"push.v argscope.#0\npushi 1\nset.i.v le\nbf more\npush.v argscope.#0\nret.v\nmore:\n"
         "push.v argscope.#0\npushi 1\nsub.i.v\ncall.i callee 1\npush.v argscope.#0\nadd.v.v\nret.v",
         1, "28"},
        {"exit", 1, "undefined"},
        {"pushi 7\npopz.i", 1, "0"},
    };
    const char* callers[] = {
        "push.v argscope.#0\npushi 1\nadd.i.v\ncall.i callee 1\n",
        "push.d 7\nconv.d.v\ncall.i callee 1\n",
        "push.v argscope.#0\npop.v.v local.y\npush.v local.y\npushi 1\nadd.i.v\ncall.i callee 1\n",
    };
    for (const Callee& callee : callees) {
        for (int32_t locals : {0, 4}) {
            Script_Free();
            DeclareScripts({"callee"});
            m_scriptCodes.clear();
            AddScript("callee", callee.listing, callee.argc, locals);
            LoadScripts();
            for (const char* call : callers) {
                const std::string listing =
                    std::string(call) + "pop.v.v self.got\ncall.i seen 0\npopz.v\npush.v argscope.#0\nret.v";
                const int32_t block = AddBlock("tsl_test", listing);
                auto run = [&] {
                    g_seen.clear();
                    std::string outcome = Outcome([&] { return Run(block, {6}); });
                    RValue* got = m_self->FindVarSlotByName("got");
                    outcome += got && got->Kind() == VALUE_NUMBER ? " got " + std::to_string(got->val)
                               : got && got->Kind() == VALUE_UNDEFINED ? " got undefined"
                                                                       : " got nothing";
                    for (const std::string& seen : g_seen)
                        outcome += " seen " + seen;
                    return outcome;
                };
                const std::string plain = run();
                VM_SetDebuggerAttached(true);
                const std::string stepped = run();
                VM_SetDebuggerAttached(false);
                EXPECT_EQ(plain, stepped) << callee.listing << " with " << locals << " locals, called by " << call;
                if (!callee.expected) // a local without a locals object may fail, the same in either loop
                    continue;
                EXPECT_NE(plain.find("kind 0: 6 "), std::string::npos) << "the caller's argument after the call: " << plain;
                EXPECT_NE(plain.find("seen 1:6.000000"), std::string::npos) << "the caller's arguments back: " << plain;
                if (call == callers[0]) {
                    const std::string got = std::string(" got ") + callee.expected;
                    EXPECT_NE(plain.find(std::string(callee.expected) == "undefined" ? got : got + ".000000"),
                              std::string::npos)
                        << callee.listing << " with " << locals << " locals: " << plain;
                }
            }
        }
    }
}

// A test built-in: the unbound method of a function id.
void UnboundMethod(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Method_FromFunctionId(&result, RValue_ToInt32(&args[0]));
}

// A method held in a member of self or other, called with self, other or global as its self value: what the caller
// gets - the method bound to its own self or to a struct, unbound, a member that holds a number, a script's id or
// nothing - is what the debugger's loop gives, for a callee with and without locals.
TEST_F(PlainLoop, MethodCallsThroughAMemberGiveWhatTheDebuggersLoopGives)
{
    Type_RegisterBuiltins();
    Function_Add("unbound", UnboundMethod, 1, 0);
    DeclareScripts({"callee", "callee_locals"});
    AddScript("callee", "push.v argscope.#0\npush.v self.k\nadd.v.v\nret.v", 1, 0);
    AddScript("callee_locals", "push.v argscope.#0\npop.v.v local.x\npush.v local.x\npush.v self.k\nadd.v.v\nret.v",
              1, 4);
    LoadScripts();
    for (const char* callee : {"callee", "callee_locals"}) {
        const std::string id = std::to_string(FunctionId(callee));
        const std::string members[] = {
            "push.i " + id + "\nconv.i.v\ncall.i @@This@@ 0\ncall.i method 2\npop.v.v self.f\n",
            "call.i @@NewTSLObject@@ 0\npop.v.v local.s\npush.d 100\nconv.d.v\npush.v local.s\npop.v.v stack.k\n"
            "push.i " + id + "\nconv.i.v\npush.v local.s\ncall.i method 2\npop.v.v self.f\n",
            "push.i " + id + "\nconv.i.v\ncall.i unbound 1\npop.v.v self.f\n",
            "push.i " + id + "\npop.v.i self.f\n",
            "push.d 2.5\npop.v.d self.f\n",
            "",
        };
        const char* calls[] = {
            "push.d 5\nconv.d.v\ncall.i @@This@@ 0\npush.v self.f\ncall.v 1\nret.v",
            "push.d 5\nconv.d.v\ncall.i @@Other@@ 0\npush.v other.f\ncall.v 1\nret.v",
            "push.d 5\nconv.d.v\ncall.i @@Global@@ 0\npush.v self.f\ncall.v 1\nret.v",
        };
        for (const std::string& member : members) {
            for (const char* call : calls) {
                const std::string listing = "push.d 1\npop.v.d self.k\n" + member + call;
                const int32_t block = AddBlock("tsl_test", listing);
                const std::string plain = Outcome([&] { return Run(block); });
                VM_SetDebuggerAttached(true);
                const std::string stepped = Outcome([&] { return Run(block); });
                VM_SetDebuggerAttached(false);
                EXPECT_EQ(plain, stepped) << listing << " calling " << callee;
                if (&member == &members[1]) {
                    EXPECT_EQ(plain.rfind("kind 0: 105 ", 0), 0u) << plain;
                }
            }
            EXPECT_EQ(Outcome([&] { return RunListing("pushi 0\npop.v.i self.f\npushi 0\nconv.i.v\nret.v"); }),
                      "kind 0: 0 / 0");
        }
    }
}

// A call form keeps the script's block it last entered: once the scripts are made again the same caller reaches the
// script's new block, the old one being gone.
TEST_F(PlainLoop, ACallerReachesTheScriptsNewBlockOnceTheScriptsAreMadeAgain)
{
    DeclareScripts({"callee"});
    const int32_t caller = AddBlock("caller", "push.v argscope.#0\npushi 1\nadd.i.v\ncall.i callee 1\nret.v");
    for (int factor : {2, 3, 5}) {
        Script_Free();
        m_scriptCodes.clear();
        AddScript("callee", "push.v argscope.#0\npushi " + std::to_string(factor) + "\nmul.i.v\nret.v", 1, 0);
        LoadScripts();
        for (int run = 0; run < 2; ++run) {
            RValue result = Run(caller, {6});
            EXPECT_EQ(result.Kind(), VALUE_NUMBER);
            EXPECT_EQ(result.val, 7.0 * factor) << "run " << run;
        }
    }
}

// "-vmtrace" prints every call, also those of a call form that keeps its callee: fib(4) makes 9 calls, 8 of them
// from fib's own call forms.
TEST_F(PlainLoop, ATracedRecursionPrintsEveryCall)
{
    DeclareScripts({"fib"});
    AddScript("fib", datafile::kFibonacciListing, 1, 0);
    LoadScripts();
    const int32_t main = AddBlock("main", "push.d 4\nconv.d.v\ncall.i fib 1\nret.v");
    EXPECT_EQ(Run(main).val, 3);
    Console_SetDebugOutputLog(nullptr);
    std::string printed;
    {
        ConsoleCapture console;
        VM_SetTrace(true);
        EXPECT_EQ(Run(main).val, 3);
        VM_SetTrace(false);
        printed = console.Text();
    }
    Console_Reset();
    int calls = 0;
    for (size_t at = printed.find("script call = fib\n"); at != std::string::npos;
         at = printed.find("script call = fib\n", at + 1))
        ++calls;
    EXPECT_EQ(calls, 9) << printed;
}

// fib(18) makes 8361 calls, each testing its argument in one form: the branches that pump are counted as the
// debugger's loop counts them.
TEST_F(PlainLoop, ARecursionsBranchesPumpAsTheDebuggersLoopPumps)
{
    DeclareScripts({"fib"});
    AddScript("fib", datafile::kFibonacciListing, 1, 0);
    LoadScripts();
    const int32_t main = AddBlock("main", "push.d 18\nconv.d.v\ncall.i fib 1\nret.v");
    for (bool stepped : {false, true}) {
        VM_Init();
        s_pumps = 0;
        VM_SetDebuggerAttached(stepped);
        RValue result = Run(main);
        VM_SetDebuggerAttached(false);
        EXPECT_EQ(result.val, 2584);
        EXPECT_EQ(s_pumps, 8361 / 4096) << (stepped ? "the debugger's loop" : "the plain loop");
    }
}

TEST_F(PlainLoop, ALoopRunAsOneFormCountsEveryBranch)
{
    const char* loop = R"(
        pushi 0
        pop.v.i local.i
        push.d 0
        pop.v.d local.a
    loop:
        push.v local.a
        push.v local.i
        add.v.v
        pop.v.v local.a
        push.v local.i
        pushi 1
        add.i.v
        pop.v.v local.i
        push.v local.i
        push.i %d
        set.i.v lt
        bt loop
        push.v local.a
        ret.v
    )";
    for (int branches : {4095, 4096, 8192}) {
        char listing[1024];
        std::snprintf(listing, sizeof listing, loop, branches);
        VM_Init();
        s_pumps = 0;
        RValue total = RunListing(listing);
        EXPECT_EQ(total.val, double(branches) * (branches - 1) / 2);
        EXPECT_EQ(s_pumps, branches / 4096) << branches << " branches";
    }
}

int32_t g_removed = -1;
int32_t g_added = -1;

// Takes a variable out of the running code's locals and makes another, which may take the removed one's cell.
void SwapLocal(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    ZZObjectBase* locals = VM_RunningLocals(VM_CurrentContext());
    PropertyMap_Remove(locals->m_pVariables, g_removed);
    locals->AddRealById(g_added, 99, 0);
}

TEST_F(PlainLoop, ALocalRemovedWhileItsCodeRunsIsFoundMissing)
{
    Function_Add("swap_local", SwapLocal, 0, 0);
    g_removed = Variable_FindOrAddSlot("a");
    g_added = Variable_FindOrAddSlot("b");
    const std::string error = ErrorOf(R"(
        push.d 1
        pop.v.d local.a
        push.v local.a
        popz.v
        call.i swap_local 0
        popz.v
        push.v local.a
        ret.v
    )");
    EXPECT_EQ(error, "Push :: Execution Error - Variable Get -7.a(" + std::to_string(g_removed) + ", -2147483648)")
        << "the removed local's cell now holds b";
}

// Each level's code holds 100 whole values at once: the room every level needs is made when it is entered.
TEST_F(PlainLoop, DeepStacksInsideDeepRecursionStayInsideTheStack)
{
    std::string body = "push.v argscope.#0\npushi 0\nset.i.v le\nbf more\npush.d 0\nconv.d.v\nret.v\nmore:\n";
    for (int i = 0; i < 100; ++i)
        body += "push.d 1\nconv.d.v\n";
    for (int i = 0; i < 99; ++i)
        body += "add.v.v\n";
    body += "push.v argscope.#0\npushi 1\nsub.i.v\ncall.i deep 1\nadd.v.v\nret.v\n";
    DeclareScripts({"deep"});
    AddScript("deep", body, 1);
    LoadScripts();
    RValue result = Run(AddBlock("main", "push.d 300\nconv.d.v\ncall.i deep 1\nret.v"));
    EXPECT_EQ(result.val, 300 * 100);
}

} // namespace
