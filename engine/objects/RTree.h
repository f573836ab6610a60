// The spatial index of instances: a two-dimensional R-tree (Guttman, quadratic split) whose leaf entries carry
// instance pointers by their bounding rectangles. Collision_Trees.h keeps one per collision space and decides which
// instances it holds; the collision pass and the queries search it.
//
// Invariants:
//   - A node holds at most 6 branches; every node but the root holds at least 2. Leaves are level 0, a node's
//     level is one more than its children's.
//   - Nodes come from blocks of zeroed nodes with a free list, so that insertions and removals during a frame do not
//     allocate; a tree gives its blocks back only when it is deleted, without walking the nodes. The first block
//     holds 16 nodes and each next one twice as many, up to 1024: a room makes a tree per collision space, most of
//     which stay small.
//   - Every node but the root knows its parent and its slot there. A tree that notes homes (the collision trees)
//     writes each entry's leaf into its instance (CInstance::m_treeHome, with the tree's serial number), so that the
//     entry can be removed from its leaf without a search; that is the only use it makes of the instance pointers.
//     Other trees never dereference them.
//   - `m_busy` is true only while a search walks the tree. It is no lock: the entry upkeep skips moving an entry while
//     it is set, since a search's callbacks may recompute bounding boxes.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;

struct RTreeRect {
    float minX, minY, maxX, maxY;
};

struct RTreeNode;

struct RTreeBranch {
    RTreeRect rect;
    RTreeNode* child;   // null in a leaf
    CInstance* data;    // leaves only
};

// A node's branches are kept field by field, so that one vector test takes four of them at once: the sides of four
// slots fill a cache line (a quarter), the node's own fields and its children another. The search and the choice of
// subtree test both quarters whatever the count, which a branch would mispredict at random, and mask the result;
// slots count and up are unused (the two past the sixth pad the second quarter and stay zero). A slot holds a child
// in an inner node and an instance in a leaf, never both, so the two share their words, and the pool lays nodes on
// line boundaries, since the searches and insertions that walk the tree wait on its memory.
struct alignas(64) RTreeNode {
    int32_t count;      // branches in use
    int16_t level;      // 0 a leaf; -1 just taken from the pool
    int16_t slot;       // its branch in its parent, so that the walks up need not look for it there
    RTreeNode* parent;  // null at the root
    union {
        RTreeNode* child[6]; // inner nodes
        CInstance* data[6];  // leaves
    };
    struct Quarter {
        float minX[4];
        float minY[4];
        float maxX[4];
        float maxY[4];
    };
    Quarter quarter[2]; // slots 0 to 3, then 4 to 7

    RTreeRect Rect(int32_t i) const
    {
        const Quarter& q = quarter[i >> 2];
        const int32_t k = i & 3;
        return RTreeRect{q.minX[k], q.minY[k], q.maxX[k], q.maxY[k]};
    }
    RTreeBranch Branch(int32_t i) const
    {
        return level > 0 ? RTreeBranch{Rect(i), child[i], nullptr} : RTreeBranch{Rect(i), nullptr, data[i]};
    }
    void SetRect(int32_t i, const RTreeRect& r)
    {
        Quarter& q = quarter[i >> 2];
        const int32_t k = i & 3;
        q.minX[k] = r.minX;
        q.minY[k] = r.minY;
        q.maxX[k] = r.maxX;
        q.maxY[k] = r.maxY;
    }
};
static_assert(sizeof(RTreeNode) == 192);

// Where an entry of a tree that notes homes lies: its leaf, in the tree of that serial number.
struct RTreeHome {
    RTreeNode* leaf = nullptr;
    uint64_t tree = 0;
};

// A line piece as the line search takes it: a start point and its extents, the x extent not negative.
struct RTreeLine {
    float x0, y0;
    float dx, dy;
};

// Whether the line meets the rectangle (the right and bottom edges widened by one pixel).
bool Line_HitsRect(const RTreeLine& line, const RTreeRect& rect);

class RTree {
public:
    static constexpr int32_t kMaxBranches = 6;
    static constexpr int32_t kMinBranches = 2;
    static constexpr int32_t kNodesPerBlock = 1024; // the largest block
    static constexpr int32_t kFirstBlockNodes = 16;

    // Found is given each leaf entry the search meets; false ends the whole search.
    using Callback = bool (*)(CInstance* instance, void* context);

    // An empty leaf as the root.
    RTree();
    ~RTree();
    RTree(const RTree&) = delete;
    RTree& operator=(const RTree&) = delete;

    // From now on every entry placed in a leaf has its home noted in its instance.
    void NoteHomes() { m_notesHomes = true; }

