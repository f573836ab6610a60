/*
 * Tests how script objects store and look up properties, and how script values compare and convert
 * to numbers and text. A fixture holds the test game and builds small objects; a test then
 * attaches values or accessor pairs with chosen attribute flags, performs one operation and reads
 * the own property back. Native handlers stand behind the accessors, and the setter reports
 * through a file-wide variable that has to be reset before use. Where an operation should raise a
 * script error, it runs inside ScriptErrorOf and the message is compared word for word.
 */
#include "core/JS_Convert.h"
#include "core/JS_Object.h"
#include "core/RValue.h"
#include "core/RValue_Local.h"
#include "core/ScriptRef.h"
#include "core/ZZObjectBase.h"
#include "support/FakeInstances.h"
#include "support/GCTestGame.h"
#include "support/RaisedErrors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

constexpr uint32_t kAll = ATTR_ENUMERABLE | ATTR_CONFIGURABLE | ATTR_WRITABLE;

class ObjectModel : public testing::Test {
protected:
    // The local that receives the object ends on return, so the object is registered with
    // GC_KeepAlive before the bare pointer is handed out.
    ZZObjectBase* NewObject()
    {
        RValueLocal made;
        JS_NewObject(made.v);
        m_keep.push_back(made.v.obj);
        GC_KeepAlive(made.v.obj);
        return made.v.obj;
    }

    // The flags sit on the value itself because JS_DefineOwnProperty reads the wanted attributes
    // from the value it is given.
    static RValue Number(double d, uint32_t flags = kAll)
    {
        RValue v;
        RValue_InitReal(&v, d);
        v.flags = flags;
        return v;
    }

    // NAN stands for "no own number here": a missing property, a value of another kind and a
    // stored NaN all look alike. Prototypes are not searched, which the put test relies on to tell
    // an inherited value from an own one.
    static double Own(ZZObjectBase* object, const char* name)
    {
        RValueLocal out;
        JS_GetOwnProperty(object, &out.v, name);
        return out.v.Kind() == VALUE_NUMBER ? out.v.val : NAN;
    }

    // An accessor pair whose slots hold function objects (kind accessor) around the natives; null: slot absent.
    static ZZObjectBase* Pair(BuiltinHandler getter, BuiltinHandler setter)
    {
        ZZObjectBase* pair = ZZObjectBase_Alloc(2, VALUE_UNSET, OBJECT_KIND_ACCESSOR);
        // A null native returns before GetOrAddOwnVarSlot, since merely asking for the slot would
        // create it and the half would no longer be absent.
        auto put = [pair](int32_t id, BuiltinHandler native) {
            if (!native)
                return;
            RValue* cell = pair->GetOrAddOwnVarSlot(id);
            RValue_InitObject(cell, JS_NewFunctionObject(native, 0));
            // The kind has to be written after RValue_InitObject, which sets the cell up as a
            // plain object.
            cell->kind = VALUE_ACCESSOR;
        };
        put(ACCESSOR_GETTER_ID, getter);
        put(ACCESSOR_SETTER_ID, setter);
        return pair;
    }

    // The pair is passed as an object value whose flags carry the attributes. A refused definition
    // is reported here, before it can confuse later checks in the calling test.
    static void PutPair(ZZObjectBase* object, const char* name, ZZObjectBase* pair, uint32_t flags)
    {
        RValue v;
        RValue_InitObject(&v, pair);
        v.flags = flags;
        EXPECT_EQ(JS_DefineOwnProperty(object, name, &v, false), DEFINE_DONE);
    }

    // GoogleTest builds a new fixture for each test, so the game exists before the body makes its
    // first object.
    GCTestGame m_game;
    std::vector<ZZObjectBase*> m_keep;
};

// Handlers are plain function pointers and cannot capture anything, so the setter leaves its
// argument here.
double g_setterSaw = 0;

void Getter42(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    RValue_InitReal(&result, 42);
}

void RecordingSetter(RValue&, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // -1 marks a call without arguments, distinct from the 0 a test stores beforehand to mean that
    // no call came.
    g_setterSaw = argc > 0 ? args[0].val : -1;
}

