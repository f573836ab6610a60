/*
 * Checks the built-ins that name, test and wrap values: typeof and instanceof, the is_ tests,
 * methods, and weak references. Tests hand values to Call by script name and compare the kind,
 * text or object of the result, or the error string on bad input. Record is a native function
 * registered for scripts to call; it leaves its arguments in g_received, where the method_call
 * test reads them back. Some results are compared after further calls, so a result must stay valid
 * beyond the next Call.
 */
#include "script/Type_Builtins.h"

#include "core/ScriptRef.h"
#include "support/BuiltinCall.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using TypeBuiltins = BuiltinTest;

std::vector<double> g_received;

// Replaces what an earlier call left, so g_received describes the latest call alone; a call with
// no arguments leaves it empty.
void Record(RValue&, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    g_received.clear();
    for (int i = 0; i < argc; ++i)
        g_received.push_back(args[i].val);
}

TEST_F(TypeBuiltins, TypeOfAndInstanceOfNames)
{
    ZZObjectBase* s = NewStruct();
    ZZObjectBase* instance = NewInstance(100001, fake::OBJ_PLAYER);
    CWeakRef* weak = WeakRef_Create(s);
    GC_KeepAlive(weak);
    RValueLocal method;
    RValue_NewMethod(&method.v, fake::Script_Add, nullptr);
    // typeof gives struct for a plain struct, an instance and a weak reference alike and sets the
    // method apart; instanceof below tells all four from each other.
    EXPECT_EQ(Text(Call("typeof", {Obj(s)})), "struct");
    EXPECT_EQ(Text(Call("typeof", {Obj(instance)})), "struct");
    EXPECT_EQ(Text(Call("typeof", {Obj(weak)})), "struct");
    EXPECT_EQ(Text(Call("typeof", {&method.v})), "method");
    Call("typeof", {Kind(VALUE_UNSET)});
    EXPECT_EQ(error, "typeof : argument is unset");

    EXPECT_EQ(Text(Call("instanceof", {Obj(s)})), "struct");
    EXPECT_EQ(Text(Call("instanceof", {Obj(instance)})), "instance");
    EXPECT_EQ(Text(Call("instanceof", {Obj(weak)})), "weakref");
    EXPECT_EQ(Text(Call("instanceof", {&method.v})), "function");
    EXPECT_EQ(Text(Call("instanceof", {Obj(m_game.Global())})), "global");
    EXPECT_EQ(Call("instanceof", {Num(1)}).Kind(), VALUE_UNDEFINED);
    Call("instanceof", {Num(1), Num(2)});
    EXPECT_EQ(error, "too many arguments to instanceof");

    int32_t playerIs = -1;
    // is_instanceof is given a function id, and the match goes by name: a function called
    // obj_player yields an id that fits the instance's object type. Its body plays no part.
    Function_Add("obj_player", Record, 0, 0);
    Function_Find("obj_player", &playerIs);
    EXPECT_TRUE(IsTrue(Call("is_instanceof", {Obj(instance), Num(playerIs)}))) << "by the object type's name";
    EXPECT_TRUE(IsFalse(Call("is_instanceof", {Obj(s), Num(-1)})));
}