    void AddEntry(const float min[2], const float max[2], CInstance* instance);
    // True when the instance was not found under the rectangle (nothing changes), false when it was removed. The
    // leaf entry is found by its instance alone; the rectangle only steers the descent.
    bool RemoveEntry(const RTreeRect& rect, CInstance* instance);
    // The same removal reached through the instance's noted home: false, and nothing changes, when the tree notes no
    // homes or the home is not a leaf of this tree holding the instance. Where both find the entry, the tree ends the
    // same as after RemoveEntry.
    bool RemoveAtHome(CInstance* instance);
    // The entry reached through its noted home given a new rectangle: the tree ends as after RemoveAtHome and then
    // AddEntry. False, and nothing changes, when RemoveAtHome would fail, take a node out for reinsertion or replace
    // the root by its child (the caller removes and adds). Where the insertion would choose the entry's own leaf
    // again, the entry goes back into it without a second walk of the tree.
    bool MoveAtHome(CInstance* instance, const RTreeRect& rect);
    // The number of leaf entries whose rectangle overlaps [min, max] (touching counts), each handed to the callback
    // depth first in slot order until it answers false. The tree is busy meanwhile.
    int32_t Query(const float min[2], const float max[2], Callback callback, void* context);
    // The same walk from `node` with Line_HitsRect in place of the overlap, adding to *found; false when the callback
    // stopped it. It leaves the busy flag to its caller.
    bool QueryLine(const RTreeNode* node, const RTreeLine& line, int32_t* found, Callback callback, void* context);
    // The leaves whose branches overlap the rectangle (a root that is a leaf, if it holds any entry) into *leaves,
    // depth first in slot order: every leaf holding an entry that overlaps a rectangle inside this one, in the order
    // Query from that rectangle meets them. It leaves the busy flag to its caller.
    void LeavesOverlapping(const RTreeRect& rect, std::vector<const RTreeNode*>* leaves) const;
    // The entries of the leaves, in their order and each leaf's in slot order, whose rectangles overlap the
    // rectangle, appended to *found but for `skip`.
    static void EntriesOverlapping(const std::vector<const RTreeNode*>& leaves, const RTreeRect& rect,
                                   const CInstance* skip, std::vector<CInstance*>* found);
    // The leaf of this tree holding the instance, by its noted home, with its slot there; null when RemoveAtHome would
    // not find it.
    const RTreeNode* LeafOf(CInstance* instance, int32_t* slot) const { return HomeOf(instance, slot); }
    // A hint ahead of a move: the parent of the instance's noted leaf asked of memory, when that leaf is a node of
    // this tree (the leaf is read). Nothing changes.
    void PrefetchAboveHome(const CInstance* instance) const;

    // The rectangle covering all branches of the node.
    static RTreeRect CoverOf(const RTreeNode* node);
    static bool Overlap(const RTreeRect& a, const RTreeRect& b);

    const RTreeNode* Root() const { return m_root; }

    bool m_busy = false;

private:
    RTreeNode* NewNode();
    void ReleaseNode(RTreeNode* node);

    // The branch inserted at `level`, descending from the root and splitting on the way back; a root that splits gets
    // a new root above it.
    void InsertAtLevel(const RTreeBranch& branch, int32_t level);
    // True when the node was full and split, the new sibling in *split.
    bool AddBranch(const RTreeBranch& branch, RTreeNode* node, RTreeNode** split);
    void SplitFull(RTreeNode* node, const RTreeBranch& branch, RTreeNode** split);
    // A branch into a slot: its child learns its parent, or its instance its home.
    void Place(const RTreeBranch& branch, RTreeNode* node, int32_t slot);
    // A branch of the node back into a slot of it: a child learns its slot, and an instance's home, this leaf
    // already, is left alone, so that a split does not write to the records of the entries it keeps.
    void Keep(const RTreeBranch& branch, RTreeNode* node, int32_t slot);
    // False when the instance was found and removed below the node; underfull children go to the reinsert list.
    bool RemoveBelow(const RTreeRect& rect, CInstance* instance, RTreeNode* node);
    // After the entry of rectangle `left` left its leaf: each node of the path up from the leaf that fell below the
    // minimum is taken out of its parent for reinsertion, the others' branches shrink to their covers.
    void CondenseFrom(RTreeNode* leaf, RTreeRect left);
    // The branches of the nodes taken out inserted again at their levels, then a one-branch root collapsed.
    void ReinsertAndCollapse();
    void Disconnect(RTreeNode* node, int32_t index);
    // The noted leaf of the instance with its slot there; null when RemoveAtHome would not find it.
    RTreeNode* HomeOf(CInstance* instance, int32_t* slot) const;
    bool Search(const RTreeNode* node, const RTreeRect& rect, int32_t* found, Callback callback, void* context);
    // Each node of level `bottom` the rectangle overlaps, handed to `visit` with its overlapping slots in the order
    // Search meets them; false from `visit` ends the walk, which then answers false.
    template <typename Visit>
    static bool WalkOverlapping(const RTreeNode* node, const RTreeRect& rect, int32_t bottom, Visit visit);
    // The leaf's entries of the slots given as bits, lowest first; false when the callback stopped the search.
    static bool SearchLeaf(const RTreeNode* leaf, uint32_t slots, int32_t* found, Callback callback, void* context);

    static constexpr int32_t kMaxDepth = 64;

    std::vector<RTreeNode*> m_blocks;
    uint64_t m_serial; // unique in the process, so that a home in a deleted tree is never taken for one in this
    bool m_notesHomes = false;
    int32_t m_newestNodes = 0;  // nodes of the newest block
    int32_t m_usedInNewest = 0; // of those, handed out
    RTreeNode* m_freeList = nullptr;
    RTreeNode* m_root = nullptr;
    // Nodes of a removal waiting to have their branches inserted again: at most one per level of the tree.
    static constexpr int32_t kMaxReinsert = 64;
    RTreeNode* m_reinsert[kMaxReinsert] = {};
    int32_t m_reinsertCount = 0;
};

// The busy mark of a walk, cleared however the walk ends (a callback may raise a script error).
class RTreeBusy {
public:
    explicit RTreeBusy(RTree* tree) : m_tree(tree) { m_tree->m_busy = true; }
    ~RTreeBusy() { m_tree->m_busy = false; }
    RTreeBusy(const RTreeBusy&) = delete;
    RTreeBusy& operator=(const RTreeBusy&) = delete;

private:
    RTree* m_tree;
};
