// The collision pass's pairs as scripts see them: the Collision events of a crowded room, pass after pass, in the
// order each mover's own search of its space's tree gives (movers in queue order, each one's found instances depth
// first), with the stamp rule and the event relation deciding which pairs count.
#include "CollisionFixture.h"

#include "objects/Collision_Events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <set>

namespace {

using eventgame::On;
using eventgame::ROW_OTHER;

// A meets A and B (B has no event of its own); C meets only C, so A's and B's searches find C's instances and drop
// them.
enum PassObjects { OBJ_A, OBJ_B, OBJ_C };

class CollisionPass : public CollisionTest {
protected:
    void SetUp() override
    {
        CollisionTest::SetUp();
        const int32_t square = MakeSquare(8, 0);
        Load({WithSprite("obj_a", square, {On(4, OBJ_A, ROW_OTHER), On(4, OBJ_B, ROW_OTHER)}),
              WithSprite("obj_b", square), WithSprite("obj_c", square, {On(4, OBJ_C, ROW_OTHER)})});
    }

    static bool HasEvent(const CInstance* self, const CInstance* other)
    {
        const int32_t a = self->i_objectindex, b = other->i_objectindex;
        return (a == OBJ_A && b != OBJ_C) || (a == OBJ_C && b == OBJ_C);
    }

    static std::vector<CInstance*> Found(CInstance* mover)
    {
        const float* b = mover->i_bbox;
        const float min[2] = {std::min(b[0], b[2]), std::min(b[1], b[3])};
        const float max[2] = {std::max(b[0], b[2]), std::max(b[1], b[3])};
        std::vector<CInstance*> found;
        Collision_TreeForSpace(mover->CollisionSpace())
            ->Query(
                min, max,
                [](CInstance* instance, void* context) {
                    static_cast<std::vector<CInstance*>*>(context)->push_back(instance);
                    return true;
                },
                &found);
        return found;
    }

    // The check queue from its head, left as it was.
    static std::vector<CInstance*> QueuedMovers()
    {
        CollisionQueue& queue = CollisionCheckQueue();
        std::vector<CInstance*> movers;
        while (CInstance* mover = queue.PopFront())
            movers.push_back(mover);
        for (CInstance* mover : movers)
            queue.PushBack(mover);
        return movers;
    }

    // The events the next pass runs when every queued mover searches its tree from the root in its turn.
    static std::vector<std::string> EventsOfOneSearchPerMover()
    {
        Collision_RefreshQueued();
        std::vector<std::pair<CInstance*, CInstance*>> pairs;
        std::set<CInstance*> searched;
        for (CInstance* mover : QueuedMovers()) {
            if (mover->m_Instflags & INSTANCE_NOT_ALIVE)
                continue;
            for (CInstance* found : Found(mover)) {
                if (found != mover && !searched.count(found) && (HasEvent(mover, found) || HasEvent(found, mover)))
                    pairs.emplace_back(mover, found);
            }
            searched.insert(mover);
        }
        std::vector<std::string> events;
        for (auto [mover, found] : pairs) {
            if (!mover->CollidesWith(found, false) || ((mover->m_Instflags | found->m_Instflags) & INSTANCE_DEACTIVATED))
                continue;
            if (HasEvent(mover, found))
                events.push_back("other@" + std::to_string(mover->m_id));
            if (HasEvent(found, mover))
                events.push_back("other@" + std::to_string(found->m_id));
        }
        return events;
    }
};

TEST_F(CollisionPass, EveryPassRunsTheEventsOfOneSearchPerMoverInQueueOrder)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> position(0, 160);
    std::uniform_real_distribution<float> step(-3, 3);
    std::vector<CInstance*> instances;
    for (int32_t i = 0; i < 400; ++i)
        instances.push_back(Place(int32_t(random() % 3), position(random), position(random)));
    // A few live in the other layer space's tree, whose instances never meet the room's.
    for (size_t i = 0; i < instances.size(); i += 9) {
        instances[i]->RemoveTreeEntry();
        instances[i]->m_Instflags |= INSTANCE_UI_ROOM_SPACE;
        Instance_RefreshCollision(instances[i]);
    }
    Collision_Events();
    size_t events = 0;
    for (int32_t pass = 0; pass < 6; ++pass) {
        for (CInstance* instance : instances) {
            if (random() % 4 != 0 && !(instance->m_Instflags & INSTANCE_NOT_ALIVE))
                instance->SetPosition(instance->i_x + step(random), instance->i_y + step(random));
        }
        // Queued movers that are gone, one that sleeps, one that searches a space its entry has not reached yet, and
        // one whose box was made anew while a search walked its tree (as a search's callbacks may), its entry left
        // behind.
        CInstance* stale = instances[size_t(random() % instances.size())];
        while (CollisionBoundsQueue().Holds(stale) || (stale->m_Instflags & INSTANCE_NOT_ALIVE))
            stale = instances[size_t(random() % instances.size())];
        stale->i_x += 6;
        stale->i_y += 6;
        RTree* tree = Collision_TreeForSpace(stale->CollisionSpace());
        tree->m_busy = true;
        stale->ComputeBoundingBox(true);
        tree->m_busy = false;
        stale->QueueCollisionCheck();
        CInstance::DestroyWithEvents(instances[size_t(random() % instances.size())]);
        instances[size_t(random() % instances.size())]->Deactivate();
        CInstance* switching = instances[size_t(random() % instances.size())];
        while (CollisionBoundsQueue().Holds(switching))
            switching = instances[size_t(random() % instances.size())];
        switching->m_Instflags ^= INSTANCE_UI_ROOM_SPACE;
        switching->QueueCollisionCheck();
        const std::vector<std::string> expected = EventsOfOneSearchPerMover();
        eventgame::g_log.clear();
        Collision_Events();
        ASSERT_EQ(Log(), expected) << "pass " << pass;
        events += expected.size();
    }
    EXPECT_GT(events, 300u) << "a crowded room";
}

