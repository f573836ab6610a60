// The ds_grid_* built-ins. Cell coordinates and region corners are read as 32-bit integers, disk centres and
// radii as numbers.
#include "script/Builtin_Args.h"
#include "data/CDS_Grid.h"
#include "data/DS_Ids.h"
#include "data/Function_Data_Structures.h"
#include "script/Script_Error.h"

namespace {

const char kWriteOutOfBounds[] = "Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n";
// The mixed-kind warnings are named arrays because they serve as template arguments below, where a
// string literal is not allowed.
const char kMaxMixed[] = "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n";
const char kMinMixed[] = "Warning:: ds_grid_get_min called on grid with mix of strings and numerical values\n";
const char kDiskMinMixed[] =
    "Warning:: ds_grid_get_disk_min called on grid with mix of strings and numerical values\n";

// Looks up argument n as a grid. Callers take null as nothing to do and leave the result as it was
// handed to them.
CDS_Grid* GridArg(RValue* args, int n = 0)
{
    return DS_ArgGet(args, n, g_DsTables.grids, REFTYPE_DS_GRID);
}

// The bare index of argument 0, needed for messages and for Destroy, where the grid pointer is not
// enough.
int32_t GridId(RValue* args)
{
    return Arg_RefIndex(args, 0, REFTYPE_DS_GRID, true);
}

// The region of the corner arguments from `first` on.
GridArea RegionArgs(const CDS_Grid* grid, RValue* args, int first)
{
    // Takes four consecutive arguments, so with first = 1 the corners are arguments 1 to 4 and an
    // operand follows at 5. Regions and disks both become a GridArea, which lets the same grid
    // methods serve either shape.
    return grid->Region(ZZGI32(args, first), ZZGI32(args, first + 1), ZZGI32(args, first + 2),
                        ZZGI32(args, first + 3));
}

// Centre in arguments 1 and 2, radius in 3, so an operand of a disk built-in sits at argument 4,
// one earlier than for a region.
GridArea DiskArgs(const CDS_Grid* grid, RValue* args)
{
    return grid->Disk(ZZGR(args, 1), ZZGR(args, 2), ZZGR(args, 3));
}

void F_GridCreate(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    DsGrid_CreateId(ZZGI32(args, 0), ZZGI32(args, 1), &result);
}

void F_GridDestroy(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // The look-up guards the Destroy: an id without a grid never reaches the table.
    if (GridArg(args))
        g_DsTables.grids.Destroy(GridId(args));
}

void F_GridCopy(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CDS_Grid* destination = GridArg(args);
    // The source is looked up only once the destination is known, so a bad destination ends the
    // call before argument 1 is examined.
    CDS_Grid* source = destination ? GridArg(args, 1) : nullptr;
    if (source)
        destination->CopyFrom(source);
}

void F_GridResize(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CDS_Grid* grid = GridArg(args))
        grid->Resize(ZZGI32(args, 1), ZZGI32(args, 2));
}

// One body for width and height; the choice is made at compile time.
template <bool Width>
void F_GridSize(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CDS_Grid* grid = GridArg(args))
        DS_ResultNumber(result, Width ? grid->m_width : grid->m_height);
}

void F_GridClear(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CDS_Grid* grid = GridArg(args))
        grid->SetAll(&args[1]);
}

// How ds_grid_set, ds_grid_set_pre and ds_grid_set_post answer.
enum class SetResult { None, Value, Previous };

// Whether the cell (x, y) of the arguments lies inside the grid; outside, after the out-of-bounds warning.
bool CellToWrite(CDS_Grid* grid, RValue* args, int32_t* x, int32_t* y)
{
    *x = ZZGI32(args, 1);
    *y = ZZGI32(args, 2);
    // The coordinates are already stored through x and y at this point, but callers use them only
    // when the answer is true.
    if (grid->InBounds(*x, *y))
        return true;
    Runtime_Warning(kWriteOutOfBounds, GridId(args), *x, *y, grid->m_width, grid->m_height);
    return false;
}

// With a cell holding 5 and a new value of 6, ds_grid_set leaves the result alone, ds_grid_set_pre
// answers 6 and ds_grid_set_post answers 5. A cell outside the grid gives the warning, no store
// and no answer.
template <SetResult Answer>
void F_GridSet(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CDS_Grid* grid = GridArg(args);
    int32_t x, y;
    if (!grid || !CellToWrite(grid, args, &x, &y))
        return;
    // The old value has to be copied out before StoreAt replaces it; afterwards it could no longer
    // be answered.
    if (Answer == SetResult::Previous)
        grid->CopyCell(x, y, &result);
    grid->StoreAt(x, y, &args[3]);
    if (Answer == SetResult::Value)
        RValue_Copy(&result, &args[3]);
}

