// What the place tests stand on: the tree-search steps of the place, empty and free tests, an instance tried at
// another position and put back, the target dispatch over arrays and references with a tilemap standing in; the
// cores without a room; and the point-in-triangle test.
#include "CollisionFixture.h"

#include "data/CDS_List.h"
#include "data/DS_Ids.h"
#include "objects/Collision_Geometry.h"
#include "objects/Collision_Queries.h"
#include "objects/Instance_Place.h"

#include <gtest/gtest.h>

namespace {

// The values double as object indices, so they must keep the order in which SetUp passes the
// records to Load.
enum Objects { OBJ_BLOCK, OBJ_WALL, OBJ_CHILD_BLOCK };

constexpr int32_t kRefTilemap = 0x100000C;
// A reference carries its kind in the upper 32 bits and its id in the lower 32, so this is
// 0x0100000C00000007.
constexpr int64_t kTilemapSeven = int64_t(uint64_t(kRefTilemap) << 32 | 7);

class CollisionQueries : public CollisionTest {
protected:
    void SetUp() override
    {
        CollisionTest::SetUp();
        const int32_t square = MakeSquare(8, 0);
        datafile::ObjectRecord child = WithSprite("obj_child_block", square);
        // With obj_block as its parent, a search for OBJ_BLOCK must also accept instances of this
        // object.
        child.parent = OBJ_BLOCK;
        Load({WithSprite("obj_block", square), WithSprite("obj_wall", square, {}, true), child});
    }
    void TearDown() override
    {
        // The hooks outlive a single test, so they are emptied here; otherwise the tilemap of one
        // test would still answer in the next.
        Collision_SetTilemapHooks(CollisionTilemapHooks{});
        CollisionTest::TearDown();
    }

