/*
 * Checks which instances a with-statement visits, in which order, and how a single value is
 * resolved to an instance. The fixture fills a room with three live instances, one deactivated,
 * one marked destroyed, and a struct. Its With helper drives WithList_Begin, WithList_Next and
 * WithList_End in that order and records each self, so a test can compare the whole run. A
 * positive result from Begin is the number of passes, while 0 and -1 both mean that the body is
 * skipped. The lookup tests reuse the same room through RValue_GetInstance.
 */
#include "core/RValue_Operators.h"
#include "core/RefArray.h"
#include "objects/Code_With.h"
#include "script/Code_Method.h"
#include "support/RoomTest.h"
#include "support/ScriptErrors.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using enum testroom::ObjectIndex;

class WithStatements : public RoomTest {
protected:
    void SetUp() override
    {
        RoomTest::SetUp();
        m_player = NewInstance(100001, OBJ_PLAYER);
        m_enemy = NewInstance(100002, OBJ_ENEMY);
        m_boss = NewInstance(100003, OBJ_BOSS);
        // This instance and the next share the player's object, so a search for OBJ_PLAYER has to
        // skip both by their state and not by their type.
        NewInstance(100004, OBJ_PLAYER)->SetDeactivated(true);
        NewInstance(100005, OBJ_PLAYER)->m_Instflags |= INSTANCE_DESTROYED;
        RValue s;
        RValue_InitUnset(&s);
        RValue_NewStruct(&s);
        m_struct = s.obj;
    }

    struct Run {
        int32_t result;
        std::vector<ZZObjectBase*> selves;
        // Starts true so that a run without passes still counts as correct; one wrong pass turns
        // it false for good.
        bool otherWasSelf = true; // other was the caller's self in every pass
        bool restored = false;
    };

    // Runs a with-statement the way compiled code does, from the caller's self and other.
    Run With(const RValue& target)
    {
        // Begin and Next write through these pointers, so the helper works on local copies and
        // leaves the fixture's members alone.
        ZZObjectBase* self = m_player;
        ZZObjectBase* other = m_enemy;
        Run run;
        WithList list;
        run.result = WithList_Begin(&list, &self, &other, &target);
        // Begin has already set self to the first target, so the body runs before Next is asked
        // for another one.
        if (run.result > 0) {
            do {
                run.selves.push_back(self);
                run.otherWasSelf = run.otherWasSelf && other == m_player;
            } while (WithList_Next(&list, &self));
        }
        // End is called even when no pass ran, and the check below expects self and other to be
        // the caller's again in that case too.
        WithList_End(&list, &self, &other);
        run.restored = self == m_player && other == m_enemy;
        return run;
    }

    CInstance* m_player = nullptr;
    CInstance* m_enemy = nullptr;
    CInstance* m_boss = nullptr;
    ZZObjectBase* m_struct = nullptr;
};

// Only the kind matters to the callers; the number 0 beneath it is a filler.
RValue OfKind(uint32_t kind)
{
    RValue v = Number(0);
    v.kind = kind;
    return v;
}

TEST_F(WithStatements, EveryTargetGivesItsPassesInOrder)
{
    struct {
        const char* what;
        RValue target;
        int32_t result;
        std::vector<ZZObjectBase*> selves;
    } cases[] = {
        {"self", Number(-1), 1, {m_player}},
        {"self (-6)", Number(-6), 1, {m_player}},
        {"other", Number(-2), 1, {m_enemy}},
        {"other as text", String("-2"), 1, {m_enemy}},
        {"all, the last made first", Number(-3), 3, {m_boss, m_enemy, m_player}},
        {"an object and its descendants", Number(OBJ_ENEMY), 2, {m_boss, m_enemy}},
        {"an object skips inactive ones", Number(OBJ_PLAYER), 1, {m_player}},
        {"no such object", Number(77), 0, {}},
        {"an instance id", Number(100002), 1, {m_enemy}},
        {"an instance ref", InstanceRef(100002), 1, {m_enemy}},
        {"a deactivated instance", Number(100004), 0, {}},
        {"no such instance", Number(100099), 0, {}},
        {"a struct", Object(m_struct), 1, {m_struct}},
        {"undefined", OfKind(VALUE_UNDEFINED), -1, {}},
        {"noone", Number(-4), -1, {}},
        {"global", Number(-5), -1, {}},
        {"-7", Number(-7), -1, {}},
        {"-9 reads as -4", Number(-9), -1, {}},
        {"-8", Number(-8), 0, {}},
        {"below -9", Number(-10), 0, {}},
    };
    // The cases are taken by non-const reference because each target, some of them text or a
    // struct, is freed at the end of its turn.
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Run run = With(c.target);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.selves, c.selves);
        EXPECT_TRUE(run.otherWasSelf);
        EXPECT_TRUE(run.restored);
        RValue_Free(&c.target);
    }
}

