/*
 * Checks how a room keeps its instances: creation, the move between the active and deactivated
 * lists, and the purge of destroyed ones. Most changes happen in two steps: a flag is set on the
 * instance first, and a later call on the room acts on it, ProcessActivation for the lists and
 * RemoveDestroyedInstances for the purge. The tests therefore look at the lists, the id table, the
 * objects' own instance lists and the global counters after those calls. Counters, run hooks and
 * the managed object guard are shared global state, which the fixture puts back after each test.
 */
#include "rooms/CRoom.h"

#include "objects/Instance_Hooks.h"
#include "objects/ManagedObjectGuard.h"
#include "support/RoomTest.h"
#include "support/ScriptErrors.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using enum testroom::ObjectIndex;
using Instances = std::vector<CInstance*>;

// Follows the links from the first instance and checks the list's own count against what it finds,
// so a count that drifts from the links fails whichever test reads the list.
Instances ListOf(const CInstanceList& list)
{
    Instances instances;
    for (CInstance* i = list.m_pFirst; i; i = i->m_pNext)
        instances.push_back(i);
    EXPECT_EQ(int32_t(instances.size()), list.m_count);
    return instances;
}

class RoomInstances : public RoomTest {
protected:
    // The globals go back to their defaults before the base fixture takes the room down, so that
    // no hook or guard of a test is still in force by then.
    void TearDown() override
    {
        g_InstanceCounters = InstanceCounters{};
        Instance_SetRunHooks(InstanceRunHooks{});
        g_ManagedObjectGuard = ManagedObjectGuard{};
        RoomTest::TearDown();
    }

    // Marks an instance as destroyed without running events. The purge count goes up with the
    // flag, because the two belong together and the purge brings the count back to 0.
    CInstance* Destroyed(CInstance* instance)
    {
        instance->m_Instflags |= INSTANCE_DESTROYED;
        ++g_InstanceCounters.purgeCount;
        return instance;
    }
};

TEST_F(RoomInstances, ACreatedInstanceJoinsTheRoomTheIdTableAndItsObjectWithTheNextId)
{
    // The next id is the last one plus one: 100041.
    g_InstanceCounters.lastId = 100040;
    CInstance* made = m_room.CreateInstanceAtDepth(3, 4, -20, OBJ_BOSS);
    EXPECT_EQ(made->m_id, 100041);
    EXPECT_EQ(made->i_depth, -20);
    EXPECT_FALSE(made->m_Instflags & INSTANCE_CREATE_DONE) << "no event runs";
    EXPECT_EQ(Instance_FindById(100041), made);
    EXPECT_EQ(ListOf(m_room.m_Active), Instances{made});
    // The boss descends from the enemy object, so it also counts among the enemy's descendant
    // instances.
    EXPECT_EQ(Object_FindByIndex(OBJ_ENEMY)->m_descendantInstances.m_count, 1);
}

TEST_F(RoomInstances, AManagedObjectIsRefusedWhileTheGuardIsUpAndNothingIsLeftBehind)
{
    Object_FindByIndex(OBJ_PLAYER)->m_flags |= OBJECT_MANAGED;
    // A depth above 0 means the guard is up. Its reason is added to the end of the error's fixed
    // text.
    g_ManagedObjectGuard.readOnlyDepth = 1;
    g_ManagedObjectGuard.reason = "Managed object can't be changed during the draw event";
    EXPECT_EQ(ScriptErrorOf([&] { m_room.CreateInstanceAtDepth(0, 0, 0, OBJ_PLAYER); }),
              "Unable to create managed object during draw or destroy event and before the rollback start event. "
              "Managed object can't be changed during the draw event");
    // The refusal must come before the instance joins any list, so both counts stay at 0.
    EXPECT_EQ(m_room.m_Active.m_count, 0);
    EXPECT_EQ(Object_FindByIndex(OBJ_PLAYER)->m_instances.m_count, 0);
}

TEST_F(RoomInstances, AnInstanceOfAnObjectWhoseAncestorCollidesMarksItsObjectQueried)
{
    // The flag is set on the ancestor before the instances are made, since creation is when it is
    // looked at. The boss inherits from the enemy and gets marked; the player does not.
    Object_FindByIndex(OBJ_ENEMY)->m_flags |= OBJECT_COLLISION_EVENTS;
    NewInstance(100001, OBJ_BOSS);
    EXPECT_TRUE(Object_FindByIndex(OBJ_BOSS)->m_flags & OBJECT_COLLISION_QUERIED);
    NewInstance(100002, OBJ_PLAYER);
    EXPECT_FALSE(Object_FindByIndex(OBJ_PLAYER)->m_flags & OBJECT_COLLISION_QUERIED);
}

