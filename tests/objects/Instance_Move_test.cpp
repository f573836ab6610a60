// Movement and placement through the game group's built-ins in a room of 8 x 8 squares: contact and outside in pixel
// steps, bounces off a wall and a corner, random places on a grid, wrapping, move_and_collide's steps and its hits,
// snapped places, a tilemap as a place target, the list forms of the place and position tests, the cells that
// instances block in a motion-planning grid, the step planners, and the geometric tests.
#include "CollisionFixture.h"

#include "core/Random.h"
#include "data/CDS_List.h"
#include "data/DS_Ids.h"
#include "objects/CGrid.h"
#include "objects/CPath.h"
#include "objects/Collision_Queries.h"
#include "objects/Motion_Planning.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The values double as the object indices that the tests pass to the built-ins, so their order
// must match the order of the list given to Load in SetUp.
enum Objects { OBJ_MOVER, OBJ_WALL, OBJ_BLOCK, OBJ_PILLAR, OBJ_CORNER };

constexpr int32_t kRefTilemap = 0x100000C;

class Moves : public CollisionTest {
protected:
    void SetUp() override
    {
        CollisionTest::SetUp();
        const int32_t square = MakeSquare(8, 0);
        const int32_t pillar = MakeSprite(std::vector<std::string>(200, "########"), 0);
        // A precise 16 x 16 sprite set only in its top-left 4 x 4 corner.
        std::vector<std::string> corner(16, std::string(16, '.'));
        for (size_t row = 0; row < 4; ++row)
            corner[row].replace(0, 4, "####");
        // The trailing true makes the wall and the pillar solid. The block has the wall's sprite
        // without it, so a test can tell solid checks from checks against everything.
        Load({WithSprite("obj_mover", square), WithSprite("obj_wall", square, {}, true),
              WithSprite("obj_block", square), WithSprite("obj_pillar", pillar, {}, true),
              WithSprite("obj_corner", MakeSprite(corner, 1))});
    }
    void TearDown() override
    {
        // Hooks, planner settings and paths live outside the fixture and would carry over into the
        // next test. Freeing the paths also lets PathStartAndEndFromScripts count on its first
        // path having id 0.
        Collision_SetTilemapHooks(CollisionTilemapHooks{});
        MpPotential_Settings() = PotentialSettings{};
        Path_FreeAll();
        CollisionTest::TearDown();
    }

    double Number(const char* name, std::initializer_list<const RValue*> args, CInstance* self)
    {
        return RValue_ToReal(&Call(name, args, self));
    }
};

TEST_F(Moves, ContactStepsOnePixelAtATimeUpToTheWall)
{
    CInstance* mover = Place(OBJ_MOVER, 0, 0);
    Place(OBJ_WALL, 20, 0);
    // The first argument is the direction, and a maximum of 0 stands for the limit of 1000. The
    // mover is 8 wide, so at x = 12 it covers 12 to 19 and the wall starts at 20.
    Call("move_contact_solid", {Num(0), Num(0)}, mover);
    EXPECT_EQ(mover->i_x, 12) << "the next pixel would overlap";
    CInstance* free = Place(OBJ_MOVER, 0, 50);
    Call("move_contact_solid", {Num(0), Num(0)}, free);
    EXPECT_EQ(free->i_x, 1000) << "nothing in the way: at most 1000 pixels";
    Call("move_contact_all", {Num(180), Num(7.6)}, free);
    EXPECT_EQ(free->i_x, 992) << "the maximum rounded";
}

TEST_F(Moves, OutsideMovesOnlyWhileInside)
{
    CInstance* mover = Place(OBJ_MOVER, 0, 0);
    Call("move_outside_all", {Num(0), Num(5)}, mover);
    EXPECT_EQ(mover->i_x, 0) << "already free";
    // The block covers 0 to 7. After five steps the mover covers 5 to 12 and still overlaps; with
    // a maximum of 0 it goes on to 8, the first clear place.
    Place(OBJ_BLOCK, 0, 0);
    Call("move_outside_all", {Num(0), Num(5)}, mover);
    EXPECT_EQ(mover->i_x, 5) << "still inside after its five steps";
    Call("move_outside_all", {Num(0), Num(0)}, mover);
    EXPECT_EQ(mover->i_x, 8);
    Call("move_outside_solid", {Num(0), Num(5)}, Place(OBJ_MOVER, 100, 100));
    EXPECT_EQ(error, "");
}

