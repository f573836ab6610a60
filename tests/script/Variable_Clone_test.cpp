/*
 * Checks what variable_clone copies, what it shares and what it refuses. The tests build graphs of
 * arrays, structs and methods, clone them through the script function and compare pointers: a
 * different pointer shows a copy, an equal one a shared part. Cycles, depth limits and the
 * rebinding of copied methods come first, followed by refused values, the state after a failed
 * clone and very long chains. The last test covers Variable_CloneAll, which copies variables into
 * a struct that already exists.
 */
#include "script/Variable_Clone.h"

#include "core/PropertyMap.h"
#include "core/ScriptRef.h"
#include "ArrayTest.h"
#include "script/Code_Constructor.h"

#include <gtest/gtest.h>

namespace {

using arraytest::Show;

class VariableClone : public ArrayTest {
protected:
    void TearDown() override
    {
        // One test changes the console's debug output, so the console is reset after each test.
        Console_Reset();
        ArrayTest::TearDown();
    }

    static void Set(ZZObjectBase* object, const char* name, const RValue* value) { object->AddValue(name, value, 7); }
    // A missing name gives an undefined value instead of null, so lookups can be nested without
    // checks. Otherwise the reference is to the struct's own cell, not a copy.
    static const RValue& Get(ZZObjectBase* object, const char* name)
    {
        static RValue missing = Undefined();
        const RValue* cell = object->FindVarSlotByName(name);
        return cell ? *cell : missing;
    }
    static ZZObjectBase* ObjectOf(const RValue& value) { return value.Kind() == VALUE_OBJECT ? value.obj : nullptr; }
    // Null if the value is no object or if the method has no object as its self. The cast is
    // unchecked, so an object passed here has to be a method.
    static ZZObjectBase* BoundSelf(const RValue& method)
    {
        auto* ref = static_cast<CScriptRef*>(ObjectOf(method));
        return ref && ref->m_boundSelf.Kind() == VALUE_OBJECT ? ref->m_boundSelf.obj : nullptr;
    }
    const RValue* MethodOn(ZZObjectBase* self)
    {
        const RValue* method = Kind(VALUE_UNDEFINED);
        // The value arrives as const and is filled in place, which is why the const is cast away.
        // The method wraps the same script each time, and only its self differs.
        RValue_NewMethod(const_cast<RValue*>(method), fake::Script_Add, self);
        return method;
    }
    // Gives no depth, so the default applies.
    const RValue& Clone(const RValue* value) { return Call("variable_clone", {value}); }
};

TEST_F(VariableClone, CyclesCloseInTheCopyAndSharedPartsStayShared)
{
    ZZObjectBase* s = NewStruct();
    // The struct is reachable from itself directly and through an array. Both ways have to lead to
    // the one copy, not back to the source and not to a second copy.
    Set(s, "self", Obj(s));
    Set(s, "list", ArrOf({Obj(s)}));
    ZZObjectBase* c = ObjectOf(Clone(Obj(s)));
    ASSERT_TRUE(c);
    EXPECT_NE(c, s);
    EXPECT_EQ(ObjectOf(Get(c, "self")), c);
    EXPECT_NE(Get(c, "list").arr, Get(s, "list").arr);
    EXPECT_EQ(ObjectOf(Get(c, "list").arr->items[0]), c);

    const RValue* inner = Nums({1});
    // The same array is listed twice. Its copy is made once and used twice, so a later write
    // through one item shows in the other, as in the source.
    const RValue& copy = Clone(ArrOf({inner, inner, Num(2)}));
    EXPECT_EQ(Show(copy), "[[1],[1],2]");
    EXPECT_EQ(copy.arr->items[0].arr, copy.arr->items[1].arr);
    EXPECT_NE(copy.arr->items[0].arr, inner->arr);

    const RValue* looped = Nums({});
    // The array becomes its own only element, so a copy that did not remember arrays already met
    // would not end.
    looped->arr->Append(looped);
    const RValue& loopCopy = Clone(looped);
    EXPECT_EQ(loopCopy.arr->items[0].arr, loopCopy.arr) << "an array that holds itself";
}

TEST_F(VariableClone, DepthDecidesWhatIsCopiedAndWhatShared)
{
    const RValue* inner = Nums({1});
    const RValue* outer = ArrOf({inner});
    struct Case {
        const RValue* depth; // null: not given
        bool innerCopied;
    };
    // Depth 0 copies the outer array only and 1 reaches the inner one. A negative depth acts like
    // 0, and no depth reaches the inner array too.
    const Case cases[] = {{Num(0), false}, {Num(1), true}, {Num(-5), false}, {nullptr, true}};
    for (const Case& c : cases) {
        const RValue& copy = c.depth ? Call("variable_clone", {outer, c.depth}) : Clone(outer);
        EXPECT_NE(copy.arr, outer->arr);
        EXPECT_EQ(copy.arr->items[0].arr != inner->arr, c.innerCopied) << (c.depth ? Show(*c.depth) : "default");
    }

    // The default depth is 128: the array 129 levels down is shared.
    std::vector<const RValue*> chain = {Nums({})};
    // Wrapping the empty array 130 times gives 131 arrays, with the top one at level 0 and the
    // empty one at level 130.
    for (int level = 0; level < 130; ++level)
        chain.push_back(ArrOf({chain.back()}));
    const RValue* top = chain.back();
    const RValue* copied = &Clone(top);
    const RValue* source = top;
    // Levels 0 to 128 have to be copies, and 129 is the first shared one. The last step still
    // moves into level 130, which exists, so the walk stays inside the chain.
    for (int level = 0; level <= 129; ++level) {
        EXPECT_EQ(copied->arr == source->arr, level == 129) << level;
        copied = &copied->arr->items[0];
        source = &source->arr->items[0];
    }
}

TEST_F(VariableClone, CopiedMethodsAreBoundToTheCopyOfTheirSelf)
{
    ZZObjectBase* s = NewStruct();
    ZZObjectBase* t = NewStruct();
    ZZObjectBase* inner = NewStruct();
    // Three bindings to tell apart: to the struct being cloned, to one outside the graph, and from
    // a nested struct back to the outer one.
    Set(s, "mine", MethodOn(s));
    Set(s, "theirs", MethodOn(t));
    Set(s, "inner", Obj(inner));
    Set(inner, "deep", MethodOn(s));

    ZZObjectBase* c = ObjectOf(Clone(Obj(s)));
    EXPECT_NE(ObjectOf(Get(c, "mine")), ObjectOf(Get(s, "mine")));
    // A method follows its self only if that self was copied as well. t is not part of what is
    // cloned, so "theirs" stays bound to it.
    EXPECT_EQ(BoundSelf(Get(c, "mine")), c);
    EXPECT_EQ(BoundSelf(Get(c, "theirs")), t);
    EXPECT_EQ(BoundSelf(Get(ObjectOf(Get(c, "inner")), "deep")), c);
    EXPECT_EQ(BoundSelf(Get(s, "mine")), s) << "the source keeps its bindings";
    EXPECT_EQ(BoundSelf(Get(inner, "deep")), s);

    // Depth 1 copies the struct and its inner struct. The method inside the inner one lies a level
    // deeper and is shared, so rebinding it would change the source as well.
    ZZObjectBase* shallow = ObjectOf(Call("variable_clone", {Obj(s), Num(1)}));
    const RValue& deep = Get(ObjectOf(Get(shallow, "inner")), "deep");
    EXPECT_EQ(ObjectOf(deep), ObjectOf(Get(inner, "deep"))) << "below the depth the method is shared";
    EXPECT_EQ(BoundSelf(deep), s);
}

// The fix-up walks only what the copy made: an instance the copy shares keeps its methods' bindings, instead of
// having them bound to the copy.
TEST_F(VariableClone, SharedInstancesKeepTheirMethodsBindingsNotReboundByTheFixUp)
{
    ZZObjectBase* s = NewStruct();
    ZZObjectBase* instance = NewInstance(100001, fake::OBJ_PLAYER);
    Set(instance, "callback", MethodOn(s));
    Set(s, "who", Obj(instance));
    // Changes the console for this test only, and TearDown resets it.
    Console_SetDebugOutputLog(nullptr);
    ConsoleCapture console;
    ZZObjectBase* c = ObjectOf(Clone(Obj(s)));
    // The instance is shared, so its callback is the very method the source uses. Binding it to
    // the copy would change a live instance.
    EXPECT_EQ(ObjectOf(Get(c, "who")), instance);
    EXPECT_EQ(BoundSelf(Get(instance, "callback")), s);
    EXPECT_EQ(console.Text(),
              "variable_clone(): Trying to clone unsupported object type - object will only be shallow copied\n");
    EXPECT_EQ(ObjectOf(Clone(Obj(instance))), instance);
}

TEST_F(VariableClone, StaticStructuresAndUnsetValuesAreRefused)
{
    ZZObjectBase* statics = Script_GetStaticStruct(FUNCTION_ID_SCRIPT + fake::SCRIPT_ADD);
    ASSERT_TRUE(statics);
    Clone(Obj(statics));
    EXPECT_EQ(error, "variable_clone(): Unable to clone a static structure");
    // The refusal also holds for a value nested in an array, not only for the argument itself.
    Clone(ArrOf({Obj(Method_GetPrototype())}));
    EXPECT_EQ(error, "variable_clone(): Unable to clone a static structure");
    Clone(Kind(VALUE_UNSET));
    EXPECT_EQ(error, "variable_clone :: argument is unset");
    Clone(ArrOf({Num(1), Kind(VALUE_UNSET)}));
    EXPECT_EQ(error, "variable_clone :: argument is unset");
    // The value is marked as an object but has no pointer, and it gets an error of its own.
    Clone(Kind(VALUE_OBJECT));
    EXPECT_EQ(error, "variable_clone(): Trying to clone variable of object type but object pointer is null");

    // Numbers, strings and references come back with the same value, the reference with all of its
    // 64 bits.
    EXPECT_EQ(Show(Clone(Num(2.5))), "2.5");
    EXPECT_EQ(Show(Clone(Str("text"))), "\"text\"");
    EXPECT_EQ(Clone(Kind(VALUE_REF, 0x100000300000007)).v64, 0x100000300000007);
}

TEST_F(VariableClone, AStructCopyKeepsItsClassAndSharesItsPrototype)
{
    ZZObjectBase* prototype = NewStruct();
    ZZObjectBase* s = NewStruct();
    s->m_pClassName = "Vec2";
    // The prototype is a struct too, but the copy points to the same one instead of getting its
    // own.
    s->m_pPrototype = prototype;
    Set(s, "x", Num(3));
    Set(s, "nothing", Kind(VALUE_NULL));
    ZZObjectBase* c = ObjectOf(Clone(Obj(s)));
    EXPECT_STREQ(c->m_pClassName, "Vec2");
    EXPECT_EQ(c->m_pPrototype, prototype);
    EXPECT_EQ(Show(Get(c, "x")), "3");
    EXPECT_EQ(Get(c, "nothing").Kind(), VALUE_NULL) << "a null value is copied, not dropped";
}

TEST_F(VariableClone, ACloneAfterAFailedCloneStartsClean)
{
    const RValue* shared = Nums({1});
    ZZObjectBase* s = NewStruct();
    // The shared array can already have been copied when the static struct under "b" stops the
    // clone.
    Set(s, "a", shared);
    Set(s, "b", Obj(Script_GetStaticStruct(FUNCTION_ID_SCRIPT + fake::SCRIPT_ADD)));
    Clone(Obj(s));
    ASSERT_EQ(error, "variable_clone(): Unable to clone a static structure");
    // Changed between the two clones: if the record of finished copies outlived the failure, the
    // next clone could hand out the old [1] instead of [2].
    shared->arr->items[0].val = 2;
    const RValue& copy = Clone(ArrOf({shared}));
    EXPECT_EQ(Show(copy), "[[2]]");
    EXPECT_NE(copy.arr->items[0].arr, shared->arr);
}

TEST_F(VariableClone, LongChainsNeedNoDeepNativeStack)
{
    // Long enough that a copy calling itself once per link would need 100000 nested calls.
    constexpr int kLength = 100000;
    ZZObjectBase* head = NewStruct();
    ZZObjectBase* at = head;
    for (int i = 1; i < kLength; ++i) {
        ZZObjectBase* next = NewTestStruct();
        Set(at, "next", Obj(next));
        at = next;
    }
    // The depth is far above the chain's length, because the default of 128 would share the rest.
    ZZObjectBase* copy = ObjectOf(Call("variable_clone", {Obj(head), Num(1e9)}));
    int length = 0;
    // Both chains are walked in step. The walk ends where the copy has no "next", so the count
    // shows that no link was lost.
    for (ZZObjectBase* source = head; copy; ++length) {
        ASSERT_NE(copy, source) << length;
        copy = ObjectOf(Get(copy, "next"));
        source = ObjectOf(Get(source, "next"));
    }
    EXPECT_EQ(length, kLength);
}

TEST_F(VariableClone, CloneAllCopiesEveryVariableIntoTheDestination)
{
    ZZObjectBase* source = NewStruct();
    ZZObjectBase* destination = NewStruct();
    const RValue* list = ArrOf({Nums({1})});
    Set(source, "list", list);
    Set(source, "n", Num(5));
    Set(source, "act", MethodOn(source));
    Set(destination, "n", Num(1));
    Set(destination, "keep", Num(2));

    // The depth counts from each variable's value: "list" itself is level 0 and the array inside
    // it level 1, so both are copied.
    Variable_CloneAll(destination, source, 1, VarCell_Alloc);
    EXPECT_EQ(Show(Get(destination, "n")), "5");
    EXPECT_EQ(Show(Get(destination, "keep")), "2");
    EXPECT_EQ(Show(Get(destination, "list")), "[[1]]");
    EXPECT_NE(Get(destination, "list").arr, list->arr);
    EXPECT_NE(Get(destination, "list").arr->items[0].arr, list->arr->items[0].arr) << "depth 1 reaches one further";
    // The destination takes the place of the source's copy, so a method bound to the source is
    // bound to the destination.
    EXPECT_EQ(BoundSelf(Get(destination, "act")), destination);
    EXPECT_EQ(BoundSelf(Get(source, "act")), source);
    // "list", "n", "act" and "keep": the existing "n" was overwritten, not added a second time.
    EXPECT_EQ(destination->m_pVariables->Count(), 4);
}

} // namespace
