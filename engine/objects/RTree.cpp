#include "objects/RTree.h"

#include "core/MemoryManager.h"
#include "objects/CInstance.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

constexpr int32_t kGathered = RTree::kMaxBranches + 1;

uint64_t g_lastSerial = 0;

inline float Area(const RTreeRect& r)
{
    return (r.maxX - r.minX) * (r.maxY - r.minY);
}

inline RTreeRect Combine(const RTreeRect& a, const RTreeRect& b)
{
    return RTreeRect{std::min(a.minX, b.minX), std::min(a.minY, b.minY), std::max(a.maxX, b.maxX),
                     std::max(a.maxY, b.maxY)};
}

// Whether Combine(inner, outer) would be SameRect as outer, told by the sides alone.
inline bool Covers(const RTreeRect& outer, const RTreeRect& inner)
{
    return (inner.minX >= outer.minX) & (inner.minY >= outer.minY) & (inner.maxX <= outer.maxX) &
           (inner.maxY <= outer.maxY);
}

// --- four slots at once: the lanes compute exactly what the scalar forms above compute for each slot

using Lanes = float __attribute__((vector_size(16)));
using Mask = int32_t __attribute__((vector_size(16)));

inline Lanes Load(const float* p)
{
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline Lanes Splat(float x)
{
    return Lanes{x, x, x, x};
}

// std::min(a, b) and std::max(a, b) lane by lane, ties and all: the instructions answer their second operand
// unless the first is strictly less (greater), which is what std::min (std::max) does with its operands swapped.
inline Lanes Min(Lanes a, Lanes b)
{
#if defined(__SSE__)
    return reinterpret_cast<Lanes>(_mm_min_ps(reinterpret_cast<__m128>(b), reinterpret_cast<__m128>(a)));
#else
    return b < a ? b : a;
#endif
}

inline Lanes Max(Lanes a, Lanes b)
{
#if defined(__SSE__)
    return reinterpret_cast<Lanes>(_mm_max_ps(reinterpret_cast<__m128>(b), reinterpret_cast<__m128>(a)));
#else
    return a < b ? b : a;
#endif
}

// A rectangle's sides, each in all four lanes, and its lower and upper sides two lanes each (x, x, y, y), made once
// for a whole walk of the tree.
struct RectLanes {
    Lanes minX, minY, maxX, maxY;
    Lanes mins, maxs;
    explicit RectLanes(const RTreeRect& r)
        : minX(Splat(r.minX)), minY(Splat(r.minY)), maxX(Splat(r.maxX)), maxY(Splat(r.maxY)),
          mins{r.minX, r.minX, r.minY, r.minY}, maxs{r.maxX, r.maxX, r.maxY, r.maxY}
    {
    }
};

// Lane i's test as bit i.
inline uint32_t Bits(Mask m)
{
#if defined(__SSE__)
    return uint32_t(_mm_movemask_ps(reinterpret_cast<__m128>(m)));
#else
    return uint32_t(m[0] & 1) | uint32_t(m[1] & 2) | uint32_t(m[2] & 4) | uint32_t(m[3] & 8);
#endif
}

// Equal as numbers (a zero's sign aside, which no comparison of the tree tells apart), all four sides in one test.
inline bool SameRect(const RTreeRect& a, const RTreeRect& b)
{
    static_assert(sizeof(RTreeRect) == sizeof(Lanes));
    Lanes x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return Bits(x == y) == 0xFu;
}

// The slots among the first four (offset 0) or the second four (offset 4) whose rectangles RTree::Overlap(rect, slot).
inline uint32_t OverlapBits(const RTreeNode* node, int32_t offset, const RectLanes& rect)
{
    const RTreeNode::Quarter& q = node->quarter[offset / 4];
    const Mask miss = (rect.minX > Load(q.maxX)) | (Load(q.minX) > rect.maxX) | (rect.minY > Load(q.maxY)) |
                      (Load(q.minY) > rect.maxY);
    return ~Bits(miss) & 0xFu;
}

// The slots of the node in use whose rectangles overlap the rectangle, as bits.
inline uint32_t OverlappingSlots(const RTreeNode* node, const RectLanes& rect)
{
    // Both quarters are tested whatever the count: a branch on it would be mispredicted at random.
    const uint32_t slots = OverlapBits(node, 0, rect) | OverlapBits(node, 4, rect) << 4;
    return slots & ((1u << node->count) - 1);
}

// The lowest of the six slots whose word is `word`, else 6, by a fixed run of compares: the slot is random, and a
// loop that stops on it is mispredicted at every level. A slot past the count may still hold a word moved
// away from it, always above the live one, which is why the lowest counts.
template <typename T>
inline int32_t LowestSlotHolding(T* const (&words)[RTree::kMaxBranches], const T* word)
{
    int32_t slot = RTree::kMaxBranches;
#pragma GCC unroll 6
    for (int32_t i = RTree::kMaxBranches - 1; i >= 0; --i)
        slot = words[i] == word ? i : slot;
    return slot;
}

// A rectangle inside another without touching any of its sides.
inline bool StrictlyInside(const RTreeRect& a, const RTreeRect& b)
{
    return (a.minX > b.minX) & (a.minY > b.minY) & (a.maxX < b.maxX) & (a.maxY < b.maxY);
}

// Each slot's area and growth to take a rectangle, both quarters whatever the count (as for the overlaps); lanes 6
// and 7 hold no slot.
struct Growth {
    Lanes area[2];
    Lanes increase[2];
};

// The two lanes from `low` and the two from `high`.
inline Lanes LoadHalves(const float* low, const float* high)
{
    return __builtin_shufflevector(Load(low), Load(high), 0, 1, 4, 5);
}

inline Growth GrowthOfSlots(const RectLanes& rect, const RTreeNode* node)
{
    Growth g;
    const RTreeNode::Quarter& q = node->quarter[0];
    const Lanes minX = Load(q.minX), minY = Load(q.minY);
    const Lanes maxX = Load(q.maxX), maxY = Load(q.maxY);
    g.area[0] = (maxX - minX) * (maxY - minY);
    const Lanes combined =
        (Max(rect.maxX, maxX) - Min(rect.minX, minX)) * (Max(rect.maxY, maxY) - Min(rect.minY, minY));
    g.increase[0] = combined - g.area[0];
    // Slots 4 and 5 fill half of the second quarter: their widths and heights side by side, the same products in
    // the first two lanes.
    const RTreeNode::Quarter& r = node->quarter[1];
    const Lanes mins = LoadHalves(r.minX, r.minY), maxs = LoadHalves(r.maxX, r.maxY);
    const Lanes sides = maxs - mins;
    g.area[1] = sides * __builtin_shufflevector(sides, sides, 2, 3, 2, 3);
    const Lanes spans = Max(rect.maxs, maxs) - Min(rect.mins, mins);
    g.increase[1] = spans * __builtin_shufflevector(spans, spans, 2, 3, 2, 3) - g.area[1];
    return g;
}

// Bit i: slot i's growth is zero; bit 8 + i: it is more than zero (bits 6, 7, 14 and 15 stand for no slot).
inline uint32_t GrowthSigns(const Growth& g)
{
    const Lanes zero = Splat(0);
#if defined(__SSE2__)
    const __m128i holds = _mm_packs_epi32(reinterpret_cast<__m128i>(g.increase[0] == zero),
                                          reinterpret_cast<__m128i>(g.increase[1] == zero));
    const __m128i grows = _mm_packs_epi32(reinterpret_cast<__m128i>(g.increase[0] > zero),
                                          reinterpret_cast<__m128i>(g.increase[1] > zero));
    return uint32_t(_mm_movemask_epi8(_mm_packs_epi16(holds, grows)));
#else
    return Bits(g.increase[0] == zero) | Bits(g.increase[1] == zero) << 4 |
           (Bits(g.increase[0] > zero) | Bits(g.increase[1] > zero) << 4) << 8;
#endif
}

// For a node of a count and a slot in use, the GrowthSigns bits of its slots in use and what they are when that slot
// alone holds the rectangle and every other slot would grow. Rows of eight, a power of two, to be found at once.
struct SoleHolder {
    uint16_t used;
    uint16_t signs;
};

constexpr std::array<std::array<SoleHolder, 8>, RTree::kMaxBranches + 1> kSoleHolder = [] {
    std::array<std::array<SoleHolder, 8>, RTree::kMaxBranches + 1> table{};
    for (uint32_t count = 0; count <= RTree::kMaxBranches; ++count) {
        const uint32_t used = (1u << count) - 1;
        for (uint32_t slot = 0; slot < RTree::kMaxBranches; ++slot) {
            const uint32_t bit = 1u << slot;
            table[count][slot] = SoleHolder{uint16_t(used | used << 8), uint16_t(bit | (used & ~bit) << 8)};
        }
    }
    return table;
}();

// The branch whose rectangle grows least to take the rectangle; on equal growth the smaller one, then the lower
// slot: a scan of the slots in order, keeping the best so far.
int32_t LeastGrowthInOrder(const Growth& g, int32_t count)
{
    float areas[8], increases[8];
    std::memcpy(areas, g.area, sizeof areas);
    std::memcpy(increases, g.increase, sizeof increases);
    int32_t best = 0;
    for (int32_t i = 1; i < count; ++i) {
        if (increases[i] < increases[best] || (increases[i] == increases[best] && areas[i] < areas[best]))
            best = i;
    }
    return best;
}

// The least of the four lanes, in every lane.
inline Lanes LeastLane(Lanes v)
{
    v = Min(v, __builtin_shufflevector(v, v, 1, 0, 3, 2));
    return Min(v, __builtin_shufflevector(v, v, 2, 3, 0, 1));
}

// LeastGrowthInOrder without its unpredictable branches: where every growth and area is a number, the scan keeps the
// lowest slot of the least growth and, among those, of the least area, which the lanes find at once. A sum that
// overflowed makes some of them no number, and the scan's answer then depends on the order: it is taken as it is.
int32_t LeastGrowth(const Growth& g, int32_t count)
{
    const Mask counts{count, count, count, count};
    const Mask used[2] = {Mask{0, 1, 2, 3} < counts, Mask{4, 5, 6, 7} < counts};
    const Mask numbers[2] = {(g.increase[0] == g.increase[0]) & (g.area[0] == g.area[0]),
                             (g.increase[1] == g.increase[1]) & (g.area[1] == g.area[1])};
    if ((Bits(used[0] & ~numbers[0]) | Bits(used[1] & ~numbers[1])) != 0)
        return LeastGrowthInOrder(g, count);
    const Lanes none = Splat(__builtin_inff());
    const Lanes least = LeastLane(Min(used[0] ? g.increase[0] : none, used[1] ? g.increase[1] : none));
    const Mask tied[2] = {used[0] & (g.increase[0] == least), used[1] & (g.increase[1] == least)};
    const Lanes smallest = LeastLane(Min(tied[0] ? g.area[0] : none, tied[1] ? g.area[1] : none));
    const uint32_t best = Bits(tied[0] & (g.area[0] == smallest)) | Bits(tied[1] & (g.area[1] == smallest)) << 4;
    return __builtin_ctz(best);
}

// The choice of subtree by least growth. Mostly one branch holds the rectangle already (it grows by zero) and every
// other would have to grow: that one is the least without ordering the slots.
int32_t ChooseSubtree(const RectLanes& rect, const RTreeNode* node)
{
    const Growth g = GrowthOfSlots(rect, node);
    const int32_t count = node->count;
    const uint32_t signs = GrowthSigns(g);
    const uint32_t used = (1u << count) - 1;
    const uint32_t holds = signs & used;
    if (holds && (holds & (holds - 1)) == 0 && (signs >> 8 & used) == (used & ~holds))
        return __builtin_ctz(holds);
    return LeastGrowth(g, count);
}

// Whether no other slot in use beats `slot` (one in use): each grows more, or as much and is larger, or as much and
// as large and lies above it. Apart from ChoosesSlot, whose quick test then keeps the growths in registers; they come
// by value for the same reason.
[[gnu::noinline]] bool SlotUnbeaten(Lanes area0, Lanes area1, Lanes increase0, Lanes increase1, int32_t slot,
                                    int32_t count)
{
    const Growth g{{area0, area1}, {increase0, increase1}};
    float increases[8], areas[8];
    std::memcpy(increases, g.increase, sizeof increases);
    std::memcpy(areas, g.area, sizeof areas);
    const Lanes slotIncrease = Splat(increases[slot]);
    const Lanes slotArea = Splat(areas[slot]);
    const Mask at{slot, slot, slot, slot};
    const Mask lanes[2] = {Mask{0, 1, 2, 3}, Mask{4, 5, 6, 7}};
    uint32_t unbeaten = 0;
    for (int32_t h = 0; h < 2; ++h) {
        const Mask larger = (g.area[h] > slotArea) | ((g.area[h] == slotArea) & (lanes[h] > at));
        const Mask beaten = (g.increase[h] > slotIncrease) | ((g.increase[h] == slotIncrease) & larger);
        unbeaten |= Bits(~beaten) << (4 * h);
    }
    return (unbeaten & ((1u << count) - 1)) == 1u << slot;
}

// Whether ChooseSubtree answers `slot` (one in use), told without finding the least. A growth or area that is no
// number fails every comparison, so the answer is then no, which a caller takes for a full descent.
[[gnu::always_inline]] inline bool ChoosesSlot(const RectLanes& rect, const RTreeNode* node, int32_t slot)
{
    const Growth g = GrowthOfSlots(rect, node);
    const int32_t count = node->count;
    // Mostly the slot holds the rectangle already and every other would grow: it wins without the ties.
    const SoleHolder sole = kSoleHolder[count][slot];
    if ((GrowthSigns(g) & sole.used) == sole.signs)
        return true;
    return SlotUnbeaten(g.area[0], g.area[1], g.increase[0], g.increase[1], slot, count);
}

// The branch of a node (not the root), as the caller read it, shrunk to the node's cover after a rectangle `left`
// left from below it; false when it keeps its sides, and then no branch above it shrinks either. Every branch is the
// cover of its child: a rectangle that left from strictly inside it moved no side.
inline bool ShrinkBranch(RTreeNode* node, const RTreeRect& branch, const RTreeRect& left)
{
    RTreeNode* parent = node->parent;
    const RTreeRect cover = StrictlyInside(left, branch) ? branch : RTree::CoverOf(node);
    if (SameRect(cover, branch))
        return false;
    parent->SetRect(node->slot, cover);
    return true;
}

// For CoverOf, by count: the lanes of each quarter in use (all bits set), and in the others the sides that lose
// every comparison to a least side (high) or a greatest one (low). A count of zero takes slot 0 all the same.
struct CoverFill {
    int32_t used[2][4];
    float high[2][4];
    float low[2][4];
};

constexpr std::array<CoverFill, RTree::kMaxBranches + 1> kCoverFill = [] {
    std::array<CoverFill, RTree::kMaxBranches + 1> table{};
    for (int32_t count = 0; count <= RTree::kMaxBranches; ++count) {
        for (int32_t i = 0; i < 8; ++i) {
            const bool used = i < std::max(count, 1);
            table[count].used[i / 4][i % 4] = used ? -1 : 0;
            table[count].high[i / 4][i % 4] = used ? 0.0f : __builtin_inff();
            table[count].low[i / 4][i % 4] = used ? 0.0f : -__builtin_inff();
        }
    }
    return table;
}();

// `used ? sides : fill` lane by lane, where a lane of fill is zero wherever used is set.
inline Lanes Fill(Lanes sides, const int32_t* used, const float* fill)
{
    Mask mask, other;
    std::memcpy(&mask, used, sizeof mask);
    std::memcpy(&other, fill, sizeof other);
    return reinterpret_cast<Lanes>((reinterpret_cast<Mask>(sides) & mask) | other);
}

// Disconnect in a leaf: the last entry takes the slot.
inline void TakeFromLeaf(RTreeNode* leaf, int32_t slot)
{
    const int32_t last = --leaf->count;
    leaf->SetRect(slot, leaf->Rect(last));
    leaf->data[slot] = leaf->data[last];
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
        int32_t chosen = -1, firstFree = -1, betterGroup = 0;
        for (int32_t i = 0; i < kGathered; ++i) {
            if (s.group[i] >= 0)
                continue;
            if (firstFree < 0)
                firstFree = i;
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
        // Preferences that are no number (areas that overflowed) compare with nothing: the first entry left goes to
        // the old node, as an entry with no preference would.
        Classify(s, chosen >= 0 ? chosen : firstFree, betterGroup);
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

RTree::RTree() : m_serial(++g_lastSerial)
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
            const size_t bytes = sizeof(RTreeNode) * size_t(nodes);
            void* block = MemoryManager::AllocAligned(bytes, alignof(RTreeNode), __FILE__, __LINE__);
            std::memset(block, 0, bytes);
            m_blocks.push_back(static_cast<RTreeNode*>(block));
            m_newestNodes = nodes;
            m_usedInNewest = 0;
        }
        node = m_blocks.back() + m_usedInNewest++;
    }
    node->count = 0;
    node->level = -1;
    node->parent = nullptr;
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
    // All slots at once, those past the count (slot 0 always taken) turned into sides that lose every comparison.
    // The least (greatest) of finite sides does not depend on the order they are taken in, a zero's sign aside.
    const CoverFill& fill = kCoverFill[node->count];
    const RTreeNode::Quarter& a = node->quarter[0];
    const RTreeNode::Quarter& b = node->quarter[1];
    const Lanes minX =
        Min(Fill(Load(a.minX), fill.used[0], fill.high[0]), Fill(Load(b.minX), fill.used[1], fill.high[1]));
    const Lanes minY =
        Min(Fill(Load(a.minY), fill.used[0], fill.high[0]), Fill(Load(b.minY), fill.used[1], fill.high[1]));
    const Lanes maxX =
        Max(Fill(Load(a.maxX), fill.used[0], fill.low[0]), Fill(Load(b.maxX), fill.used[1], fill.low[1]));
    const Lanes maxY =
        Max(Fill(Load(a.maxY), fill.used[0], fill.low[0]), Fill(Load(b.maxY), fill.used[1], fill.low[1]));
    // Folded pairwise: lanes 0 and 2 with 1 and 3 of both sides at once, then the two halves.
    const Lanes mins =
        Min(__builtin_shufflevector(minX, minY, 0, 4, 1, 5), __builtin_shufflevector(minX, minY, 2, 6, 3, 7));
    const Lanes maxs =
        Max(__builtin_shufflevector(maxX, maxY, 0, 4, 1, 5), __builtin_shufflevector(maxX, maxY, 2, 6, 3, 7));
    const Lanes first = __builtin_shufflevector(mins, maxs, 0, 1, 4, 5);
    const Lanes second = __builtin_shufflevector(mins, maxs, 2, 3, 6, 7);
    const Lanes cover = __builtin_shufflevector(Min(first, second), Max(first, second), 0, 1, 6, 7);
    RTreeRect rect;
    std::memcpy(&rect, &cover, sizeof rect);
    return rect;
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
    // Down: the subtree chosen at each level, before anything below changes.
    RTreeNode* path[kMaxDepth];
    int32_t chosen[kMaxDepth];
    int32_t depth = 0;
    RTreeNode* node = m_root;
    const RectLanes lanes(branch.rect);
    while (node->level > level) {
        const int32_t index = ChooseSubtree(lanes, node);
        path[depth] = node;
        chosen[depth++] = index;
        node = node->child[index];
    }
    // Up: a child that took the branch whole widens its branch; one that split shrinks to its cover and its new
    // sibling joins the parent, which may split in turn.
    RTreeNode* split = nullptr;
    bool didSplit = AddBranch(branch, node, &split);
    while (depth > 0) {
        --depth;
        RTreeNode* parent = path[depth];
        const int32_t index = chosen[depth];
        if (!didSplit) {
            // A branch that already covers the new one leaves every branch above it as it was.
            const RTreeRect old = parent->Rect(index);
            if (Covers(old, branch.rect))
                return;
            parent->SetRect(index, Combine(branch.rect, old));
            continue;
        }
        parent->SetRect(index, CoverOf(parent->child[index]));
        RTreeNode* sibling = split;
        didSplit = AddBranch(RTreeBranch{CoverOf(sibling), sibling, nullptr}, parent, &split);
    }
    if (!didSplit)
        return;
    RTreeNode* root = NewNode();
    root->level = int16_t(m_root->level + 1);
    AddBranch(RTreeBranch{CoverOf(m_root), m_root, nullptr}, root, nullptr);
    AddBranch(RTreeBranch{CoverOf(split), split, nullptr}, root, nullptr);
    m_root = root;
}

