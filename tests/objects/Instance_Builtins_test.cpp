// The built-ins of script execution on the objects subsystem's own instances: targets that name instances by
// object index or id, reached through the instance iterator's gathering.
#include "core/ScriptRef.h"
#include "support/BuiltinCall.h"
#include "support/RoomTest.h"

#include <gtest/gtest.h>

namespace {

using enum testroom::ObjectIndex;

// Joins the fixture for calling built-ins with a room of objects. Enter and Leave nest inside the
// base's SetUp and TearDown, so the room is left before the base state goes away.
class InstanceBuiltins : public BuiltinTest, protected TestRoom {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        Enter();
    }
    void TearDown() override
    {
        Leave();
        BuiltinTest::TearDown();
    }

    using TestRoom::NewInstance;
};

TEST_F(InstanceBuiltins, ExistsOnAnObjectIndexLooksAtEveryActiveInstance)
{
    NewInstance(100001, OBJ_ENEMY);
    CInstance* boss = NewInstance(100002, OBJ_BOSS);
    // Nobody has hp yet. Afterwards only the boss gets it, and the plain enemy was placed first,
    // so the search has to go on past an instance without the variable and include descendants.
    EXPECT_TRUE(IsFalse(Call("variable_instance_exists", {Num(OBJ_ENEMY), Str("hp")})));
    boss->AddReal("hp", 3, 7);
    EXPECT_TRUE(IsTrue(Call("variable_instance_exists", {Num(OBJ_ENEMY), Str("hp")})));
    boss->m_Instflags |= INSTANCE_DEACTIVATED;
    EXPECT_TRUE(IsFalse(Call("variable_instance_exists", {Num(OBJ_ENEMY), Str("hp")})));
}

TEST_F(InstanceBuiltins, AMethodBoundToAnInstanceByIdGivesItsRef)
{
    const RValue* add = Num(FUNCTION_ID_SCRIPT + fake::SCRIPT_ADD);
    CInstance* instance = NewInstance(100002, OBJ_PLAYER);
    const RValue& onInstance = Call("method", {Num(100002), add});
    const RValue& self = Call("method_get_self", {&onInstance});
    EXPECT_EQ(self.Kind(), VALUE_REF);
    // The reference type sits in the upper 32 bits and the id, here 100002, in the lower 32.
    EXPECT_EQ(self.v64, (int64_t(REFTYPE_INSTANCE) << 32) | instance->m_id);
}

TEST_F(InstanceBuiltins, WeakReferenceToAnInstanceById)
{
    CInstance* instance = NewInstance(123456, OBJ_PLAYER);
    const RValue& weak = Call("weak_ref_create", {Num(123456)});
    ASSERT_EQ(weak.Kind(), VALUE_OBJECT);
    EXPECT_EQ(static_cast<CWeakRef*>(weak.obj)->m_pTarget, instance);
    // One above the id that was placed, so no instance matches and the argument is refused.
    Call("weak_ref_create", {Num(123457)});
    EXPECT_EQ(error, "invalid argument passed to weak_ref_create");
    Call("weak_ref_create", {Num(1), Num(2)});
    EXPECT_EQ(error, "incorrect number of arguments to weak_ref_create");
}

} // namespace
