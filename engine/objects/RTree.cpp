#include "objects/RTree.h"

#include "core/MemoryManager.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kGathered = RTree::kMaxBranches + 1;

float Area(const RTreeRect& r)
{
    return (r.maxX - r.minX) * (r.maxY - r.minY);
}

RTreeRect Combine(const RTreeRect& a, const RTreeRect& b)
{
    return RTreeRect{std::min(a.minX, b.minX), std::min(a.minY, b.minY), std::max(a.maxX, b.maxX),
                     std::max(a.maxY, b.maxY)};
}

// The branch whose rectangle grows least to take `rect`; on equal growth the smaller one, then the lower slot.
int32_t ChooseSubtree(const RTreeRect& rect, const RTreeNode* node)
{
    int32_t best = 0;
    float bestIncrease = 0;
    float bestArea = 0;
    for (int32_t i = 0; i < node->count; ++i) {
        const RTreeRect& current = node->branches[i].rect;
        const float area = Area(current);
        const float increase = Area(Combine(rect, current)) - area;
        if (i == 0 || increase < bestIncrease || (increase == bestIncrease && area < bestArea)) {
            best = i;
            bestIncrease = increase;
            bestArea = area;
        }
    }
    return best;
}

// The seven branches of a split and where each goes.
struct SplitGroups {
    RTreeBranch branches[kGathered];
    int32_t group[kGathered];
    RTreeRect cover[2];
    float area[2];
    int32_t count[2];
};

void Classify(SplitGroups& s, int32_t index, int32_t group)
{
    s.group[index] = group;
    s.cover[group] = s.count[group] == 0 ? s.branches[index].rect : Combine(s.branches[index].rect, s.cover[group]);
    s.area[group] = Area(s.cover[group]);
    ++s.count[group];
}

// The pair that wastes most room together seeds the two groups; the first pair examined unless a later one wastes
// strictly more.
void PickSeedPair(SplitGroups& s)
{
    float areas[kGathered];
    for (int32_t i = 0; i < kGathered; ++i)
        areas[i] = Area(s.branches[i].rect);
    int32_t seed0 = 0, seed1 = 1;
    float worst = 0;
    bool first = true;
    for (int32_t i = 0; i < kGathered - 1; ++i) {
        for (int32_t j = i + 1; j < kGathered; ++j) {
            const float waste = Area(Combine(s.branches[i].rect, s.branches[j].rect)) - areas[i] - areas[j];
            if (first || waste > worst) {
                worst = waste;
                seed0 = i;
                seed1 = j;
                first = false;
            }
        }
    }
    Classify(s, seed0, 0);
    Classify(s, seed1, 1);
}

// Each round the entry with the strongest preference joins its group, until a group has all it may take.
void DistributeEntries(SplitGroups& s)
{
    constexpr int32_t kMostPerGroup = kGathered - RTree::kMinBranches;
    while (s.count[0] + s.count[1] < kGathered && s.count[0] < kMostPerGroup && s.count[1] < kMostPerGroup) {
        float biggestDiff = -1;
        int32_t chosen = 0, betterGroup = 0;
        for (int32_t i = 0; i < kGathered; ++i) {
            if (s.group[i] >= 0)
                continue;
            const RTreeRect& rect = s.branches[i].rect;
            const float growth0 = Area(Combine(rect, s.cover[0])) - s.area[0];
            const float growth1 = Area(Combine(rect, s.cover[1])) - s.area[1];
            float diff = growth1 - growth0;
            int32_t group = 0;
            if (diff < 0) {
                group = 1;
                diff = -diff;
            }
            if (diff > biggestDiff) {
                biggestDiff = diff;
                chosen = i;
                betterGroup = group;
            } else if (diff == biggestDiff && s.count[group] < s.count[betterGroup]) {
                chosen = i;
                betterGroup = group;
            }
        }
        Classify(s, chosen, betterGroup);
    }
    if (s.count[0] + s.count[1] < kGathered) {
        const int32_t rest = s.count[0] >= kMostPerGroup ? 1 : 0;
        for (int32_t i = 0; i < kGathered; ++i) {
            if (s.group[i] < 0)
                Classify(s, i, rest);
        }
    }
}

} // namespace