TEST_F(TypeBuiltins, TypeTests)
{
    ZZObjectBase* instance = NewInstance(100001, fake::OBJ_PLAYER);
    RValueLocal method;
    RValue_NewMethod(&method.v, fake::Script_Add, nullptr);
    struct Case {
        const char* test;
        const RValue* value;
        bool answer;
    };
    // The table holds pointers, so method has to live until the loop ends. Near pairs mark the
    // borders: a script id can be callable but is no method, and text counts as NaN when it
    // doesn't read as a number, so abc does and 12 doesn't.
    const Case cases[] = {
        {"is_struct", Obj(instance), false},     {"is_struct", &method.v, true},
        {"is_struct", Obj(NewStruct()), true},   {"is_numeric", Kind(VALUE_REF, 3), true},
        {"is_numeric", Str("1"), false},         {"is_real", Kind(VALUE_INT32, 3), false},
        {"is_real", Num(1), true},               {"is_int64", Kind(VALUE_INT64), true},
        {"is_handle", Kind(VALUE_REF), true},    {"is_method", &method.v, true},
        {"is_method", Num(FUNCTION_ID_SCRIPT), false},
        {"is_callable", Num(FUNCTION_ID_SCRIPT + fake::SCRIPT_ADD), true},
        {"is_callable", Num(FUNCTION_ID_SCRIPT + fake::SCRIPT_EMPTY), false},
        {"is_nan", Str("abc"), true},            {"is_nan", Str("12"), false},
        {"is_nan", Kind(VALUE_UNDEFINED), true}, {"is_nan", Num(NAN), true},
        {"is_nan", Kind(VALUE_PTR), false},      {"is_infinity", Num(-INFINITY), true},
        {"is_infinity", Kind(VALUE_PTR), false}, {"is_infinity", Str("x"), false},
    };
    for (const Case& c : cases) {
        // Clearing first keeps an error left pending by one case from being counted against the
        // next.
        Error_ClearPending();
        EXPECT_EQ(IsTrue(Call(c.test, {c.value})), c.answer) << c.test << " " << RValue_KindName(c.value);
        EXPECT_EQ(error, "") << c.test;
        EXPECT_FALSE(Error_IsPending()) << c.test;
    }
}

TEST_F(TypeBuiltins, UnboundMethodsOfAnIndexComeFromTheCacheBoundOnesAreNew)
{
    const RValue* add = Num(FUNCTION_ID_SCRIPT + fake::SCRIPT_ADD);
    const RValue* undefined = Kind(VALUE_UNDEFINED);
    const RValue& first = Call("method", {undefined, add});
    const RValue& second = Call("method", {undefined, add});
    ASSERT_EQ(first.Kind(), VALUE_OBJECT);
    EXPECT_EQ(first.obj, second.obj);

    ZZObjectBase* s = NewStruct();
    // A bound method carries its self, so even two calls with the same struct and script give
    // separate objects, unlike the shared unbound one above.
    const RValue& boundA = Call("method", {Obj(s), add});
    const RValue& boundB = Call("method", {Obj(s), add});
    EXPECT_NE(boundA.obj, boundB.obj);
    EXPECT_EQ(Call("method_get_self", {&boundA}).obj, s);
    EXPECT_EQ(Call("method_get_self", {&first}).Kind(), VALUE_UNDEFINED);

    int32_t typeofId = -1;
    Function_Find("typeof", &typeofId);
    const RValue& builtin = Call("method", {undefined, Num(typeofId)});
    EXPECT_EQ(Call("method", {Obj(s), &builtin}).obj, builtin.obj) << "a built-in's method comes back unchanged";
    EXPECT_EQ(Call("method", {undefined, Num(FUNCTION_ID_SCRIPT + 999)}).Kind(), VALUE_UNDEFINED);
    Call("method", {Num(123456), add});
    EXPECT_EQ(error, "Unable to find instance for id 123456");
    EXPECT_EQ(Call("method", {Num(-16), add}).Kind(), VALUE_OBJECT);

}

TEST_F(TypeBuiltins, MethodGetIndexFindsTheScriptOrRow)
{
    const RValue& method = Call("method", {Kind(VALUE_UNDEFINED), Num(FUNCTION_ID_SCRIPT + fake::SCRIPT_TRYME)});
    const RValue& index = Call("method_get_index", {&method});
    EXPECT_EQ(index.Kind(), VALUE_REF);
    // The reference packs its type into the upper 32 bits and the function id into the lower 32.
    // The id is FUNCTION_ID_SCRIPT plus the script's index.
    EXPECT_EQ(index.v64, (int64_t(REFTYPE_SCRIPT) << 32) | (FUNCTION_ID_SCRIPT + fake::SCRIPT_TRYME));
    RValueLocal nothing;
    RValue_NewScriptRef(&nothing.v);
    // A script reference with no function set has -1 as its id, which reads as all ones when
    // unsigned.
    EXPECT_EQ(uint32_t(Call("method_get_index", {&nothing.v}).v32), 0xFFFFFFFFu);
    EXPECT_EQ(Call("method_get_index", {Num(3)}).Kind(), VALUE_UNDEFINED);
}