// Movers with precise masks and sprites of several frames stay queued after their pass, since their masks may change
// without a move: the next pass searches them again in the order they took their turns, with any queued since at the
// head.
class AnimatedPass : public CollisionPass {
protected:
    void SetUp() override
    {
        CollisionTest::SetUp();
        const int32_t still = MakeSquare(8, 1);
        const int32_t animated = MakeSprite(std::vector<std::string>(8, std::string(8, '#')), 1, 2);
        Load({WithSprite("obj_animated", animated, {On(4, OBJ_A, ROW_OTHER)}),
              WithSprite("obj_still", still, {On(4, OBJ_A, ROW_OTHER)})});
    }

    static std::vector<CInstance*> Animated(const std::vector<CInstance*>& movers)
    {
        std::vector<CInstance*> animated;
        std::copy_if(movers.begin(), movers.end(), std::back_inserter(animated),
                     [](const CInstance* mover) { return mover->i_objectindex == OBJ_A; });
        return animated;
    }
};

TEST_F(AnimatedPass, AnimatedMoversStayQueuedInTheOrderOfTheirTurns)
{
    // Apart, so that no pair meets and queues its found instance at the head.
    std::mt19937 random(11);
    std::vector<CInstance*> instances;
    for (int32_t i = 0; i < 3000; ++i)
        instances.push_back(Place(int32_t(random() % 2), float(i % 60) * 12, float(i / 60) * 12));
    for (int32_t i = 0; i < 500; ++i)
        instances[size_t(random() % instances.size())]->QueueCollisionCheck();
    Collision_RefreshQueued();
    const std::vector<CInstance*> turns = Animated(QueuedMovers());
    ASSERT_GT(turns.size(), 1000u);
    Collision_Events();
    EXPECT_EQ(QueuedMovers(), turns);
    Collision_Events();
    EXPECT_EQ(QueuedMovers(), turns) << "held again by a pass that moved nothing";

    CInstance* moved = turns[turns.size() / 2];
    moved->SetPosition(moved->i_x + 1, moved->i_y);
    Collision_Events();
    std::vector<CInstance*> expected = {moved};
    std::copy_if(turns.begin(), turns.end(), std::back_inserter(expected),
                 [moved](const CInstance* mover) { return mover != moved; });
    EXPECT_EQ(QueuedMovers(), expected);
}

} // namespace