void RTree::Place(const RTreeBranch& branch, RTreeNode* node, int32_t slot)
{
    node->SetRect(slot, branch.rect);
    if (branch.child) {
        node->child[slot] = branch.child;
        branch.child->parent = node;
        branch.child->slot = int16_t(slot);
        return;
    }
    node->data[slot] = branch.data;
    if (m_notesHomes)
        branch.data->m_treeHome = RTreeHome{node, m_serial};
}

bool RTree::AddBranch(const RTreeBranch& branch, RTreeNode* node, RTreeNode** split)
{
    if (node->count < kMaxBranches) {
        Place(branch, node, node->count++);
        return false;
    }
    SplitFull(node, branch, split);
    return true;
}

void RTree::SplitFull(RTreeNode* node, const RTreeBranch& branch, RTreeNode** split)
{
    SplitGroups s{};
    for (int32_t i = 0; i < kMaxBranches; ++i)
        s.branches[i] = node->Branch(i);
    s.branches[kMaxBranches] = branch;
    std::fill(std::begin(s.group), std::end(s.group), -1);
    PickSeedPair(s);
    DistributeEntries(s);
    RTreeNode* other = NewNode();
    other->level = node->level;
    node->count = 0;
    for (int32_t i = 0; i < kGathered; ++i) {
        if (s.group[i] != 0)
            Place(s.branches[i], other, other->count++);
        else if (i < kMaxBranches)
            Keep(s.branches[i], node, node->count++);
        else
            Place(s.branches[i], node, node->count++);
    }
    *split = other;
}