TEST_F(Moves, SimpleBounceTurnsTheBlockedAxes)
{
    // Moving 4 across puts the mover's right edge over the wall at 20, while moving 1 down alone
    // stays free, so only the horizontal speed turns.
    CInstance* wallward = Place(OBJ_MOVER, 10, 0);
    Place(OBJ_WALL, 20, 0);
    wallward->SetHSpeed(4);
    wallward->SetVSpeed(1);
    Call("move_bounce_solid", {Num(0)}, wallward);
    EXPECT_EQ(wallward->i_hspeed, -4);
    EXPECT_EQ(wallward->i_vspeed, 1);

    // Each axis alone is free: from 110, a step of 4 covers 114 to 121 on that axis but leaves 110
    // to 117 on the other, short of 120. Only both together overlap the wall.
    CInstance* cornerward = Place(OBJ_MOVER, 110, 110);
    Place(OBJ_WALL, 120, 120);
    cornerward->SetHSpeed(4);
    cornerward->SetVSpeed(4);
    Call("move_bounce_solid", {Num(0)}, cornerward);
    EXPECT_EQ(cornerward->i_hspeed, -4) << "only the diagonal is blocked: both turn";
    EXPECT_EQ(cornerward->i_vspeed, -4);
}

TEST_F(Moves, AdvancedBounceMirrorsAboutTheFreeAngles)
{
    CInstance* mover = Place(OBJ_MOVER, 0, 100);
    Place(OBJ_PILLAR, 12, 0);
    // Heading right at 10, a turn of 70 degrees moves 10 * cos 70 = 3.4 across, so the right edge
    // at 11.4 stays short of the pillar at 12; at 60 degrees it would reach 13. Free angles of -70
    // and 70 lie evenly about the heading, so the mirrored direction points straight back.
    mover->SetSpeed(10);
    Call("move_bounce_all", {Num(1)}, mover);
    EXPECT_NEAR(mover->i_direction, 180, 1e-3) << "free from -70 and from 70";
}

TEST_F(Moves, RandomPlacesLieOnTheSnapAndAFullWidthRangeTakesItsStart)
{
    Random_SetSeed(7);
    CInstance* mover = Place(OBJ_MOVER, 3, 5);
    for (int i = 0; i < 20; ++i) {
        Call("move_random", {Num(32), Num(32)}, mover);
        EXPECT_EQ(std::fmod(mover->i_x, 32.0f), 0) << mover->i_x;
        EXPECT_EQ(std::fmod(mover->i_y, 32.0f), 0) << mover->i_y;
    }
    // A room as large as the mover leaves a range of 8 - 8 = 0 on both axes, with (0, 0) as the
    // only place.
    m_room.m_width = 8;
    m_room.m_height = 8;
    Call("move_random", {Num(0), Num(0)}, mover);
    EXPECT_EQ(mover->i_x, 0) << "a range of width 0";
    EXPECT_EQ(mover->i_y, 0);
}

TEST_F(Moves, WrapComesInFromTheOtherSide)
{
    CInstance* mover = Place(OBJ_MOVER, -1, -1);
    // Only the horizontal flag is set and the margin is 0, so x goes up by the room's width, -1 +
    // 640 = 639, and y stays.
    Call("move_wrap", {Num(1), Num(0), Num(0)}, mover);
    EXPECT_EQ(mover->i_x, 639);
    EXPECT_EQ(mover->i_y, -1) << "vertical wrap off";
}