TEST_F(WithStatements, AnObjectAlsoGathersThePendingChangesEachInstanceOnce)
{
    CInstance* changed = NewInstance(100006, OBJ_PLAYER);
    changed->ChangeObject(OBJ_BOSS);
    // Switching the boss off and on again leaves a pending change for an instance that is live, so
    // it could be gathered twice; the result of 3 shows that it is counted once.
    m_boss->SetDeactivated(true);
    m_boss->SetDeactivated(false);
    Run run = With(Number(OBJ_ENEMY));
    EXPECT_EQ(run.result, 3);
    // The passes run from the last gathered to the first, so this list is the reverse of the order
    // in the message below.
    std::vector<ZZObjectBase*> order{m_boss, changed, m_enemy};
    EXPECT_EQ(run.selves, order) << "the object's list, then the changed object, then the reactivated boss";
    Run players = With(Number(OBJ_PLAYER));
    // The two are m_player and the changed instance; the deactivated and destroyed players stay
    // out.
    EXPECT_EQ(players.result, 2) << "until the deferred changes run, the changed instance stays in its old list";
}

TEST_F(WithStatements, AllTargetsTheRoomAndNoRoomMeansNoPass)
{
    Room_SetCurrent(nullptr);
    // Without a room the result is -1, while a room that holds no instances gives 0.
    EXPECT_EQ(With(Number(-3)).result, -1);
    CRoom empty("rm_empty");
    Room_SetCurrent(&empty);
    Run run = With(Number(-3));
    // The empty room is a local of this test, so the fixture's room is made current again before
    // it goes out of scope.
    Room_SetCurrent(&m_room);
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(run.restored);
}

TEST_F(WithStatements, ATargetOfAnotherKindIsRefused)
{
    RValue array;
    RValue_InitUnset(&array);
    array.kind = VALUE_ARRAY;
    array.arr = Array_Create();
    EXPECT_EQ(ScriptErrorOf([&] { With(array); }), "invalid with reference");
}

TEST_F(WithStatements, AnErrorInTheBodyLeavesTheStatement)
{
    ZZObjectBase* self = m_player;
    ZZObjectBase* other = m_enemy;
    RValue all = Number(-3);
    int passes = 0;
    std::string error = ScriptErrorOf([&] {
        WithList list;
        if (WithList_Begin(&list, &self, &other, &all) > 0) {
            do {
                ++passes;
                // The target -3 has three instances here, so a pass count of 1 shows that the
                // error leaves the loop at once, before Next or End is reached.
                Runtime_Error("stop at %d", passes);
            } while (WithList_Next(&list, &self));
        }
        WithList_End(&list, &self, &other);
    });
    EXPECT_EQ(error, "stop at 1");
    EXPECT_EQ(passes, 1);
}

using InstanceLookup = WithStatements;

ZZObjectBase* InstanceOf(RValue value)
{
    // The instance is looked up before the value is freed, and the callers only compare the
    // returned pointer.
    ZZObjectBase* found = RValue_GetInstance(&value);
    RValue_Free(&value);
    return found;
}

TEST_F(InstanceLookup, AValueDesignatesAnObjectOrTheFirstMatchingInstance)
{
    EXPECT_EQ(InstanceOf(Object(m_struct)), m_struct);
    EXPECT_EQ(InstanceOf(Number(100003)), m_boss);
    EXPECT_EQ(InstanceOf(InstanceRef(100002)), m_enemy);
    // Here the enemy comes first, whereas a with-statement over the same object starts with the
    // boss.
    EXPECT_EQ(InstanceOf(Number(OBJ_ENEMY)), m_enemy) << "the first in creation order, descendants too";
    RValue objectRef = Number(0);
    RValue_InitAssetRef(&objectRef, uint32_t(OBJ_BOSS));
    EXPECT_EQ(InstanceOf(std::move(objectRef)), m_boss);
    EXPECT_EQ(InstanceOf(OfKind(VALUE_UNDEFINED)), nullptr);
    RValue sprite = Number(0);
    // The low bits hold the enemy's real id, so only the type set from bit 24 upwards keeps this
    // ref from finding it.
    RValue_InitAssetRef(&sprite, (1u << 24) | 100002u);
    EXPECT_EQ(InstanceOf(std::move(sprite)), nullptr) << "a ref of another type designates nothing";
    EXPECT_EQ(ScriptErrorOf([] { InstanceOf(Number(100099)); }),
              "Unable to find any instance for object index '100099' name '(null)'");
    // Both errors speak of an object index, whether the number was an instance id, as above, or an
    // object that has no instances, as here.
    EXPECT_EQ(ScriptErrorOf([] { InstanceOf(Number(OBJ_PLAYER + 40)); }),
              "Unable to find any instance for object index '40' name '(null)'");
}

} // namespace