void RTree::Keep(const RTreeBranch& branch, RTreeNode* node, int32_t slot)
{
    node->SetRect(slot, branch.rect);
    if (branch.child) {
        node->child[slot] = branch.child;
        branch.child->slot = int16_t(slot);
        return;
    }
    node->data[slot] = branch.data;
}

// --- removal

void RTree::Disconnect(RTreeNode* node, int32_t index)
{
    if (node->level <= 0) {
        TakeFromLeaf(node, index);
        return;
    }
    const int32_t last = --node->count;
    node->SetRect(index, node->Rect(last));
    node->child[index] = node->child[last];
    node->child[index]->slot = int16_t(index);
}

bool RTree::RemoveEntry(const RTreeRect& rect, CInstance* instance)
{
    m_reinsertCount = 0;
    if (RemoveBelow(rect, instance, m_root))
        return true;
    ReinsertAndCollapse();
    return false;
}

bool RTree::RemoveBelow(const RTreeRect& rect, CInstance* instance, RTreeNode* node)
{
    if (node->level == 0) {
        for (int32_t i = 0; i < node->count; ++i) {
            if (node->data[i] == instance) {
                Disconnect(node, i);
                return false;
            }
        }
        return true;
    }
    for (int32_t i = 0; i < node->count; ++i) {
        RTreeNode* child = node->child[i];
        if (!Overlap(rect, node->Rect(i)) || RemoveBelow(rect, instance, child))
            continue;
        if (child->count >= kMinBranches) {
            node->SetRect(i, CoverOf(child));
        } else {
            m_reinsert[m_reinsertCount++] = child;
            Disconnect(node, i);
        }
        return false;
    }
    return true;
}