TEST_F(ObjectModel, DefineRefusesOrAcceptsByTheAttributeRules)
{
    struct Case {
        const char* what;
        uint32_t currentFlags; // 0xFF: no current property
        double currentValue;
        uint32_t wantedFlags;
        double wantedValue;
        bool extensible;
        int answer;
        // NAN means the property must not exist afterwards.
        double valueAfter;
    };
    // A property with flags 0 accepts only a definition that changes nothing: 3 over 3 is done, 4
    // over 3 is refused, and so is 3 with writable added. With only writable set the value may go
    // from 3 to 9, but the other attributes stay fixed; with configurable set, value and flags may
    // both change.
    const Case cases[] = {
        {"new on extensible", 0xFF, 0, kAll, 5, true, DEFINE_DONE, 5},
        {"new on non-extensible", 0xFF, 0, kAll, 5, false, DEFINE_REFUSED, NAN},
        {"locked, same value and attributes", 0, 3, 0, 3, true, DEFINE_DONE, 3},
        {"locked, other value", 0, 3, 0, 4, true, DEFINE_REFUSED, 3},
        {"locked, asks writable", 0, 3, ATTR_WRITABLE, 3, true, DEFINE_REFUSED, 3},
        {"not configurable, asks configurable", ATTR_WRITABLE, 3, ATTR_CONFIGURABLE | ATTR_WRITABLE, 3, true,
         DEFINE_REFUSED, 3},
        {"not configurable, enumerable differs", ATTR_WRITABLE, 3, ATTR_ENUMERABLE | ATTR_WRITABLE, 3, true,
         DEFINE_REFUSED, 3},
        {"writable, new value", ATTR_WRITABLE, 3, ATTR_WRITABLE, 9, true, DEFINE_DONE, 9},
        {"configurable, anything", ATTR_CONFIGURABLE, 3, kAll, 9, true, DEFINE_DONE, 9},
    };
    for (const Case& c : cases) {
        ZZObjectBase* object = NewObject();
        // 0xFF cannot clash with a real combination, as the three attributes together make 7.
        if (c.currentFlags != 0xFF) {
            RValue current = Number(c.currentValue, c.currentFlags);
            JS_DefineOwnProperty(object, "p", &current, false);
        }
        // Cleared only after the current property is in place, because a non-extensible object
        // refuses new names.
        if (!c.extensible)
            object->m_flags &= ~OBJECT_FLAG_EXTENSIBLE;
        RValue wanted = Number(c.wantedValue, c.wantedFlags);
        EXPECT_EQ(JS_DefineOwnProperty(object, "p", &wanted, false), c.answer) << c.what;
        // NAN never equals itself, so these rows need a check for absence instead of a comparison.
        if (std::isnan(c.valueAfter)) {
            EXPECT_FALSE(JS_HasProperty(object, "p")) << c.what;
        } else {
            EXPECT_EQ(Own(object, "p"), c.valueAfter) << c.what;
        }
        // A refusal leaves the object as it was, so the same definition can be repeated on it with
        // the last argument true; only the answer changes.
        if (c.answer == DEFINE_REFUSED) {
            EXPECT_EQ(JS_DefineOwnProperty(object, "p", &wanted, true), DEFINE_REFUSED_STRICT) << c.what;
        }
    }
}

TEST_F(ObjectModel, DefiningAnAccessorOverADataPropertyKeepsOnlySharedAttributes)
{
    ZZObjectBase* object = NewObject();
    RValue data = Number(1, ATTR_CONFIGURABLE | ATTR_WRITABLE);
    JS_DefineOwnProperty(object, "p", &data, false);
    PutPair(object, "p", Pair(Getter42, nullptr), kAll);
    RValueLocal out;
    // JS_GetOwnProperty hands out the pair itself, while JS_Get below runs the getter, so one name
    // reads first as a pair and then as 42.
    JS_GetOwnProperty(object, &out.v, "p");
    EXPECT_TRUE(JS_IsAccessorPair(&out.v));
    EXPECT_EQ(out.v.flags, ATTR_CONFIGURABLE | ATTR_WRITABLE) << "enumerable dropped: the data property lacked it";
    JS_Get(object, &out.v, "p");
    EXPECT_EQ(out.v.val, 42);

    // Two pairs are not merged, even when one has only a getter and the other only a setter. The
    // error is raised although the last argument is false.
    RValue other;
    RValue_InitObject(&other, Pair(nullptr, RecordingSetter));
    other.flags = kAll;
    EXPECT_EQ(ScriptErrorOf([&] { JS_DefineOwnProperty(object, "p", &other, false); }),
              "these are both accessors i guess??");
}

