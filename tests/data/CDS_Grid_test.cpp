// Grids: sizes, single cells and their reports, the operations, regions, disks, searches, copies of regions
// (onto themselves too), resizing, sorting and shuffling.
#include "data/CDS_Grid.h"

#include "core/Random.h"
#include "DsTest.h"
#include "support/ConsoleCapture.h"

#include <functional>

namespace {

// Each test builds its grids through the script functions by name and then compares a returned
// value, the text in error, the captured console or the whole contents as one string. The contents
// come straight from the CDS_Grid behind the reference, so a check of a write does not lean on
// ds_grid_get. Several expected messages name a grid by number, and these count from 0 in the
// order a test creates its grids, so adding or moving a creation changes them. The last tests run
// the same calls on a grid in each of its two storage forms.
class DsGrid : public DsTest {
protected:
    const RValue* Grid(int width, int height) { return Make("ds_grid_create", {Num(width), Num(height)}); }
    CDS_Grid* Of(const RValue* ref) { return g_DsTables.grids.Get(Id(*ref)); }

    // The cells row by row ("a b / c d"), as Show writes them (read without changing the grid's form).
    std::string Cells(const RValue* ref)
    {
        CDS_Grid* grid = Of(ref);
        std::string shown;
        for (int32_t y = 0; y < grid->m_height; ++y) {
            shown += y ? " / " : "";
            for (int32_t x = 0; x < grid->m_width; ++x) {
                RValue cell;
                // A cell may hold a string, so the RValue is freshly made for each cell and freed
                // once Show has turned it into text.
                grid->CopyCell(x, y, &cell);
                shown += (x ? " " : "") + Show(cell);
                RValue_Free(&cell);
            }
        }
        return shown;
    }
    // Fills the grid with the numbers row by row.
    void Fill(const RValue* ref, std::initializer_list<double> numbers)
    {
        // Needs a width above zero, since the width divides the index. In a grid 3 wide the fifth
        // number has i = 4 and lands at x = 4 % 3 = 1, y = 4 / 3 = 1. Fewer numbers than cells
        // leave the rest as they were.
        CDS_Grid* grid = Of(ref);
        int32_t i = 0;
        for (double number : numbers) {
            Call("ds_grid_set", {ref, Num(i % grid->m_width), Num(i / grid->m_width), Num(number)});
            ++i;
        }
    }
    // The cells a disk operation touched: each touched cell is 1, others 0, row by row.
    std::string Touched(double cx, double cy, double r)
    {
        // A new grid for each call, so cells set by an earlier disk cannot show up in the next
        // result.
        const RValue* grid = Grid(5, 5);
        Call("ds_grid_set_disk", {grid, Num(cx), Num(cy), Num(r), Num(1)});
        return Cells(grid);
    }
};

TEST_F(DsGrid, SizesAndTheirLimits)
{
    const RValue* grid = Grid(3, 2);
    EXPECT_EQ(Cells(grid), "0 0 0 / 0 0 0");
    // No width means no cells, yet the height of 5 is kept and appears in the report below. This
    // is the second grid of the test, hence "Grid 1".
    const RValue* empty = Grid(0, 5);
    EXPECT_EQ(Of(empty)->m_pNumbers, nullptr);
    ConsoleCapture console;
    EXPECT_EQ(Call("ds_grid_get", {empty, Num(0), Num(0)}).Kind(), VALUE_UNDEFINED);
    EXPECT_NE(console.Text().find("Grid 1, index out of bounds reading [0,0] - size is [0,5]"), std::string::npos);

    const RValue& bad = Call("ds_grid_create", {Num(-1), Num(2)});
    EXPECT_EQ(error, "ds_grid_create :: invalid ds_grid size (-1, 2)");
    // A refused size still answers a reference: the grid type in the upper 32 bits and the id -1
    // in the lower ones. The type is widened to 64 bits before the shift, because shifting a
    // 32-bit value by 32 is undefined.
    EXPECT_EQ(bad.v64, int64_t(uint64_t(REFTYPE_DS_GRID) << 32 | 0xFFFFFFFFu));
    // Beyond 2^31 - 1 cells: the allocation report, and a grid without cells.
    Call("ds_grid_create", {Num(100000), Num(100000)});
    EXPECT_EQ(error, "Memory allocation failed: Attempting to allocate 160000000000 bytes\n");
    // Creation refuses a negative size, but resizing accepts one and drops the cells.
    Call("ds_grid_resize", {grid, Num(-2), Num(4)});
    EXPECT_EQ(Number("ds_grid_width", {grid}), -2); // stored as given, no cells
    EXPECT_EQ(Of(grid)->m_pNumbers, nullptr);
}

TEST_F(DsGrid, SingleCellsAndTheirReports)
{
    const RValue* grid = Grid(3, 2);
    ConsoleCapture console;
    // Column 3 is the first one past a width of 3. Setting reports it with the warning prefix and
    // a script position, while ds_grid_add writes the same text between bare line breaks. Neither
    // changes a cell.
    Call("ds_grid_set", {grid, Num(3), Num(0), Num(9)});
    EXPECT_NE(console.Text().find("Warning! - <unknown>(0) : Grid 0, index out of bounds writing [3,0] - size is [3,2]"),
              std::string::npos);
    Call("ds_grid_add", {grid, Num(3), Num(0), Num(1)});
    EXPECT_NE(console.Text().find("\nGrid 0, index out of bounds writing [3,0] - size is [3,2]\n"), std::string::npos);
    EXPECT_EQ(Cells(grid), "0 0 0 / 0 0 0");
    // The pre form answers the value just stored, the post form the one it replaced: the second
    // call answers 4 although the cell then holds 5.
    EXPECT_EQ(Number("ds_grid_set_pre", {grid, Num(1), Num(1), Num(4)}), 4);
    EXPECT_EQ(Number("ds_grid_set_post", {grid, Num(1), Num(1), Num(5)}), 4);
    EXPECT_EQ(Number("ds_grid_get", {grid, Num(1), Num(1)}), 5);
}

TEST_F(DsGrid, AddJoinsStringsMultiplyLeavesThem)
{
    // Adding joins only when both sides are strings. With one string and one number the new value
    // replaces the cell, so 'a' plus 5 gives 5 and 5 plus 'a' gives 'a'. Multiplying leaves a
    // string cell alone, and an int32 cell adds like any number.
    const struct {
        const RValue* cell;
        const char* op;
        const RValue* value;
        const char* result;
    } cases[] = {
        {Str("a"), "ds_grid_add", Str("b"), "'ab'"},     {Str("a"), "ds_grid_add", Num(5), "5"},
        {Num(5), "ds_grid_add", Str("a"), "'a'"},        {Str("a"), "ds_grid_multiply", Num(2), "'a'"},
        {Num(3), "ds_grid_add", Num(2), "5"},            {Num(3), "ds_grid_multiply", Num(2), "6"},
        {Kind(VALUE_INT32, 3), "ds_grid_add", Num(2), "5"},
    };
    for (const auto& c : cases) {
        // Each case gets its own grid, so no cell or storage form carries over from the case
        // before.
        const RValue* grid = Grid(1, 1);
        Call("ds_grid_set", {grid, Num(0), Num(0), c.cell});
        Call(c.op, {grid, Num(0), Num(0), c.value});
        EXPECT_EQ(Cells(grid), c.result) << Show(*c.cell) << " " << c.op << " " << Show(*c.value);
    }
}

TEST_F(DsGrid, DisksTakeTheCellsWithinTheRadius)
{
    // A cell at exactly the radius belongs to the disk. With radius 1 the four direct neighbours
    // are in and the diagonal ones, about 1.414 away, are out; radius 1.5 takes those in as well
    // and gives the full 3 by 3 block.
    EXPECT_EQ(Touched(2, 2, 1), "0 0 0 0 0 / 0 0 1 0 0 / 0 1 1 1 0 / 0 0 1 0 0 / 0 0 0 0 0");
    EXPECT_EQ(Touched(2, 2, 1.5), "0 0 0 0 0 / 0 1 1 1 0 / 0 1 1 1 0 / 0 1 1 1 0 / 0 0 0 0 0");
    // Radius 0 still takes the centre, whose distance is 0.
    EXPECT_EQ(Touched(2, 2, 0), "0 0 0 0 0 / 0 0 0 0 0 / 0 0 1 0 0 / 0 0 0 0 0 / 0 0 0 0 0");
    EXPECT_EQ(Touched(0, 0, 1), "1 1 0 0 0 / 1 0 0 0 0 / 0 0 0 0 0 / 0 0 0 0 0 / 0 0 0 0 0");
    // Far outside or huge: clipped before the coordinates become integers.
    EXPECT_EQ(Touched(1e300, 2, 1), "0 0 0 0 0 / 0 0 0 0 0 / 0 0 0 0 0 / 0 0 0 0 0 / 0 0 0 0 0");
    EXPECT_EQ(Touched(2, 2, 1e300), "1 1 1 1 1 / 1 1 1 1 1 / 1 1 1 1 1 / 1 1 1 1 1 / 1 1 1 1 1");
    // A NaN centre is no position at all, and no cell may count as near it.
    EXPECT_EQ(Touched(std::nan(""), 2, 1), "0 0 0 0 0 / 0 0 0 0 0 / 0 0 0 0 0 / 0 0 0 0 0 / 0 0 0 0 0");
}

TEST_F(DsGrid, RegionsTakeCornersInAnyOrderAndAreClipped)
{
    const RValue* grid = Grid(4, 3);
    // The corners (5,-1) and (2,1) are put in order as x 2 to 5 and y -1 to 1, then cut to x 2 to
    // 3 and y 0 to 1.
    Call("ds_grid_set_region", {grid, Num(5), Num(-1), Num(2), Num(1), Num(7)});
    EXPECT_EQ(Cells(grid), "0 0 7 7 / 0 0 7 7 / 0 0 0 0");
    // Only column 2 of the sevens lies within this region, so 7 becomes 14 there while column 3
    // stays. The sum below is then 14 + 7 + 14 + 7 = 42, and the mean of the top right pair is 21
    // / 2 = 10.5.
    Call("ds_grid_multiply_region", {grid, Num(0), Num(0), Num(2), Num(2), Num(2)});
    EXPECT_EQ(Cells(grid), "0 0 14 7 / 0 0 14 7 / 0 0 0 0");
    EXPECT_EQ(Number("ds_grid_get_sum", {grid, Num(0), Num(0), Num(3), Num(2)}), 42);
    EXPECT_EQ(Number("ds_grid_get_mean", {grid, Num(2), Num(0), Num(3), Num(0)}), 10.5);
    // A region wholly outside the grid has no cells to divide by, and its mean is 0.
    EXPECT_EQ(Number("ds_grid_get_mean", {grid, Num(9), Num(9), Num(9), Num(9)}), 0);
}

TEST_F(DsGrid, MaximumAndMinimumWarnAboutMixedCellsWhileChecksAreOn)
{
    const RValue* grid = Grid(3, 1);
    Call("ds_grid_set", {grid, Num(0), Num(0), Num(1)});
    Call("ds_grid_set", {grid, Num(1), Num(0), Str("x")});
    Call("ds_grid_set", {grid, Num(2), Num(0), Num(3)});
    ConsoleCapture console;
    Call("ds_grid_get_max", {grid, Num(0), Num(0), Num(2), Num(0)});
    EXPECT_EQ(console.Text(), "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n");
    Call("ds_grid_get_disk_max", {grid, Num(1), Num(0), Num(1)});
    Call("ds_grid_get_disk_min", {grid, Num(1), Num(0), Num(1)});
    // The searched text spans two lines: a warning under the name ds_grid_get_max must come
    // directly before that of the disk minimum. The disk maximum therefore reports under the plain
    // name and not under its own.
    EXPECT_NE(console.Text().find("ds_grid_get_max called on grid with mix of strings and numerical values\n"
                                  "Warning:: ds_grid_get_disk_min called"),
              std::string::npos);
    // With the mode set to false the same mixed row gives no warning. The mode does not belong to
    // the grid, so it is set back right after the call; otherwise later calls would run in the
    // changed mode.
    Function_SetReleaseMode(false);
    Call("ds_grid_get_min", {grid, Num(0), Num(0), Num(2), Num(0)});
    Function_SetReleaseMode(true);
    EXPECT_EQ(console.Text().find("ds_grid_get_min called"), std::string::npos);

    const RValue* numbers = Grid(3, 2);
    Fill(numbers, {4, 9, 2, 9, 1, 4});
    EXPECT_EQ(Number("ds_grid_get_max", {numbers, Num(0), Num(0), Num(2), Num(1)}), 9);
    EXPECT_EQ(Number("ds_grid_get_min", {numbers, Num(0), Num(0), Num(2), Num(1)}), 1);
    // The disk covers (0,0), (1,0) and (0,1), which hold 4, 9 and 9. The 1 at (1,1) is about 1.414
    // away and must not win.
    EXPECT_EQ(Number("ds_grid_get_disk_min", {numbers, Num(0), Num(0), Num(1)}), 4);
    // Without any cell there is no maximum to answer, so the result is undefined, where a mean
    // would be 0.
    EXPECT_EQ(Call("ds_grid_get_max", {numbers, Num(5), Num(5), Num(6), Num(6)}).Kind(), VALUE_UNDEFINED);
}

TEST_F(DsGrid, RegionMeansReadEveryCellDiskMeansOnlyNumbers)
{
    const RValue* grid = Grid(3, 1);
    Call("ds_grid_set", {grid, Num(0), Num(0), Num(1)});
    Call("ds_grid_set", {grid, Num(1), Num(0), Num(2)});
    Call("ds_grid_set", {grid, Num(2), Num(0), Str("a")});
    // The region mean converts each cell to a number, and the string in column 2 ends it with a
    // script error.
    Call("ds_grid_get_mean", {grid, Num(0), Num(0), Num(2), Num(0)});
    EXPECT_EQ(error, "ds_grid_get_mean argument 1 incorrect type (string) expecting a Number (ZZGR)");
    // This disk covers all three cells, but the string is left out of both the sum and the count:
    // 3 / 2 = 1.5, not 3 / 3.
    EXPECT_EQ(Number("ds_grid_get_disk_mean", {grid, Num(1), Num(0), Num(1)}), 1.5);
    EXPECT_EQ(Number("ds_grid_get_disk_sum", {grid, Num(1), Num(0), Num(1)}), 3);
}

TEST_F(DsGrid, SearchesFindTheSmallestXThenTheSmallestY)
{
    const RValue* grid = Grid(3, 3);
    // The fives lie at (2,0), (1,1) and (0,2). A search row by row would meet (2,0) first; the
    // expected x 0 and y 2 hold only for a search column by column.
    Fill(grid, {0, 0, 5, 0, 5, 0, 5, 0, 0});
    const RValue* five = Num(5);
    EXPECT_EQ(Number("ds_grid_value_x", {grid, Num(0), Num(0), Num(2), Num(2), five}), 0);
    EXPECT_EQ(Number("ds_grid_value_y", {grid, Num(0), Num(0), Num(2), Num(2), five}), 2);
    EXPECT_EQ(Number("ds_grid_value_exists", {grid, Num(1), Num(0), Num(2), Num(0), five}), 1);
    EXPECT_EQ(Number("ds_grid_value_x", {grid, Num(1), Num(2), Num(2), Num(2), five}), -1);
    // Radius 1 leaves the two fives in the corners out, so only the centre matches.
    EXPECT_EQ(Number("ds_grid_value_disk_x", {grid, Num(1), Num(1), Num(1), five}), 1);
    EXPECT_EQ(Number("ds_grid_value_disk_exists", {grid, Num(0), Num(0), Num(0.5), five}), 0);
    Call("ds_set_precision", {Num(0.1)});
    // With a precision of 0.1 the difference of 0.05 counts as equal, and the five at (1,1) is
    // found.
    EXPECT_EQ(Number("ds_grid_value_disk_y", {grid, Num(1), Num(1), Num(1), Num(5.05)}), 1);
}

TEST_F(DsGrid, CopyingARegionOntoItselfReadsEveryCellFirst)
{
    const RValue* row = Make("ds_grid_create", {Num(4), Num(1)});
    const char* letters[] = {"a", "b", "c", "d"};
    // The numbers are the source corners and then the target's top left cell. Where both overlap,
    // copying in place from left to right would turn the first case into 'a' 'a' 'a' 'a', and from
    // right to left the second into 'd' 'd' 'd' 'd'.
    const struct {
        double x1, y1, x2, y2, x, y;
        const char* result;
    } cases[] = {
        {0, 0, 2, 0, 1, 0, "'a' 'a' 'b' 'c'"},  // to the right
        {1, 0, 3, 0, 0, 0, "'b' 'c' 'd' 'd'"},  // to the left
        {0, 0, 3, 0, 2, 0, "'a' 'b' 'a' 'b'"},  // cut at the right edge
        {2, 0, 3, 0, -1, 0, "'d' 'b' 'c' 'd'"}, // left of the grid: the first cell is skipped
    };
    for (const auto& c : cases) {
        // The previous case has rearranged the row, so each one starts again from a b c d.
        for (int i = 0; i < 4; ++i)
            Call("ds_grid_set", {row, Num(i), Num(0), Str(letters[i])});
        Call("ds_grid_set_grid_region", {row, row, Num(c.x1), Num(c.y1), Num(c.x2), Num(c.y2), Num(c.x), Num(c.y)});
        EXPECT_EQ(Cells(row), c.result) << c.x1 << ".." << c.x2 << " to " << c.x;
    }
    const RValue* square = Grid(3, 3);
    Fill(square, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    // Cell (1,1) is both a target and the source for (2,2). The 5 in the last corner shows that it
    // was read before the 1 was written over it.
    Call("ds_grid_set_grid_region", {square, square, Num(0), Num(0), Num(1), Num(1), Num(1), Num(1)});
    EXPECT_EQ(Cells(square), "1 2 3 / 4 1 2 / 7 4 5");
    const RValue* other = Grid(2, 2);
    Fill(other, {1, 1, 1, 1});
    // The target grid comes first and the source second. The block 1 2 / 4 5 is added to ones,
    // giving 2 3 / 5 6.
    Call("ds_grid_add_grid_region", {other, square, Num(1), Num(1), Num(2), Num(2), Num(0), Num(0)});
    EXPECT_EQ(Cells(other), "2 3 / 5 6");
}

TEST_F(DsGrid, ResizeKeepsTheCommonCellsAndCopyOntoItselfKeepsAll)
{
    const RValue* grid = Grid(4, 4);
    Fill(grid, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    // A string in the corner that the next call cuts off, so the shrinking has more than plain
    // numbers to drop.
    Call("ds_grid_set", {grid, Num(3), Num(3), Str("released")});
    Call("ds_grid_resize", {grid, Num(2), Num(2)});
    EXPECT_EQ(Cells(grid), "1 2 / 5 6");
    // Growing again gives zeros; the old 3 and 7 of the third column must not reappear.
    Call("ds_grid_resize", {grid, Num(3), Num(3)});
    EXPECT_EQ(Cells(grid), "1 2 0 / 5 6 0 / 0 0 0");
    // Source and target share their cells here, so a copy that emptied its target first would lose
    // them.
    Call("ds_grid_copy", {grid, grid});
    EXPECT_EQ(Cells(grid), "1 2 0 / 5 6 0 / 0 0 0");
    const RValue* copy = Grid(1, 1);
    Call("ds_grid_copy", {copy, grid});
    EXPECT_EQ(Cells(copy), "1 2 0 / 5 6 0 / 0 0 0");
    Call("ds_grid_clear", {copy, Str("z")});
    EXPECT_EQ(Cells(copy), "'z' 'z' 'z' / 'z' 'z' 'z' / 'z' 'z' 'z'");
}

TEST_F(DsGrid, SortMovesWholeRowsByAColumn)
{
    const RValue* grid = Grid(2, 3);
    const char* letters[] = {"x", "y", "z"};
    const double keys[] = {3, 1, 2};
    for (int y = 0; y < 3; ++y) {
        // Column 0 holds the keys and column 1 a letter belonging to each row. If only the key
        // column were sorted, the letters would stay x, y, z.
        Call("ds_grid_set", {grid, Num(0), Num(y), Num(keys[y])});
        Call("ds_grid_set", {grid, Num(1), Num(y), Str(letters[y])});
    }
    Call("ds_grid_sort", {grid, Num(0), Num(1)});
    EXPECT_EQ(Cells(grid), "1 'y' / 2 'z' / 3 'x'");
    Call("ds_grid_sort", {grid, Num(0), Num(0)});
    EXPECT_EQ(Cells(grid), "3 'x' / 2 'z' / 1 'y'");
    // Column 2 does not exist in a grid 2 wide. Ascending order is asked for, so a sort by another
    // column would disturb the present descending rows.
    Call("ds_grid_sort", {grid, Num(2), Num(1)});
    EXPECT_EQ(Cells(grid), "3 'x' / 2 'z' / 1 'y'");
}

TEST_F(DsGrid, ShuffleDrawsFourTimesForEachOfEightPassesPerCell)
{
    const RValue* one = Grid(1, 1);
    Call("ds_grid_set", {one, Num(0), Num(0), Str("only")});
    Random_SetSeed(7);
    Call("ds_grid_shuffle", {one});
    uint32_t next = Random_Next();
    Random_SetSeed(7);
    // 8 passes for 1 cell with 4 draws each make 32. Equal next numbers from the same seed prove
    // the count, and even a lone cell uses the generator up, which scripts can notice in their
    // later random numbers.
    for (int i = 0; i < 32; ++i)
        Random_Next();
    EXPECT_EQ(next, Random_Next());
    EXPECT_EQ(Cells(one), "'only'");

    const RValue* grid = Grid(4, 4);
    Fill(grid, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    Call("ds_grid_shuffle", {grid});
    std::vector<double> cells;
    for (int32_t i = 0; i < 16; ++i)
        cells.push_back(Of(grid)->Cell(i % 4, i / 4)->val);
    // The draws continue from the seed set above, so the outcome is the same in each run. Sorting
    // afterwards and comparing with 0 to 15 shows that no cell was lost or doubled.
    EXPECT_FALSE(std::is_sorted(cells.begin(), cells.end()));
    std::sort(cells.begin(), cells.end());
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(cells[size_t(i)], i);
}

TEST_F(DsGrid, ToMotionPlanningGridHandsItsArgumentsOver)
{
    // Static variables can be written by a lambda that captures nothing. They outlive the test
    // body, hence the explicit reset below.
    static int32_t seen[2];
    static bool withCallable;
    seen[0] = seen[1] = -1;
    withCallable = false;
    DS_SetMpGridConversion([](int32_t dsGrid, int32_t mpGrid, RValue* callable) {
        seen[0] = dsGrid;
        seen[1] = mpGrid;
        withCallable = callable != nullptr;
    });
    const RValue* grid = Grid(2, 2);
    Call("ds_grid_to_mp_grid", {grid, Num(4)});
    EXPECT_EQ(seen[0], 0);
    EXPECT_EQ(seen[1], 4);
    EXPECT_FALSE(withCallable);
    // A third script argument arrives as a callable pointer; without it the pointer is null.
    Call("ds_grid_to_mp_grid", {grid, Num(4), Num(100000)});
    EXPECT_TRUE(withCallable);
    // The conversion is registered outside this test, so it is removed before another one could
    // reach it.
    DS_SetMpGridConversion(nullptr);
}

// A grid holds plain numbers in a form of its own until a cell holds anything else; either way a script sees the
// same.
TEST_F(DsGrid, AGridOfNumbersAnswersAsAGridOfValues)
{
    const RValue* numbers = Grid(3, 2);
    const RValue* values = Grid(3, 2);
    for (const RValue* grid : {numbers, values})
        Fill(grid, {4, 1, 5, 2, 6, 3});
    // The string forces the grid into its other form, and writing 4 back makes the contents equal
    // again without undoing that. The comparison means something only while the two forms differ,
    // so the check below stops the test otherwise.
    Call("ds_grid_set", {values, Num(0), Num(0), Str("x")});
    Call("ds_grid_set", {values, Num(0), Num(0), Num(4)});
    ASSERT_NE(Of(numbers)->m_holdsValues, Of(values)->m_holdsValues);
    // The steps build on each other: each works on what the earlier ones left, so the order and
    // the coordinates belong together. After the resize, for example, x 2 no longer exists. The
    // last step adds a string and takes the plain number grid out of its form.
    const std::function<std::string(const RValue*)> steps[] = {
        [&](const RValue* g) { return Show(Call("ds_grid_get", {g, Num(2), Num(1)})); },
        [&](const RValue* g) { return Show(Call("ds_grid_set_post", {g, Num(1), Num(1), Num(-0.0)})); },
        [&](const RValue* g) { return Show(Call("ds_grid_set_pre", {g, Num(1), Num(0), Num(7)})); },
        [&](const RValue* g) { return Show(Call("ds_grid_get_sum", {g, Num(0), Num(0), Num(2), Num(1)})); },
        [&](const RValue* g) { return Show(Call("ds_grid_get_max", {g, Num(0), Num(0), Num(2), Num(1)})); },
        [&](const RValue* g) { return Show(Call("ds_grid_value_x", {g, Num(0), Num(0), Num(2), Num(1), Num(3)})); },
        [&](const RValue* g) { return Show(Call("ds_grid_get_disk_mean", {g, Num(1), Num(1), Num(1)})); },
        [&](const RValue* g) {
            // Seeded for each grid separately, so both get the same permutation.
            Random_SetSeed(5);
            return Show(Call("ds_grid_shuffle", {g}));
        },
        [&](const RValue* g) { return Show(Call("ds_grid_write", {g})); },
        [&](const RValue* g) { return Show(Call("ds_grid_resize", {g, Num(2), Num(3)})); },
        [&](const RValue* g) { return Show(Call("ds_grid_add", {g, Num(0), Num(2), Num(2)})); },
        [&](const RValue* g) {
            return Show(Call("ds_grid_multiply_region", {g, Num(0), Num(0), Num(1), Num(1), Num(3)}));
        },
        [&](const RValue* g) {
            return Show(Call("ds_grid_add_grid_region", {g, g, Num(0), Num(0), Num(0), Num(1), Num(1), Num(1)}));
        },
        [&](const RValue* g) { return Show(Call("ds_grid_sort", {g, Num(1), Num(1)})); },
        [&](const RValue* g) { return Show(Call("ds_grid_clear", {g, Num(1.5)})); },
        [&](const RValue* g) { return Show(Call("ds_grid_add", {g, Num(1), Num(1), Str("s")})); },
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        std::string fromNumbers = steps[i](numbers) + " | " + Cells(numbers);
        std::string fromValues = steps[i](values) + " | " + Cells(values);
        EXPECT_EQ(fromNumbers, fromValues) << "step " << i;
    }
}

TEST_F(DsGrid, CopiesAndTextsCarryEitherForm)
{
    const RValue* numbers = Grid(2, 1);
    const RValue* values = Grid(2, 1);
    Fill(numbers, {1, 2});
    Call("ds_grid_set", {values, Num(1), Num(0), Str("s")});
    const RValue* fromNumbers = Grid(1, 1);
    const RValue* fromValues = Grid(1, 1);
    // The target holds a string while the source holds numbers alone, so the copy has to take over
    // the source's form as well as its size.
    Call("ds_grid_set", {fromNumbers, Num(0), Num(0), Str("old")});
    Call("ds_grid_copy", {fromNumbers, numbers});
    Call("ds_grid_copy", {fromValues, values});
    EXPECT_EQ(Cells(fromNumbers), "1 2");
    EXPECT_EQ(Cells(fromValues), "0 's'");
    Call("ds_grid_set", {numbers, Num(0), Num(0), Num(3)});
    EXPECT_EQ(Cells(fromNumbers), "1 2"); // a copy, not the same numbers

    RValueLocal text(&Call("ds_grid_write", {numbers}));
    // Starts without cells, so both the size and the numbers must come from the text.
    const RValue* read = Grid(0, 0);
    Call("ds_grid_read", {read, &text.v});
    EXPECT_EQ(Cells(read), "3 2");
}

} // namespace