TEST_F(Moves, MoveAndCollideStepsAndNamesTheWallOnce)
{
    CInstance* mover = Place(OBJ_MOVER, 0, 0);
    CInstance* wall = Place(OBJ_WALL, 13, 0);
    // The distance of 10 is taken in steps of 2.5. At x = 5 the mover's right side meets the
    // wall's left side at 13; a third step to 7.5 would overlap. However often the wall blocks a
    // step, the array holds it once.
    const RValue& hits = Call("move_and_collide", {Num(10), Num(0), Num(OBJ_WALL)}, mover);
    EXPECT_EQ(mover->i_x, 5) << "two steps of 2.5, then blocked with no slide free";
    ASSERT_EQ(hits.Kind(), VALUE_ARRAY);
    ASSERT_EQ(hits.arr->length, 1);
    EXPECT_EQ(hits.arr->items[0].v64, Collision_InstanceRef(wall->m_id));
    const RValue& none = Call("move_and_collide", {Num(10), Num(0), Num(-4)}, mover);
    EXPECT_EQ(none.arr->length, 0) << "target noone";
    Call("move_and_collide", {Num(10), Num(0), Num(OBJ_WALL)}, nullptr);
    EXPECT_EQ(error, "Error:: move_and_collide::current self is not an instance");
}

TEST_F(Moves, SnappedPlacesAllowAThousandth)
{
    CInstance* mover = Place(OBJ_MOVER, 32.0005f, 16);
    EXPECT_EQ(Number("place_snapped", {Num(16), Num(16)}, mover), 1);
    mover->SetPosition(32.01f, 16);
    EXPECT_EQ(Number("place_snapped", {Num(16), Num(16)}, mover), 0);
    Call("move_snap", {Num(16), Num(0)}, mover);
    EXPECT_EQ(mover->i_x, 32);
}

TEST_F(Moves, PlaceTestsTakeObjectsInstancesSelfAndTilemaps)
{
    CollisionTilemapHooks tilemaps{};
    // Answers for a tilemap without any tile data: element 3 is hit wherever the tested x is
    // beyond 50, which is why the tests at 60 and 40 differ.
    tilemaps.instance = [](CInstance*, float x, float, int32_t id, CDS_List*, bool) { return id == 3 && x > 50; };
    Collision_SetTilemapHooks(tilemaps);
    CInstance* mover = Place(OBJ_MOVER, 0, 0);
    CInstance* block = Place(OBJ_BLOCK, 20, 0);
    const RValue* tilemap = Kind(VALUE_REF, int64_t(uint64_t(kRefTilemap) << 32 | 3));
    EXPECT_EQ(Number("place_meeting", {Num(16), Num(0), Num(OBJ_BLOCK)}, mover), 1);
    EXPECT_EQ(Number("place_meeting", {Num(60), Num(0), tilemap}, mover), 1);
    EXPECT_EQ(Number("place_meeting", {Num(40), Num(0), tilemap}, mover), 0);
    EXPECT_EQ(Number("place_empty", {Num(16), Num(0)}, mover), 0);
    EXPECT_EQ(Number("place_free", {Num(16), Num(0)}, mover), 1) << "the block is not solid";
    EXPECT_EQ(Call("instance_place", {Num(16), Num(0), Num(-3)}, mover).v64, Collision_InstanceRef(block->m_id));
    EXPECT_EQ(Call("instance_position", {Num(22), Num(2), Num(OBJ_BLOCK)}, mover).v64,
              Collision_InstanceRef(block->m_id));
    Call("place_free", {Num(16), Num(0)}, nullptr);
    EXPECT_EQ(error, "current self is not an instance");
    EXPECT_EQ(mover->i_x, 0) << "put back after each test";
}

