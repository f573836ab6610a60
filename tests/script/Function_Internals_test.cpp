/*
 * Drives the routines behind script syntax such as typeof, new, instanceof, literals, this and
 * throw, calling them by name through the shared fixture. A call hands back its value and leaves
 * any raised message in error, so a test checks one or both. Fake scripts play the part of
 * compiled ones, and one of them records the self and other it ran with. Array building, member
 * lookup and method calls are also tested directly as C++ functions. Tests that set a shared owner
 * or walker put it back themselves.
 */
#include "script/Function_Internals.h"

#include "core/JS_Object.h"
#include "core/Method_Call.h"
#include "core/ScriptRef.h"
#include "script/Instance_Target.h"
#include "support/BuiltinCall.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using SupportBuiltins = BuiltinTest;

// Returns the slot itself and not a copy, so that a test can also check its flags and the identity
// of the object in it.
const RValue* Field(ZZObjectBase* object, const char* name)
{
    return object->FindVarSlotByName(name);
}

TEST_F(SupportBuiltins, TypeOfNamesTheKinds)
{
    ZZObjectBase* method = JS_NewFunctionObject(F_NewTSLObject, 0);
    // Only a raw pointer in this test refers to the method, so it is handed to GC_KeepAlive before
    // further objects are made.
    GC_KeepAlive(method);
    struct Case {
        const RValue* value;
        const char* name;
    };
    // UNDEFINED and UNSET share one name, null counts as an object, and an array value has no name
    // of its own.
    const Case cases[] = {
        {Kind(VALUE_REF, 5), "number"},       {Kind(VALUE_INT64, 5), "number"},  {Str("a"), "string"},
        {Kind(VALUE_UNDEFINED), "undefined"}, {Kind(VALUE_UNSET), "undefined"},  {Obj(method), "function"},
        {Obj(NewStruct()), "object"},         {Kind(VALUE_NULL), "object"},      {Kind(VALUE_BOOL), "boolean"},
        {Arr({}), "[[unknown]]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(Call("@@typeof@@", {c.value})), c.name) << c.name;
}

TEST_F(SupportBuiltins, NewRunsAConstructorScriptOnANewStructAndKeepsItsMethodInTheGlobalObject)
{
    // A script is passed as its index added to FUNCTION_ID_SCRIPT; a bare 3, as in the next test,
    // is not taken for a function.
    const RValue* vec2 = Num(FUNCTION_ID_SCRIPT + fake::SCRIPT_VEC2);
    // The reference is read again after further calls, at the end of the test, so a result must
    // stay valid beyond the next Call.
    const RValue& made = Call("@@NewTSLObject@@", {vec2, Num(3), Num(4)});
    ASSERT_EQ(error, "");
    ASSERT_EQ(made.Kind(), VALUE_OBJECT);
    ZZObjectBase* object = made.obj;
    EXPECT_EQ(Field(object, "x")->val, 3);
    EXPECT_EQ(Field(object, "y")->val, 4);
    EXPECT_EQ(object->m_pPrototype, Script_GetStaticStruct(fake::g_vec2Name.id));
    EXPECT_EQ(Constructor_GetPendingNew(), 0) << "the counter is restored";

    const RValue* kept = Field(m_game.Global(), "Vec2");
    ASSERT_NE(kept, nullptr);
    // The address is remembered because a method built a second time could look the same in every
    // other way.
    ZZObjectBase* first = kept->obj;
    Call("@@NewTSLObject@@", {vec2, Num(1), Num(2)});
    EXPECT_EQ(Field(m_game.Global(), "Vec2")->obj, first) << "the second new reuses the method";

    EXPECT_EQ(Text(Call("instanceof", {&made})), "Vec2");
    EXPECT_TRUE(IsTrue(Call("is_instanceof", {&made, vec2})));
}

TEST_F(SupportBuiltins, NewRefusesWhatIsNoConstructor)
{
    // Being a script is not enough for new: this one exists but is no constructor. The next two
    // values fail for other reasons, one naming no function and one not being set, and each has
    // its own message.
    const RValue* add = Num(FUNCTION_ID_SCRIPT + fake::SCRIPT_ADD);
    Call("@@NewTSLObject@@", {add});
    EXPECT_EQ(error, "target function for 'new' must be a constructor");
    Call("@@NewTSLObject@@", {Num(3)});
    EXPECT_EQ(error, "Trying to construct something that isn't a function");
    Call("@@NewTSLObject@@", {Kind(VALUE_UNSET)});
    // Only the fixed part of the message is matched, so whatever surrounds it may vary.
    EXPECT_NE(error.find("Trying to find a constructor which does not exist"), std::string::npos) << error;
    const RValue& empty = Call("@@NewTSLObject@@", {});
    EXPECT_EQ(empty.Kind(), VALUE_OBJECT) << "no arguments: a plain struct";
    EXPECT_EQ(Text(Call("instanceof", {&empty})), "struct");
}

// Gives the argument count as its result, which lets a test see how many arguments were passed on.
void Constructed(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue*)
{
    RValue_InitReal(&result, argc);
}

TEST_F(SupportBuiltins, NewOperatorCallsTheConstructHookWithTheRemainingArguments)
{
    CScriptRef* function = JS_NewFunctionObject(Constructed, 0);
    GC_KeepAlive(function);
    // The function given at creation does not make the object constructible; new needs
    // m_construct, which is set two steps later.
    Call("@@new@@", {Obj(function), Num(1)});
    EXPECT_EQ(error, "Trying to construct something that does not have a constructor");
    function->m_construct = Constructed;
    // Three arguments go in and the hook counts 2, because the function itself is taken off first.
    EXPECT_EQ(Call("@@new@@", {Obj(function), Num(1), Num(2)}).val, 2);
    Call("@@new@@", {Obj(NewStruct())});
    EXPECT_EQ(error, "Trying to construct something that isn't a function");
    Call("@@new@@", {Num(1)});
    EXPECT_EQ(error, "Trying to construct something which isn't an object");
}

TEST_F(SupportBuiltins, InstanceOfOperatorAsksTheFunctionsInstanceTest)
{
    CScriptRef* function = JS_NewFunctionObject(Constructed, 0, true);
    GC_KeepAlive(function);
    ZZObjectBase* prototype = NewStruct();
    // The instance test finds the function's prototype under id 0. The object counts as an
    // instance once its own m_pPrototype is that same struct, and not before.
    function->AddObjectById(0, prototype, 0);
    ZZObjectBase* object = NewStruct();
    EXPECT_TRUE(IsFalse(Call("@@instanceof@@", {Obj(function), Obj(object)})));
    object->m_pPrototype = prototype;
    EXPECT_TRUE(IsTrue(Call("@@instanceof@@", {Obj(function), Obj(object)})));

    // The function is the first argument although it stands on the right of the operator, so an
    // unset second argument is reported as the lhs.
    Call("@@instanceof@@", {Obj(function), Kind(VALUE_UNSET)});
    EXPECT_NE(error.find("lhs of instanceof does not exist"), std::string::npos) << error;
    Call("@@instanceof@@", {Kind(VALUE_UNSET), Obj(object)});
    EXPECT_NE(error.find("rhs of instanceof does not exist"), std::string::npos) << error;
    Call("@@instanceof@@", {Num(1), Obj(object)});
    EXPECT_EQ(error, "Trying to look for instances of something which isn't an object");
    Call("@@instanceof@@", {Obj(NewStruct()), Obj(object)});
    EXPECT_EQ(error, "Trying to find instances of something which isn't a function (2)");
    // Without its instance test even a real function is refused, with message (1); message (2) is
    // for an object that is no function at all.
    function->m_instanceTest = nullptr;
    Call("@@instanceof@@", {Obj(function), Obj(object)});
    EXPECT_EQ(error, "Trying to find instances of something which isn't a function (1)");
    // An object value that holds null differs from an unset value: it simply answers false.
    EXPECT_TRUE(IsFalse(Call("@@instanceof@@", {Obj(nullptr), Obj(object)})));
}

TEST_F(SupportBuiltins, LiteralsBuildStructsArraysAndAccessorPairs)
{
    // Names and values alternate, so two members take four arguments.
    const RValue& object = Call("@@NewObject@@", {Str("a"), Num(1), Str("b"), Str("two")});
    ASSERT_EQ(object.Kind(), VALUE_OBJECT);
    EXPECT_EQ(Field(object.obj, "a")->val, 1);
    EXPECT_EQ(Field(object.obj, "a")->flags, 7u);
    EXPECT_EQ(Text(*Field(object.obj, "b")), "two");

    const RValue& empty = Call("@@NewTSLArray@@", {});
    ASSERT_EQ(empty.Kind(), VALUE_ARRAY);
    EXPECT_EQ(empty.arr->length, 0);
    const RValue& three = Call("@@NewTSLArray@@", {Num(1), Num(2), Num(3)});
    ASSERT_EQ(three.arr->length, 3);
    EXPECT_EQ(three.arr->items[0].val, 1);
    EXPECT_EQ(three.arr->items[2].val, 3);
    EXPECT_EQ(three.arr->capacity, 3) << "grown once";

    CScriptRef* setter = JS_NewFunctionObject(Constructed, 0);
    CScriptRef* getter = JS_NewFunctionObject(Constructed, 0);
    GC_KeepAlive(setter);
    GC_KeepAlive(getter);
    // The setter comes first and the getter second. Swapping them would still give an accessor
    // pair, so each slot is compared on its own.
    const RValue& pair = Call("@@NewProperty@@", {Obj(setter), Obj(getter)});
    ASSERT_TRUE(JS_IsAccessorPair(&pair));
    EXPECT_EQ(pair.obj->FindOwnVarSlot(ACCESSOR_GETTER_ID)->obj, getter);
    EXPECT_EQ(pair.obj->FindOwnVarSlot(ACCESSOR_SETTER_ID)->obj, setter);
    EXPECT_EQ(pair.obj->FindOwnVarSlot(ACCESSOR_GETTER_ID)->Kind(), VALUE_ACCESSOR);
}

TEST_F(SupportBuiltins, ArrayLiteralsOfCompiledCodeHoldCopiesInOrderWithoutAnOwner)
{
    RValueLocal result;
    result.v.kind = VALUE_UNDEFINED;
    // 77 plays the owner of code that is already running. The new array must not take it on, hence
    // the owner 0 checked below, and the call must not lose it either.
    Array_SetCurrentOwner(77);
    EXPECT_EQ(Array_FromValues(&result.v, NewStruct(), 3, Num(1), Str("two"), Num(3)), &result.v);
    EXPECT_EQ(Array_GetCurrentOwner(), 77) << "the running code's owner comes back";
    // Reset by hand so that later tests do not start with owner 77.
    Array_SetCurrentOwner(0);
    ASSERT_EQ(result.v.Kind(), VALUE_ARRAY);
    ASSERT_EQ(result.v.arr->length, 3);
    EXPECT_EQ(result.v.arr->items[0].val, 1);
    EXPECT_EQ(Text(result.v.arr->items[1]), "two");
    EXPECT_EQ(result.v.arr->items[2].val, 3);
    EXPECT_EQ(result.v.arr->owner, 0);
    // Written over the array already in result: with no self and no values the outcome is still an
    // array, just an empty one.
    Array_FromValues(&result.v, nullptr, 0);
    ASSERT_EQ(result.v.Kind(), VALUE_ARRAY);
    EXPECT_EQ(result.v.arr->length, 0);
}

TEST_F(SupportBuiltins, MembersOfStructsByNameAndOfArraysByIndex)
{
    ZZObjectBase* object = NewStruct();
    object->AddReal("hp", 7, 7);
    const RValue* array = Arr({Num(10), Num(20)});
    // Lookup works on objects, so the array is reached through its holder; the last case passes
    // the array value itself and finds nothing.
    const RValue* holder = Obj(array->arr->holder);
    struct Case {
        const RValue* object;
        const RValue* key;
        bool found;
        double value; // NaN: undefined
    };
    // A struct without the member reports not found, but an index outside the array is found with
    // the value undefined. The key 1.9 is cut to 1 and so reads 20, the second item.
    const Case cases[] = {
        {Obj(object), Str("hp"), true, 7},
        {Obj(object), Str("mp"), false, 0},
        {holder, Num(1.9), true, 20}, // a number key is truncated
        {holder, Num(2), true, NAN},
        {holder, Num(-1), true, NAN},
        {holder, Kind(VALUE_UNDEFINED), true, NAN},
        {Num(3), Str("hp"), false, 0},
        {array, Num(0), false, 0}, // an array value is no object
    };
    for (const Case& c : cases) {
        RValueLocal out;
        EXPECT_EQ(JS_GetMember(c.object, c.key, &out.v), c.found);
        if (!c.found)
            continue;
        if (std::isnan(c.value))
            EXPECT_EQ(out.v.Kind(), VALUE_UNDEFINED);
        else
            EXPECT_EQ(out.v.val, c.value);
    }
}

TEST_F(SupportBuiltins, KeywordsAndThrow)
{
    ZZObjectBase* self = NewStruct();
    EXPECT_EQ(Call("@@This@@", {}, self).obj, self);
    EXPECT_EQ(Call("@@Global@@", {}).obj, m_game.Global());
    EXPECT_EQ(Call("@@Null@@", {}).Kind(), VALUE_NULL);
    const RValue& none = Call("@@NullObject@@", {});
    EXPECT_EQ(none.Kind(), VALUE_OBJECT);
    EXPECT_EQ(none.obj, nullptr);
    // The instances a target names come from the instances subsystem's walker: here one object stands for object 7.
    static ZZObjectBase* s_gathered = NewStruct();
    // The lambda captures nothing and can still use s_gathered because that is static.
    Instance_SetTargetWalker([](int32_t target, InstanceTargetVisit visit, void* context) {
        if (target == 7)
            visit(s_gathered, context);
    });
    EXPECT_EQ(Call("@@GetInstance@@", {Num(7)}).obj, s_gathered);
    EXPECT_EQ(Call("@@GetInstance@@", {Num(8)}).obj, nullptr);
    // The walker is shared by the whole program, so it is removed as soon as the two lookups are
    // done.
    Instance_SetTargetWalker(nullptr);
    // The percent sign shows that the text is passed on as it is and not used as a format string.
    Call("$FAIL", {Str("100% wrong")});
    EXPECT_EQ(error, "100% wrong");
    Call("@@throw@@", {Str("boom")});
    EXPECT_EQ(error, "Unable to find a handler for exception boom\n");
    // A value that gives no text (no "toString" or "valueOf" anywhere on its chain) is thrown to no effect.
    ZZObjectBase* bare = NewStruct();
    // Without a prototype there is no inherited conversion to text either. The empty error below
    // also shows that the message of the earlier throw does not linger.
    bare->m_pPrototype = nullptr;
    Call("@@throw@@", {Obj(bare)});
    EXPECT_EQ(error, "");
}

TEST_F(SupportBuiltins, MethodCallOfANumberCallsNothing)
{
    RValueLocal result;
    RValue_InitReal(&result.v, 9);
    RValue number;
    RValue_InitReal(&number, FUNCTION_ID_SCRIPT + fake::SCRIPT_ADD);
    // 1 says that nothing was called, and the 9 stored beforehand shows that result is left alone.
    // The number does name an existing script, so it is the kind of value that is refused.
    EXPECT_EQ(Method_Call(nullptr, &result.v, &number, 0, nullptr), 1);
    EXPECT_EQ(result.v.val, 9);
}

TEST_F(SupportBuiltins, ABoundMethodRunsWithItsSelfAndTheCallersSelfAsOther)
{
    ZZObjectBase* bound = NewStruct();
    ZZObjectBase* caller = NewStruct();
    ZZObjectBase* given = NewStruct();
    RValueLocal method;
    RValue_NewMethod(&method.v, fake::Script_Vec2Method, bound);
    RValueLocal result;
    // With a self of its own the method runs on bound, the caller moves to other and given is not
    // used. Bound to null, as in the second call, it runs on the caller and other is given. The
    // return value 0 means the method ran.
    EXPECT_EQ(Method_CallWithOther(caller, given, &result.v, &method.v, 0, nullptr), 0);
    EXPECT_EQ(fake::g_seen.self, bound);
    EXPECT_EQ(fake::g_seen.other, caller);
    RValue_NewMethod(&method.v, fake::Script_Vec2Method, nullptr);
    Method_CallWithOther(caller, given, &result.v, &method.v, 0, nullptr);
    EXPECT_EQ(fake::g_seen.self, caller);
    EXPECT_EQ(fake::g_seen.other, given);
}

} // namespace
