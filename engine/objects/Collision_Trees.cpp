#include "objects/Collision_Trees.h"

#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/Instance_Activation.h"
#include "objects/Instance_Collision.h"
#include "objects/Instance_Lists.h"
#include "objects/RTree.h"

#include <algorithm>
#include <cmath>

namespace {

// Set on every object when it is made: its instances may enter the trees at all.
constexpr uint32_t kObjectMayEnter = 0x10;
constexpr uint32_t kObjectInterest = OBJECT_COLLISION_EVENTS | OBJECT_COLLISION_QUERIED;

struct TreeState {
    RTree* trees[COLLISION_SPACES] = {};
    CollisionQueue bounds{&CInstance::m_boundsLink};
    CollisionQueue check{&CInstance::m_checkLink};
    uint32_t exclusion = COLLISION_EXCLUSION_DEFAULT;
    bool allInstances = false;
    bool managedExcluded = false;
};

TreeState g_trees;

inline RTreeRect RectOf(const CInstance* instance)
{
    const float* b = instance->i_bbox;
    return RTreeRect{std::min(b[0], b[2]), std::min(b[1], b[3]), std::max(b[0], b[2]), std::max(b[1], b[3])};
}

// The entry's own record: flag 0x8000 is what scripts read, and code that copies or clears the flags word may leave
// it behind; the space the entry went in with is the instance's own.
bool InTree(const CInstance* instance)
{
    return instance->m_treeSpace >= 0;
}

bool Finite(const RTreeRect& r)
{
    return std::isfinite(r.minX) && std::isfinite(r.minY) && std::isfinite(r.maxX) && std::isfinite(r.maxY);
}

// From its noted leaf, else under the rectangle, else wherever it lies.
void RemoveFrom(RTree* tree, const RTreeRect& rect, CInstance* instance)
{
    if (tree->RemoveAtHome(instance))
        return;
    if (tree->RemoveEntry(rect, instance) && tree->Root()->count > 0)
        tree->RemoveEntry(RTree::CoverOf(tree->Root()), instance);
}

void LeaveTree(CInstance* instance)
{
    instance->m_Instflags &= ~uint32_t(INSTANCE_IN_COLLISION_TREE);
    instance->m_treeSpace = -1;
}

// Into the tree of the space, `tree`.
void Enter(CInstance* instance, int32_t space, RTree* tree)
{
    const RTreeRect rect = RectOf(instance);
    if (!Finite(rect))
        return;
    const float min[2] = {rect.minX, rect.minY};
    const float max[2] = {rect.maxX, rect.maxY};
    tree->AddEntry(min, max, instance);
    instance->m_Instflags |= INSTANCE_IN_COLLISION_TREE;
    instance->m_treeSpace = int8_t(space);
}

// An entry that stays in its tree moved straight from its noted leaf to the current box, which is finite; false when
// the tree would rather have it removed and added (see RTree::MoveAtHome).
bool MoveWithin(RTree* tree, CInstance* instance)
{
    if (!tree->MoveAtHome(instance, RectOf(instance)))
        return false;
    instance->m_Instflags |= INSTANCE_IN_COLLISION_TREE;
    return true;
}

// Entry on a query's demand: the box made current without moving an entry, then added.
void EnterOnDemand(CInstance* instance)
{
    if ((instance->m_Instflags & g_trees.exclusion) || InTree(instance))
        return;
    if (instance->m_Instflags & INSTANCE_BBOX_DIRTY)
        instance->ComputeBoundingBox(false);
    const int32_t space = Collision_SpaceOf(instance);
    Enter(instance, space, Collision_TreeForSpace(space));
}

bool Interested(const CInstance* instance)
{
    const CObject* object = instance->m_pObject;
    return (object && (object->m_flags & kObjectInterest)) || (instance->m_Instflags & INSTANCE_SOLID);
}

// The height the trees of the room spaces have reached: fewer instances than that are scanned, not searched.
int32_t RoomTreesLevel()
{
    return std::max(Collision_TreeForSpace(0)->Root()->level, Collision_TreeForSpace(1)->Root()->level);
}

RTree* NewTree()
{
    auto* tree = new RTree();
    tree->NoteHomes();
    return tree;
}

// Collision_TreeForSpace, inline where every instance of a frame asks it.
inline RTree* TreeOf(int32_t space)
{
    RTree*& tree = g_trees.trees[space];
    if (!tree)
        tree = NewTree();
    return tree;
}

void MakeTrees()
{
    for (RTree*& tree : g_trees.trees) {
        delete tree;
        tree = NewTree();
    }
}

int32_t PrepareAll()
{
    if (g_trees.allInstances)
        return 1;
    g_trees.allInstances = true;
    for (int32_t index = 0; index < Object_Count(); ++index) {
        CObject* object = Object_FindByIndex(index);
        if (!object || (object->m_flags & kObjectInterest))
            continue;
        object->m_flags |= OBJECT_COLLISION_QUERIED;
        for (CObjectInstanceNode* node = object->m_instances.m_pHead; node; node = node->m_pNext) {
            if (node->m_pInstance->HasShape())
                EnterOnDemand(node->m_pInstance);
        }
    }
    return 1;
}

int32_t PrepareObject(CObject* object)
{
    const int32_t count = object->m_descendantInstances.m_count;
    if (count == 0)
        return -1;
    if (count < RoomTreesLevel())
        return 2;
    if ((object->m_flags & kObjectInterest) || g_trees.allInstances)
        return 1;
    object->MarkCollisionQueried();
    for (CObjectInstanceNode* node = object->m_descendantInstances.m_pHead; node; node = node->m_pNext)
        EnterOnDemand(node->m_pInstance);
    return 1;
}

} // namespace