TEST_F(RoomInstances, ActivationMovesInstancesBetweenTheListsReactivatedOnesLast)
{
    CInstance* a = NewInstance(100001, OBJ_PLAYER);
    CInstance* b = NewInstance(100002, OBJ_PLAYER);
    CInstance* c = NewInstance(100003, OBJ_PLAYER);
    // This only marks the instance; it changes lists in ProcessActivation.
    a->SetDeactivated(true);
    m_room.ProcessActivation();
    EXPECT_EQ(ListOf(m_room.m_Active), (Instances{b, c}));
    EXPECT_EQ(ListOf(m_room.m_Deactive), Instances{a});
    EXPECT_EQ(Object_FindByIndex(OBJ_PLAYER)->m_instances.m_count, 2) << "out of its object's lists";
    a->SetDeactivated(false);
    m_room.ProcessActivation();
    // The returning instance is appended, so a, once first, now comes after b and c.
    EXPECT_EQ(ListOf(m_room.m_Active), (Instances{b, c, a}));
    EXPECT_EQ(Object_FindByIndex(OBJ_PLAYER)->m_instances.m_count, 3);
    EXPECT_FALSE(a->m_Instflags & INSTANCE_IN_DEACTIVATED_LIST);
}

TEST_F(RoomInstances, ThePurgeTakesEachDestroyedInstanceOutOfTheListHoldingItEvenOneDeactivatedThisStep)
{
    CInstance* kept = NewInstance(100001, OBJ_PLAYER);
    CInstance* gone = Destroyed(NewInstance(100002, OBJ_ENEMY));
    CInstance* sleeping = NewInstance(100003, OBJ_BOSS);
    // This one has already moved to the deactivated list when it is destroyed, so the purge has to
    // search both lists.
    sleeping->SetDeactivated(true);
    m_room.ProcessActivation();
    Destroyed(sleeping);
    // Deactivated in this step after its destruction: still in the active list.
    CInstance* late = Destroyed(NewInstance(100004, OBJ_PLAYER));
    late->SetDeactivated(true);
    m_room.RemoveDestroyedInstances(false);
    EXPECT_EQ(ListOf(m_room.m_Active), Instances{kept});
    EXPECT_EQ(ListOf(m_room.m_Deactive), Instances{});
    // Three instances were marked, one of them in the deactivated list, and each has been counted
    // off.
    EXPECT_EQ(g_InstanceCounters.purgeCount, 0);
    EXPECT_EQ(Instance_FindById(100002), nullptr);
    EXPECT_EQ(gone->m_pObject, nullptr) << "its object link is cleared";
    EXPECT_EQ(Object_FindByIndex(OBJ_ENEMY)->m_descendantInstances.m_count, 0);
    EXPECT_TRUE(ActivationChangeSet_Items().empty()) << "the freed instances left the pending lists";
}

TEST_F(RoomInstances, DeferredDestructionsRunOnceTheirFrameIsConfirmed)
{
    // Static, so that the lambda can read it without a capture and still convert to a plain
    // function pointer. The value outlives a run, hence the reset below.
    static int64_t confirmed;
    confirmed = 0;
    InstanceRollbackHooks hooks{};
    hooks.confirmedFrame = [] { return confirmed; };
    Instance_SetRollbackHooks(hooks);
    CInstance* waiting = NewInstance(100001, OBJ_PLAYER);
    waiting->m_Instflags |= INSTANCE_DESTROY_PENDING;
    waiting->m_pendingDestroyFrame = 5;
    // Kept in step with the one pending instance; the count returns to 0 once its destruction has
    // run.
    g_InstanceCounters.deferredDestroys = 1;
    confirmed = 5;
    m_room.RemoveDestroyedInstances(false);
    EXPECT_EQ(m_room.m_Active.m_count, 1) << "frame 5 is not below the confirmed frame 5";
    // Now 5 is below 6, so the destruction can no longer be rolled back and goes ahead.
    confirmed = 6;
    m_room.RemoveDestroyedInstances(false);
    EXPECT_EQ(m_room.m_Active.m_count, 0);
    EXPECT_EQ(g_InstanceCounters.deferredDestroys, 0);
}

} // namespace
