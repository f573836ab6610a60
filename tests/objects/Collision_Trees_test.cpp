// The upkeep of the collision trees: which instances have entries, entries moved while a tree is busy, queries that
// enter objects on demand, spaces kept apart, rebuilds, and managed instances while a rollback game runs.
#include "CollisionFixture.h"

#include "objects/Collision_Events.h"
#include "objects/Instance_Activation.h"

#include <gtest/gtest.h>

#include <list>
#include <vector>

namespace {

using eventgame::On;
using eventgame::ROW_OTHER;

// Used as object indices and as collision event subtypes, so the order must match the records
// given to Load.
enum Objects { OBJ_EVENTS, OBJ_SOLID, OBJ_PLAIN, OBJ_MANAGED };

class CollisionTrees : public CollisionTest {
protected:
    void SetUp() override
    {
        CollisionTest::SetUp();
        const int32_t square = MakeSquare(8, 0);
        // Type 4 is the collision event and its subtype is the index of the object met, so managed
        // instances react to each other. obj_events is set up the same way with itself.
        datafile::ObjectRecord managed = WithSprite("obj_managed", square, {On(4, OBJ_MANAGED, ROW_OTHER)});
        managed.managed = true;
        Load({WithSprite("obj_events", square, {On(4, OBJ_EVENTS, ROW_OTHER)}),
              WithSprite("obj_solid", square, {}, true), WithSprite("obj_plain", square), managed});
    }