// --- the queues

CollisionQueueLink& CollisionQueue::LinkOf(CInstance* instance) const
{
    return instance->*m_link;
}

size_t CollisionQueue::SlotOf(CInstance* instance) const
{
    return size_t(LinkOf(instance).index - m_base);
}

bool CollisionQueue::Holds(const CInstance* instance) const
{
    return (instance->*m_link).index >= 0;
}

CInstance* CollisionQueue::Head() const
{
    return m_items.empty() ? nullptr : m_items.back();
}

void CollisionQueue::DropGapsAtHead()
{
    while (!m_items.empty() && !m_items.back()) {
        m_items.pop_back();
        --m_gaps;
    }
    if (m_items.empty()) {
        m_lead = 0;
        m_base = 0;
    }
}

void CollisionQueue::CloseGaps()
{
    size_t kept = 0;
    for (CInstance* instance : m_items) {
        if (!instance)
            continue;
        LinkOf(instance).index = int32_t(kept);
        m_items[kept++] = instance;
    }
    m_items.resize(kept);
    m_gaps = 0;
    m_lead = 0;
    m_base = 0;
}

void CollisionQueue::DropLeadingGaps()
{
    m_items.erase(m_items.begin(), m_items.begin() + std::ptrdiff_t(m_lead));
    m_base += int32_t(m_lead);
    m_gaps -= m_lead;
    m_lead = 0;
}

void CollisionQueue::PushFront(CInstance* instance)
{
    CollisionQueueLink& link = LinkOf(instance);
    if (link.index >= 0) {
        if (SlotOf(instance) + 1 == m_items.size())
            return;
        Remove(instance);
    }
    link.index = int32_t(m_items.size()) + m_base;
    m_items.push_back(instance);
}

void CollisionQueue::PushBack(CInstance* instance)
{
    if (Holds(instance) && SlotOf(instance) == m_lead)
        return;
    Remove(instance);
    m_items.insert(m_items.begin(), instance);
    CloseGaps();
}

void CollisionQueue::Remove(CInstance* instance)
{
    if (!Holds(instance))
        return;
    const size_t slot = SlotOf(instance);
    LinkOf(instance) = CollisionQueueLink{};
    if (slot + 1 == m_items.size()) {
        m_items.pop_back();
        DropGapsAtHead();
        return;
    }
    m_items[slot] = nullptr;
    ++m_gaps;
    if (slot == m_lead) {
        while (!m_items[m_lead])
            ++m_lead;
    }
    // Every instance of a room may be queued again each frame, tail first: the gaps this leaves at the tail go
    // without touching an instance, by moving the array down and counting the move in the indices.
    if (m_lead > 64 && 2 * m_lead > m_items.size())
        DropLeadingGaps();
    // Closing up gaps inside costs the array's length and every instance's link, so it waits until the gaps are most
    // of it, or until the moves counted would overflow an index.
    if ((m_gaps > 64 && 2 * m_gaps > m_items.size()) || m_base > kBaseLimit)
        CloseGaps();
}