TEST_F(TypeBuiltins, MethodCallTakesItsArgumentsFromARangeOfTheArray)
{
    Function_Add("test_record", Record, -1, 0);
    int32_t record = -1;
    Function_Find("test_record", &record);
    const RValue* f = Num(record);
    const RValue* abc = Arr({Num(1), Num(2), Num(3)});
    struct Case {
        std::vector<const RValue*> extra;
        std::vector<double> received;
    };
    // The optional arguments are a start and a count. A negative start counts from the end, so -1
    // on three items is index 2; starts beyond either end are clamped, -9 to 0 and 7 to 2. A
    // negative count walks backwards: start 2 with -5 takes 3, 2, 1 and stops at the front.
    const Case cases[] = {
        {{}, {}},
        {{abc}, {1, 2, 3}},
        {{abc, Num(-1)}, {3}},
        {{abc, Num(2), Num(-5)}, {3, 2, 1}},
        {{abc, Num(1), Num(1)}, {2}},
        {{abc, Num(-9)}, {1, 2, 3}},
        {{abc, Num(7), Num(-2)}, {3, 2}},
    };
    for (const Case& c : cases) {
        // The -1 is a marker: the case that expects no arguments passes only if Record really ran
        // and cleared it.
        g_received = {-1};
        if (c.extra.empty())
            Call("method_call", {f});
        else if (c.extra.size() == 1)
            Call("method_call", {f, c.extra[0]});
        else if (c.extra.size() == 2)
            Call("method_call", {f, c.extra[0], c.extra[1]});
        else
            Call("method_call", {f, c.extra[0], c.extra[1], c.extra[2]});
        EXPECT_EQ(error, "");
        EXPECT_EQ(g_received, c.received) << c.extra.size();
    }
    Call("method_call", {f, Num(1)});
    EXPECT_EQ(error, "method_call : argument 1 must be an array");
    Call("method_call", {});
    EXPECT_EQ(error, "method_call : wrong number of arguments");
}

TEST_F(TypeBuiltins, WeakReferencesAliveAndDeadAcrossACollection)
{
    ZZObjectBase* kept = NewStruct();
    // Nothing holds this struct, so the full collection takes it. The two weak references
    // themselves are kept alive because they are still read afterwards.
    ZZObjectBase* dropped = NewTestStruct();
    const RValue& weakKept = Call("weak_ref_create", {Obj(kept)});
    RValue weakDropped;
    RValue_InitObject(&weakDropped, WeakRef_Create(dropped));
    GC_KeepAlive(weakKept.obj);
    GC_KeepAlive(weakDropped.obj);
    EXPECT_TRUE(IsTrue(Call("weak_ref_alive", {&weakDropped})));
    GC_CollectFull();
    EXPECT_TRUE(IsFalse(Call("weak_ref_alive", {&weakDropped})));
    EXPECT_TRUE(IsTrue(Call("weak_ref_alive", {&weakKept})));
    EXPECT_EQ(Call("weak_ref_alive", {Num(1)}).Kind(), VALUE_UNDEFINED);

    EXPECT_TRUE(IsTrue(Call("weak_ref_any_alive", {Arr({&weakDropped, &weakKept})})));
    EXPECT_TRUE(IsFalse(Call("weak_ref_any_alive", {Arr({&weakDropped})})));
    EXPECT_EQ(Call("weak_ref_any_alive", {Arr({&weakDropped, Num(5)})}).Kind(), VALUE_UNDEFINED);
    const RValue* three = Arr({&weakKept, &weakKept, &weakKept});
    EXPECT_EQ(Call("weak_ref_any_alive", {three, Num(5)}).Kind(), VALUE_UNDEFINED);
    // Start 0 and count 1 limit the check to the dead first entry, so the live second one doesn't
    // count. A start past the end, as 5 of 3 above, gives undefined instead of false.
    EXPECT_TRUE(IsFalse(Call("weak_ref_any_alive", {Arr({&weakDropped, &weakKept}), Num(0), Num(1)})));
    Call("weak_ref_any_alive", {Num(1)});
    EXPECT_EQ(error, "first argument to weak_ref_any_alive is not an array");
}

} // namespace
