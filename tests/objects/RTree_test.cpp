// The spatial index against a brute-force list of the same rectangles, and the split, removal and line cases at the
// edges of its rules. The tree never dereferences its entries, so the entries here are addresses of plain slots.
#include "objects/RTree.h"

#include "objects/CInstance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace {

using Found = std::set<CInstance*>;

class Entries {
public:
    explicit Entries(size_t count) : m_slots(count) {}
    CInstance* operator[](size_t i) { return reinterpret_cast<CInstance*>(&m_slots[i]); }

private:
    std::vector<int> m_slots;
};

bool Collect(CInstance* instance, void* context)
{
    static_cast<Found*>(context)->insert(instance);
    return true;
}

Found Query(RTree& tree, const RTreeRect& r)
{
    Found found;
    const float min[2] = {r.minX, r.minY};
    const float max[2] = {r.maxX, r.maxY};
    const int32_t count = tree.Query(min, max, Collect, &found);
    EXPECT_EQ(size_t(count), found.size());
    return found;
}

Found QueryLine(RTree& tree, const RTreeLine& line)
{
    Found found;
    int32_t count = 0;
    tree.QueryLine(tree.Root(), line, &count, Collect, &found);
    EXPECT_EQ(size_t(count), found.size());
    return found;
}

void Add(RTree& tree, const RTreeRect& r, CInstance* instance)
{
    const float min[2] = {r.minX, r.minY};
    const float max[2] = {r.maxX, r.maxY};
    tree.AddEntry(min, max, instance);
}

// Every node within its fill and level, every branch covering its child; the entries below.
void CheckShape(const RTreeNode* node, bool root, Found* entries)
{
    ASSERT_LE(node->count, RTree::kMaxBranches);
    if (!root) {
        ASSERT_GE(node->count, RTree::kMinBranches);
    }
    for (int32_t i = 0; i < node->count; ++i) {
        const RTreeBranch branch = node->Branch(i);
        if (node->level == 0) {
            entries->insert(branch.data);
            continue;
        }
        ASSERT_EQ(branch.child->level, node->level - 1);
        const RTreeRect cover = RTree::CoverOf(branch.child);
        ASSERT_LE(branch.rect.minX, cover.minX);
        ASSERT_LE(branch.rect.minY, cover.minY);
        ASSERT_GE(branch.rect.maxX, cover.maxX);
        ASSERT_GE(branch.rect.maxY, cover.maxY);
        CheckShape(branch.child, false, entries);
    }
}

struct Box {
    RTreeRect rect;
    bool present;
};

RTreeRect RandomRect(std::mt19937& random)
{
    std::uniform_real_distribution<float> position(-500, 4000);
    std::uniform_real_distribution<float> size(0, 64);
    const float x = position(random), y = position(random);
    return RTreeRect{x, y, x + size(random), y + size(random)};
}