void F_GridGet(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CDS_Grid* grid = GridArg(args);
    if (!grid)
        return;
    int32_t x = ZZGI32(args, 1);
    int32_t y = ZZGI32(args, 2);
    // Outside the grid the script gets a warning and the result stays as it came in.
    if (!grid->InBounds(x, y)) {
        Runtime_Warning("Grid %d, index out of bounds reading [%d,%d] - size is [%d,%d]\n", GridId(args), x, y,
                        grid->m_width, grid->m_height);
        return;
    }
    grid->CopyCell(x, y, &result);
}

// The release-mode forms: no report, and a cell outside the grid is left alone.
void F_GridSetFast(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CDS_Grid* grid = GridArg(args);
    // The coordinates are converted before the grid is tested, so the conversions run even when
    // there is no grid.
    int32_t x = ZZGI32(args, 1);
    int32_t y = ZZGI32(args, 2);
    if (grid && grid->InBounds(x, y))
        grid->StoreAt(x, y, &args[3]);
}

void F_GridGetFast(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // Same order as F_GridSetFast; a missing grid or an outside cell leaves the result untouched.
    CDS_Grid* grid = GridArg(args);
    int32_t x = ZZGI32(args, 1);
    int32_t y = ZZGI32(args, 2);
    if (grid && grid->InBounds(x, y))
        grid->CopyCell(x, y, &result);
}

// Single-cell arithmetic. The coordinates go on without a bounds check here, and the id travels
// along because a grid does not get it from this call otherwise.
template <GridOp Op>
void F_GridApplyAt(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CDS_Grid* grid = GridArg(args))
        grid->ApplyAt(GridId(args), Op, ZZGI32(args, 1), ZZGI32(args, 2), &args[3]);
}

// The operation is a template argument, so the table below holds one instance per operation and
// each shares this argument layout: grid, four corners, operand at 5.
template <GridOp Op>
void F_GridApplyRegion(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CDS_Grid* grid = GridArg(args))
        grid->ApplyArea(Op, RegionArgs(grid, args, 1), &args[5]);
}

template <GridOp Op>
void F_GridApplyDisk(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CDS_Grid* grid = GridArg(args))
        grid->ApplyArea(Op, DiskArgs(grid, args), &args[4]);
}

// Reads two grids, then six integers from argument 2 on. Both ids may name one grid, in which case
// the same object arrives as target and as source.
template <GridOp Op>
void F_GridApplyGridRegion(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CDS_Grid* grid = GridArg(args);
    CDS_Grid* source = grid ? GridArg(args, 1) : nullptr;
    if (source)
        grid->ApplyGridRegion(Op, source, ZZGI32(args, 2), ZZGI32(args, 3), ZZGI32(args, 4), ZZGI32(args, 5),
                              ZZGI32(args, 6), ZZGI32(args, 7));
}

// Extreme writes the answer into the result itself, unlike Sum and Find, whose answers are wrapped
// as numbers by their callers. The warning text is fixed per table row.
template <bool Largest, const char* Warning>
void F_GridRegionExtreme(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CDS_Grid* grid = GridArg(args))
        grid->Extreme(&result, RegionArgs(grid, args, 1), Largest, Warning);
}

template <bool Largest, const char* Warning>
void F_GridDiskExtreme(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CDS_Grid* grid = GridArg(args))
        grid->Extreme(&result, DiskArgs(grid, args), Largest, Warning);
}

// Mean only selects what Sum returns; area and result handling are the same for both.
template <bool Mean>
void F_GridRegionSum(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CDS_Grid* grid = GridArg(args))
        DS_ResultNumber(result, grid->Sum(RegionArgs(grid, args, 1), Mean));
}

template <bool Mean>
void F_GridDiskSum(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CDS_Grid* grid = GridArg(args))
        DS_ResultNumber(result, grid->Sum(DiskArgs(grid, args), Mean));
}

// What selects between existence, column and row, and all three come back as a number, existence
// included. The value sought follows the corners, at argument 5.
template <GridFind What>
void F_GridRegionFind(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CDS_Grid* grid = GridArg(args))
        DS_ResultNumber(result, grid->Find(RegionArgs(grid, args, 1), &args[5], What));
}

// The disk counterpart of F_GridRegionFind, with the value sought at argument 4.
template <GridFind What>
void F_GridDiskFind(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CDS_Grid* grid = GridArg(args))
        DS_ResultNumber(result, grid->Find(DiskArgs(grid, args), &args[4], What));
}

void F_GridShuffle(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CDS_Grid* grid = GridArg(args))
        grid->Shuffle();
}