TEST_F(ObjectModel, PutFollowsSettersAttributesAndExtensibility)
{
    ZZObjectBase* base = NewObject();
    PutPair(base, "getterOnly", Pair(Getter42, nullptr), kAll);
    PutPair(base, "withSetter", Pair(Getter42, RecordingSetter), kAll);
    RValue readOnly = Number(1, ATTR_CONFIGURABLE);
    JS_DefineOwnProperty(base, "readOnly", &readOnly, false);
    ZZObjectBase* object = NewObject();
    object->m_pPrototype = base;

    // The flags of 0 matter: a put ignores the attributes of the value it is given, so "fresh"
    // still ends with all three and "kept" with writable alone.
    RValue seven = Number(7, 0);
    g_setterSaw = 0;
    JS_PutProperty(object, &seven, "withSetter", false);
    EXPECT_EQ(g_setterSaw, 7) << "an inherited setter is called";
    EXPECT_FALSE(object->HasVariable("withSetter"));

    // Without strict the refusal is silent. Own gives NAN because no own property was created to
    // hide the 1 in base.
    JS_PutProperty(object, &seven, "readOnly", false);
    EXPECT_TRUE(std::isnan(Own(object, "readOnly"))) << "an inherited read-only property refuses";

    JS_PutProperty(object, &seven, "fresh", false);
    RValueLocal out;
    JS_GetOwnProperty(object, &out.v, "fresh");
    EXPECT_EQ(out.v.val, 7);
    EXPECT_EQ(out.v.flags, kAll) << "a new property gets attributes 7";

    RValue kept = Number(1, ATTR_WRITABLE);
    JS_DefineOwnProperty(object, "kept", &kept, false);
    JS_PutProperty(object, &seven, "kept", false);
    JS_GetOwnProperty(object, &out.v, "kept");
    EXPECT_EQ(out.v.val, 7);
    EXPECT_EQ(out.v.flags, ATTR_WRITABLE) << "an own property keeps its attributes";

    // Done last, since "fresh" and "kept" could not have been added to a non-extensible object.
    object->m_flags &= ~OBJECT_FLAG_EXTENSIBLE;
    EXPECT_FALSE(JS_CanPut(object, "getterOnly"));
    // An accessor without a setter cannot be put to: the first call does nothing, and the same
    // call with strict on raises the error.
    JS_PutProperty(object, &seven, "getterOnly", false);
    EXPECT_EQ(ScriptErrorOf([&] { JS_PutProperty(object, &seven, "getterOnly", true); }), "NoMessage");
}

TEST_F(ObjectModel, DeleteLeavesAConfigurablePropertyUnsetAndKeepsTheOthers)
{
    ZZObjectBase* object = NewObject();
    RValue loose = Number(1, ATTR_CONFIGURABLE);
    RValue fixed = Number(2, 0);
    JS_DefineOwnProperty(object, "loose", &loose, false);
    JS_DefineOwnProperty(object, "fixed", &fixed, false);
    RValueLocal answer;
    JS_DeleteProperty(object, &answer.v, "loose", false);
    EXPECT_EQ(answer.v.Kind(), VALUE_BOOL);
    EXPECT_NE(answer.v.val, 0);
    EXPECT_FALSE(JS_HasProperty(object, "loose"));
    JS_DeleteProperty(object, &answer.v, "fixed", false);
    EXPECT_EQ(answer.v.val, 0);
    EXPECT_TRUE(JS_HasProperty(object, "fixed"));
    // The refused delete left "fixed" in place, so it can be tried again; strict turns the answer
    // 0 into an error.
    EXPECT_EQ(ScriptErrorOf([&] { JS_DeleteProperty(object, &answer.v, "fixed", true); }),
              "Trying to delete a non-configurable variable in a strict mode script.");
    // Deleting a name that never existed counts as success.
    JS_DeleteProperty(object, &answer.v, "neverThere", false);
    EXPECT_NE(answer.v.val, 0);
}

TEST_F(ObjectModel, ArgumentsObjectMapsDigitNamesOntoItsElements)
{
    RValue values[2] = {Number(10), Number(20)};
    // Not made through NewObject, so it needs its own GC_KeepAlive. "0" reads 10, "1" reads 20,
    // and "2" is one past the end.
    ZZObjectBase* arguments = JS_NewArgumentsObject(2, values);
    GC_KeepAlive(arguments);
    EXPECT_EQ(Own(arguments, "1"), 20);
    EXPECT_EQ(Own(arguments, "length"), 2);
    EXPECT_TRUE(std::isnan(Own(arguments, "2")));
    RValue five = Number(5);
    JS_PutProperty(arguments, &five, "0", false);
    EXPECT_EQ(Own(arguments, "0"), 5);
    RValueLocal answer;
    JS_DeleteProperty(arguments, &answer.v, "1", false);
    EXPECT_NE(answer.v.val, 0);
    // Read directly because Own would give NAN for a missing element and for an undefined one
    // alike; a deleted element reads as undefined.
    JS_GetOwnProperty(arguments, &answer.v, "1");
    EXPECT_EQ(answer.v.Kind(), VALUE_UNDEFINED);
    // Unlike an unknown name on a plain object, an index past the end answers 0.
    JS_DeleteProperty(arguments, &answer.v, "7", false);
    EXPECT_EQ(answer.v.val, 0) << "outside the elements";
}