void CollisionQueue::PrefetchAhead() const
{
    // Each later step needs what the one before brought in: the leaf's address lies in the fields, the parent's in
    // the leaf. The leaf is read only through the tree whose serial its home names, never when that tree is gone.
    // The parent goes last: the call into its tree then ends the function, which needs no saved registers.
    constexpr size_t kParentAhead = 2, kLeafAhead = 4, kFieldsAhead = 8;
    const size_t count = m_items.size();
    if (count <= kParentAhead)
        return;
    const CInstance* const* head = m_items.data() + count - 1;
    if (count > kFieldsAhead) {
        if (const CInstance* instance = head[-std::ptrdiff_t(kFieldsAhead)]) {
            const char* from = reinterpret_cast<const char*>(&instance->m_pObject);
            const char* last = reinterpret_cast<const char*>(&instance->m_checkLink);
            for (const char* p = from; p < last; p += 64)
                __builtin_prefetch(p);
            __builtin_prefetch(last);
        }
    }
    if (count > kLeafAhead) {
        const CInstance* instance = head[-std::ptrdiff_t(kLeafAhead)];
        if (const RTreeNode* leaf = instance ? instance->m_treeHome.leaf : nullptr) {
            for (size_t line = 0; line < sizeof(RTreeNode); line += 64)
                __builtin_prefetch(reinterpret_cast<const char*>(leaf) + line);
        }
    }
    const CInstance* instance = head[-std::ptrdiff_t(kParentAhead)];
    if (instance && instance->m_treeSpace >= 0) {
        if (const RTree* tree = g_trees.trees[instance->m_treeSpace])
            tree->PrefetchAboveHome(instance);
    }
}

CInstance* CollisionQueue::PopFront()
{
    if (m_items.empty())
        return nullptr;
    CInstance* head = m_items.back();
    m_items.pop_back();
    DropGapsAtHead();
    LinkOf(head) = CollisionQueueLink{};
    return head;
}

void CollisionQueue::Clear()
{
    for (CInstance* instance : m_items) {
        if (instance)
            LinkOf(instance) = CollisionQueueLink{};
    }
    m_items.clear();
    m_gaps = 0;
    m_lead = 0;
    m_base = 0;
}

void CollisionQueue::Refill(const std::vector<CInstance*>& pushed)
{
    Clear();
    for (auto it = pushed.rbegin(); it != pushed.rend(); ++it) {
        CollisionQueueLink& link = LinkOf(*it);
        if (link.index >= 0)
            continue;
        link.index = int32_t(m_items.size());
        m_items.push_back(*it);
    }
}

CollisionQueue& CollisionBoundsQueue()
{
    return g_trees.bounds;
}

CollisionQueue& CollisionCheckQueue()
{
    return g_trees.check;
}

// --- the instance's side

void CInstance::QueueTreeUpdate()
{
    if (!m_pObject)
        return;
    if (Interested(this))
        g_trees.bounds.PushFront(this);
    QueueCollisionCheck();
}

void CInstance::QueueCollisionCheck()
{
    if (m_pObject && (m_pObject->m_flags & OBJECT_COLLISION_EVENTS))
        g_trees.check.PushFront(this);
}

void CInstance::UpdateTreeEntry(const float previous[4])
{
    const bool inTree = InTree(this);
    if ((!inTree && (m_Instflags & INSTANCE_NOT_ALIVE)) || !m_pObject)
        return;
    const int32_t space = CollisionSpace();
    RTree* tree = TreeOf(space);
    RTree* holding = !inTree ? nullptr : m_treeSpace == space ? tree : TreeOf(m_treeSpace);
    // A search is walking the tree: the entry stays where it was until the next update or its removal.
    if (tree->m_busy || (holding && holding->m_busy))
        return;
    if (!(m_pObject->m_flags & kObjectMayEnter))
        return;
    if (!g_trees.allInstances && !Interested(this))
        return;
    if ((m_Instflags & INSTANCE_MANAGED) && g_trees.managedExcluded)
        return;
    if (holding == tree && MoveWithin(tree, this))
        return;
    if (holding) {
        const RTreeRect old{std::min(previous[0], previous[2]), std::min(previous[1], previous[3]),
                            std::max(previous[0], previous[2]), std::max(previous[1], previous[3])};
        RemoveFrom(holding, old, this);
        LeaveTree(this);
    }
    Enter(this, space, tree);
}

