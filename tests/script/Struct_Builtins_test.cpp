/*
 * Drives the built-ins for struct, global and static variables by their script names and checks
 * the returned values and the error text. The fixture fills the built-in variable table after the
 * base set-up, so lookups run against one instance row and two groups of global rows. Within a
 * test the steps build on each other: a value set early is read, replaced or removed by later
 * calls, so their order matters.
 */
#include "script/Struct_Builtins.h"
#include "script/Variable_BuiltIn_Rows.h"

#include "core/ScriptRef.h"
#include "core/Variable_BuiltIn.h"
#include "script/Variable_Global.h"
#include "support/BuiltinCall.h"
#include "support/SavedVariableNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Holds the name=value pairs noted by the struct_foreach callback. It sits at file scope because
// that callback is a lambda without captures and can't reach a local.
std::vector<std::string> s_seen;

// An instance variable of the built-in table, as the objects subsystem registers it.
const BuiltinVariableRow kVisible[] = {{"visible", [](ZZObjectBase*, int32_t, RValue*) { return false; }, nullptr}};
const BuiltinVariableRows kInstanceRows{kVisible, 1};

class StructBuiltins : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        Variable_BuiltIn_Init({kInstanceRows}, {g_GlobalVariableRowsBeforeRoom, g_GlobalVariableRowsAfterRoom});
    }

    // Turns an array value into its texts. The kind is tested in the loop condition before arr is
    // read, so a result of another kind gives an empty list.
    std::vector<std::string> Names(const RValue& array)
    {
        std::vector<std::string> names;
        for (int32_t i = 0; array.Kind() == VALUE_ARRAY && i < array.arr->length; ++i)
            names.push_back(Text(array.arr->items[i]));
        return names;
    }

    SavedVariableNames m_names{true};
};

