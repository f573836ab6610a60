/*
 * Checks how a variable read or write by id is routed for instances and structs. On an instance,
 * the id of a built-in row goes to that row's getter or setter, and other writes may be refused by
 * a callback; a struct uses its own variables and then those of its prototype. The fixture
 * registers two built-in rows and brings up a test game for each test, then takes the rows and
 * callbacks away again. g_size and g_setterSaw carry what the getters and setters handled back to
 * the checks.
 */
#include "core/Variable_Access.h"

#include "core/Code_Variable.h"
#include "core/Property.h"
#include "core/RefArray.h"
#include "core/Variable_BuiltIn.h"
#include "core/ZZObjectBase.h"
#include "support/GCTestGame.h"
#include "support/RaisedErrors.h"
#include "support/SavedVariableNames.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

namespace {

RValue ObjectValue(ZZObjectBase* object)
{
    RValue v;
    RValue_InitObject(&v, object);
    return v;
}

// A built-in instance variable "size" (id 0, writable) and a read-only "tag" (id 1); the globals start after them.
double g_size = 0;
bool GetSize(ZZObjectBase*, int32_t, RValue* result)
{
    RValue_InitReal(result, g_size);
    return true;
}
bool SetSize(ZZObjectBase*, int32_t, RValue* value)
{
    g_size = value->val;
    return true;
}
bool GetTag(ZZObjectBase*, int32_t, RValue* result)
{
    RValue_InitReal(result, 8);
    return true;
}
const BuiltinVariableRow kRows[] = {{"size", GetSize, SetSize}, {"tag", GetTag, nullptr}};

class VariableAccess : public testing::Test {
protected:
    void SetUp() override { Variable_BuiltIn_Init({{kRows, 2}}, {}); }
    void TearDown() override
    {
        Variable_BuiltIn_Free();
        ZZObjectBase_SetInstanceAccessors({});
    }

    // Looks at the object's own cell without going through getters or prototypes. -1 stands for a
    // missing variable or one that is not a number, so a test must not store -1 and expect to tell
    // it apart.
    static double Own(ZZObjectBase* object, int32_t id)
    {
        RValue* cell = object->FindOwnVarSlot(id);
        return cell && cell->Kind() == VALUE_NUMBER ? cell->val : -1;
    }