    // Reads only the instance's own flag. InTree asks the tree itself, and the two can disagree,
    // which some tests below bring about on purpose.
    static bool Entered(const CInstance* instance) { return instance->m_Instflags & INSTANCE_IN_COLLISION_TREE; }
};

TEST_F(CollisionTrees, SolidInstancesAndThoseWithEventsHaveEntriesOthersOnlyOnceAQueryNamesTheirObject)
{
    CInstance* events = Place(OBJ_EVENTS, 0, 0);
    CInstance* solid = Place(OBJ_SOLID, 20, 0);
    CInstance* plain = Place(OBJ_PLAIN, 40, 0);
    EXPECT_TRUE(Entered(events));
    EXPECT_TRUE(Entered(solid));
    EXPECT_FALSE(Entered(plain));
    // The box also covers the plain instance at x = 40, so its absence shows that it has no entry,
    // not that it was out of reach.
    EXPECT_EQ(InTree(0, 0, 0, 100, 10), (std::set<CInstance*>{events, solid}));
    CObject* object = nullptr;
    // The answer tells the caller how to go on: 1 to search the tree, 2 to scan the instances, -1
    // when there is nothing to look for.
    EXPECT_EQ(Collision_PrepareTarget(OBJ_PLAIN, &object), 1);
    EXPECT_EQ(object, Object_FindByIndex(OBJ_PLAIN));
    EXPECT_TRUE(Entered(plain));
    EXPECT_TRUE(object->m_flags & OBJECT_COLLISION_QUERIED);
    plain->SetPosition(60, 0);
    Collision_RefreshQueued();
    EXPECT_EQ(InTree(0, 55, 0, 70, 10), std::set<CInstance*>{plain}) << "a queried object's instances stay current";
    // Solidity alone would give an entry and take it away again, as it does for the solid instance
    // below. Here the mark the query left on the object outweighs it.
    plain->SetSolid(true);
    plain->SetSolid(false);
    EXPECT_TRUE(Entered(plain)) << "clearing solid keeps a queried object's entry";
    solid->SetSolid(false);
    EXPECT_FALSE(Entered(solid));
}

TEST_F(CollisionTrees, AQueryForAllEntersEveryInstanceWithASpriteAndKeepsThem)
{
    CInstance* plain = Place(OBJ_PLAIN, 40, 0);
    CInstance* shapeless = Place(OBJ_PLAIN, 60, 0);
    // Without a sprite there is no box to enter, so even a query for all passes this instance by.
    shapeless->SetSprite(-1);
    CObject* object = nullptr;
    EXPECT_EQ(Collision_PrepareTarget(-3, &object), 1);
    EXPECT_TRUE(Entered(plain));
    EXPECT_FALSE(Entered(shapeless));
    EXPECT_TRUE(Collision_AllInstancesMode());
    // No query runs between this placement and the check, so the entry has to come from the
    // placement itself.
    CInstance* later = Place(OBJ_PLAIN, 80, 0);
    EXPECT_TRUE(Entered(later)) << "new instances of a marked object enter too";
    EXPECT_EQ(Collision_PrepareTarget(-3, &object), 1);
    EXPECT_EQ(Collision_PrepareTarget(12345, &object), -1) << "no such object";
    // The last object is OBJ_MANAGED, of which this test places none.
    EXPECT_EQ(Collision_PrepareTarget(Object_Count() - 1, &object), -1) << "an object without instances";
    EXPECT_EQ(Collision_PrepareTarget(later->m_id, &object), 2) << "an instance id is scanned";
}

TEST_F(CollisionTrees, AnEntryMovedWhileItsTreeIsBusyStaysAndIsStillRemoved)
{
    CInstance* instance = Place(OBJ_EVENTS, 0, 0);
    RTree* tree = Collision_TreeForSpace(0);
    // Set by hand to stand for a search in progress, during which entries must not be moved.
    tree->m_busy = true;
    instance->SetPosition(100, 100);
    instance->ComputeBoundingBox(true);
    tree->m_busy = false;
    // The instance's box is now at 100 while its entry is still at 0, so the two no longer agree.
    EXPECT_EQ(InTree(0, 0, 0, 8, 8), std::set<CInstance*>{instance}) << "the entry stayed where it was";
    EXPECT_TRUE(InTree(0, 100, 100, 108, 108).empty());
    // Looking under the current box, 100 to 108, would miss the entry at 0 to 8, so removal must
    // not rely on the box alone.
    instance->RemoveTreeEntry();
    EXPECT_TRUE(InTree(0, -1000, -1000, 1000, 1000).empty()) << "found under the root's cover";
    EXPECT_FALSE(Entered(instance));
}

TEST_F(CollisionTrees, AnEntryLeavesWithItsInstanceEvenWhenOtherCodeClearedTheFlag)
{
    CInstance* instance = Place(OBJ_EVENTS, 0, 0);
    // Copying an instance's flags from another (a traveller taking a placed instance's place) clears the flag.
    instance->m_Instflags &= ~uint32_t(INSTANCE_IN_COLLISION_TREE);
    // The flag now says there is no entry although the tree still has one. Trusting it would leave
    // the tree pointing at a freed instance.
    m_room.DeleteInstance(instance, true);
    EXPECT_TRUE(InTree(0, -1000, -1000, 1000, 1000).empty()) << "no entry left behind for a freed instance";
}

TEST_F(CollisionTrees, SpacesNeverMeet)
{
    CInstance* room = Place(OBJ_EVENTS, 0, 0);
    CInstance* onUI = Place(OBJ_EVENTS, 0, 0);
    // The entry is taken out before the flag changes, while the instance still belongs to space 0,
    // where the entry was made. The refresh then enters it in space 1.
    onUI->RemoveTreeEntry();
    onUI->m_Instflags |= INSTANCE_UI_ROOM_SPACE;
    Instance_RefreshCollision(onUI);
    EXPECT_EQ(InTree(0, 0, 0, 8, 8), std::set<CInstance*>{room});
    EXPECT_EQ(InTree(1, 0, 0, 8, 8), std::set<CInstance*>{onUI});
    Collision_Events();
    EXPECT_TRUE(Log().empty()) << "no pair across spaces";
    onUI->m_Instflags &= ~uint32_t(INSTANCE_UI_ROOM_SPACE);
    // This instance has not moved since the last pass, so it is queued by hand to be checked
    // again.
    room->QueueCollisionCheck();
    onUI->SetPosition(1, 0);
    Collision_Events();
    // The squares at x = 0 and x = 1 overlap, and each instance runs its own event for the one
    // pair, which makes two lines.
    EXPECT_EQ(Log().size(), 2u) << "in one space they meet";
}

TEST_F(CollisionTrees, ARebuildEntersTheActiveListAndLeavesDeactivatedInstancesOut)
{
    CInstance* active = Place(OBJ_EVENTS, 0, 0);
    CInstance* asleep = Place(OBJ_EVENTS, 20, 0);
    asleep->Deactivate();
    // Deactivate only asks for the change; it is carried out here, before the entry is checked.
    m_room.ProcessActivation();
    ActivationChangeSet_Clear();
    EXPECT_TRUE(Entered(asleep)) << "deactivation leaves the entry";
    // The rebuild starts from the active instances, so the entry that deactivation had left behind
    // is gone afterwards.
    Collision_RebuildTrees(true);
    EXPECT_TRUE(Entered(active));
    EXPECT_FALSE(Entered(asleep));
    EXPECT_EQ(InTree(0, -100, -100, 100, 100), std::set<CInstance*>{active});
    EXPECT_EQ(CollisionBoundsQueue().Head(), active) << "queued for the next refresh";
}

TEST_F(CollisionTrees, ManagedInstancesStayOutWhileARollbackGameRunsAndTheirObjectIsScanned)
{
    CInstance* managed = Place(OBJ_MANAGED, 0, 0);
    EXPECT_TRUE(Entered(managed));
    // Takes out entries that already exist; the move and refresh below show that none is made
    // again while the exclusion lasts.
    Collision_ExcludeManagedInstances();
    EXPECT_FALSE(Entered(managed));
    managed->SetPosition(4, 4);
    Collision_RefreshQueued();
    EXPECT_FALSE(Entered(managed)) << "no entry on update";
    CObject* object = nullptr;
    // A tree search would miss these instances now, so the answer changes to 2 and their object is
    // scanned.
    EXPECT_EQ(Collision_PrepareTarget(OBJ_MANAGED, &object), 2);
    Collision_IncludeManagedInstances();
    EXPECT_TRUE(Entered(managed));
}

TEST_F(CollisionTrees, QueuingAgainMovesAnInstanceToTheHead)
{
    CInstance* first = Place(OBJ_EVENTS, 0, 0);
    CInstance* second = Place(OBJ_EVENTS, 20, 0);
    CollisionQueue& queue = CollisionCheckQueue();
    // Placing the instances may have queued them already, so the queue starts empty for the order
    // to be known.
    queue.Clear();
    first->QueueCollisionCheck();
    second->QueueCollisionCheck();
    EXPECT_EQ(queue.Head(), second);
    first->QueueCollisionCheck();
    EXPECT_EQ(queue.PopFront(), first);
    EXPECT_EQ(queue.PopFront(), second);
    EXPECT_EQ(queue.PopFront(), nullptr);
    Place(OBJ_PLAIN, 40, 0)->QueueCollisionCheck();
    EXPECT_EQ(queue.Head(), nullptr) << "an object without collision events is never checked";
}

// Enough moves and removals, at the tail and in the middle, that the queue drops and closes up its gaps on the way:
// the order stays that of a list where each move goes to the head.
TEST_F(CollisionTrees, AQueueKeepsItsOrderThroughManyMovesAndRemovals)
{
    constexpr int32_t kCount = 200;
    std::vector<CInstance*> instances;
    // A grid of 20 to a row, 40 apart, so the squares of 8 never touch.
    for (int32_t i = 0; i < kCount; ++i)
        instances.push_back(Place(OBJ_EVENTS, float(i % 20) * 40, float(i / 20) * 40));
    CollisionQueue& queue = CollisionCheckQueue();
    queue.Clear();
    // A plain list kept in step with the queue as the model: an instance is taken out wherever it
    // is and put in again at one end, so it never appears twice.
    std::list<CInstance*> expected; // from the head
    auto toHead = [&](CInstance* instance) {
        expected.remove(instance);
        expected.push_front(instance);
        instance->QueueCollisionCheck();
    };
    for (CInstance* instance : instances)
        toHead(instance);
    // As a physics room's frames queue every instance again, tail first: the gaps gather at the tail.
    for (int32_t round = 0; round < 3; ++round) {
        // Walks a copy, since toHead changes the list being read. Going from tail to head leaves
        // the order as it was: of a, b, c, first c goes to the head, then b, then a, giving a, b,
        // c again.
        for (CInstance* instance : std::vector<CInstance*>(expected.rbegin(), expected.rend()))
            toHead(instance);
    }
    // 37 and 200 share no factor, so the first 200 steps move each instance once in scattered
    // order, and the last 100 move half of them again.
    for (int32_t i = 0; i < 300; ++i)
        toHead(instances[size_t(i * 37 % kCount)]);
    // Takes out 29 instances, 0 to 196 in steps of 7, from all over the queue.
    for (int32_t i = 0; i < kCount; i += 7) {
        expected.remove(instances[size_t(i)]);
        queue.Remove(instances[size_t(i)]);
        EXPECT_FALSE(queue.Holds(instances[size_t(i)]));
    }
    // Moves 67 different instances to the head. Instance 0, just removed, is among them, so
    // entering anew is covered as well as moving.
    for (int32_t i = 0; i < kCount; ++i) {
        if (i % 3 == 0)
            toHead(instances[size_t(i * 53 % kCount)]);
    }
    // Instances 1, 9, 17, 25 and 33 are still queued, so a push to the tail has to move them and
    // not add them a second time.
    for (int32_t i = 1; i < 40; i += 8) {
        expected.remove(instances[size_t(i)]);
        expected.push_back(instances[size_t(i)]);
        queue.PushBack(instances[size_t(i)]);
    }
    toHead(instances[3]);
    std::vector<CInstance*> popped;
    while (CInstance* instance = queue.PopFront()) {
        EXPECT_FALSE(queue.Holds(instance));
        popped.push_back(instance);
    }
    // Comparing the whole sequence also catches an instance lost or handed out twice.
    EXPECT_EQ(popped, std::vector<CInstance*>(expected.begin(), expected.end()));
}

// A refill is the pushes to the tail it stands for, repeats included, whatever the queue held before.
TEST_F(CollisionTrees, ARefillLeavesTheOrderOfItsPushesToTheTail)
{
    std::vector<CInstance*> instances;
    for (int32_t i = 0; i < 12; ++i)
        instances.push_back(Place(OBJ_EVENTS, float(i) * 40, 0));
    CollisionQueue& queue = CollisionCheckQueue();
    // Fills the queue with the even instances first; 2, 4, 6, 8 and 10 are not in the refill and
    // must be gone after it.
    for (int32_t i = 0; i < 12; i += 2)
        instances[size_t(i)]->QueueCollisionCheck();
    // Instances 3 and 0 come twice, and the later push decides their place: from the head the
    // result is 5, 3, 7, 0, 9.
    const std::vector<CInstance*> pushed = {instances[3], instances[0], instances[5], instances[3],
                                            instances[7], instances[0], instances[9]};
    std::list<CInstance*> expected; // from the head
    for (CInstance* instance : pushed) {
        expected.remove(instance);
        expected.push_back(instance);
    }
    queue.Refill(pushed);
    std::vector<CInstance*> popped;
    while (CInstance* instance = queue.PopFront())
        popped.push_back(instance);
    EXPECT_EQ(popped, std::vector<CInstance*>(expected.begin(), expected.end()));
    for (CInstance* instance : instances)
        EXPECT_FALSE(queue.Holds(instance));
}

} // namespace