TEST_F(ObjectModel, SameValueComparesByKind)
{
    RValueLocal a, b;
    RValue_SetString(&a.v, "abc");
    RValue_SetString(&b.v, "abc");
    EXPECT_TRUE(JS_SameValue(&a.v, &b.v));
    RValue nan = Number(NAN);
    // Differs from SameValue in ECMAScript, where NaN is the same value as itself.
    EXPECT_FALSE(JS_SameValue(&nan, &nan));
    RValue one = Number(1);
    RValue oneInt;
    // The int32 is put together by hand: a clean value first, then payload and kind.
    RValue_InitUnset(&oneInt);
    oneInt.v32 = 1;
    oneInt.kind = VALUE_INT32;
    EXPECT_FALSE(JS_SameValue(&one, &oneInt)) << "kinds differ";
    RValue t, f;
    // Both hold 1 in spite of the names, so the false answer cannot come from differing values.
    RValue_InitBool(&t, 1);
    RValue_InitBool(&f, 1);
    EXPECT_FALSE(JS_SameValue(&t, &f)) << "bools are never the same value";
}

TEST_F(ObjectModel, InstanceOfWalksThePrototypeChain)
{
    ZZObjectBase* function = JS_NewFunctionObject(Getter42, 0, true);
    GC_KeepAlive(function);
    ZZObjectBase* prototype = NewObject();
    RValue plain;
    RValue_InitObject(&plain, NewObject());
    // The answer has three states: 2 when the function has no prototype object to look for, 0 when
    // the chain lacks it, 1 when it is found.
    EXPECT_EQ(JS_InstanceOf(function, &plain), 2) << "no prototype object yet";
    // Variable id 0 is where JS_InstanceOf finds the function's prototype object; from here on the
    // answer is a real yes or no.
    function->AddObjectById(0, prototype, 0);
    EXPECT_EQ(JS_InstanceOf(function, &plain), 0);
    plain.obj->m_pPrototype = prototype;
    EXPECT_EQ(JS_InstanceOf(function, &plain), 1);
    // A primitive has no chain to walk and gives 0, not an error.
    RValue number = Number(3);
    EXPECT_EQ(JS_InstanceOf(function, &number), 0);
}

// Returns a copy, so the text outlives the local that holds the script string. A null string
// becomes "" and shows up as a mismatch instead of a crash.
std::string TextOf(const RValue* value)
{
    RValueLocal out;
    EXPECT_EQ(JS_ToString(&out.v, value), CONVERT_OK);
    return out.v.str && out.v.str->text ? out.v.str->text : "";
}

RValueLocal* Text(RValueLocal* local, const char* text)
{
    RValue_SetString(&local->v, text);
    return local;
}

TEST_F(ObjectModel, ToNumberOfTexts)
{
    struct Case {
        const char* text;
        double number;
    };
    // Surrounding blanks are dropped, including the no-break space (C2 A0 in UTF-8), and the rest
    // must be a number to its last character: " 0x1F " is 1 * 16 + 15 = 31, "12abc" is NaN, blank
    // text is 0. The literal before "7" is split because a hex escape takes every hex digit that
    // follows it.
    const Case cases[] = {
        {" 0x1F ", 31},      {"0x", NAN},          {"12abc", NAN},   {"", 0},          {"  ", 0},
        {"-Infinity", -INFINITY}, {"Infinity", INFINITY}, {"+Infinity", INFINITY}, {"1.5e3", 1500},
        {".5", 0.5},         {"\xC2\xA0" "7", 7},  {"abc", NAN},     {"0xg", NAN},     {"-2 ", -2},
    };
    for (const Case& c : cases) {
        RValueLocal text, out;
        Text(&text, c.text);
        EXPECT_EQ(JS_ToNumber(&out.v, &text.v, false), CONVERT_OK) << c.text;
        EXPECT_EQ(out.v.Kind(), VALUE_NUMBER) << c.text;
        if (std::isnan(c.number)) {
            EXPECT_TRUE(std::isnan(out.v.val)) << c.text;
        } else {
            EXPECT_EQ(out.v.val, c.number) << c.text;
        }
    }
    RValueLocal big, out;
    // 2^32 does not fit in 32 bits and comes back as an int64, where 0x1F above gave a plain
    // number. With the last argument true even 0x10 becomes an int64.
    Text(&big, "0x100000000");
    JS_ToNumber(&out.v, &big.v, false);
    EXPECT_EQ(out.v.Kind(), VALUE_INT64);
    EXPECT_EQ(out.v.v64, 0x100000000);
    Text(&big, "0x10");
    JS_ToNumber(&out.v, &big.v, true);
    EXPECT_EQ(out.v.Kind(), VALUE_INT64) << "keep int64";
}

