/*
 * Checks which objects InstanceIterator yields for a target, and in what order. Every test starts
 * with a player, an enemy and a boss, whose object descends from the enemy's. Most then change an
 * instance's object or active state, walk while the change is pending, and walk again after the
 * deferred changes. In between, the iterator has to combine an object's own list with the
 * changed-object list and the activation set.
 */
#include "objects/Instance_Iterator.h"

#include "core/GC.h"
#include "support/GCTestGame.h"
#include "support/RoomTest.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using enum testroom::ObjectIndex;
using Objects = std::vector<ZZObjectBase*>;

class Iteration : public RoomTest {
protected:
    // The order of placement becomes the order of the active list, so later expectations depend on
    // it.
    void SetUp() override
    {
        RoomTest::SetUp();
        m_player = NewInstance(100001, OBJ_PLAYER);
        m_enemy = NewInstance(100002, OBJ_ENEMY);
        m_boss = NewInstance(100003, OBJ_BOSS);
    }

    // Steps until Current gives null and keeps the order of the visits. self and other are what
    // targets -1 and -2 resolve to, so walks by object can leave them null.
    static Objects Walk(int32_t target, bool includeDeactivated = false, ZZObjectBase* self = nullptr,
                        ZZObjectBase* other = nullptr)
    {
        Objects walked;
        InstanceIterator iterator;
        for (iterator.Init(target, self, other, includeDeactivated); ZZObjectBase* o = iterator.Current();
             iterator.Next())
            walked.push_back(o);
        return walked;
    }

    // The deferred changes after a pass, in their order.
    void ApplyDeferredChanges()
    {
        m_room.ProcessActivation();
        ActivationChangeSet_Clear();
        Instance_ApplyObjectChanges();
    }

    CInstance* m_player = nullptr;
    CInstance* m_enemy = nullptr;
    CInstance* m_boss = nullptr;
};

TEST_F(Iteration, EachTargetYieldsWhatItDesignates)
{
    // Set up ahead of the table, which asks for the global object as soon as it is initialised.
    GCTestGame game;
    const struct {
        const char* what;
        int32_t target;
        Objects expected;
    } cases[] = {
        {"self", -1, {m_player}},
        {"other", -2, {m_enemy}},
        {"global", -5, {GC_GetGlobalObject()}},
        {"all", -3, {m_player, m_enemy, m_boss}},
        {"an object with its descendants", OBJ_ENEMY, {m_enemy, m_boss}},
        {"an instance id", 100003, {m_boss}},
        {"no such object", 7, {}},
        {"a negative object", -7, {}},
        {"no such instance", 100123, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Walk(c.target, false, m_player, m_enemy), c.expected) << c.what;
}

TEST_F(Iteration, AChangedInstanceIsFoundThroughItsNewAndOldObjectsUntilTheDeferredChanges)
{
    m_player->ChangeObject(OBJ_BOSS);
    EXPECT_EQ(Walk(OBJ_BOSS), (Objects{m_boss, m_player})) << "the changed-object list after the object's own";
    EXPECT_EQ(Walk(OBJ_PLAYER), Objects{m_player}) << "still in its old object's list";
    EXPECT_EQ(Walk(OBJ_ENEMY), (Objects{m_enemy, m_boss, m_player})) << "the new object's ancestor";
    ApplyDeferredChanges();
    EXPECT_EQ(Walk(OBJ_PLAYER), Objects{});
    EXPECT_EQ(Walk(OBJ_BOSS), (Objects{m_boss, m_player}));
    EXPECT_FALSE(m_player->m_Instflags & INSTANCE_OBJECT_CHANGED);
}

TEST_F(Iteration, AnInstanceActivatedDuringTheStepIsFoundThroughItsObjectButNotThroughAll)
{
    m_enemy->SetDeactivated(true);
    ApplyDeferredChanges();
    EXPECT_TRUE(m_enemy->m_Instflags & INSTANCE_IN_DEACTIVATED_LIST);
    EXPECT_EQ(Walk(OBJ_ENEMY), Objects{m_boss});
    // Clears the flag only. The enemy still sits in the deactivated list until the deferred
    // changes, so a walk of the active list cannot meet it.
    m_enemy->SetDeactivated(false);
    EXPECT_EQ(Walk(OBJ_ENEMY), (Objects{m_boss, m_enemy})) << "from the activation set";
    EXPECT_EQ(Walk(-3), (Objects{m_player, m_boss})) << "-3 walks the active list only";
    ApplyDeferredChanges();
    // Reactivation costs an instance its place: the enemy was second and is now last.
    EXPECT_EQ(Walk(-3), (Objects{m_player, m_boss, m_enemy})) << "back at the end of the active list";
    EXPECT_EQ(Walk(OBJ_ENEMY), (Objects{m_boss, m_enemy}));
}

TEST_F(Iteration, WithDeactivatedInstancesTheyFollowTheActiveOnes)
{
    CInstance* sleeper = NewInstance(100004, OBJ_BOSS);
    sleeper->SetDeactivated(true);
    // The player is deactivated too but does not descend from the enemy's object, so it shows that
    // the deactivated instances are filtered by target.
    m_player->SetDeactivated(true);
    ApplyDeferredChanges();
    EXPECT_EQ(Walk(OBJ_ENEMY), (Objects{m_enemy, m_boss}));
    EXPECT_EQ(Walk(OBJ_ENEMY, true), (Objects{m_enemy, m_boss, sleeper})) << "not the player";
    EXPECT_EQ(Walk(-3, true), (Objects{m_enemy, m_boss})) << "all is the active list, whatever is asked";
}

TEST_F(Iteration, AnObjectWhoseListIsEmptyStillSeesThePendingLists)
{
    CInstance* boss = m_boss;
    // Together the two changes empty obj_boss's own list: its only instance becomes a player, and
    // the player becomes an enemy.
    boss->ChangeObject(OBJ_PLAYER);
    m_player->ChangeObject(OBJ_ENEMY);
    ApplyDeferredChanges();
    EXPECT_EQ(Walk(OBJ_BOSS), Objects{});
    // The enemy is a boss only in the pending list, so a walk that stopped at the empty list of
    // obj_boss would miss it.
    m_enemy->ChangeObject(OBJ_BOSS);
    EXPECT_EQ(Walk(OBJ_BOSS), Objects{m_enemy}) << "straight to the changed-object list";
}

} // namespace
