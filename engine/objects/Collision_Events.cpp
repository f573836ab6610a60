#include "objects/Collision_Events.h"

#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/Collision_Hooks.h"
#include "objects/Collision_Trees.h"
#include "objects/Event_Dispatch.h"
#include "objects/Instance_Collision.h"
#include "objects/Object_Startup.h"
#include "objects/RTree.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int32_t kTypeCollision = 4;
constexpr size_t kFirstPairCapacity = 32;

// The last answer to whether instances of two objects make a pair: movers mostly meet instances of few objects.
struct RelationMemo {
    int32_t mover = -1;
    int32_t found = -1;
    bool related = false;
};

struct PassState {
    std::vector<CollisionPair> pairs; // the pass's pairs, in the order they are resolved
    std::vector<CInstance*> held;     // animated precise movers, tested again next pass
    RelationMemo memo;
    uint32_t pass = 0;
};

PassState g_pass;

int32_t PassNumber()
{
    return int32_t(g_pass.pass);
}

bool HasCollisionEvent(CObject* object, int32_t otherObject)
{
    return object && object->FindEvent(kTypeCollision, otherObject);
}

// Either object has a collision event with the other (exact look-ups: the tables hold the descendants already).
bool Related(const CInstance* mover, const CInstance* found)
{
    RelationMemo& memo = g_pass.memo;
    if (memo.mover != mover->i_objectindex || memo.found != found->i_objectindex) {
        memo.mover = mover->i_objectindex;
        memo.found = found->i_objectindex;
        memo.related = HasCollisionEvent(mover->m_pObject, found->i_objectindex) ||
                       HasCollisionEvent(found->m_pObject, mover->i_objectindex);
    }
    return memo.related;
}

void AddPair(CInstance* mover, CInstance* found)
{
    std::vector<CollisionPair>& pairs = g_pass.pairs;
    if (pairs.size() == pairs.capacity())
        pairs.reserve(2 * std::max(pairs.capacity(), kFirstPairCapacity));
    pairs.push_back(CollisionPair{mover, found});
}

// Each instance the mover's box meets: a pair when either object has a collision event with the other, unless it
// is the mover itself or was a mover earlier in this pass (the pair was considered from its side).
bool CollectFound(CInstance* found, void* context)
{
    auto* mover = static_cast<CInstance*>(context);
    if (found != mover && found->m_collisionPass != PassNumber() && Related(mover, found))
        AddPair(mover, found);
    return true;
}

void Search(CInstance* mover)
{
    const float* b = mover->i_bbox;
    const float min[2] = {std::min(b[0], b[2]), std::min(b[1], b[3])};
    const float max[2] = {std::max(b[0], b[2]), std::max(b[1], b[3])};
    Collision_TreeForSpace(mover->CollisionSpace())->Query(min, max, CollectFound, mover);
}

// A precise mask that animates can meet something without the instance moving.
bool Animated(const CInstance* instance)
{
    CollisionSprite sprite{};
    return (instance->m_Instflags & INSTANCE_PRECISE) &&
           Collision_SpriteOf(Collision_SpriteIndex(instance), &sprite) && sprite.frames > 1;
}

void CollectMovers()
{
    CollisionQueue& queue = CollisionCheckQueue();
    g_pass.held.clear();
    g_pass.memo = RelationMemo{};
    for (queue.PrefetchAhead(); CInstance* mover = queue.PopFront(); queue.PrefetchAhead()) {
        if (mover->m_Instflags & INSTANCE_NOT_ALIVE)
            continue;
        Search(mover);
        if (Animated(mover))
            g_pass.held.push_back(mover);
        mover->m_collisionPass = PassNumber();
    }
    ++g_pass.pass;
    queue.Clear();
    for (CInstance* mover : g_pass.held)
        queue.PushBack(mover);
}

bool Solid(const CInstance* instance)
{
    return instance->m_Instflags & INSTANCE_SOLID;
}

void MoveBack(CInstance* instance)
{
    instance->SetPosition(instance->i_xprevious, instance->i_yprevious);
    if (instance->pPath && instance->pPath->i_pathindex >= 0)
        instance->SetPathPosition(instance->pPath->i_pathpositionprevious);
}

// The solid move-back, both events, and in the compatibility mode the re-step of a solid pair.
void SolidAndEvents(CInstance* mover, CInstance* found)
{
    if (Solid(mover) || Solid(found)) {
        MoveBack(mover);
        MoveBack(found);
    }
    PerformEventOwn(mover, found, kTypeCollision, found->i_objectindex);
    PerformEventOwn(found, mover, kTypeCollision, mover->i_objectindex);
    if (!Collision_CompatibilityMode() || (!Solid(mover) && !Solid(found)))
        return;
    Motion_AdvancePath(mover);
    Motion_AdvancePath(found);
    mover->SetPosition(mover->i_x + mover->i_hspeed, mover->i_y + mover->i_vspeed);
    found->SetPosition(found->i_x + found->i_hspeed, found->i_y + found->i_vspeed);
    if (mover->CollidesWith(found, false)) {
        MoveBack(mover);
        MoveBack(found);
    }
}

bool Alive(const CInstance* instance)
{
    return !(instance->m_Instflags & INSTANCE_NOT_ALIVE);
}

// While managed instances are out of the trees: every own instance of the one object against every own instance of
// the other, for the pairs of objects where either is managed.
void ResolveManagedPair(int32_t smaller, int32_t larger)
{
    CObject* a = Object_FindByIndex(smaller);
    CObject* b = Object_FindByIndex(larger);
    if (!a || !b || !((a->m_flags | b->m_flags) & OBJECT_MANAGED))
        return;
    for (CObjectInstanceNode* e = a->m_instances.m_pHead; e; e = e->m_pNext) {
        for (CObjectInstanceNode* f = b->m_instances.m_pHead; f; f = f->m_pNext) {
            if (Alive(e->m_pInstance) && Alive(f->m_pInstance) && e->m_pInstance->CollidesWith(f->m_pInstance, true))
                SolidAndEvents(e->m_pInstance, f->m_pInstance);
        }
    }
}

} // namespace

void Collision_Events()
{
    g_pass.pairs.clear();
    Collision_RefreshQueued();
    CollectMovers();
    // Events only queue instances for the next pass; the list itself stays as collected.
    for (size_t i = 0; i < g_pass.pairs.size(); ++i)
        Collision_ResolvePair(g_pass.pairs[i]);
    if (Collision_ManagedExcluded())
        CollisionPairSet_ForEach(ResolveManagedPair);
}

void Collision_ResolvePair(const CollisionPair& pair)
{
    CInstance* mover = pair.mover;
    CInstance* found = pair.found;
    if (!mover->CollidesWith(found, false))
        return;
    if ((mover->m_Instflags | found->m_Instflags) & INSTANCE_DEACTIVATED)
        return;
    found->QueueCollisionCheck();
    SolidAndEvents(mover, found);
}