TEST_F(ObjectModel, ToNumberAndToStringOfOtherKinds)
{
    RValue i32, i64, nul, undef, t;
    RValue_InitUnset(&i32);
    i32.v32 = 5;
    i32.kind = VALUE_INT32;
    RValue_InitInt64(&i64, -7);
    RValue_InitUnset(&nul);
    nul.kind = VALUE_NULL;
    RValue_InitUndefined(&undef);
    RValue_InitBool(&t, 1);
    RValue tenth = Number(0.1);
    // The sign of negative zero is lost in text.
    RValue zero = Number(-0.0);
    RValue nan = Number(NAN);
    RValue big = Number(1e21);
    EXPECT_EQ(TextOf(&tenth), "0.1");
    EXPECT_EQ(TextOf(&i32), "5");
    EXPECT_EQ(TextOf(&i64), "-7");
    EXPECT_EQ(TextOf(&zero), "0");
    EXPECT_EQ(TextOf(&nan), "NaN");
    EXPECT_EQ(TextOf(&big), "1e+21");
    EXPECT_EQ(TextOf(&nul), "null");
    EXPECT_EQ(TextOf(&undef), "undefined");
    EXPECT_EQ(TextOf(&t), "true");
    RValue vec;
    RValue_InitUnset(&vec);
    // Only the kind is set, as the text for a kind without a conversion does not depend on the
    // payload.
    vec.kind = VALUE_VEC3;
    EXPECT_EQ(TextOf(&vec), "[[unknown]]");

    RValueLocal out;
    // Undefined gives 0 here, where ECMAScript gives NaN.
    JS_ToNumber(&out.v, &undef, false);
    EXPECT_EQ(out.v.val, 0);
    JS_ToNumber(&out.v, &i64, false);
    EXPECT_EQ(out.v.val, -7);
    auto* instance = NewFakeInstance(100123);
    GC_KeepAlive(instance);
    RValue object;
    RValue_InitObject(&object, instance);
    JS_ToNumber(&out.v, &object, false);
    EXPECT_EQ(out.v.val, 100123) << "an instance gives its id";
}

void GiveTwelve(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    RValue_InitReal(&result, 12);
}

TEST_F(ObjectModel, ObjectsConvertThroughValueOfAndToString)
{
    // Allocated directly instead of through JS_NewObject, so it has neither conversion method. The
    // number conversion still succeeds, with NaN, while the text conversion reports failure.
    ZZObjectBase* bare = ZZObjectBase_Alloc(1);
    GC_KeepAlive(bare);
    RValue value;
    RValue_InitObject(&value, bare);
    RValueLocal out;
    EXPECT_EQ(JS_ToNumber(&out.v, &value, false), CONVERT_OK);
    EXPECT_TRUE(std::isnan(out.v.val)) << "no valueOf: NaN";
    EXPECT_EQ(JS_ToString(&out.v, &value), CONVERT_FAILED) << "no toString nor valueOf";

    ZZObjectBase* object = NewObject();
    object->AddObject("valueOf", JS_NewFunctionObject(GiveTwelve, 0), kAll);
    RValue_InitObject(&value, object);
    JS_ToNumber(&out.v, &value, false);
    EXPECT_EQ(out.v.val, 12);
    // rfind from position 0 tests for a prefix. The text is not "12", which shows that valueOf is
    // passed over when text is wanted.
    EXPECT_EQ(TextOf(&value).rfind("{ valueOf : ", 0), 0u) << "toString (the struct text) comes first for text";

    // Replaces valueOf with something that is neither a function nor a kind the callable check
    // knows, so the conversion raises an error instead of falling back to NaN.
    RValue array;
    RValue_InitUnset(&array);
    array.kind = VALUE_PTR;
    object->AddValue("valueOf", &array, kAll);
    EXPECT_EQ(ScriptErrorOf([&] { JS_ToNumber(&out.v, &value, false); }), "unhandled type for JS_IsCallable 3");
    EXPECT_EQ(ScriptErrorOf([&] { F_JS_ToPrimitive(&out.v, &array, HINT_NONE); }),
              "unhandled type for F_JS_ToPrimitive (3)");
}

} // namespace