RTreeNode* RTree::HomeOf(CInstance* instance, int32_t* slot) const
{
    const RTreeHome home = instance && m_notesHomes ? instance->m_treeHome : RTreeHome{};
    RTreeNode* leaf = home.leaf;
    // A node of this tree is live, released (its first words hold its free-list link, which fails these checks)
    // or never used (empty); a live leaf that holds the instance is its only one.
    if (home.tree != m_serial || !leaf || leaf->level != 0 || leaf->count < 0 || leaf->count > kMaxBranches)
        return nullptr;
    const int32_t i = LowestSlotHolding(leaf->data, instance);
    if (i >= leaf->count)
        return nullptr;
    *slot = i;
    return leaf;
}

void RTree::PrefetchAboveHome(const CInstance* instance) const
{
    const RTreeHome home = instance->m_treeHome;
    // A node of this tree lies in its blocks whether live or released, and names no parent or one of its nodes.
    if (!m_notesHomes || home.tree != m_serial || !home.leaf)
        return;
    if (const RTreeNode* parent = home.leaf->parent) {
        for (size_t line = 0; line < sizeof(RTreeNode); line += 64)
            __builtin_prefetch(reinterpret_cast<const char*>(parent) + line);
    }
}

bool RTree::RemoveAtHome(CInstance* instance)
{
    int32_t slot = 0;
    RTreeNode* leaf = HomeOf(instance, &slot);
    if (!leaf)
        return false;
    m_reinsertCount = 0;
    const RTreeRect left = leaf->Rect(slot);
    Disconnect(leaf, slot);
    CondenseFrom(leaf, left);
    ReinsertAndCollapse();
    return true;
}

