// Motion-planning grids: the breadth-first route and what it leaves behind, the corner rule, rectangles cut by
// truncating division, the refusals of mp_grid_create, and the copy from a ds grid whose callable destroys the grid.
#include "objects/CGrid.h"

#include "data/CDS_Grid.h"
#include "data/DS_Ids.h"
#include "objects/CPath.h"
#include "support/BuiltinCall.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Points = std::vector<std::pair<float, float>>;

// Speeds are dropped here, so the comparisons below cover coordinates and order alone.
Points PointsOf(const CPath& path)
{
    Points points;
    for (int32_t i = 0; i < path.GetCount(); ++i)
        points.emplace_back(path.GetPoint(i).x, path.GetPoint(i).y);
    return points;
}

// Cells are stored column by column: cell (x, y) lies at x * rows + y. A blocked cell holds -1 and
// a free one 0.
std::vector<int32_t> Cells(const CGrid& grid)
{
    return grid.m_cells;
}

TEST(Grid, NoRouteLeavesThePathAndTheCellsAsTheyWere)
{
    CGrid grid(0, 0, 3, 1, 10, 10);
    grid.SetCell(1, 0, -1);
    CPath path;
    path.AddPoint(7, 7, 100);
    // The block at column 1 fills the full height of the one-row grid, so column 2 can't be
    // reached even with diagonals allowed.
    EXPECT_FALSE(grid.FindPath(&path, 5, 5, 25, 5, true));
    EXPECT_EQ(PointsOf(path), (Points{{7, 7}}));
    EXPECT_EQ(Cells(grid), (std::vector<int32_t>{0, -1, 0}));
}

TEST(Grid, RouteRunsFromTheStartOverCellCentresToTheGoal)
{
    CGrid grid(0, 0, 5, 1, 10, 10);
    CPath path;
    ASSERT_TRUE(grid.FindPath(&path, 2, 4, 47, 6, false));
    // The start lies in column 0 and the goal in column 4. The exact points stand in for those two
    // cells' centres, and columns 1 to 3 give 15, 25 and 35.
    EXPECT_EQ(PointsOf(path), (Points{{2, 4}, {15, 5}, {25, 5}, {35, 5}, {47, 6}}));
    EXPECT_FALSE(path.IsClosed());
    // The search counts its steps in the same cells that mark what is blocked, so leftover counts
    // would spoil the next search.
    EXPECT_EQ(Cells(grid), std::vector<int32_t>(5, 0)) << "the step counts set back";
    ASSERT_TRUE(grid.FindPath(&path, 1, 1, 8, 8, false));
    EXPECT_EQ(PointsOf(path), (Points{{1, 1}, {8, 8}})) << "start and goal in one cell";
}

TEST(Grid, DiagonalsNeverCutABlockedCorner)
{
    CGrid grid(0, 0, 2, 2, 10, 10);
    grid.SetCell(1, 0, -1);
    grid.SetCell(0, 1, -1);
    CPath path;
    // Going diagonally from (0, 0) to (1, 1) passes between the two blocked cells.
    EXPECT_FALSE(grid.FindPath(&path, 5, 5, 15, 15, true));
    grid.SetCell(0, 1, 0);
    // One free neighbour is still not enough for the diagonal, so the route takes two straight
    // steps through the centre of cell (0, 1).
    ASSERT_TRUE(grid.FindPath(&path, 5, 5, 15, 15, true));
    EXPECT_EQ(PointsOf(path), (Points{{5, 5}, {5, 15}, {15, 15}})) << "round the corner, not across it";
}

TEST(Grid, RectanglesTruncateTowardsZero)
{
    CGrid grid(100, 0, 4, 1, 10, 10);
    // The rectangle lies wholly left of the grid, yet both edges, -5 / 10 and -3 / 10, truncate to
    // 0 and block column 0.
    grid.SetRectangle(95, 0, 97, 5, -1);
    EXPECT_EQ(Cells(grid), (std::vector<int32_t>{-1, 0, 0, 0})) << "(95 - 100) / 10 is column 0";
    grid.SetRectangle(500, 0, 600, 5, -1);
    EXPECT_EQ(grid.GetCell(3, 0), 0) << "right of the grid";
    EXPECT_EQ(grid.GetCell(4, 0), -1) << "outside reads as blocked";
}

