/*
 * Calls the object built-ins by name against a small object table and checks their answers, the
 * errors they report and the defaults they change. Each test starts from the same table: a parent
 * with a sprite, solid and physics set, its child, and a hole where an object is missing. Answers
 * that are references go through one helper that checks the type and gives the index, and the
 * setters are judged by instances placed before and after them.
 */
#include "objects/Object_Builtins.h"

#include "EventGame.h"

#include <gtest/gtest.h>

namespace {

using namespace eventgame;

// The index of a ref of the type; -999 for any other value.
int32_t RefIndex(const RValue& value, int32_t type)
{
    // The upper 32 bits hold the type and the lower 32 the index. -999 marks a mismatch because -1
    // is itself an expected index, for no parent or no mask.
    return value.Kind() == VALUE_REF && int32_t(uint64_t(value.v64) >> 32) == type ? value.v32 : -999;
}

class ObjectBuiltins : public EventGameTest {
protected:
    void SetUp() override
    {
        EventGameTest::SetUp();
        datafile::ObjectRecord a = ObjectNamed("obj_a");
        a.sprite = 6;
        a.solid = true;
        a.physics.uses = true;
        Load({a, ObjectNamed("obj_b", 0), std::nullopt});
    }
};

TEST_F(ObjectBuiltins, ObjectExistsReadsItsArgumentLenientlyAndNeverReports)
{
    RValue objectRef = Number(0);
    RValue_InitAssetRef(&objectRef, 1);
    RValue spriteRef = Number(0);
    // Index 1 again, with another kind from bit 24 up: object 1 exists, so this reference can be
    // refused only on its kind.
    RValue_InitAssetRef(&spriteRef, (1u << 24) | 1u);
    const struct {
        const char* what;
        const RValue* value;
        bool exists;
    } cases[] = {
        {"an index", Num(0), true},         {"an object ref", &objectRef, true},
        {"a hole", Num(2), false},          {"past the table", Num(40), false},
        {"a string", Str("0"), false},      {"undefined", Kind(VALUE_UNDEFINED), false},
        {"a sprite ref", &spriteRef, false},
    };
    for (const auto& c : cases) {
        const RValue& result = Call("object_exists", {c.value});
        EXPECT_EQ(error, "") << c.what;
        EXPECT_EQ(IsTrue(result), c.exists) << c.what;
    }
}

TEST_F(ObjectBuiltins, GettersReadTheObjectsDefaultsAndAHoleGivesNothing)
{
    EXPECT_EQ(RefIndex(Call("object_get_sprite", {Num(0)}), REFTYPE_ASSET | 1), 6);
    EXPECT_EQ(RefIndex(Call("object_get_mask", {Num(0)}), REFTYPE_ASSET | 1), -1);
    EXPECT_EQ(RefIndex(Call("object_get_parent", {Num(1)}), REFTYPE_ASSET), 0);
    EXPECT_EQ(RefIndex(Call("object_get_parent", {Num(0)}), REFTYPE_ASSET), -1) << "no parent: a reference to -1";
    EXPECT_EQ(Call("object_get_solid", {Num(0)}).val, 1);
    EXPECT_EQ(Call("object_get_visible", {Num(0)}).val, 1);
    EXPECT_EQ(Call("object_get_persistent", {Num(0)}).val, 0);
    EXPECT_EQ(Call("object_get_physics", {Num(0)}).val, 1);
    EXPECT_EQ(Call("object_is_ancestor", {Num(1), Num(0)}).val, 1);
    EXPECT_EQ(Call("object_is_ancestor", {Num(0), Num(0)}).val, 0) << "not its own ancestor";
    EXPECT_EQ(RefIndex(Call("object_get_parent", {Num(2)}), REFTYPE_ASSET), -1);
    EXPECT_EQ(Call("object_get_solid", {Num(2)}).val, 0);
    // Index 3 follows the three loaded entries: the table holds one internal object more, which
    // makes 4 the first index out of range.
    EXPECT_EQ(std::string(Call("object_get_name", {Num(3)}).str->text), "__ZZInternalObject__3");
    EXPECT_EQ(std::string(Call("object_get_name", {Num(2)}).str->text), "<undefined>");
}

TEST_F(ObjectBuiltins, AnObjectOutsideTheTableIsAnInvalidReference)
{
    Call("object_get_name", {Num(4)});
    EXPECT_EQ(error, "object_get_name argument 1 invalid reference to (object) - requested 4 max is 4");
    // The message counts arguments from 1, so the bad second argument is named as 2.
    Call("object_is_ancestor", {Num(0), Num(-1)});
    EXPECT_EQ(error, "object_is_ancestor argument 2 invalid reference to (object) - requested -1 max is 4");
}

TEST_F(ObjectBuiltins, SettersChangeTheDefaultsOfInstancesMadeLater)
{
    CInstance* before = Place(0);
    Call("object_set_visible", {Num(0), Num(0)});
    Call("object_set_sprite", {Num(0), Num(11)});
    Call("object_set_solid", {Num(2), Num(1)});
    CInstance* after = Place(0);
    EXPECT_TRUE(before->m_Instflags & INSTANCE_VISIBLE) << "instances made before keep theirs";
    EXPECT_EQ(before->i_spriteindex, 6);
    EXPECT_FALSE(after->m_Instflags & INSTANCE_VISIBLE);
    EXPECT_EQ(after->i_spriteindex, 11);
    EXPECT_EQ(Call("object_get_visible", {Num(0)}).val, 0);
}

TEST_F(ObjectBuiltins, AlarmsOfSelfWithinTheTwelve)
{
    CInstance* a = Place(0);
    Call("alarm_set", {Num(3), Num(7)}, a);
    EXPECT_EQ(Call("alarm_get", {Num(3)}, a).val, 7);
    // Alarms are numbered 0 to 11, so 12 is the first outside: the 5 set there isn't kept, and
    // reading it answers -1.
    Call("alarm_set", {Num(12), Num(5)}, a);
    EXPECT_EQ(Call("alarm_get", {Num(12)}, a).val, -1);
    Call("alarm_get", {Num(0)}, NewStruct());
    EXPECT_EQ(error, "alarm_get() can only be called from an instance\n");
    Call("alarm_set", {Num(0), Num(1)}, NewStruct());
    EXPECT_EQ(error, "alarm_set() can only be called from an instance\n");
}

} // namespace