bool RTree::MoveAtHome(CInstance* instance, const RTreeRect& rect)
{
    int32_t slot = 0;
    RTreeNode* leaf = HomeOf(instance, &slot);
    // A leaf left underfull is reinserted, and a root of one branch gives way to its child: the removal's full road.
    if (!leaf || (leaf != m_root && leaf->count <= kMinBranches) || (m_root->level > 0 && m_root->count == 1))
        return false;
    RTreeRect left = leaf->Rect(slot);
    TakeFromLeaf(leaf, slot);
    // Up from the leaf at once: the removal shrinks each branch of the path to its child's cover (as CondenseFrom
    // does, no node falling short), and each node's choice for the new rectangle, made on the shrunk branches as the
    // insertion's descent would make it, is checked to be the branch toward the leaf. A node's choice reads only its
    // own branches, so the shrinking above it may come before or after. The rectangle is copied, so that the writes to
    // the tree do not make it be read again.
    const RTreeRect moved = rect;
    const RectLanes lanes(moved);
    const RTreeBranch branch{moved, nullptr, instance};
    RTreeNode* const root = m_root;
    RTreeNode* node = leaf;
    while (node != root) {
        RTreeNode* parent = node->parent;
        const int32_t index = node->slot;
        const RTreeRect old = parent->Rect(index);
        bool shrinking = ShrinkBranch(node, old, left);
        if (!ChoosesSlot(lanes, parent, index)) {
            // The removal's shrinking goes on without the choices.
            for (left = old, node = parent; shrinking && node != root; node = node->parent) {
                const RTreeRect above = node->parent->Rect(node->slot);
                shrinking = ShrinkBranch(node, above, left);
                left = above;
            }
            InsertAtLevel(branch, 0);
            return true;
        }
        left = old;
        node = parent;
        if (!shrinking)
            break;
    }
    // Nothing shrinks from here up: only the choices remain to check.
    for (; node != root; node = node->parent) {
        if (!ChoosesSlot(lanes, node->parent, node->slot)) {
            InsertAtLevel(branch, 0);
            return true;
        }
    }
    // The insertion's way back up, the path to the leaf being its descent: each branch widened until one already
    // covers the rectangle. The home is noted, as HomeOf found it.
    const int32_t last = leaf->count++;
    leaf->SetRect(last, moved);
    leaf->data[last] = instance;
    instance->m_treeHome = RTreeHome{leaf, m_serial};
    for (node = leaf; node != root; node = node->parent) {
        RTreeNode* parent = node->parent;
        const RTreeRect old = parent->Rect(node->slot);
        if (Covers(old, moved))
            break;
        parent->SetRect(node->slot, Combine(moved, old));
    }
    return true;
}

