#include "core/Method_Call.h"

#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/ScriptRef.h"
#include "core/Struct.h"
#include "core/ZZObjectBase.h"
#include "support/RaisedErrors.h"

#include <gtest/gtest.h>

namespace {

struct Seen {
    ZZObjectBase* self;
    ZZObjectBase* other;
    int argc;
    double firstArgument;
};
Seen g_seen;

void Native(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    // args is null when the call passes no arguments, so argc is tested before the first element
    // is read.
    g_seen = Seen{self, other, argc, argc > 0 ? args[0].val : 0};
    RValue_InitReal(&result, 11);
}

RValue* Compiled(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args)
{
    // Despite the field's name this stores the second argument: reaching it through args[1] shows
    // that the pointers step from one RValue to the next.
    g_seen = Seen{self, other, argc, argc > 1 ? args[1]->val : 0};
    RValue_InitReal(result, 22);
    return result;
}

ZZObjectBase* NewStruct()
{
    ZZObjectBase* s = ZZObjectBase_Alloc(1);
    Struct_InitObject(s);
    return s;
}

TEST(MethodCall, AValueWithoutAMethodCallsNothing)
{
    RValue number;
    RValue_InitReal(&number, 3);
    RValue result;
    // 99 is a marker that must survive both calls below, since a call that finds no method returns
    // 1 and leaves the result alone.
    RValue_InitReal(&result, 99);
    EXPECT_EQ(Method_Call(nullptr, &result, &number, 0, nullptr), 1);
    RValue_InitObject(&number, NewStruct());
    EXPECT_EQ(Method_Call(nullptr, &result, &number, 0, nullptr), 1);
    EXPECT_EQ(result.val, 99);
}

TEST(MethodCall, UnboundRunsWithTheCallersSelfAndBoundWithItsOwn)
{
    ZZObjectBase* caller = NewStruct();
    ZZObjectBase* bound = NewStruct();
    auto* method = new CScriptRef();
    method->m_builtin = Native;
    RValue callable;
    RValue_InitObject(&callable, method);
    RValue argument;
    RValue_InitReal(&argument, 5);
    RValue result;
    result.kind = VALUE_UNDEFINED;

    EXPECT_EQ(Method_Call(caller, &result, &callable, 1, &argument), 0);
    EXPECT_EQ(g_seen.self, caller);
    EXPECT_EQ(g_seen.other, caller);
    EXPECT_EQ(g_seen.firstArgument, 5);
    EXPECT_EQ(result.val, 11);

    // Binding replaces self only; other is still the caller, as in the unbound call above.
    RValue_InitObject(&method->m_boundSelf, bound);
    Method_Call(caller, &result, &callable, 0, nullptr);
    EXPECT_EQ(g_seen.self, bound);
    EXPECT_EQ(g_seen.other, caller);
}

TEST(MethodCall, CompiledFunctionsGetPointersToTheArguments)
{
    auto* method = new CScriptRef();
    method->m_compiled = Compiled;
    RValue callable;
    RValue_InitObject(&callable, method);
    RValue arguments[2];
    RValue_InitReal(&arguments[0], 1);
    RValue_InitReal(&arguments[1], 2);
    RValue result;
    result.kind = VALUE_UNDEFINED;
    ZZObjectBase* caller = NewStruct();
    EXPECT_EQ(Method_Call(caller, &result, &callable, 2, arguments), 0);
    EXPECT_EQ(g_seen.argc, 2);
    EXPECT_EQ(g_seen.firstArgument, 2);
    EXPECT_EQ(result.val, 22);
}

TEST(JSIsCallable, OnlyMethodObjectsAreCallable)
{
    RValue v;
    RValue_InitObject(&v, new CScriptRef());
    EXPECT_TRUE(JS_IsCallable(&v));
    RValue_InitObject(&v, NewStruct());
    EXPECT_FALSE(JS_IsCallable(&v));
    RValue_InitReal(&v, 0);
    EXPECT_FALSE(JS_IsCallable(&v));
    v.kind = VALUE_PTR;
    // An unhandled kind raises an error and also yields false, so the return value is checked with
    // the error suppressed and the message in a separate call.
    EXPECT_TRUE(RaisesWhileSuppressed([&] { EXPECT_FALSE(JS_IsCallable(&v)); }));
    EXPECT_EQ(ScriptErrorOf([&] { JS_IsCallable(&v); }), "unhandled type for JS_IsCallable 3");
}

} // namespace

// What the manager has handed out: the figures a call must leave as they are while its callee runs.
int64_t BytesHandedOut()
{
    return MemoryManager::HeapBytes() + int64_t(MemoryManager::PoolBytesInUse());
}

// Sampled while the callee runs, because a heap array is already released once Method_Call
// returns.
int64_t g_bytesInCall;
double g_argumentSum;

RValue* SumArguments(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args)
{
    g_bytesInCall = BytesHandedOut();
    g_argumentSum = 0;
    for (int i = 0; i < argc; ++i)
        g_argumentSum += args[i]->val;
    return result;
}

TEST(MethodCall, ArgumentsTravelOnTheStackUpToSixteenAndOnTheHeapPastThat)
{
    auto* method = new CScriptRef();
    method->m_compiled = SumArguments;
    RValue callable;
    RValue_InitObject(&callable, method);
    RValue arguments[40];
    for (int i = 0; i < 40; ++i)
        RValue_InitReal(&arguments[i], i + 1);
    ZZObjectBase* caller = NewStruct();
    // The first call may grow what every call shares (the stack of temporary roots), once for the process.
    RValue warmUp;
    warmUp.kind = VALUE_UNDEFINED;
    Method_Call(caller, &warmUp, &callable, 0, arguments);
    // 16 and 17 sit on either side of the limit, and 0 covers a call with no pointers to build.
    for (int count : {0, 3, 16, 17, 40}) {
        SCOPED_TRACE(count);
        RValue result;
        result.kind = VALUE_UNDEFINED;
        int64_t before = BytesHandedOut();
        EXPECT_EQ(Method_Call(caller, &result, &callable, count, arguments), 0);
        // The arguments are 1, 2, 3 and so on, so 17 of them must add up to 17 * 18 / 2 = 153; a
        // skipped or repeated pointer would change the sum.
        EXPECT_EQ(g_argumentSum, count * (count + 1) / 2);
        // Comparing the two conditions checks both directions: growth at 17 and 40, none at 0, 3
        // and 16.
        EXPECT_EQ(g_bytesInCall > before, count > 16) << "the pointer array is allocated only past 16 arguments";
        EXPECT_EQ(BytesHandedOut(), before);
    }
}