    // The search of the tree of space 0 (every instance entered) over the caller's box with the step.
    static CollisionQuery Search(CInstance* caller, int32_t target, CollisionStep step, CDS_List* list = nullptr)
    {
        CObject* all = nullptr;
        Collision_PrepareTarget(-3, &all);
        // This has to come before the search, so that an instance moved since the last one, such
        // as the child sent to (40, 40), is looked for where it now stands.
        Collision_RefreshQueued();
        CollisionQuery query;
        query.caller = caller;
        query.target = target;
        query.list = list;
        const float min[2] = {caller->i_bbox[0], caller->i_bbox[1]};
        const float max[2] = {caller->i_bbox[2], caller->i_bbox[3]};
        // The tree hands each candidate to the step along with the query, and the step leaves its
        // answer in found, nothingMet or the list.
        Collision_TreeForSpace(0)->Query(min, max, step, &query);
        return query;
    }
};

TEST_F(CollisionQueries, PlaceStepsFindWhatTheCallerMeetsByTarget)
{
    // The child, 4 to the right, and the wall, 4 below, both overlap the caller's square of 8. The
    // block placed at x = 40 overlaps nothing and must never turn up.
    CInstance* caller = Place(OBJ_BLOCK, 0, 0);
    CInstance* child = Place(OBJ_CHILD_BLOCK, 4, 0);
    CInstance* wall = Place(OBJ_WALL, 0, 4);
    Place(OBJ_BLOCK, 40, 0);
    // Either the child or the wall may be met first, so only the presence of an answer is checked.
    EXPECT_NE(Search(caller, -3, Collision_PlaceHit).found, nullptr);
    EXPECT_EQ(Search(caller, OBJ_WALL, Collision_PlaceHit).found, wall);
    EXPECT_EQ(Search(caller, OBJ_BLOCK, Collision_PlaceHit).found, child) << "a descendant, never the caller";
    EXPECT_EQ(Search(caller, child->m_id, Collision_PlaceHit).found, child);
    CDS_List list;
    EXPECT_EQ(Search(caller, -3, Collision_PlaceHit, &list).found, nullptr);
    EXPECT_EQ(list.Size(), 2) << "with a list every one, and no answer";

    EXPECT_FALSE(Search(caller, OBJ_WALL, Collision_EmptyHit).nothingMet);
    child->SetPosition(40, 40);
    EXPECT_TRUE(Search(caller, OBJ_BLOCK, Collision_EmptyHit).nothingMet) << "the caller itself is not in the way";
    // The target is OBJ_BLOCK and the child has left, yet the wall still counts: this step goes by
    // the solid flag and not by the target.
    EXPECT_FALSE(Search(caller, OBJ_BLOCK, Collision_FreeHit).nothingMet) << "the free step takes solid ones only";
    wall->SetSolid(false);
    EXPECT_TRUE(Search(caller, -3, Collision_FreeHit).nothingMet);
}

TEST_F(CollisionQueries, AnInstanceTriedElsewhereIsFoundAgainWhereItWas)
{
    CInstance* mover = Place(OBJ_BLOCK, 100, 100);
    CInstance* wall = Place(OBJ_WALL, 20, 0);
    // The box is brought up to date first, so that the copy below is a valid one to compare with
    // after the tries.
    mover->EnsureBoundingBox();
    const std::vector<float> box = Box(mover);
    // Tried at x = 16 the mover spans about 16 to 24 and overlaps the wall, which starts at 20.
    // Tried at x = 40 it lies past the wall's end near 28.
    EXPECT_EQ(mover->InstancePlace(16, 0, OBJ_WALL, nullptr), wall);
    EXPECT_EQ(mover->InstancePlace(40, 0, OBJ_WALL, nullptr), nullptr);
    EXPECT_EQ(mover->InstancePlace(16, 0, wall->m_id, nullptr), wall) << "an id is scanned, not searched";
    EXPECT_EQ(mover->InstancePlace(16, 0, OBJ_BLOCK, nullptr), nullptr) << "never itself";
    EXPECT_EQ(mover->i_x, 100);
    EXPECT_EQ(Box(mover), box);
    EXPECT_FALSE(mover->m_Instflags & INSTANCE_BBOX_DIRTY);
    EXPECT_EQ(InTree(0, 100, 100, 101, 101), std::set<CInstance*>{mover}) << "its entry stayed";
}

TEST_F(CollisionQueries, PlaceTargetsWalkArraysAndTakeTilemapReferencesForThemselves)
{
    CollisionTilemapHooks tilemaps{};
    // Tilemap 7 lies left of x = 10.
    tilemaps.instance = [](CInstance*, float x, float, int32_t id, CDS_List*, bool precise) {
        return id == 7 && precise && x < 10;
    };
    Collision_SetTilemapHooks(tilemaps);
    CInstance* mover = Place(OBJ_BLOCK, 100, 100);
    CInstance* wall = Place(OBJ_WALL, 20, 0);
    RValueLocal tilemap, object, array, buffer;
    tilemap.v.v64 = kTilemapSeven;
    tilemap.v.kind = VALUE_REF;
    RValue_InitReal(&object.v, OBJ_WALL);
    array.v.kind = VALUE_ARRAY;
    array.v.arr = Array_Create();
    array.v.arr->Append(&object.v);
    array.v.arr->Append(&tilemap.v);
    // The upper half is 0x8000001, a kind that is neither tilemap, instance nor object. In decimal
    // it is 134217729, the number the error message below quotes.
    buffer.v.v64 = int64_t(uint64_t(0x8000001) << 32);
    buffer.v.kind = VALUE_REF;

    // The wall is met only at (16, 0) and the tilemap only where x is below 10, so each position
    // used here has at most one possible answer, and (40, 40) has none.
    EXPECT_EQ(mover->PlaceTargets(16, 0, &object.v), Collision_InstanceRef(wall->m_id));
    EXPECT_EQ(mover->PlaceTargets(16, 40, &object.v), -1);
    EXPECT_EQ(mover->PlaceTargets(0, 40, &tilemap.v), kTilemapSeven);
    EXPECT_EQ(mover->PlaceTargets(16, 0, &array.v), Collision_InstanceRef(wall->m_id)) << "the object first";
    EXPECT_EQ(mover->PlaceTargets(0, 40, &array.v), kTilemapSeven) << "then the tilemap";
    EXPECT_EQ(mover->PlaceTargets(40, 40, &array.v), -1);
    EXPECT_EQ(ScriptErrorOf([&] { mover->PlaceTargets(16, 0, &buffer.v); }),
              "Collision test being called with handle that isn't a tilemap, instance or object 134217729\n");
    // The position is back even though the last call ended in a script error.
    EXPECT_EQ(mover->i_x, 100);
}

TEST_F(CollisionQueries, WithoutARoomNothingIsFound)
{
    // This block lies under every point, box and line asked for below, so an empty answer can only
    // come from the missing room.
    Place(OBJ_BLOCK, 0, 0);
    Room_SetCurrent(nullptr);
    EXPECT_EQ(Collision_PointScan(nullptr, 2, 2, -3, false, false, nullptr), nullptr);
    EXPECT_EQ(Collision_RectangleQuery(nullptr, 0, 0, 8, 8, 0, OBJ_BLOCK, false, false, nullptr), nullptr);
    EXPECT_EQ(Collision_LineQuery(nullptr, 0, 0, 8, 8, 0, -3, false, false, nullptr), nullptr);
    const RValue& single = Call("collision_point", {Num(2), Num(2), Num(-3), Num(0), Num(0)});
    EXPECT_EQ(single.Kind(), VALUE_REF);
    // A single-result built-in still answers with a reference when it finds nothing, one that
    // holds -4, while the list form answers with a plain count of 0.
    EXPECT_EQ(single.v64, Collision_InstanceRef(-4));
    const int32_t list = DsList_CreateId();
    const RValue& count =
        Call("collision_rectangle_list", {Num(0), Num(0), Num(8), Num(8), Num(-3), Num(0), Num(0), Num(list), Num(0)});
    EXPECT_EQ(count.Kind(), VALUE_NUMBER);
    EXPECT_EQ(count.val, 0);
    DsList_Destroy(list);
    // The room is made current again before the fixture's own clean-up runs.
    Room_SetCurrent(&m_room);
}

TEST(PointInTriangle, TheFirstVertexAndItsEdgesAreInsideTheFarEdgeIsNot)
{
    // The triangle is (0, 0), (10, 0), (0, 10). Its far edge is the line x + y = 10, so (5, 5)
    // lies exactly on it and counts as outside, as do p2 and p3, which end it.
    const struct {
        double px, py;
        bool inside;
    } cases[] = {
        {0, 0, true},   // p1
        {10, 0, false}, // p2
        {0, 10, false}, // p3
        {5, 0, true},   // on the edge from p1
        {5, 5, false},  // on the far edge
        {2, 2, true},
        {-1, 2, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Point_InTriangle(c.px, c.py, 0, 0, 10, 0, 0, 10), c.inside) << c.px << ", " << c.py;
    // The point lies on the segment the three corners collapse to, but a triangle without area
    // contains nothing.
    EXPECT_FALSE(Point_InTriangle(1, 1, 0, 0, 2, 2, 4, 4)) << "a flat triangle";
    EXPECT_FALSE(Point_InTriangle(0, 0, 0, 0, 0, 0, 0, 0)) << "a point";
}

} // namespace