void RTree::CondenseFrom(RTreeNode* node, RTreeRect left)
{
    while (node != m_root) {
        RTreeNode* parent = node->parent;
        const int32_t index = node->slot;
        const RTreeRect branch = parent->Rect(index);
        if (node->count < kMinBranches) {
            m_reinsert[m_reinsertCount++] = node;
            Disconnect(parent, index);
        } else {
            // Every branch is the cover of its child: a rectangle that left from strictly inside it moved no side,
            // and once a branch does not shrink, none above it does.
            if (StrictlyInside(left, branch))
                return;
            const RTreeRect cover = CoverOf(node);
            if (SameRect(cover, branch))
                return;
            parent->SetRect(index, cover);
        }
        left = branch;
        node = parent;
    }
}

void RTree::ReinsertAndCollapse()
{
    while (m_reinsertCount > 0) {
        RTreeNode* node = m_reinsert[--m_reinsertCount];
        for (int32_t i = 0; i < node->count; ++i)
            InsertAtLevel(node->Branch(i), node->level);
        ReleaseNode(node);
    }
    if (m_root->count == 1 && m_root->level > 0) {
        RTreeNode* child = m_root->child[0];
        ReleaseNode(m_root);
        m_root = child;
        m_root->parent = nullptr;
    }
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

template <typename Visit>
bool RTree::WalkOverlapping(const RTreeNode* node, const RTreeRect& rect, int32_t bottom, Visit visit)
{
    // Depth first, each node's overlapping slots in slot order (lowest bit first). The walk goes straight down to a
    // node's lowest overlapping child, the node keeping a frame only while slots of it remain to visit (a query box
    // mostly meets one branch a level).
    struct Frame {
        const RTreeNode* node;
        uint32_t slots;
    };
    Frame stack[kMaxDepth];
    int32_t depth = 0;
    const RectLanes lanes(rect);
    uint32_t slots = OverlappingSlots(node, lanes);
    for (;;) {
        if (node->level == bottom) {
            if (!visit(node, slots))
                return false;
            slots = 0;
        }
        if (slots == 0) {
            if (depth == 0)
                return true;
            --depth;
            node = stack[depth].node;
            slots = stack[depth].slots;
        }
        const RTreeNode* child = node->child[__builtin_ctz(slots)];
        slots &= slots - 1;
        stack[depth] = Frame{node, slots};
        depth += slots != 0;
        node = child;
        slots = OverlappingSlots(node, lanes);
    }
}

bool RTree::Search(const RTreeNode* node, const RTreeRect& rect, int32_t* found, Callback callback, void* context)
{
    // A leaf's entries are handed out as soon as it is reached.
    return WalkOverlapping(node, rect, 0, [found, callback, context](const RTreeNode* leaf, uint32_t slots) {
        return SearchLeaf(leaf, slots, found, callback, context);
    });
}

bool RTree::SearchLeaf(const RTreeNode* leaf, uint32_t slots, int32_t* found, Callback callback, void* context)
{
    for (; slots; slots &= slots - 1) {
        ++*found;
        if (callback && !callback(leaf->data[__builtin_ctz(slots)], context))
            return false;
    }
    return true;
}

void RTree::LeavesOverlapping(const RTreeRect& rect, std::vector<const RTreeNode*>* leaves) const
{
    leaves->clear();
    if (m_root->level == 0) {
        if (m_root->count > 0)
            leaves->push_back(m_root);
        return;
    }
    // The nodes just above the leaves hand out their overlapping children without reading them: the entries' walk
    // reads each leaf after.
    WalkOverlapping(m_root, rect, 1, [leaves](const RTreeNode* node, uint32_t slots) {
        for (; slots; slots &= slots - 1)
            leaves->push_back(node->child[__builtin_ctz(slots)]);
        return true;
    });
}

void RTree::EntriesOverlapping(const std::vector<const RTreeNode*>& leaves, const RTreeRect& rect,
                               const CInstance* skip, std::vector<CInstance*>* found)
{
    const RectLanes lanes(rect);
    for (const RTreeNode* leaf : leaves) {
        for (uint32_t slots = OverlappingSlots(leaf, lanes); slots; slots &= slots - 1) {
            CInstance* entry = leaf->data[__builtin_ctz(slots)];
            if (entry != skip)
                found->push_back(entry);
        }
    }
}

bool RTree::QueryLine(const RTreeNode* node, const RTreeLine& line, int32_t* found, Callback callback, void* context)
{
    for (int32_t i = 0; i < node->count; ++i) {
        if (!Line_HitsRect(line, node->Rect(i)))
            continue;
        if (node->level > 0) {
            if (!QueryLine(node->child[i], line, found, callback, context))
                return false;
            continue;
        }
        ++*found;
        if (callback && !callback(node->data[i], context))
            return false;
    }
    return true;
}