TEST(RTree, RandomBoxesInsertedMovedAndRemovedAnswerEveryQueryAsABruteForceList)
{
    constexpr size_t kCount = 5000;
    std::mt19937 random(20240611);
    Entries entries(kCount);
    std::vector<Box> boxes(kCount);
    RTree tree;
    for (size_t i = 0; i < kCount; ++i) {
        boxes[i] = Box{RandomRect(random), true};
        Add(tree, boxes[i].rect, entries[i]);
    }
    auto check = [&](const char* phase) {
        SCOPED_TRACE(phase);
        Found all;
        CheckShape(tree.Root(), true, &all);
        size_t present = 0;
        for (const Box& box : boxes)
            present += box.present ? 1 : 0;
        ASSERT_EQ(all.size(), present);
        for (int q = 0; q < 200; ++q) {
            const RTreeRect area = RandomRect(random);
            const RTreeRect grown{area.minX, area.minY, area.maxX + 200, area.maxY + 200};
            Found expected;
            for (size_t i = 0; i < kCount; ++i) {
                if (boxes[i].present && RTree::Overlap(grown, boxes[i].rect))
                    expected.insert(entries[i]);
            }
            ASSERT_EQ(Query(tree, grown), expected) << "query " << q;
            std::uniform_real_distribution<float> extent(-300, 300);
            const RTreeLine line{area.minX, area.minY, std::abs(extent(random)), extent(random)};
            Found crossed;
            for (size_t i = 0; i < kCount; ++i) {
                if (boxes[i].present && Line_HitsRect(line, boxes[i].rect))
                    crossed.insert(entries[i]);
            }
            ASSERT_EQ(QueryLine(tree, line), crossed) << "line " << q;
        }
    };
    check("inserted");
    for (size_t i = 0; i < kCount; i += 2) {
        ASSERT_FALSE(tree.RemoveEntry(boxes[i].rect, entries[i]));
        boxes[i].rect = RandomRect(random);
        Add(tree, boxes[i].rect, entries[i]);
    }
    check("moved");
    for (size_t i = 0; i < kCount; i += 3) {
        ASSERT_FALSE(tree.RemoveEntry(boxes[i].rect, entries[i]));
        boxes[i].present = false;
    }
    check("removed");
    for (size_t i = 0; i < kCount; ++i) {
        if (boxes[i].present) {
            ASSERT_FALSE(tree.RemoveEntry(boxes[i].rect, entries[i]));
        }
    }
    EXPECT_EQ(tree.Root()->level, 0);
    EXPECT_EQ(tree.Root()->count, 0);
}

TEST(RTree, TheSeventhEntryOfALeafSplitsItIntoGroupsOfAtLeastTwo)
{
    Entries entries(7);
    RTree tree;
    for (int32_t i = 0; i < 6; ++i)
        Add(tree, RTreeRect{float(i * 10), 0, float(i * 10 + 5), 5}, entries[size_t(i)]);
    EXPECT_EQ(tree.Root()->level, 0);
    Add(tree, RTreeRect{1000, 1000, 1005, 1005}, entries[6]);
    const RTreeNode* root = tree.Root();
    ASSERT_EQ(root->level, 1);
    ASSERT_EQ(root->count, 2);
    EXPECT_GE(root->child[0]->count, 2);
    EXPECT_GE(root->child[1]->count, 2);
    EXPECT_EQ(root->child[0]->count + root->child[1]->count, 7);
}

TEST(RTree, TheCoverOfANodeTakesItsSlotsInUseAndNoneBeyond)
{
    // Every slot past the count holds a rectangle reaching further on every side, as entries moved away leave them.
    for (int32_t count = 1; count <= RTree::kMaxBranches; ++count) {
        RTreeNode node{};
        node.level = 0;
        node.count = count;
        for (int32_t i = 0; i < 8; ++i) {
            const float reach = i < count ? float(i) : 1000.0f;
            node.SetRect(i, RTreeRect{-reach, 10 - reach, 5 + reach, 20 + reach});
        }
        const RTreeRect cover = RTree::CoverOf(&node);
        const float last = float(count - 1);
        EXPECT_EQ(cover.minX, -last) << count;
        EXPECT_EQ(cover.minY, 10 - last) << count;
        EXPECT_EQ(cover.maxX, 5 + last) << count;
        EXPECT_EQ(cover.maxY, 20 + last) << count;
    }
}

TEST(RTree, RectanglesThatOnlyTouchOverlap)
{
    Entries entries(1);
    RTree tree;
    Add(tree, RTreeRect{0, 0, 10, 10}, entries[0]);
    EXPECT_EQ(Query(tree, RTreeRect{10, 10, 20, 20}).size(), 1u);
    EXPECT_EQ(Query(tree, RTreeRect{-5, 10, 0, 12}).size(), 1u);
    EXPECT_TRUE(Query(tree, RTreeRect{10.001f, 0, 20, 10}).empty());
}