void F_GridSort(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // The script's flag becomes a direction factor: true gives 1, false gives -1.
    if (CDS_Grid* grid = GridArg(args))
        grid->SortByColumn(ZZGI32(args, 1), ZZGB(args, 2) ? 1 : -1);
}

void F_GridWrite(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CDS_Grid* grid = GridArg(args))
        DS_ResultText(result, grid->WriteText());
}

// The argument count is handed on with the arguments so that the optional legacy flag can be
// looked for without reading past the end.
void F_GridRead(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (CDS_Grid* grid = GridArg(args))
        grid->ReadText(ZZGS(args, 1), DS_LegacyArgument(argc, args));
}

// The number is the argument count and has to match the indexes used above: a region operation
// takes 1 grid + 4 corners + 1 operand = 6, a disk one 1 + 3 + 1 = 5, and a grid-to-grid one 2 + 6
// = 8.
const BuiltinFunction kRows[] = {
    {"ds_grid_create", F_GridCreate, 2},
    {"ds_grid_destroy", F_GridDestroy, 1},
    {"ds_grid_copy", F_GridCopy, 2},
    {"ds_grid_resize", F_GridResize, 3},
    {"ds_grid_width", F_GridSize<true>, 1},
    {"ds_grid_height", F_GridSize<false>, 1},
    {"ds_grid_clear", F_GridClear, 2},
    {"ds_grid_set", F_GridSet<SetResult::None>, 4},
    {"ds_grid_set_pre", F_GridSet<SetResult::Value>, 4},
    {"ds_grid_set_post", F_GridSet<SetResult::Previous>, 4},
    {"ds_grid_get", F_GridGet, 3},
    {"ds_grid_add", F_GridApplyAt<GRID_OP_ADD>, 4},
    {"ds_grid_multiply", F_GridApplyAt<GRID_OP_MULTIPLY>, 4},
    {"ds_grid_set_region", F_GridApplyRegion<GRID_OP_SET>, 6},
    {"ds_grid_add_region", F_GridApplyRegion<GRID_OP_ADD>, 6},
    {"ds_grid_multiply_region", F_GridApplyRegion<GRID_OP_MULTIPLY>, 6},
    {"ds_grid_set_disk", F_GridApplyDisk<GRID_OP_SET>, 5},
    {"ds_grid_add_disk", F_GridApplyDisk<GRID_OP_ADD>, 5},
    {"ds_grid_multiply_disk", F_GridApplyDisk<GRID_OP_MULTIPLY>, 5},
    {"ds_grid_set_grid_region", F_GridApplyGridRegion<GRID_OP_SET>, 8},
    {"ds_grid_add_grid_region", F_GridApplyGridRegion<GRID_OP_ADD>, 8},
    {"ds_grid_multiply_grid_region", F_GridApplyGridRegion<GRID_OP_MULTIPLY>, 8},
    {"ds_grid_get_max", F_GridRegionExtreme<true, kMaxMixed>, 5},
    {"ds_grid_get_min", F_GridRegionExtreme<false, kMinMixed>, 5},
    {"ds_grid_get_sum", F_GridRegionSum<false>, 5},
    {"ds_grid_get_mean", F_GridRegionSum<true>, 5},
    {"ds_grid_get_disk_max", F_GridDiskExtreme<true, kMaxMixed>, 4},
    {"ds_grid_get_disk_min", F_GridDiskExtreme<false, kDiskMinMixed>, 4},
    {"ds_grid_get_disk_sum", F_GridDiskSum<false>, 4},
    {"ds_grid_get_disk_mean", F_GridDiskSum<true>, 4},
    {"ds_grid_value_exists", F_GridRegionFind<GRID_FIND_EXISTS>, 6},
    {"ds_grid_value_x", F_GridRegionFind<GRID_FIND_X>, 6},
    {"ds_grid_value_y", F_GridRegionFind<GRID_FIND_Y>, 6},
    {"ds_grid_value_disk_exists", F_GridDiskFind<GRID_FIND_EXISTS>, 5},
    {"ds_grid_value_disk_x", F_GridDiskFind<GRID_FIND_X>, 5},
    {"ds_grid_value_disk_y", F_GridDiskFind<GRID_FIND_Y>, 5},
    {"ds_grid_shuffle", F_GridShuffle, 1},
    {"ds_grid_sort", F_GridSort, 3},
    {"ds_grid_write", F_GridWrite, 1},
    {"ds_grid_read", F_GridRead, 2},
};

} // namespace

// Adds the whole table, then attaches the silent variants by script name, so renaming either row
// means renaming it here too.
void DsGrid_RegisterBuiltins()
{
    DS_AddRows(kRows);
    Function_AddFastForm("ds_grid_set", F_GridSetFast);
    Function_AddFastForm("ds_grid_get", F_GridGetFast);
}