void CInstance::RemoveTreeEntry()
{
    if (InTree(this)) {
        if (RTree* tree = g_trees.trees[m_treeSpace])
            RemoveFrom(tree, RectOf(this), this);
    }
    LeaveTree(this);
    g_trees.bounds.Remove(this);
    g_trees.check.Remove(this);
}

void CInstance::SetSolid(bool solid)
{
    if (solid) {
        m_Instflags |= INSTANCE_SOLID | INSTANCE_BBOX_DIRTY;
        QueueTreeUpdate();
        return;
    }
    m_Instflags &= ~uint32_t(INSTANCE_SOLID);
    if (!g_trees.allInstances && !Interested(this))
        RemoveTreeEntry();
}

// --- the trees

RTree* Collision_TreeForSpace(int32_t space)
{
    return TreeOf(space);
}

void Instance_RefreshCollision(CInstance* instance)
{
    instance->ComputeBoundingBox(true);
    instance->QueueCollisionCheck();
}

void Collision_RefreshQueued()
{
    for (g_trees.bounds.PrefetchAhead(); CInstance* instance = g_trees.bounds.PopFront();
         g_trees.bounds.PrefetchAhead()) {
        if (!(instance->m_Instflags & INSTANCE_NOT_ALIVE))
            instance->ComputeBoundingBox(true);
    }
}

int32_t Collision_PrepareTarget(int32_t target, CObject** object)
{
    *object = nullptr;
    if (target >= INSTANCE_FIRST_ID)
        return 2;
    if (target == -3)
        return PrepareAll();
    CObject* found = target >= 0 ? Object_FindByIndex(target) : nullptr;
    if (!found)
        return -1;
    *object = found;
    if (g_trees.managedExcluded && (found->m_flags & OBJECT_MANAGED))
        return 2;
    return PrepareObject(found);
}

void Collision_RebuildTrees(bool clearQueryMarks)
{
    MakeTrees();
    if (clearQueryMarks) {
        for (int32_t index = 0; index < Object_Count(); ++index) {
            if (CObject* object = Object_FindByIndex(index))
                object->m_flags &= ~uint32_t(OBJECT_COLLISION_QUERIED);
        }
    }
    CRoomInstances* room = Instance_CurrentRoom();
    if (!room)
        return;
    for (CInstance* instance = room->m_Active.m_pFirst; instance; instance = instance->m_pNext) {
        LeaveTree(instance);
        instance->m_Instflags |= INSTANCE_BBOX_DIRTY;
        if (Interested(instance)) {
            g_trees.bounds.PushFront(instance);
            instance->QueueCollisionCheck();
        }
        const CObject* object = instance->m_pObject;
        if (!(instance->m_Instflags & g_trees.exclusion) && object && (object->m_flags & kObjectMayEnter))
            instance->ComputeBoundingBox(true);
    }
    for (CInstance* instance = room->m_Deactive.m_pFirst; instance; instance = instance->m_pNext)
        LeaveTree(instance);
}

void Collision_ResetTrees()
{
    MakeTrees();
    g_trees.bounds.Clear();
    g_trees.check.Clear();
}

void Collision_DropTrees()
{
    for (RTree*& tree : g_trees.trees) {
        delete tree;
        tree = nullptr;
    }
}

void Collision_ExcludeManagedInstances()
{
    g_trees.exclusion |= INSTANCE_MANAGED;
    g_trees.managedExcluded = true;
    Collision_RebuildTrees(true);
}

void Collision_IncludeManagedInstances()
{
    g_trees.exclusion &= ~uint32_t(INSTANCE_MANAGED);
    g_trees.managedExcluded = false;
    Collision_RebuildTrees(true);
}

bool Collision_ManagedExcluded()
{
    return g_trees.managedExcluded;
}

bool Collision_AllInstancesMode()
{
    return g_trees.allInstances;
}

void Collision_SetAllInstancesMode(bool on)
{
    g_trees.allInstances = on;
}
