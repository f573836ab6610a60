// Activation and deactivation: the flag changes at once for queries and passes, the room's lists follow only in the
// deferred move, and every built-in stays within its collision space.
#include "objects/Instance_Activation.h"

#include "EventGame.h"
#include "objects/Event_Pass.h"
#include "objects/Instance_Iterator.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace eventgame;
using Instances = std::vector<CInstance*>;

// The values are positions in the array given to Load, so the order here has to match the order
// there.
enum Objects { OBJ_PARENT, OBJ_CHILD, OBJ_OTHER };

// Gives each test three objects: one with a Step event, a child that inherits from it, and one
// unrelated to both.
class Activation : public EventGameTest {
protected:
    void SetUp() override
    {
        EventGameTest::SetUp();
        Load({ObjectNamed("obj_parent", -1, {On(3, 0, ROW_STEP)}), ObjectNamed("obj_child", OBJ_PARENT),
              ObjectNamed("obj_other")});
    }

    // The deferred move of the end of a pass.
    void Move()
    {
        // The room moves its instances first and the set is cleared afterwards. Lookups by object
        // also consult the set, so entries left in it would outlive the move they describe.
        m_room.ProcessActivation();
        ActivationChangeSet_Clear();
    }

    // Follows m_pNext from m_pFirst, so comparing the result checks the order of the list as well
    // as its members.
    static Instances ListOf(const CInstanceList& list)
    {
        Instances instances;
        for (CInstance* i = list.m_pFirst; i; i = i->m_pNext)
            instances.push_back(i);
        return instances;
    }

    // Reads the flag and not the list; between a call and Move() the two can disagree.
    static bool Deactivated(const CInstance* instance) { return instance->m_Instflags & INSTANCE_DEACTIVATED; }
};

TEST_F(Activation, DeactivateAllKeepsTheCallerAndOtherSpacesUnlessTheSpaceIsAll)
{
    CInstance* caller = Place(OBJ_PARENT);
    CInstance* plain = Place(OBJ_OTHER);
    CInstance* onUI = Place(OBJ_OTHER);
    onUI->m_Instflags |= INSTANCE_UI_ROOM_SPACE;
    // The 1 spares the caller. Without a second argument the call stays in the caller's own
    // collision space, so onUI is not reached.
    Call("instance_deactivate_all", {Num(1)}, caller);
    EXPECT_FALSE(Deactivated(caller));
    EXPECT_TRUE(Deactivated(plain));
    EXPECT_FALSE(Deactivated(onUI)) << "another collision space";
    Call("instance_deactivate_all", {Num(1), Num(COLLISION_SPACE_ALL)}, caller);
    EXPECT_TRUE(Deactivated(onUI));
    EXPECT_FALSE(Deactivated(caller));
}

TEST_F(Activation, AnInstanceDeactivatedDuringAPassMissesItsLaterEventsButStaysListedUntilTheMove)
{
    CInstance* first = Place(OBJ_PARENT);
    CInstance* second = Place(OBJ_PARENT);
    Instances visited;
    // The callback deactivates second while the pass stands on first. The pass has to look at the
    // flag before each visit, because second is still linked in the active list.
    Event_RunPass(3, 0, [&](CInstance* instance, CObject*) {
        visited.push_back(instance);
        if (instance == first)
            Call("instance_deactivate_object", {Num(second->m_id)}, first);
    });
    EXPECT_EQ(visited, Instances{first});
    // Counting goes by the flag as well: 1, although m_Active still holds two instances.
    EXPECT_EQ(Instance_Count(OBJ_PARENT), 1);
    EXPECT_EQ(ListOf(m_room.m_Active), (Instances{first, second}));
    Move();
    EXPECT_EQ(ListOf(m_room.m_Active), Instances{first});
    EXPECT_EQ(ListOf(m_room.m_Deactive), Instances{second});
    EXPECT_TRUE(second->m_Instflags & INSTANCE_IN_DEACTIVATED_LIST);
}