bool Line_HitsRect(const RTreeLine& line, const RTreeRect& rect)
{
    const float x1 = line.x0 + line.dx;
    const float y1 = line.y0 + line.dy;
    if (line.x0 >= rect.maxX + 1 || x1 < rect.minX || std::min(line.y0, y1) >= rect.maxY + 1 ||
        rect.minY > std::max(line.y0, y1))
        return false;
    float startY = line.y0;
    float endY = y1;
    // A vertical line needs no clipping; the interpolation would divide by zero.
    if (line.dx > 0) {
        const float slope = line.dy / line.dx;
        if (line.x0 < rect.minX)
            startY = line.y0 + (rect.minX - line.x0) * slope;
        if (x1 > rect.maxX)
            endY = line.y0 + (rect.maxX - line.x0) * slope;
    }
    const bool bothAbove = startY < rect.minY && endY < rect.minY;
    const bool bothBelow = startY >= rect.maxY + 1 && endY >= rect.maxY + 1;
    return !bothAbove && !bothBelow;
}

RTree::RTree()
{
    m_root = NewNode();
    m_root->level = 0;
}

RTree::~RTree()
{
    for (RTreeNode* block : m_blocks)
        MemoryManager::Free(block);
}

RTreeNode* RTree::NewNode()
{
    RTreeNode* node = m_freeList;
    if (node) {
        // A released node's first word links to the next free one.
        std::memcpy(&m_freeList, node, sizeof m_freeList);
    } else {
        if (m_usedInNewest == m_newestNodes) {
            int32_t nodes = m_newestNodes == 0 ? kFirstBlockNodes : std::min(m_newestNodes * 2, kNodesPerBlock);
            m_blocks.push_back(static_cast<RTreeNode*>(
                MemoryManager::Alloc(sizeof(RTreeNode) * size_t(nodes), __FILE__, __LINE__, true)));
            m_newestNodes = nodes;
            m_usedInNewest = 0;
        }
        node = m_blocks.back() + m_usedInNewest++;
    }
    node->count = 0;
    node->level = -1;
    return node;
}

void RTree::ReleaseNode(RTreeNode* node)
{
    static_assert(sizeof(RTreeNode) >= sizeof(RTreeNode*));
    std::memcpy(node, &m_freeList, sizeof m_freeList);
    m_freeList = node;
}

RTreeRect RTree::CoverOf(const RTreeNode* node)
{
    RTreeRect cover = node->branches[0].rect;
    for (int32_t i = 1; i < node->count; ++i)
        cover = Combine(cover, node->branches[i].rect);
    return cover;
}

bool RTree::Overlap(const RTreeRect& a, const RTreeRect& b)
{
    // All four compared at once: the outcome is too irregular for the branch predictor.
    return !((a.minX > b.maxX) | (b.minX > a.maxX) | (a.minY > b.maxY) | (b.minY > a.maxY));
}

// --- insertion

void RTree::AddEntry(const float min[2], const float max[2], CInstance* instance)
{
    InsertAtLevel(RTreeBranch{RTreeRect{min[0], min[1], max[0], max[1]}, nullptr, instance}, 0);
}

void RTree::InsertAtLevel(const RTreeBranch& branch, int32_t level)
{
    RTreeNode* split = nullptr;
    if (!InsertBranch(branch, m_root, &split, level))
        return;
    // The root split: a new root one level up holds both halves.
    RTreeNode* root = NewNode();
    root->level = m_root->level + 1;
    AddBranch(RTreeBranch{CoverOf(m_root), m_root, nullptr}, root, nullptr);
    AddBranch(RTreeBranch{CoverOf(split), split, nullptr}, root, nullptr);
    m_root = root;
}

bool RTree::InsertBranch(const RTreeBranch& branch, RTreeNode* node, RTreeNode** split, int32_t level)
{
    if (node->level == level)
        return AddBranch(branch, node, split);
    const int32_t index = ChooseSubtree(branch.rect, node);
    RTreeBranch& chosen = node->branches[index];
    RTreeNode* childSplit = nullptr;
    if (!InsertBranch(branch, chosen.child, &childSplit, level)) {
        chosen.rect = Combine(branch.rect, chosen.rect);
        return false;
    }
    chosen.rect = CoverOf(chosen.child);
    return AddBranch(RTreeBranch{CoverOf(childSplit), childSplit, nullptr}, node, split);
}