// The list forms take every instance at the point, or met at the place, into the list, nearest to the point first
// when ordered (here the reverse of their making), and answer how many they found.
TEST_F(Moves, ListFormsTakeEveryHitNearestFirstWhenOrdered)
{
    CInstance* mover = Place(OBJ_MOVER, 0, 0);
    CInstance* first = Place(OBJ_BLOCK, 16, 0);
    CInstance* second = Place(OBJ_BLOCK, 20, 0);
    Place(OBJ_BLOCK, 60, 0);
    // At the point (23, 2) the second block, at 20, is nearer than the first, at 16; at the place
    // x = 22 the distances are 2 and 6. The block at 60 is out of reach of both.
    const std::vector<int64_t> nearestFirst = {Collision_InstanceRef(second->m_id),
                                               Collision_InstanceRef(first->m_id)};
    const struct {
        const char* name;
        std::vector<double> args; // before the list and the order
    } cases[] = {
        {"instance_position_list", {23, 2, OBJ_BLOCK}},
        {"instance_place_list", {22, 0, OBJ_BLOCK}},
        {"instance_place_list", {22, 0, -3}},
    };
    for (const auto& c : cases) {
        const int32_t list = DsList_CreateId();
        std::vector<const RValue*> args;
        for (double number : c.args)
            args.push_back(Num(number));
        args.push_back(Num(list));
        args.push_back(Num(1));
        const RValue& count = CallWith(c.name, args, mover);
        EXPECT_EQ(RValue_ToReal(&count), 2) << c.name << " " << c.args.back();
        std::vector<int64_t> found;
        for (int32_t i = 0; i < DsList_Get(list)->Size(); ++i)
            found.push_back(DsList_Get(list)->GetValue(i)->v64);
        EXPECT_EQ(found, nearestFirst) << c.name << " " << c.args.back();
        DsList_Destroy(list);
    }
    EXPECT_EQ(mover->i_x, 0) << "put back after the place tests";
}

// mp_grid_add_instances blocks every cell under an instance's box, or with precise testing only the cells its mask
// touches.
TEST_F(Moves, GridCellsUnderAnInstanceBlockByItsBoxOrByItsMask)
{
    Place(OBJ_CORNER, 8, 0);
    // At (8, 0) the 16 x 16 box covers columns 1 and 2 and rows 0 and 1: 1 * 3 + 0 = 3, then 4, 6
    // and 7. The mask's set pixels, 8 to 11 across and 0 to 3 down, touch only cell 3.
    const struct {
        bool precise;
        std::vector<int32_t> blocked; // cells h * 3 + v of a grid of 4 x 3
    } cases[] = {{false, {3, 4, 6, 7}}, {true, {3}}};
    for (const auto& c : cases) {
        const double grid = Number("mp_grid_create", {Num(0), Num(0), Num(4), Num(3), Num(8), Num(8)}, nullptr);
        Call("mp_grid_add_instances", {Num(grid), Num(OBJ_CORNER), Num(c.precise)}, nullptr);
        std::vector<int32_t> blocked;
        for (int32_t h = 0; h < 4; ++h) {
            for (int32_t v = 0; v < 3; ++v) {
                if (Number("mp_grid_get_cell", {Num(grid), Num(h), Num(v)}, nullptr) == -1)
                    blocked.push_back(h * 3 + v);
            }
        }
        EXPECT_EQ(blocked, c.blocked) << (c.precise ? "precise" : "by the box");
        Call("mp_grid_destroy", {Num(grid)}, nullptr);
    }
}

TEST_F(Moves, LinearStepOntoABlockedGoalReportsArrivalWithoutMoving)
{
    CInstance* mover = Place(OBJ_MOVER, 0, 0);
    Place(OBJ_WALL, 30, 0);
    // A step of 40 covers the distance of 30, so the goal itself is tried; the wall there keeps
    // the mover at 0.
    EXPECT_EQ(Number("mp_linear_step", {Num(30), Num(0), Num(40), Num(0)}, mover), 1);
    EXPECT_EQ(mover->i_x, 0);
    EXPECT_EQ(Number("mp_linear_step", {Num(100), Num(0), Num(4), Num(0)}, mover), 0);
    EXPECT_EQ(mover->i_x, 4);
    const int32_t path = Path_Add();
    // From x = 4 in steps of 5 the plan goes 9, 14, 19; at 24 the mover would cover 24 to 31 and
    // overlap the wall at 30.
    EXPECT_EQ(Number("mp_linear_path", {Num(path), Num(100), Num(0), Num(5), Num(0)}, mover), 0);
    EXPECT_EQ(Path_Get(path)->GetPoint(Path_Get(path)->GetCount() - 1).x, 19) << "the last free step";
    EXPECT_EQ(mover->i_x, 4) << "a path plan leaves the instance where it was";
}