TEST(Grid, CreateRefusesSizesThatCannotMakeCells)
{
    EXPECT_EQ(MpGrid_CheckSizes(4, 4, 16, 16), nullptr);
    // The last pair has positive sizes but makes 2^29 cells, which is 2^31 bytes at four bytes a
    // cell.
    const std::pair<int, int> refusedCells[] = {{0, 4}, {4, -1}, {1 << 15, 1 << 14}};
    for (auto [h, v] : refusedCells)
        EXPECT_NE(MpGrid_CheckSizes(h, v, 16, 16), nullptr) << h << " x " << v;
    EXPECT_NE(MpGrid_CheckSizes(4, 4, 0, 16), nullptr) << "a cell width of 0 divides by zero";
}

class GridBuiltins : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        size_t count = 0;
        const BuiltinFunction* rows = MpGrid_GameRows(&count);
        for (size_t i = 0; i < count; ++i)
            Function_Add(rows[i].name, rows[i].handler, rows[i].argc, 0);
    }
    void TearDown() override
    {
        // Grids live in a table outside the fixture. The tests count on index 0 for their first
        // grid, so none may outlive a test.
        MpGrid_FreeAll();
        DS_FreeAll();
        BuiltinTest::TearDown();
    }
};

TEST_F(GridBuiltins, CreateTakesTheFirstEmptySlotAndRefusesAZeroCellWidth)
{
    EXPECT_EQ(RValue_ToReal(&Call("mp_grid_create", {Num(0), Num(0), Num(2), Num(2), Num(8), Num(8)})), 0);
    EXPECT_EQ(RValue_ToReal(&Call("mp_grid_create", {Num(0), Num(0), Num(2), Num(2), Num(8), Num(8)})), 1);
    Call("mp_grid_destroy", {Num(0)});
    // Slot 1 is still taken; the freed slot 0 is reused before the table grows.
    EXPECT_EQ(RValue_ToReal(&Call("mp_grid_create", {Num(0), Num(0), Num(2), Num(2), Num(8), Num(8)})), 0);
    Call("mp_grid_create", {Num(0), Num(0), Num(2), Num(2), Num(0), Num(8)});
    EXPECT_NE(error.find("2 x 2 cells of 0 x 8 pixels"), std::string::npos) << error;
    EXPECT_EQ(RValue_ToReal(&Call("mp_grid_get_cell", {Num(7), Num(0), Num(0)})), -1) << "no such grid";
}

TEST_F(GridBuiltins, DsCopyEndsWhenTheCallableDestroysTheGrid)
{
    const int32_t grid = MpGrid_Create(0, 0, 3, 2, 8, 8);
    RValue ds;
    DsGrid_CreateId(3, 2, &ds);
    int32_t count = 0;
    CDS_Grid* cells = DS_GetGridTable(&count)[ds.v32];
    RValue one;
    RValue_InitReal(&one, 1);
    cells->Store(cells->Cell(1, 0), &one);
    // Without a callable a ds value of 1 blocks the cell. Cell (1, 0) of the 3 x 2 grid lands at 1
    // * 2 + 0 = 2.
    MpGrid_FromDsGrid(ds.v32, grid, nullptr);
    EXPECT_EQ(MpGrid_Get(grid)->m_cells, (std::vector<int32_t>{0, 0, -1, 0, 0, 0}));

    // mp_grid_destroy as the callable: its first argument, the ds cell (0), names the grid being filled.
    int32_t destroy = -1;
    ASSERT_TRUE(Function_Find("mp_grid_destroy", &destroy));
    RValue callable;
    RValue_InitReal(&callable, destroy);
    // The copy has to notice after a call that its grid is gone, or it would go on writing into
    // freed cells.
    MpGrid_FromDsGrid(ds.v32, grid, &callable);
    EXPECT_EQ(MpGrid_Get(grid), nullptr) << "destroyed by the first call; the copy stopped there";

    // 2 x 3 has as many cells as 3 x 2, so the sizes must be compared side by side, not by their
    // product.
    const int32_t other = MpGrid_Create(0, 0, 2, 3, 8, 8);
    EXPECT_EQ(ScriptErrorOf([&] { MpGrid_FromDsGrid(ds.v32, other, nullptr); }),
              "ds_grid_to_mp_grid :: Error, grid sizes do not match");
}

} // namespace