TEST(RTree, AnEntryMovedAwayIsNotFoundUnderItsNewRectangleButIsUnderTheRootCover)
{
    Entries entries(40);
    RTree tree;
    for (size_t i = 0; i < 40; ++i)
        Add(tree, RTreeRect{float(i * 20), 0, float(i * 20 + 10), 10}, entries[i]);
    EXPECT_TRUE(tree.RemoveEntry(RTreeRect{5000, 5000, 5010, 5010}, entries[3]));
    EXPECT_EQ(Query(tree, RTreeRect{60, 0, 70, 10}), Found{entries[3]}) << "nothing changed";
    EXPECT_FALSE(tree.RemoveEntry(RTree::CoverOf(tree.Root()), entries[3]));
    EXPECT_TRUE(Query(tree, RTreeRect{60, 0, 70, 10}).empty());
    EXPECT_TRUE(tree.RemoveEntry(RTree::CoverOf(tree.Root()), entries[3])) << "gone";
}

TEST(RTree, AnUnderfullLeafIsReinsertedAndARootWithOneBranchGivesWayToItsChild)
{
    Entries entries(7);
    RTree tree;
    for (size_t i = 0; i < 7; ++i)
        Add(tree, RTreeRect{float(i * 10), 0, float(i * 10 + 5), 5}, entries[i]);
    ASSERT_EQ(tree.Root()->level, 1);
    const RTreeNode* small = tree.Root()->child[0]->count <= tree.Root()->child[1]->count ? tree.Root()->child[0]
                                                                                         : tree.Root()->child[1];
    std::vector<CInstance*> inSmall;
    for (int32_t i = 0; i < small->count; ++i)
        inSmall.push_back(small->data[i]);
    // Taking entries out of the smaller leaf until it falls below two: its survivors move to the other leaf, and
    // the root left with one branch is replaced by that leaf.
    const RTreeRect everywhere{-1000, -1000, 1000, 1000};
    for (size_t i = 0; i + 1 < inSmall.size(); ++i)
        ASSERT_FALSE(tree.RemoveEntry(everywhere, inSmall[i]));
    EXPECT_EQ(tree.Root()->level, 0);
    Found all;
    CheckShape(tree.Root(), true, &all);
    EXPECT_EQ(all.size(), 7 - (inSmall.size() - 1));
    EXPECT_TRUE(all.count(inSmall.back()));
}

TEST(RTree, LineEdges)
{
    const RTreeRect rect{10, 10, 20, 20};
    const struct {
        const char* name;
        RTreeLine line;
        bool hits;
    } cases[] = {
        {"starting at maxX + 1 misses", {21, 15, 5, 0}, false},
        {"starting just inside maxX + 1 meets", {20.9f, 15, 5, 0}, true},
        {"ending exactly at minX meets", {0, 15, 10, 0}, true},
        {"ending short of minX misses", {0, 15, 9.99f, 0}, false},
        {"passing below the widened bottom misses", {0, 21, 30, 0}, false},
        {"a diagonal passing above, clipped to the rectangle, misses", {0, 0, 30, 12}, false},
        {"a diagonal into the rectangle meets", {0, 0, 30, 30}, true},
        {"a vertical line inside the widened right column meets", {20.5f, 0, 0, 30}, true},
        {"a vertical line above misses", {15, 0, 0, 5}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Line_HitsRect(c.line, rect), c.hits) << c.name;
}

// Boxes of one or two 16-pixel cells on a coarse grid, so that covers tie on growth and on area.
struct GridBoxes {
    std::mt19937 random;

    RTreeRect At(int32_t x, int32_t y)
    {
        const int32_t side = 16 * (1 + int32_t(random() % 2));
        return RTreeRect{float(x), float(y), float(x + side - 1), float(y + side - 1)};
    }

    // Draws in a fixed order, whatever order a compiler gives to a call's arguments.
    RTreeRect Anywhere()
    {
        const int32_t x = 16 * int32_t(random() % 30) - 100;
        const int32_t y = 16 * int32_t(random() % 30) - 100;
        return At(x, y);
    }
};

} // namespace