bool RTree::AddBranch(const RTreeBranch& branch, RTreeNode* node, RTreeNode** split)
{
    if (node->count < kMaxBranches) {
        node->branches[node->count++] = branch;
        return false;
    }
    SplitFull(node, branch, split);
    return true;
}

void RTree::SplitFull(RTreeNode* node, const RTreeBranch& branch, RTreeNode** split)
{
    SplitGroups s{};
    for (int32_t i = 0; i < kMaxBranches; ++i)
        s.branches[i] = node->branches[i];
    s.branches[kMaxBranches] = branch;
    std::fill(std::begin(s.group), std::end(s.group), -1);
    PickSeedPair(s);
    DistributeEntries(s);
    RTreeNode* other = NewNode();
    other->level = node->level;
    node->count = 0;
    for (int32_t i = 0; i < kGathered; ++i)
        AddBranch(s.branches[i], s.group[i] == 0 ? node : other, nullptr);
    *split = other;
}

// --- removal

bool RTree::RemoveEntry(const RTreeRect& rect, CInstance* instance)
{
    m_reinsertCount = 0;
    if (RemoveBelow(rect, instance, m_root))
        return true;
    while (m_reinsertCount > 0) {
        RTreeNode* node = m_reinsert[--m_reinsertCount];
        for (int32_t i = 0; i < node->count; ++i)
            InsertAtLevel(node->branches[i], node->level);
        ReleaseNode(node);
    }
    if (m_root->count == 1 && m_root->level > 0) {
        RTreeNode* child = m_root->branches[0].child;
        ReleaseNode(m_root);
        m_root = child;
    }
    return false;
}

bool RTree::RemoveBelow(const RTreeRect& rect, CInstance* instance, RTreeNode* node)
{
    auto disconnect = [node](int32_t index) { node->branches[index] = node->branches[--node->count]; };
    if (node->level == 0) {
        for (int32_t i = 0; i < node->count; ++i) {
            if (node->branches[i].data == instance) {
                disconnect(i);
                return false;
            }
        }
        return true;
    }
    for (int32_t i = 0; i < node->count; ++i) {
        RTreeBranch& branch = node->branches[i];
        if (!Overlap(rect, branch.rect) || RemoveBelow(rect, instance, branch.child))
            continue;
        if (branch.child->count >= kMinBranches) {
            branch.rect = CoverOf(branch.child);
        } else {
            m_reinsert[m_reinsertCount++] = branch.child;
            disconnect(i);
        }
        return false;
    }
    return true;
}

// --- search

int32_t RTree::Query(const float min[2], const float max[2], Callback callback, void* context)
{
    const RTreeRect rect{min[0], min[1], max[0], max[1]};
    int32_t found = 0;
    RTreeBusy busy(this);
    Search(m_root, rect, &found, callback, context);
    return found;
}

bool RTree::Search(const RTreeNode* node, const RTreeRect& rect, int32_t* found, Callback callback, void* context)
{
    if (node->level > 0) {
        for (int32_t i = 0; i < node->count; ++i) {
            const RTreeBranch& branch = node->branches[i];
            if (Overlap(rect, branch.rect) && !Search(branch.child, rect, found, callback, context))
                return false;
        }
        return true;
    }
    for (int32_t i = 0; i < node->count; ++i) {
        const RTreeBranch& branch = node->branches[i];
        if (!Overlap(rect, branch.rect))
            continue;
        ++*found;
        if (callback && !callback(branch.data, context))
            return false;
    }
    return true;
}

bool RTree::QueryLine(const RTreeNode* node, const RTreeLine& line, int32_t* found, Callback callback, void* context)
{
    for (int32_t i = 0; i < node->count; ++i) {
        const RTreeBranch& branch = node->branches[i];
        if (!Line_HitsRect(line, branch.rect))
            continue;
        if (node->level > 0) {
            if (!QueryLine(branch.child, line, found, callback, context))
                return false;
            continue;
        }
        ++*found;
        if (callback && !callback(branch.data, context))
            return false;
    }
    return true;
}