TEST_F(StructBuiltins, ExistsGetAndRemoveSeeOwnAndInheritedVariables)
{
    ZZObjectBase* base = NewStruct();
    ZZObjectBase* s = NewStruct();
    s->m_pPrototype = base;
    base->AddReal("inherited", 4, 7);
    // Storing undefined separates existence from value: struct_get answers undefined for a missing
    // name too, so struct_exists is what tells the two apart.
    Call("struct_set", {Obj(s), Str("x"), Kind(VALUE_UNDEFINED)});
    EXPECT_TRUE(IsTrue(Call("struct_exists", {Obj(s), Str("x")}))) << "undefined is a value";
    Call("struct_remove", {Obj(s), Str("x")});
    EXPECT_TRUE(IsFalse(Call("struct_exists", {Obj(s), Str("x")})));
    EXPECT_TRUE(IsTrue(Call("variable_struct_exists", {Obj(s), Str("inherited")})));
    EXPECT_EQ(Call("struct_get", {Obj(s), Str("inherited")}).val, 4);
    Call("struct_remove", {Obj(s), Str("inherited")});
    EXPECT_EQ(Call("struct_get", {Obj(s), Str("inherited")}).val, 4) << "removal never touches prototypes";
    EXPECT_EQ(Call("variable_struct_get", {Obj(s), Str("nope")}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call("struct_get_from_hash", {Obj(s), Num(123)}).Kind(), VALUE_UNDEFINED);
    // Nothing here has the id 100999. Reading a variable of it gives undefined, while the count
    // gives -1, which no real count can be.
    EXPECT_EQ(Call("struct_get", {Num(100999), Str("x")}).Kind(), VALUE_UNDEFINED) << "no target";
    EXPECT_EQ(Call("struct_names_count", {Num(100999)}).val, -1);
}

TEST_F(StructBuiltins, SetChecksNamesAndThePreAndPostFormsAnswer)
{
    ZZObjectBase* s = NewStruct();
    Call("struct_set", {Obj(s), Str("@@hidden"), Num(1)});
    EXPECT_EQ(error, "illegal to use internal names (names that start with @@)");
    Call("struct_set", {Obj(s), Str(""), Num(1)});
    EXPECT_EQ(error, "variable_struct_set: illegal to use empty names");
    Call("variable_struct_set_pre", {Obj(s), Str(""), Num(1)});
    EXPECT_EQ(error, "illegal to use empty names");

    Call("struct_set", {Obj(s), Str("n"), Num(2)});
    // The post form stores 5 but answers the earlier 2, as n++ would; the pre form stores 6 and
    // answers that 6, as ++n would.
    EXPECT_EQ(Call("variable_struct_set_post", {Obj(s), Str("n"), Num(5)}).val, 2);
    EXPECT_EQ(Call("struct_get", {Obj(s), Str("n")}).val, 5);
    EXPECT_EQ(Call("variable_struct_set_pre", {Obj(s), Str("n"), Num(6)}).val, 6);
    EXPECT_EQ(Call("struct_get", {Obj(s), Str("n")}).val, 6);
}

TEST_F(StructBuiltins, NamesListOwnVariablesInTableOrder)
{
    EXPECT_TRUE(Names(Call("struct_get_names", {Obj(NewStruct())})).empty());
    ZZObjectBase* instance = NewInstance(100001, fake::OBJ_PLAYER);
    instance->AddReal("hp", 1, 7);
    // The list holds just the variable added to the instance; the built-in visible, registered for
    // instances in SetUp, isn't in it.
    EXPECT_EQ(Names(Call("variable_instance_get_names", {Obj(instance)})), std::vector<std::string>{"hp"});

    ZZObjectBase* s = NewStruct();
    Call("struct_set", {Obj(s), Str("a"), Num(1)});
    Call("struct_set", {Obj(s), Str("b"), Num(2)});
    std::vector<std::string> names = Names(Call("struct_get_names", {Obj(s)}));
    ASSERT_EQ(names.size(), 2u);

    // The callback gets the name and then the value. With another argument count it records
    // nothing, so the comparison below fails and args isn't read past its end.
    Function_Add("test_collect", [](RValue&, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args) {
        if (argc == 2)
            s_seen.push_back(Text(args[0]) + "=" + std::to_string(int(args[1].val)));
    }, 2, 0);
    int32_t collect = -1;
    Function_Find("test_collect", &collect);
    s_seen.clear();
    Call("struct_foreach", {Obj(s), Num(collect)});
    // The table order of a and b isn't assumed: each expected value is derived from the listed
    // name. Were the names b then a, the list would be b=2, a=1.
    std::vector<std::string> inTableOrder = {names[0] + "=" + (names[0] == "a" ? "1" : "2"),
                                             names[1] + "=" + (names[1] == "a" ? "1" : "2")};
    EXPECT_EQ(s_seen, inTableOrder);

    s->AddRealById(99999, 1, 0);
    EXPECT_EQ(Names(Call("struct_get_names", {Obj(s)})).size(), 2u) << "the static-initialised marker is no name";
    EXPECT_EQ(Call("struct_names_count", {Obj(s)}).val, 3) << "but the count includes it";
    Call("struct_foreach", {Num(1), Num(collect)});
    EXPECT_EQ(error, "struct_foreach :: argument 0 should be of type struct");
}

TEST_F(StructBuiltins, HashesAreVariableIds)
{
    ZZObjectBase* s = NewStruct();
    Call("struct_set", {Obj(s), Str("a"), Num(8)});
    double hash = Call("variable_get_hash", {Str("a")}).val;
    EXPECT_EQ(Call("variable_get_hash", {Str("a")}).val, hash);
    // This name gets no hash and answers -1; struct_exists_from_hash takes such a -1 and answers
    // false without an id to look for.
    EXPECT_EQ(Call("variable_get_hash", {Str("@@Dispose@@")}).val, -1);
    EXPECT_EQ(Call("struct_get_from_hash", {Obj(s), Num(hash)}).val, 8);
    Call("struct_set_from_hash", {Obj(s), Num(hash), Num(9)});
    EXPECT_EQ(Call("struct_get", {Obj(s), Str("a")}).val, 9);
    EXPECT_TRUE(IsTrue(Call("struct_exists_from_hash", {Obj(s), Num(hash)})));
    EXPECT_TRUE(IsFalse(Call("struct_exists_from_hash", {Obj(s), Num(-1)})));
    Call("struct_remove_from_hash", {Obj(s), Num(hash)});
    EXPECT_TRUE(IsFalse(Call("struct_exists", {Obj(s), Str("a")})));
}

TEST_F(StructBuiltins, GlobalVariablesByName)
{
    Variable_Global_Init();
    EXPECT_EQ(Call("variable_global_get", {Str("visible")}).Kind(), VALUE_UNDEFINED) << "an instance built-in";
    EXPECT_EQ(Call("variable_global_get", {Str("never_set_anywhere")}).Kind(), VALUE_UNDEFINED);
    EXPECT_TRUE(IsFalse(Call("variable_global_exists", {Str("score_total")})));
    Call("variable_global_set", {Str("score_total"), Num(12)});
    EXPECT_TRUE(IsTrue(Call("variable_global_exists", {Str("score_total")})));
    EXPECT_EQ(Call("variable_global_get", {Str("score_total")}).val, 12);
}

TEST_F(StructBuiltins, StaticStructs)
{
    ZZObjectBase* a = NewStruct();
    ZZObjectBase* b = NewStruct();
    Call("static_set", {Obj(a), Obj(b)});
    EXPECT_EQ(error, "");
    EXPECT_EQ(Call("static_get", {Obj(a)}).obj, b);
    // With b already the static struct of a, making a the static struct of b would close the chain
    // a, b, a. Setting a on itself, as below, is the shortest such loop.
    Call("static_set", {Obj(b), Obj(a)});
    EXPECT_EQ(error, "static_set :: infinite loop detected, unable to set");
    Call("static_set", {Obj(a), Obj(a)});
    EXPECT_EQ(error, "static_set :: infinite loop detected, unable to set");
    EXPECT_EQ(b->m_pPrototype, a->m_pPrototype->m_pPrototype) << "nothing changed";

    const RValue& method = Call("method", {Kind(VALUE_UNDEFINED), Num(FUNCTION_ID_SCRIPT + fake::SCRIPT_VEC2)});
    ZZObjectBase* statics = Script_GetStaticStruct(FUNCTION_ID_SCRIPT + fake::SCRIPT_VEC2);
    EXPECT_EQ(Call("static_get", {&method}).obj, statics);
    EXPECT_EQ(Call("static_get", {Num(FUNCTION_ID_SCRIPT + fake::SCRIPT_VEC2)}).obj, statics);
}

} // namespace