TEST_F(Activation, AnInstanceActivatedByIdIsFoundInTheSameStep)
{
    CInstance* child = Place(OBJ_CHILD);
    // The child is reached through its parent object, as the target covers descendants.
    Call("instance_deactivate_object", {Num(OBJ_PARENT)}, nullptr);
    Move();
    EXPECT_EQ(Instance_Count(OBJ_PARENT), 0);
    // Until the move the child is still in the deactivated list, so counting and iterating by
    // object depend on the activation set to find it.
    Call("instance_activate_object", {Num(child->m_id)}, nullptr);
    EXPECT_EQ(Instance_Count(OBJ_PARENT), 1) << "counted through the activation set before the move";
    InstanceIterator iterator;
    iterator.Init(OBJ_PARENT, nullptr, nullptr);
    EXPECT_EQ(iterator.Current(), child);
    Move();
    EXPECT_EQ(ListOf(m_room.m_Active), Instances{child});
}

TEST_F(Activation, DeactivatingAndActivatingInOneStepLeavesTheInstanceActiveAfterTheMove)
{
    CInstance* instance = Place(OBJ_OTHER);
    // Both calls fall before a single Move(), so the final state decides: the instance must be
    // listed in m_Active once, neither lost nor doubled.
    Call("instance_deactivate_object", {Num(OBJ_OTHER)}, nullptr);
    Call("instance_activate_all", {}, nullptr);
    Move();
    EXPECT_FALSE(Deactivated(instance));
    EXPECT_EQ(ListOf(m_room.m_Active), Instances{instance});
}

TEST_F(Activation, RegionsUseTheBoxWithTouchingEdgesInsideAndThePositionWithoutASprite)
{
    CInstance* inside = Place(OBJ_OTHER, 50, 50);
    CInstance* onEdge = Place(OBJ_OTHER, 100, 100);
    // One unit past the right edge: x is 101 against an x2 of 100, while onEdge at (100, 100)
    // still touches the region.
    CInstance* outside = Place(OBJ_OTHER, 101, 50);
    // (0, 0, 100, 100), inside false: every instance whose box does not touch the region.
    Call("instance_deactivate_region", {Num(0), Num(0), Num(100), Num(100), Num(0), Num(0)}, nullptr);
    EXPECT_FALSE(Deactivated(inside));
    EXPECT_FALSE(Deactivated(onEdge));
    EXPECT_TRUE(Deactivated(outside));
    Move();
    // No caller is spared here, so all three instances are inactive before the region wakes those
    // inside it.
    Call("instance_deactivate_all", {Num(0)}, nullptr);
    Call("instance_activate_region", {Num(0), Num(0), Num(100), Num(100), Num(1)}, nullptr);
    EXPECT_FALSE(Deactivated(inside));
    EXPECT_FALSE(Deactivated(onEdge)) << "a position exactly on x2 and y2 is inside";
    EXPECT_TRUE(Deactivated(outside));
}

TEST_F(Activation, ACallerInsideTheRegionThatItDeactivatesStaysActiveWithNotMe)
{
    CInstance* caller = Place(OBJ_OTHER, 10, 10);
    CInstance* neighbour = Place(OBJ_OTHER, 20, 20);
    // The last two arguments are inside and notme. Both positions lie within (0, 0, 50, 50), so
    // notme alone accounts for the different outcome.
    Call("instance_deactivate_region", {Num(0), Num(0), Num(50), Num(50), Num(1), Num(1)}, caller);
    EXPECT_FALSE(Deactivated(caller));
    EXPECT_TRUE(Deactivated(neighbour));
}

TEST_F(Activation, DestroyedInstancesAndThoseAwaitingDestructionAreNeverActivatedOrDeactivated)
{
    CInstance* destroyed = Place(OBJ_OTHER);
    CInstance* pending = Place(OBJ_OTHER);
    destroyed->m_Instflags |= INSTANCE_DESTROYED;
    pending->m_Instflags |= INSTANCE_DESTROY_PENDING;
    Call("instance_deactivate_all", {Num(0)}, nullptr);
    Call("instance_deactivate_object", {Num(OBJ_OTHER)}, nullptr);
    EXPECT_FALSE(Deactivated(destroyed));
    EXPECT_FALSE(Deactivated(pending));
    // Sets the flag by hand to give the activation calls something they could undo. The call by id
    // checks that naming the instance directly does not get past the rule either.
    destroyed->m_Instflags |= INSTANCE_DEACTIVATED;
    pending->m_Instflags |= INSTANCE_DEACTIVATED;
    Call("instance_activate_all", {}, nullptr);
    Call("instance_activate_object", {Num(destroyed->m_id)}, nullptr);
    EXPECT_TRUE(Deactivated(destroyed));
    EXPECT_TRUE(Deactivated(pending));
}

} // namespace