    // Members are built in this order and destroyed in reverse, so the saved names outlive the
    // game.
    SavedVariableNames m_saved{true};
    GCTestGame m_game;
};

TEST_F(VariableAccess, InstanceBuiltInsAreForInstancesOnly)
{
    ZZObjectBase* instance = ZZObjectBase_Alloc(4, VALUE_UNSET, OBJECT_KIND_INSTANCE);
    GCRootScope root(instance);
    ZZObjectBase* s = NewTestStruct();
    // Id 0 is also the row "size", so the struct's 42 and the getter's 3 tell which path a read
    // took.
    s->AddRealById(0, 42, 7);
    g_size = 3;
    RValue out = Number(0);
    ASSERT_TRUE(Variable_GetFromObject(instance, 0, INDEX_WHOLE_VALUE, &out, false));
    EXPECT_EQ(out.val, 3) << "an instance reads the row's getter";
    ASSERT_TRUE(Variable_GetFromObject(s, 0, INDEX_WHOLE_VALUE, &out, false));
    EXPECT_EQ(out.val, 42) << "a struct reads its own variable of that id, never the getter";

    RValue seven = Number(7);
    EXPECT_TRUE(instance->SetVariable(0, INDEX_WHOLE_VALUE, &seven));
    EXPECT_EQ(g_size, 7);
    EXPECT_EQ(Own(instance, 0), -1) << "the setter takes the write";
    // Row 1 has a null setter: on an instance the write raises an error, while the same id on the
    // struct below is an ordinary variable.
    EXPECT_EQ(ScriptErrorOf([&] { instance->SetVariable(1, INDEX_WHOLE_VALUE, &seven); }),
              "unable to set built in variable tag\n");
    EXPECT_TRUE(s->SetVariable(1, INDEX_WHOLE_VALUE, &seven));
    EXPECT_EQ(Own(s, 1), 7);
}

TEST_F(VariableAccess, AnInstanceMayRefuseAWrite)
{
    ZZObjectBase* instance = ZZObjectBase_Alloc(4, VALUE_UNSET, OBJECT_KIND_INSTANCE);
    GCRootScope root(instance);
    int32_t hp = Variable_FindOrAddSlot("hp");
    // The third accessor is asked before a write and returns true to keep the value from being
    // stored: 500 is over 100 and is turned away, 5 goes through.
    ZZObjectBase_SetInstanceAccessors({nullptr, nullptr, [](ZZObjectBase*, int32_t, const RValue* value) {
                                           return value->val > 100;
                                       }});
    RValue many = Number(500);
    EXPECT_TRUE(instance->SetVariable(hp, INDEX_WHOLE_VALUE, &many)) << "a refused write counts as done";
    EXPECT_EQ(Own(instance, hp), -1);
    RValue few = Number(5);
    EXPECT_TRUE(instance->SetVariable(hp, INDEX_WHOLE_VALUE, &few));
    EXPECT_EQ(Own(instance, hp), 5);
    ZZObjectBase* s = NewTestStruct();
    EXPECT_TRUE(s->SetVariable(hp, INDEX_WHOLE_VALUE, &many));
    EXPECT_EQ(Own(s, hp), 500) << "only instances are asked";
}

// The property accessor's setter: records the value it was given.
double g_setterSaw = 0;
RValue* PowerSetter(ZZObjectBase*, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    // args[0] is read only when there is an argument; -1 would show a call without one.
    g_setterSaw = argc > 0 ? args[0]->val : -1;
    return result;
}

TEST_F(VariableAccess, PrototypesAreReadThroughAndShadowedOnWriteExceptForAccessors)
{
    ZZObjectBase* base = NewTestStruct();
    ZZObjectBase* s = NewTestStruct();
    s->m_pPrototype = base;
    int32_t speed = Variable_FindOrAddSlot("speed");
    int32_t power = Variable_FindOrAddSlot("power");
    base->AddRealById(speed, 5, 7);
    RValue accessor = ObjectValue(Property_Create(nullptr, nullptr, PowerSetter));
    base->AddValueById(power, &accessor, 7);

    RValue out = Number(0);
    ASSERT_TRUE(Variable_GetFromObject(s, speed, INDEX_WHOLE_VALUE, &out, false));
    EXPECT_EQ(out.val, 5);
    RValue six = Number(6);
    s->SetVariable(speed, INDEX_WHOLE_VALUE, &six);
    EXPECT_EQ(Own(s, speed), 6);
    EXPECT_EQ(Own(base, speed), 5) << "a plain value of the prototype is shadowed";
    RValue nine = Number(9);
    // The write finds the accessor in the prototype and calls PowerSetter with 9 as its argument,
    // so no cell for power may appear on s.
    s->SetVariable(power, INDEX_WHOLE_VALUE, &nine);
    EXPECT_EQ(g_setterSaw, 9) << "the prototype's accessor takes the write";
    EXPECT_EQ(s->FindOwnVarSlot(power), nullptr);
}

TEST_F(VariableAccess, AMissingVariableIsUnsetOrMadeReadyForAnElementWrite)
{
    ZZObjectBase* s = NewTestStruct();
    int32_t list = Variable_FindOrAddSlot("list");
    RValue out = Number(1);
    EXPECT_FALSE(Variable_GetFromObject(s, list, INDEX_WHOLE_VALUE, &out, false));
    EXPECT_EQ(out.kind, VALUE_UNSET);
    EXPECT_EQ(s->FindOwnVarSlot(list), nullptr);

    // With the last argument true, the missing variable is created as an array long enough for
    // index 2, hence length 3, and out gets a pointer to that element in place of a value. The
    // earlier read with false leaves no variable behind.
    ASSERT_TRUE(Variable_GetFromObject(s, list, 2, &out, true));
    RValue* variable = s->FindOwnVarSlot(list);
    ASSERT_EQ(variable->Kind(), VALUE_ARRAY);
    EXPECT_EQ(variable->arr->length, 3);
    EXPECT_EQ(out.Kind(), VALUE_PTR);
    EXPECT_EQ(out.ptr, &variable->arr->items[2]) << "out points at the element to write";
}

} // namespace