// The order in which a search hands out its entries orders collision events and picks first hits, and it follows
// from the tree's exact shape. Whole-pixel boxes (so that subtrees tie on growth and on area) are inserted, moved
// from their noted leaves and under their rectangles, and removed in a fixed run; the orders of whole-tree and small
// searches after each phase give the digest they gave when the tree's rules were first built. Boxes of two sizes on a
// coarse grid, many of them on the same cells, make covers of equal area, so that the last tie, the lower slot, is
// met too.
TEST(RTree, SearchOrdersAfterAFixedRunOfInsertionsMovesAndRemovalsAreThePinnedOnes)
{
    constexpr int32_t kCount = 1500;
    constexpr int32_t kFirstId = 300000;
    GridBoxes grid{std::mt19937(7)};
    std::mt19937& random = grid.random;
    auto near = [&grid](const RTreeRect& from) {
        const int32_t x = int32_t(from.minX) + 16 * (int32_t(grid.random() % 3) - 1);
        const int32_t y = int32_t(from.minY) + 16 * (int32_t(grid.random() % 3) - 1);
        return grid.At(x, y);
    };
    std::vector<CInstance*> instances;
    std::vector<RTreeRect> rects;
    RTree tree;
    tree.NoteHomes();
    for (int32_t i = 0; i < kCount; ++i) {
        instances.push_back(new CInstance(0, 0, kFirstId + i, 0, false));
        rects.push_back(grid.Anywhere());
        Add(tree, rects.back(), instances.back());
    }
    uint64_t digest = 14695981039346656037ull;
    auto search = [&tree, &digest](const RTreeRect& area) {
        const float min[2] = {area.minX, area.minY};
        const float max[2] = {area.maxX, area.maxY};
        tree.Query(
            min, max,
            [](CInstance* instance, void* context) {
                uint64_t& d = *static_cast<uint64_t*>(context);
                d = (d ^ uint64_t(instance->m_id - kFirstId)) * 1099511628211ull;
                return true;
            },
            &digest);
        digest = (digest ^ uint64_t(tree.Root()->level + 10000)) * 1099511628211ull;
    };
    auto searchAll = [&]() {
        search(RTreeRect{-1e6f, -1e6f, 1e6f, 1e6f});
        for (int32_t q = 0; q < 200; ++q)
            search(grid.Anywhere());
    };
    searchAll();
    for (int32_t round = 0; round < 3; ++round) {
        for (int32_t n = 0; n < kCount; ++n) {
            const int32_t i = int32_t(random() % kCount);
            const RTreeRect moved = near(rects[i]);
            if (i % 2)
                ASSERT_TRUE(tree.RemoveAtHome(instances[i]));
            else
                ASSERT_FALSE(tree.RemoveEntry(rects[i], instances[i]));
            rects[i] = moved;
            Add(tree, moved, instances[i]);
        }
        searchAll();
    }
    for (int32_t i = 0; i < kCount; i += 3)
        ASSERT_TRUE(i % 2 ? tree.RemoveAtHome(instances[i]) : !tree.RemoveEntry(rects[i], instances[i]));
    searchAll();
    EXPECT_EQ(digest, 6754001149177770680u);
    for (CInstance* instance : instances)
        delete instance;
}

namespace {

// Two trees are the same when every node has the same level, count and rectangles slot by slot, and the same
// entries (matched by their ids counted from each tree's first) or the same subtrees.
void ExpectSameTree(const RTreeNode* a, const RTreeNode* b, int32_t firstA, int32_t firstB, bool* same)
{
    if (a->level != b->level || a->count != b->count) {
        *same = false;
        return;
    }
    for (int32_t i = 0; i < a->count && *same; ++i) {
        const RTreeRect ra = a->Rect(i), rb = b->Rect(i);
        if (ra.minX != rb.minX || ra.minY != rb.minY || ra.maxX != rb.maxX || ra.maxY != rb.maxY) {
            *same = false;
            return;
        }
        if (a->level > 0) {
            ExpectSameTree(a->child[i], b->child[i], firstA, firstB, same);
            continue;
        }
        *same = a->data[i]->m_id - firstA == b->data[i]->m_id - firstB;
    }
}

} // namespace

