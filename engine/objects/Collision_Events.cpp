#include "objects/Collision_Events.h"

#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/Collision_Hooks.h"
#include "objects/Collision_Trees.h"
#include "objects/Event_Dispatch.h"
#include "objects/Instance_Collision.h"
#include "objects/Object_Startup.h"
#include "objects/RTree.h"
#include "script/Event_Numbers.h"

#include <algorithm>
#include <vector>

namespace {

void Collision_ResolvePair(const CollisionPair& pair);

constexpr size_t kFirstPairCapacity = 32;

// The last answer to whether instances of two objects make a pair: movers mostly meet instances of few objects.
struct RelationMemo {
    int32_t mover = -1;
    int32_t found = -1;
    bool related = false;
};

// A leaf holding this many movers whose entries lie at their boxes has them searched together; a lone one searches
// from the root.
constexpr int32_t kJointMovers = 2;

enum class TurnSearch : uint8_t { Pending, Joint, Own };

// A mover's turn: its leaf when a joint search may find for it, how its search went and, for a joint one, the run of
// the found list that is its.
struct MoverTurn {
    CInstance* mover;
    const RTreeNode* leaf;
    TurnSearch search;
    uint32_t begin;
    uint32_t end;
};

struct PassState {
    std::vector<CollisionPair> pairs; // the pass's pairs, in the order they are resolved
    std::vector<CInstance*> held;     // animated precise movers, tested again next pass
    RelationMemo memo;
    uint32_t pass = 0;
    std::vector<MoverTurn> turns; // the movers in queue order
    std::vector<CInstance*> met;  // what the joint searches found, mover by mover
    std::vector<const RTreeNode*> nearLeaves;
};

PassState g_pass;

int32_t PassNumber()
{
    return int32_t(g_pass.pass);
}

bool HasCollisionEvent(CObject* object, int32_t otherObject)
{
    return object && object->FindEvent(EVENT_COLLISION, otherObject);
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
void ConsiderFound(CInstance* mover, CInstance* found)
{
    if (found != mover && found->m_collisionPass != PassNumber() && Related(mover, found))
        AddPair(mover, found);
}

bool CollectFound(CInstance* found, void* context)
{
    ConsiderFound(static_cast<CInstance*>(context), found);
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

// The leaf holding the mover's entry when the entry lies in the tree its search walks, at the box the search starts
// from: every entry its box meets is then one its entry meets, which a joint walk finds. Null otherwise.
const RTreeNode* LeafAtBox(CInstance* mover)
{
    const int32_t space = mover->CollisionSpace();
    if (mover->m_treeSpace != space)
        return nullptr;
    int32_t slot = 0;
    const RTreeNode* leaf = Collision_TreeForSpace(space)->LeafOf(mover, &slot);
    if (!leaf)
        return nullptr;
    const float* b = mover->i_bbox;
    const RTreeRect entry = leaf->Rect(slot);
    const bool atBox = entry.minX == std::min(b[0], b[2]) && entry.minY == std::min(b[1], b[3]) &&
                       entry.maxX == std::max(b[0], b[2]) && entry.maxY == std::max(b[1], b[3]);
    return atBox ? leaf : nullptr;
}

// The mover given its turn. A turn noted in an instance is its own only while the mover of that turn is the instance:
// notes of earlier passes are never cleared.
void TakeTurn(CInstance* mover)
{
    mover->m_passTurn = int32_t(g_pass.turns.size());
    g_pass.turns.push_back(MoverTurn{mover, LeafAtBox(mover), TurnSearch::Pending, 0, 0});
}

// The waiting movers whose entries lie at their boxes in the leaf, as slot bits, with their turns.
uint32_t WaitingMovers(const RTreeNode* leaf, int32_t turnOfSlot[RTree::kMaxBranches])
{
    uint32_t slots = 0;
    for (int32_t slot = 0; slot < leaf->count; ++slot) {
        const CInstance* entry = leaf->data[slot];
        const int32_t turn = entry->m_passTurn;
        if (turn < 0 || size_t(turn) >= g_pass.turns.size())
            continue;
        const MoverTurn& t = g_pass.turns[size_t(turn)];
        if (t.mover == entry && t.leaf == leaf && t.search == TurnSearch::Pending) {
            turnOfSlot[slot] = turn;
            slots |= 1u << slot;
        }
    }
    return slots;
}

// The waiting movers of the turn's leaf searched together when there are enough of them: the leaves near all of
// them found in one walk, and each mover's entries met there taken leaf by leaf, as its own search meets them.
// Otherwise the turn's mover searches alone in its turn.
void SearchLeafMovers(MoverTurn& turn)
{
    int32_t turnOfSlot[RTree::kMaxBranches] = {};
    const RTreeNode* leaf = turn.leaf;
    const uint32_t slots = leaf ? WaitingMovers(leaf, turnOfSlot) : 0;
    if (__builtin_popcount(slots) < kJointMovers) {
        turn.search = TurnSearch::Own;
        return;
    }
    RTree* tree = Collision_TreeForSpace(turn.mover->CollisionSpace());
    RTreeBusy busy(tree);
    RTreeRect cover = leaf->Rect(__builtin_ctz(slots));
    for (uint32_t rest = slots; rest; rest &= rest - 1) {
        const RTreeRect r = leaf->Rect(__builtin_ctz(rest));
        cover = RTreeRect{std::min(cover.minX, r.minX), std::min(cover.minY, r.minY), std::max(cover.maxX, r.maxX),
                          std::max(cover.maxY, r.maxY)};
    }
    tree->LeavesOverlapping(cover, &g_pass.nearLeaves);
    for (uint32_t rest = slots; rest; rest &= rest - 1) {
        const int32_t slot = __builtin_ctz(rest);
        MoverTurn& owner = g_pass.turns[size_t(turnOfSlot[slot])];
        const RTreeRect rect = leaf->Rect(slot);
        owner.search = TurnSearch::Joint;
        owner.begin = uint32_t(g_pass.met.size());
        RTree::EntriesOverlapping(g_pass.nearLeaves, rect, owner.mover, &g_pass.met);
        owner.end = uint32_t(g_pass.met.size());
    }
}

void AddMoverPairs(const MoverTurn& turn)
{
    if (turn.search != TurnSearch::Joint) {
        Search(turn.mover);
        return;
    }
    for (uint32_t i = turn.begin; i < turn.end; ++i)
        ConsiderFound(turn.mover, g_pass.met[i]);
}

// The turns whose movers and found instances are asked of memory ahead, as the pairs are added: the queue's order
// scatters them.
constexpr size_t kTurnsAhead = 4;

// The prefetching helpers are always inlined: the compiler takes a function that only asks for memory to have no
// effect, and drops the calls to it.
[[gnu::always_inline]] inline void PrefetchTurn(size_t t)
{
    if (t >= g_pass.turns.size())
        return;
    const MoverTurn& turn = g_pass.turns[t];
    __builtin_prefetch(&turn.mover->m_collisionPass);
    for (uint32_t i = turn.begin; i < turn.end; ++i)
        __builtin_prefetch(&g_pass.met[i]->m_collisionPass);
}

// What the joint searches read of the entries of a turn's leaf, asked of memory ahead in two steps, since the entries
// are instances scattered in memory and their notes name turns anywhere in the list: the entries' turn notes this
// many turns ahead, and the turns they name half as many.
constexpr size_t kLeavesAhead = 8;

const RTreeNode* PendingLeaf(size_t t)
{
    if (t >= g_pass.turns.size())
        return nullptr;
    const MoverTurn& turn = g_pass.turns[t];
    return turn.search == TurnSearch::Pending ? turn.leaf : nullptr;
}

[[gnu::always_inline]] inline void PrefetchLeafEntries(size_t t)
{
    if (const RTreeNode* leaf = PendingLeaf(t)) {
        for (int32_t slot = 0; slot < leaf->count; ++slot)
            __builtin_prefetch(&leaf->data[slot]->m_passTurn);
    }
}

[[gnu::always_inline]] inline void PrefetchLeafTurns(size_t t)
{
    if (const RTreeNode* leaf = PendingLeaf(t)) {
        for (int32_t slot = 0; slot < leaf->count; ++slot) {
            const size_t turn = size_t(uint32_t(leaf->data[slot]->m_passTurn));
            if (turn < g_pass.turns.size())
                __builtin_prefetch(&g_pass.turns[turn]);
        }
    }
}

// Every search runs on trees that stay as they are until the events, so movers sharing a leaf are searched together
// before the turns add their pairs, each turn as its own search would.
void CollectMovers()
{
    CollisionQueue& queue = CollisionCheckQueue();
    g_pass.held.clear();
    g_pass.turns.clear();
    g_pass.met.clear();
    g_pass.memo = RelationMemo{};
    for (queue.PrefetchAhead(); CInstance* mover = queue.PopFront(); queue.PrefetchAhead()) {
        if (!(mover->m_Instflags & INSTANCE_NOT_ALIVE))
            TakeTurn(mover);
    }
    for (size_t t = 0; t < g_pass.turns.size(); ++t) {
        PrefetchLeafEntries(t + kLeavesAhead);
        PrefetchLeafTurns(t + kLeavesAhead / 2);
        if (g_pass.turns[t].search == TurnSearch::Pending)
            SearchLeafMovers(g_pass.turns[t]);
    }
    for (size_t t = 0; t < g_pass.turns.size(); ++t) {
        PrefetchTurn(t + kTurnsAhead);
        const MoverTurn& turn = g_pass.turns[t];
        AddMoverPairs(turn);
        if (Animated(turn.mover))
            g_pass.held.push_back(turn.mover);
        turn.mover->m_collisionPass = PassNumber();
    }
    ++g_pass.pass;
    queue.Refill(g_pass.held);
}

// The pairs whose instances are asked of memory ahead as the pairs are resolved: both lines of each that the
// resolution and the events read, since the pairs meet instances scattered in memory.
constexpr size_t kPairsAhead = 8;

[[gnu::always_inline]] inline void PrefetchInstance(const CInstance* instance)
{
    const char* first = reinterpret_cast<const char*>(&instance->m_pObject);
    __builtin_prefetch(first);
    __builtin_prefetch(first + 64);
}

[[gnu::always_inline]] inline void PrefetchPair(size_t i)
{
    if (i >= g_pass.pairs.size())
        return;
    PrefetchInstance(g_pass.pairs[i].mover);
    PrefetchInstance(g_pass.pairs[i].found);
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
    PerformEventOwnInstance(mover, found, EVENT_COLLISION, found->i_objectindex);
    PerformEventOwnInstance(found, mover, EVENT_COLLISION, mover->i_objectindex);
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
    for (size_t i = 0; i < g_pass.pairs.size(); ++i) {
        PrefetchPair(i + kPairsAhead);
        Collision_ResolvePair(g_pass.pairs[i]);
    }
    if (Collision_ManagedExcluded())
        CollisionPairSet_ForEach(ResolveManagedPair);
}

namespace {

// One pair: nothing unless the two still collide and neither is deactivated; the found side is queued for the next
// pass; with a solid one both go back to their previous positions; then the mover's event and the found one's.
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

} // namespace