TEST_F(Moves, PotentialStepsTurnAtMostTheMaximumRotation)
{
    CInstance* mover = Place(OBJ_MOVER, 0, 100);
    Place(OBJ_PILLAR, 16, 10);
    float before = mover->i_direction;
    for (int step = 0; step < 10; ++step) {
        Call("mp_potential_step", {Num(100), Num(100), Num(2), Num(0)}, mover);
        float turned = std::fabs(mover->i_direction - before);
        // Takes the shorter way round the circle: from 350 to 10 the raw difference is 340, the
        // turn 20.
        turned = std::min(turned, 360 - turned);
        // The limit of 30 comes from the default settings, which TearDown restores after each
        // test; the extra thousandth absorbs float rounding.
        EXPECT_LE(turned, 30.001f) << "step " << step;
        before = mover->i_direction;
    }
    const int32_t path = Path_Add();
    EXPECT_EQ(Number("mp_potential_path", {Num(path), Num(100), Num(100), Num(2), Num(0.5), Num(0)}, mover), 0)
        << "factor below 1";
    EXPECT_EQ(Path_Get(path)->GetCount(), 0) << "refused before the path is touched";
}

TEST_F(Moves, PathStartAndEndFromScripts)
{
    CPath* line = Path_Get(Path_Add());
    line->SetClosed(false);
    line->AddPoint(0, 0, 100);
    line->AddPoint(40, 0, 100);
    CInstance* walker = Place(OBJ_MOVER, 5, 5);
    // Path 0 is the line just added. The speed is 4, the end action 0 and absolute 1, so the
    // walker jumps from (5, 5) to (0, 0) before the first advance.
    Call("path_start", {Num(0), Num(4), Num(0), Num(1)}, walker);
    EXPECT_EQ(walker->i_x, 0) << "absolute: onto the path's start";
    walker->AdvancePath();
    EXPECT_EQ(walker->i_x, 4);
    Call("path_end", {}, walker);
    EXPECT_EQ(walker->pPath->i_pathindex, -1);
    EXPECT_EQ(walker->i_x, 4) << "left where it is";
    Call("path_end", {}, nullptr);
    EXPECT_EQ(error, "path_end :: function cannot be called from outside the scope of an instance");
}

TEST_F(Moves, GeometricTests)
{
    EXPECT_EQ(Number("point_in_triangle", {Num(0), Num(0), Num(0), Num(0), Num(10), Num(0), Num(0), Num(10)}, nullptr), 1)
        << "p1 itself";
    EXPECT_EQ(Number("point_in_triangle", {Num(10), Num(0), Num(0), Num(0), Num(10), Num(0), Num(0), Num(10)}, nullptr), 0)
        << "p2 lies on the open far edge";
    // The rectangle (10, 0)-(20, 10) shares the triangle's edge x = 10 and no corner lies inside.
    EXPECT_EQ(Number("rectangle_in_triangle",
                     {Num(10), Num(0), Num(20), Num(10), Num(0), Num(0), Num(10), Num(0), Num(10), Num(10)}, nullptr),
              0);
    // The answers are 1 for a rectangle wholly inside, 2 for a partial overlap and 0 for none. The
    // second call gives the outer rectangle's corners in reverse, (10, 10) before (0, 0), and the
    // overlap from 8 to 10 is still found.
    EXPECT_EQ(Number("rectangle_in_rectangle", {Num(2), Num(2), Num(4), Num(4), Num(0), Num(0), Num(10), Num(10)}, nullptr), 1);
    EXPECT_EQ(Number("rectangle_in_rectangle", {Num(8), Num(8), Num(14), Num(14), Num(10), Num(10), Num(0), Num(0)}, nullptr), 2);
    EXPECT_EQ(Number("rectangle_in_circle", {Num(20), Num(20), Num(30), Num(30), Num(0), Num(0), Num(10)}, nullptr), 0);
    // The far corner counts as inside here, unlike the triangle's far edge.
    EXPECT_EQ(Number("point_in_rectangle", {Num(10), Num(10), Num(0), Num(0), Num(10), Num(10)}, nullptr), 1);
}

} // namespace