// Moving an entry from its noted home gives the very tree that removing it there and adding it again gives, whether
// the entry stays in its leaf or goes elsewhere: boxes that stay put, step a cell or jump across the grid, on a grid
// coarse enough that covers tie on growth and on area.
TEST(RTree, AnEntryMovedAtHomeLeavesTheTreeThatRemovingAndAddingItLeaves)
{
    constexpr int32_t kCount = 1200;
    constexpr int32_t kFirstA = 400000, kFirstB = 500000;
    GridBoxes grid{std::mt19937(11)};
    std::mt19937& random = grid.random;
    auto step = [&grid](const RTreeRect& from) {
        const uint32_t kind = grid.random() % 8;
        if (kind == 0)
            return from;
        if (kind == 1)
            return grid.Anywhere();
        const int32_t x = int32_t(from.minX) + int32_t(grid.random() % 5) - 2;
        const int32_t y = int32_t(from.minY) + int32_t(grid.random() % 5) - 2;
        return grid.At(x, y);
    };
    std::vector<CInstance*> removedAndAdded, moved;
    std::vector<RTreeRect> rects;
    RTree reference, tree;
    reference.NoteHomes();
    tree.NoteHomes();
    for (int32_t i = 0; i < kCount; ++i) {
        removedAndAdded.push_back(new CInstance(0, 0, kFirstA + i, 0, false));
        moved.push_back(new CInstance(0, 0, kFirstB + i, 0, false));
        rects.push_back(grid.Anywhere());
        Add(reference, rects.back(), removedAndAdded.back());
        Add(tree, rects.back(), moved.back());
    }
    int32_t refused = 0;
    for (int32_t n = 0; n < 12 * kCount; ++n) {
        const size_t i = size_t(random() % kCount);
        rects[i] = step(rects[i]);
        ASSERT_TRUE(reference.RemoveAtHome(removedAndAdded[i]));
        Add(reference, rects[i], removedAndAdded[i]);
        if (!tree.MoveAtHome(moved[i], rects[i])) {
            ++refused;
            ASSERT_TRUE(tree.RemoveAtHome(moved[i]));
            Add(tree, rects[i], moved[i]);
        }
        bool same = true;
        ExpectSameTree(reference.Root(), tree.Root(), kFirstA, kFirstB, &same);
        ASSERT_TRUE(same) << "after move " << n << " of entry " << i;
    }
    EXPECT_GT(refused, 0) << "leaves falling short went the long way";
    for (size_t i = 0; i < size_t(kCount); ++i) {
        delete removedAndAdded[i];
        delete moved[i];
    }
}

// Sides that far apart overflow the areas, and the first branch's growth is no number: no other branch compares less
// than it, so a scan of the slots in order leaves the entry there, however little another branch would grow.
TEST(RTree, AnEntryGoesToAFirstBranchWhoseGrowthOverflowed)
{
    Entries entries(8);
    RTree tree;
    Add(tree, RTreeRect{-3e38f, -3e38f, 3e38f, 3e38f}, entries[0]);
    for (size_t i = 1; i < 7; ++i)
        Add(tree, RTreeRect{float(i * 10), 0, float(i * 10 + 5), 5}, entries[i]);
    const RTreeNode* root = tree.Root();
    ASSERT_EQ(root->level, 1);
    ASSERT_EQ(root->Rect(0).minX, -3e38f) << "the enormous box's branch first";
    Add(tree, RTreeRect{1000, 1000, 1005, 1005}, entries[7]);
    const RTreeNode* first = root->child[0];
    EXPECT_NE(std::find(first->data, first->data + first->count, entries[7]), first->data + first->count);
}

// Boxes so large that every area overflows leave every preference of the split no number: the split still hands each
// entry to one group, each group of at least two, and loses none.
TEST(RTree, ASplitOfBoxesWhoseAreasOverflowKeepsEveryEntryInGroupsOfAtLeastTwo)
{
    Entries entries(7);
    RTree tree;
    for (size_t i = 0; i < 7; ++i)
        Add(tree, RTreeRect{-3e38f, -3e38f, 3e38f - float(i) * 1e37f, 3e38f}, entries[i]);
    ASSERT_EQ(tree.Root()->level, 1);
    Found all;
    CheckShape(tree.Root(), true, &all);
    EXPECT_EQ(all.size(), 7u);
}
