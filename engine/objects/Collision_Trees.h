// The three collision trees (one per collision space: 0 the room, 1 the other layer spaces, 2 the GUI-space UI
// layers) and the two queues that batch their upkeep. Bounding boxes are computed by the instance
// (Instance_BoundingBox.cpp); this module decides which instances have an entry and when it moves.
//
// Invariants:
//   - An instance has an entry exactly while m_treeSpace names the space of the tree it went into (flag 0x8000,
//     which scripts read, follows it; code that copies or clears the flags word cannot orphan an entry), at its box
//     {min, min, max, max} of its last update (a busy tree keeps an older one, and removal then falls back to the
//     root's cover). A freed instance is in no tree and on no queue.
//   - The trees hold only instances that can matter: solid ones, those whose objects have collision events (object
//     flag 0x08) or were asked for by a query (0x20), and every instance with a sprite or mask once a query asked
//     for all (the all-instances mode). Instances whose flags meet the exclusion mask (destroyed, deactivated, in a
//     tree already, awaiting deferred destruction; managed ones while a rollback game runs) are left out of rebuilds
//     and of entry on demand.
//   - CollisionBoundsQueue holds the instances whose box and entry are stale; CollisionCheckQueue those the next
//     collision pass tests. Both are intrusive lists through the instance; an instance is on each at most once and
//     queuing it again moves it to the head; both are walked from the head.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CInstance;
class CObject;
class RTree;
struct CollisionQueueLink;

constexpr uint32_t COLLISION_EXCLUSION_DEFAULT = 0x108003;
constexpr int32_t COLLISION_SPACES = 3;

// One of the two queues: the link it uses in every instance names it. The queue is an array with its head last, so
// that a walk from the head can ask of memory the instances far ahead without reading the ones between; an instance
// taken out from the middle leaves a gap, and the gaps are closed up once they are most of the array. The last item
// is never a gap. An instance's index is its slot plus the slots the array has moved down by (m_base), so that the
// gaps at the tail go without touching the instances.
class CollisionQueue {
public:
    explicit CollisionQueue(CollisionQueueLink CInstance::*link) : m_link(link) {}

    bool Holds(const CInstance* instance) const;
    // At the head; an instance already queued moves there.
    void PushFront(CInstance* instance);
    // At the tail; an instance already queued moves there. Costs the length of the queue.
    void PushBack(CInstance* instance);
    void Remove(CInstance* instance);
    // The head taken off; null when empty.
    CInstance* PopFront();
    CInstance* Head() const;
    // Before a walk from the head takes its next instance: the collision fields, the leaf and the leaf's parent of
    // instances eight, four and two places behind the head are asked of memory ahead of their turn, since the
    // queue's order scatters instances through it. A hint only: nothing changes.
    void PrefetchAhead() const;
    // Every instance off, its link reset.
    void Clear();
    // Emptied and filled in one pass as pushing each of these to the tail in turn would leave it: the last one
    // pushed at the tail, a repeated one where its last push put it.
    void Refill(const std::vector<CInstance*>& pushed);

private:
    CollisionQueueLink& LinkOf(CInstance* instance) const;
    // Where a queued instance lies in the array.
    size_t SlotOf(CInstance* instance) const;
    // The gaps closed up, every instance's index following its move.
    void CloseGaps();
    // The gaps a removal or a pop left last taken off, so that the head is the last item.
    void DropGapsAtHead();
    // The gaps before the tail taken off, the array moved down by them.
    void DropLeadingGaps();

    // The indices close up before the moves counted could reach past an int32_t.
    static constexpr int32_t kBaseLimit = 1 << 30;

    CollisionQueueLink CInstance::*m_link;
    std::vector<CInstance*> m_items; // the tail first, the head last; null in a gap
    size_t m_gaps = 0;
    size_t m_lead = 0;  // the gaps before the tail, all counted in m_gaps
    int32_t m_base = 0; // the slots the array has moved down by since it was last closed up or emptied
};

CollisionQueue& CollisionBoundsQueue();
CollisionQueue& CollisionCheckQueue();

// The tree of a space (0, 1 or 2), made empty when the slot is empty.
RTree* Collision_TreeForSpace(int32_t space);

// A new or restored instance: its box computed with the tree update and its collision check queued.
void Instance_RefreshCollision(CInstance* instance);
// Every stale entry of the bounds queue brought up to date (boxes recomputed with tree update); the queue ends
// empty. Every tree query does this first.
void Collision_RefreshQueued();
// Before a tree query for a target: -1 nothing can match, 1 search the trees, 2 scan the instances. Entering objects
// into the trees on their first query (flag 0x20), or every instance with a sprite or mask for the target -3 (all).
// *object is the target's object when the target is one.
int32_t Collision_PrepareTarget(int32_t target, CObject** object);

// The trees deleted and made anew from the current room's active list; with clearQueryMarks every object's 0x20
// goes first. Without a current room only the trees are made anew.
void Collision_RebuildTrees(bool clearQueryMarks);
// Empty trees and empty queues.
void Collision_ResetTrees();
// The trees deleted, their slots left empty (the purge of many instances at once rebuilds them after).
void Collision_DropTrees();

// The rollback layer's switch: managed instances out of the trees (and scanned by queries) while a rollback game
// runs; each rebuilds the trees with the query marks cleared.
void Collision_ExcludeManagedInstances();
void Collision_IncludeManagedInstances();
bool Collision_ManagedExcluded();

// The all-instances mode: on after a query for all, off when a room is cleared to its defaults.
bool Collision_AllInstancesMode();
void Collision_SetAllInstancesMode(bool on);
