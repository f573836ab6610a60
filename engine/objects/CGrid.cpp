/*
 * Keeps a table of grids that mark room areas as free or blocked, and finds paths through them for
 * scripts. The built-ins at the end turn script arguments into a grid id, and MpGrid_Get turns
 * that into a grid or null. Cells are set singly, by rectangle, from instances or from a data
 * grid; the built-ins leave 0 for free and kBlocked for blocked. FindPath writes step numbers into
 * the same cells, Trace reads them back to build the path, and FindPath then sets them to 0 again.
 * All grids share one search queue, so searches must not overlap.
 */
#include "objects/CGrid.h"

#include "core/RValue.h"
#include "core/Runtime_Error.h"
#include "data/CDS_Grid.h"
#include "data/DS_Ids.h"
#include "objects/CInstance.h"
#include "objects/CPath.h"
#include "objects/Collision_Hooks.h"
#include "objects/Instance_Hooks.h"
#include "objects/Instance_Iterator.h"
#include "script/Builtin_Args.h"
#include "script/Code_Method.h"
#include "script/Variable_BuiltIn_Rows.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>

namespace {

constexpr int32_t kBlocked = -1;
// Keeps a cell index, and the step numbers of a search, well inside int32. At four bytes a cell,
// the largest grid takes 1 GiB.
constexpr int64_t kMaxCells = int64_t(1) << 28;
constexpr uint32_t kColourBlocked = 0x0000FF;
constexpr uint32_t kColourFree = 0x008000;

// The position is the grid's id. A null entry is a destroyed grid whose id MpGrid_Create may hand
// out again.
std::vector<std::unique_ptr<CGrid>> g_grids;

// The search queue, shared by every grid: each cell enters it at most once per search, so a buffer of the grid's
// cells holds it, and the cells it held are the ones the search marked.
std::vector<int32_t> g_queue;

// The cell of a coordinate relative to the grid's edge (truncating), kept in range for coordinates far outside.
int32_t Div(int64_t a, int32_t b)
{
    // Division rounds toward zero, so with cells of 32 a point 10 left of the edge gives 0 and
    // counts as the first column, while one 40 left gives -1.
    return int32_t(std::clamp<int64_t>(a / b, INT32_MIN, INT32_MAX));
}

// The room coordinate of a cell's left or top edge, in 64 bits (large grids of large cells leave the int32 range).
float CellEdge(int32_t origin, int32_t cell, int32_t size)
{
    return float(int64_t(origin) + int64_t(cell) * size);
}

} // namespace

// The sizes are not checked here: MpGrid_CheckSizes must have accepted them, since zero cell sizes
// would later be divided by.
CGrid::CGrid(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth, int32_t cellHeight)
    : m_left(left), m_top(top), m_cellWidth(cellWidth), m_cellHeight(cellHeight), m_hcells(hcells), m_vcells(vcells),
      m_cells(size_t(hcells) * size_t(vcells), 0)
{
}

int32_t CGrid::GetCell(int32_t h, int32_t v) const
{
    // Cells are stored column by column: with 10 rows, column 3 row 4 is at 34. Moving one row
    // changes the index by 1, and moving one column changes it by the row count. Outside the grid
    // everything reads as blocked.
    return Inside(h, v) ? m_cells[size_t(h) * size_t(m_vcells) + size_t(v)] : kBlocked;
}

void CGrid::SetCell(int32_t h, int32_t v, int32_t value)
{
    if (Inside(h, v))
        Cell(h, v) = value;
}

void CGrid::SetAll(int32_t value)
{
    std::fill(m_cells.begin(), m_cells.end(), value);
}

// The corners may come in any order, and every cell they touch is included: with left 0 and cells
// of 32, x from 40 to 100 covers columns 1 to 3. Clipping leaves a rectangle beyond the right edge
// with hmin above hmax, so the loop does nothing.
void CGrid::SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value)
{
    const int32_t hmin = std::max(0, Div(int64_t(std::min(x1, x2)) - m_left, m_cellWidth));
    const int32_t hmax = std::min(m_hcells - 1, Div(int64_t(std::max(x1, x2)) - m_left, m_cellWidth));
    const int32_t vmin = std::max(0, Div(int64_t(std::min(y1, y2)) - m_top, m_cellHeight));
    const int32_t vmax = std::min(m_vcells - 1, Div(int64_t(std::max(y1, y2)) - m_top, m_cellHeight));
    for (int32_t h = hmin; h <= hmax; ++h) {
        for (int32_t v = vmin; v <= vmax; ++v)
            Cell(h, v) = value;
    }
}

namespace {

bool SkeletalSprite(int32_t sprite)
{
    CollisionSprite measures{};
    return Collision_SpriteOf(sprite, &measures) && measures.skeletal;
}

} // namespace

// Blocks the cells under each living instance of the target. The bounding box picks the candidate
// cells, which are then blocked outright or tested one by one against the instance's shape.
void CGrid::AddInstances(int32_t target, bool precise)
{
    // Pulls the box in slightly so that one merely touching a cell border does not block the next
    // cell. With cells of 32 from 0, a right edge at 64 gives column 1; in compatibility mode,
    // without the margin, it gives column 2.
    const float e = Collision_CompatibilityMode() ? 0.0f : 0.0001f;
    InstanceIterator iterator;
    for (iterator.Init(target, nullptr, nullptr); ZZObjectBase* object = iterator.Current(); iterator.Next()) {
        if (object->m_kind != OBJECT_KIND_INSTANCE)
            continue;
        auto* instance = static_cast<CInstance*>(object);
        if (!instance->IsAlive())
            continue;
        // i_bbox may be out of date until this call, so it has to come before the box is read.
        instance->EnsureBoundingBox();
        const float* b = instance->i_bbox;
        const int32_t hmin = std::max(0, int32_t(std::trunc((b[0] + e - float(m_left)) / float(m_cellWidth))));
        const int32_t hmax = std::min(int32_t(std::trunc((b[2] - e - float(m_left)) / float(m_cellWidth))), m_hcells - 1);
        const int32_t vmin = std::max(0, int32_t(std::trunc((b[1] + e - float(m_top)) / float(m_cellHeight))));
        const int32_t vmax = std::min(int32_t(std::trunc((b[3] - e - float(m_top)) / float(m_cellHeight))), m_vcells - 1);
        // The box alone is enough unless a precise test is asked for or the instance has a
        // skeletal sprite with no mask of its own. A set mask index also saves the sprite lookup.
        const bool byBox = !precise && (instance->i_maskindex >= 0 || !SkeletalSprite(instance->i_spriteindex));
        for (int32_t h = hmin; h <= hmax; ++h) {
            for (int32_t v = vmin; v <= vmax; ++v) {
                int32_t& cell = Cell(h, v);
                if (byBox) {
                    cell = kBlocked;
                    continue;
                }
                // A blocked cell cannot change any more, so the costlier shape test is skipped.
                if (cell == kBlocked)
                    continue;
                const float x1 = CellEdge(m_left, h, m_cellWidth), y1 = CellEdge(m_top, v, m_cellHeight);
                // The far corner is one less than the cell size: a cell of 32 at 0 tests 0 to 31
                // and stays out of its neighbour.
                if (instance->CollisionRectangle(x1, y1, x1 + float(m_cellWidth - 1), y1 + float(m_cellHeight - 1), true))
                    cell = kBlocked;
            }
        }
    }
}

// Breadth-first search from start to goal. The start cell gets 1 and each newly reached cell one
// more than the cell it was reached from. A diagonal step counts the same as a straight one, so
// steps are counted, not distance. False when either end is outside or blocked or no way exists;
// the path is then untouched.
bool CGrid::FindPath(CPath* path, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal, bool diagonal)
{
    const int32_t hs = Div(int64_t(xstart) - m_left, m_cellWidth), vs = Div(int64_t(ystart) - m_top, m_cellHeight);
    const int32_t hg = Div(int64_t(xgoal) - m_left, m_cellWidth), vg = Div(int64_t(ygoal) - m_top, m_cellHeight);
    if (!Inside(hs, vs) || !Inside(hg, vg) || Cell(hs, vs) == kBlocked || Cell(hg, vg) == kBlocked)
        return false;
    const int32_t vc = m_vcells;
    const int32_t start = hs * vc + vs, goal = hg * vc + vg;
    // One place per cell is enough because open() marks a cell as it queues it. The data pointer
    // is taken after the resize, which may move the buffer.
    g_queue.resize(m_cells.size());
    int32_t* queue = g_queue.data();
    int32_t* cells = m_cells.data();
    size_t head = 0, tail = 0;
    cells[start] = 1;
    queue[tail++] = start;
    bool found = false;
    while (head < tail) {
        const int32_t b = queue[head++];
        if (b == goal) {
            found = true;
            break;
        }
        const int32_t hb = b / vc, vb = b % vc;
        const int32_t next = cells[b] + 1;
        // All eight tests are done before open() marks anything. A diagonal needs both cells
        // beside it still at 0, so marking those first would shut it. With 10 rows, cell 34 has 24
        // on its left, 44 on its right, 33 above, 35 below and 25 at the lower left.
        const bool left = hb > 0 && cells[b - vc] == 0;
        const bool right = hb < m_hcells - 1 && cells[b + vc] == 0;
        const bool up = vb > 0 && cells[b - 1] == 0;
        const bool down = vb < vc - 1 && cells[b + 1] == 0;
        const bool leftDown = diagonal && left && down && cells[b - vc + 1] == 0;
        const bool leftUp = diagonal && left && up && cells[b - vc - 1] == 0;
        const bool rightDown = diagonal && right && down && cells[b + vc + 1] == 0;
        const bool rightUp = diagonal && right && up && cells[b + vc - 1] == 0;
        const auto open = [&](bool isOpen, int32_t cell) {
            if (!isOpen)
                return;
            // Marking on queueing, not on removal, keeps a cell from being queued again by another
            // neighbour.
            cells[cell] = next;
            queue[tail++] = cell;
        };
        open(left, b - vc);
        open(right, b + vc);
        open(up, b - 1);
        open(down, b + 1);
        open(leftDown, b - vc + 1);
        open(leftUp, b - vc - 1);
        open(rightDown, b + vc + 1);
        open(rightUp, b + vc - 1);
    }
    // Trace needs the step numbers, so it must run before they are cleared below.
    if (found)
        Trace(path, goal, start, xstart, ystart, xgoal, ygoal, diagonal);
    // Every cell the search marked went through the queue.
    for (size_t i = 0; i < tail; ++i)
        cells[queue[i]] = 0;
    return found;
}

// Walks from the goal back to the start, moving to a neighbour numbered one lower each time,
// straight moves before diagonal ones. A goal numbered 4 goes through 3 and 2 to the start at 1,
// which gives four points: two cell centres and the two exact end positions.
void CGrid::Trace(CPath* path, int32_t goal, int32_t start, int32_t xstart, int32_t ystart, int32_t xgoal,
                  int32_t ygoal, bool diagonal)
{
    const int32_t vc = m_vcells;
    const int32_t* cells = m_cells.data();
    std::vector<PathPoint> points{{float(xgoal), float(ygoal), 100}};
    int32_t at = goal;
    while (at != start) {
        const int32_t h = at / vc, v = at % vc;
        const int32_t want = cells[at] - 1;
        // The Inside test must come before the index is used: one row above row 0 would otherwise
        // land in the last row of the previous column.
        const auto is = [&](int32_t dh, int32_t dv) { return Inside(h + dh, v + dv) && cells[at + dh * vc + dv] == want; };
        const auto clear = [&](int32_t dh, int32_t dv) { return GetCell(h + dh, v + dv) != kBlocked; };
        // A diagonal is taken only if neither cell beside it is blocked, so the path does not cut
        // across a blocked corner.
        const auto diagonalOk = [&](int32_t dh, int32_t dv) { return diagonal && is(dh, dv) && clear(dh, 0) && clear(0, dv); };
        int32_t dh = 0, dv = 0;
        if (is(-1, 0))
            dh = -1;
        else if (is(1, 0))
            dh = 1;
        else if (is(0, -1))
            dv = -1;
        else if (is(0, 1))
            dv = 1;
        else if (diagonalOk(-1, 1))
            dh = -1, dv = 1;
        else if (diagonalOk(1, 1))
            dh = 1, dv = 1;
        else if (diagonalOk(-1, -1))
            dh = -1, dv = -1;
        else if (diagonalOk(1, -1))
            dh = 1, dv = -1;
        else
            break;
        at += dh * vc + dv;
        if (at != start) {
            // The point is the centre of the cell moved to: with left 0 and cells of 32, column 3
            // gives 96 + 16 = 112. The start cell is left out because its exact position is added
            // after the loop.
            points.push_back({CellEdge(m_left, h + dh, m_cellWidth) + float(m_cellWidth) * 0.5f,
                              CellEdge(m_top, v + dv, m_cellHeight) + float(m_cellHeight) * 0.5f, 100});
        }
    }
    points.push_back({float(xstart), float(ystart), 100});
    // The points were gathered from goal to start, while the path has to run from start to goal.
    std::reverse(points.begin(), points.end());
    path->Load(0, false, uint32_t(path->GetPrecision()), std::move(points));
}

void CGrid::Draw() const
{
    const auto rectangle = Instance_DrawHooks().rectangle;
    // Without a rectangle hook there is nothing to draw with, so the call does nothing.
    if (!rectangle)
        return;
    for (int32_t h = 0; h < m_hcells; ++h) {
        for (int32_t v = 0; v < m_vcells; ++v) {
            const float x = CellEdge(m_left, h, m_cellWidth), y = CellEdge(m_top, v, m_cellHeight);
            rectangle(x, y, x + float(m_cellWidth), y + float(m_cellHeight),
                      GetCell(h, v) == kBlocked ? kColourBlocked : kColourFree);
        }
    }
}

// --- the table

const char* MpGrid_CheckSizes(int32_t hcells, int32_t vcells, int32_t cellWidth, int32_t cellHeight)
{
    // The refusal text lives in one static buffer, so the next refusal overwrites it; use it
    // before checking again.
    static char text[160];
    // The product is taken in 64 bits: 100000 by 100000 cells would overflow int32 and could slip
    // under the limit.
    if (cellWidth >= 1 && cellHeight >= 1 && hcells >= 1 && vcells >= 1 && int64_t(hcells) * vcells <= kMaxCells)
        return nullptr;
    std::snprintf(text, sizeof text, "mp_grid_create :: invalid grid of %d x %d cells of %d x %d pixels", hcells,
                  vcells, cellWidth, cellHeight);
    return text;
}

// Takes the lowest empty slot before growing the table, so the id of a destroyed grid can come
// back for a new one. The sizes must already have passed MpGrid_CheckSizes.
int32_t MpGrid_Create(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth,
                      int32_t cellHeight)
{
    auto grid = std::make_unique<CGrid>(left, top, hcells, vcells, cellWidth, cellHeight);
    auto empty = std::find(g_grids.begin(), g_grids.end(), nullptr);
    if (empty == g_grids.end()) {
        g_grids.push_back(std::move(grid));
        return int32_t(g_grids.size()) - 1;
    }
    *empty = std::move(grid);
    return int32_t(empty - g_grids.begin());
}

namespace {

void MpGrid_Destroy(int32_t id)
{
    // The slot is emptied, not removed, so the ids of the other grids stay valid. An unknown id is
    // ignored.
    if (MpGrid_Get(id))
        g_grids[size_t(id)].reset();
}

} // namespace

CGrid* MpGrid_Get(int32_t id)
{
    return id >= 0 && id < int32_t(g_grids.size()) ? g_grids[size_t(id)].get() : nullptr;
}

void MpGrid_FreeAll()
{
    // Swapping with an empty vector also gives back the memory, which clear() would keep. Ids then
    // start from 0 again.
    std::vector<std::unique_ptr<CGrid>>().swap(g_grids);
    std::vector<int32_t>().swap(g_queue);
}

// The table count includes empty slots: live, empty, live gives 2 live, highest 2 and a table of
// 3. With none live, the highest is -1.
int32_t MpGrid_CountLive(int32_t* highestLive, int32_t* tableCount)
{
    int32_t live = 0;
    *highestLive = -1;
    for (size_t i = 0; i < g_grids.size(); ++i) {
        if (g_grids[i]) {
            ++live;
            *highestLive = int32_t(i);
        }
    }
    *tableCount = int32_t(g_grids.size());
    return live;
}

namespace {

CDS_Grid* DsGridOf(int32_t id)
{
    int32_t count = 0;
    CDS_Grid** table = DS_GetGridTable(&count);
    return id >= 0 && id < count ? table[id] : nullptr;
}

} // namespace

// Fills the grid from a data grid of the same size, x as column and y as row. Without a callable,
// a nonzero value blocks the cell. With one, it is called row by row with the value, column and
// row, and a true answer blocks.
void MpGrid_FromDsGrid(int32_t dsGrid, int32_t mpGrid, RValue* callable)
{
    CDS_Grid* source = DsGridOf(dsGrid);
    CGrid* grid = MpGrid_Get(mpGrid);
    if (!source || !grid) {
        Runtime_Error("ds_grid_to_mp_grid :: Invalid source or destination grid");
        return;
    }
    if (source->m_width != grid->m_hcells || source->m_height != grid->m_vcells) {
        Runtime_Error("ds_grid_to_mp_grid :: Error, grid sizes do not match");
        return;
    }
    const int32_t width = source->m_width, height = source->m_height;
    // A callable may destroy or resize either grid: the copy goes on only while both are as they were.
    const auto unchanged = [&] {
        // The table entries are compared before the source's sizes are read, so a destroyed grid
        // is not looked into.
        return DsGridOf(dsGrid) == source && MpGrid_Get(mpGrid) == grid && source->m_width == width &&
               source->m_height == height;
    };
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            bool blocked = false;
            if (!callable) {
                RValue held;
                blocked = RValue_ToReal(source->CellAt(x, y, &held)) != 0;
            } else {
                RValue cell, column, row, answer;
                // The callable gets its own copy of the value, which is freed after the call, once
                // the answer has been read.
                source->CopyCell(x, y, &cell);
                RValue_InitReal(&column, x);
                RValue_InitReal(&row, y);
                RValue_InitUnset(&answer);
                RValue* arguments[] = {&cell, &column, &row};
                Method_CallValue(nullptr, nullptr, &answer, 3, callable, arguments);
                blocked = RValue_ToBool(&answer);
                RValue_Free(&answer);
                RValue_Free(&cell);
                // Must come before the write below, which uses the grid pointer. On an early stop
                // the cells already written keep their new values.
                if (!unchanged())
                    return;
            }
            grid->Cell(x, y) = blocked ? kBlocked : 0;
        }
    }
}

PotentialSettings& MpPotential_Settings()
{
    // One set of settings for all callers, made on the first call; a change through the reference
    // is seen by everyone.
    static PotentialSettings settings;
    return settings;
}

// --- built-ins

namespace {

constexpr int32_t kRefPath = 0x1000004;

CGrid* GridArg(RValue* args)
{
    return MpGrid_Get(ZZGI32(args, 0));
}

void F_MpGridCreate(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    int32_t v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = ZZGI32(args, i);
    // A refused size raises the error and gives -1, which is never a grid id.
    if (const char* refusal = MpGrid_CheckSizes(v[2], v[3], v[4], v[5])) {
        Runtime_ErrorText(refusal);
        BuiltinResult_Number(&result, -1);
        return;
    }
    BuiltinResult_Number(&result, MpGrid_Create(v[0], v[1], v[2], v[3], v[4], v[5]));
}

void F_MpGridDestroy(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    MpGrid_Destroy(ZZGI32(args, 0));
}

void F_MpGridClearAll(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CGrid* grid = GridArg(args))
        grid->SetAll(0);
}

// One body serves both clearing, with 0, and adding, with kBlocked. An unknown grid id is ignored.
template <int32_t Value>
void F_MpGridSetCell(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CGrid* grid = GridArg(args))
        grid->SetCell(ZZGI32(args, 1), ZZGI32(args, 2), Value);
}

void F_MpGridGetCell(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const CGrid* grid = GridArg(args);
    // An unknown grid reads as blocked, the same answer as a cell outside a real one.
    BuiltinResult_Number(&result, grid ? grid->GetCell(ZZGI32(args, 1), ZZGI32(args, 2)) : kBlocked);
}

template <int32_t Value>
void F_MpGridSetRectangle(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CGrid* grid = GridArg(args))
        grid->SetRectangle(ZZGI32(args, 1), ZZGI32(args, 2), ZZGI32(args, 3), ZZGI32(args, 4), Value);
}

void F_MpGridAddInstances(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CGrid* grid = GridArg(args))
        grid->AddInstances(ZZGI32(args, 1), ZZGB(args, 2));
}

void F_MpGridPath(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // Set first so that an early return for a missing grid or path still answers 0.
    BuiltinResult_Number(&result, 0);
    CGrid* grid = GridArg(args);
    if (!grid)
        return;
    CPath* path = Path_Get(Arg_RefIndex(args, 1, kRefPath, true));
    if (!path) {
        Runtime_Error("Trying to assign to a non-existing path.");
        return;
    }
    const bool found = grid->FindPath(path, ZZGI32(args, 2), ZZGI32(args, 3), ZZGI32(args, 4), ZZGI32(args, 5),
                                      ZZGB(args, 6));
    BuiltinResult_Number(&result, found ? 1 : 0);
}

void F_MpGridDraw(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (const CGrid* grid = GridArg(args))
        grid->Draw();
}

void F_MpGridToDsGrid(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const CGrid* grid = GridArg(args);
    CDS_Grid* target = DsGridOf(ZZGI32(args, 1));
    if (!grid || !target) {
        Runtime_Error("Invalid source or destination grid");
        return;
    }
    if (target->m_width != grid->m_hcells || target->m_height != grid->m_vcells) {
        Runtime_Error("Error, grid sizes do not match (mp_grid_to_ds_grid) ");
        return;
    }
    for (int32_t x = 0; x < grid->m_hcells; ++x) {
        for (int32_t y = 0; y < grid->m_vcells; ++y) {
            RValue number;
            // Stores 0 or -1 as the cell holds it. Since MpGrid_FromDsGrid takes nonzero as
            // blocked, copying back without a callable restores the same cells.
            RValue_InitReal(&number, grid->GetCell(x, y));
            target->StoreAt(x, y, &number);
        }
    }
}

// The number is the argument count. The functions read their arguments by position without
// checking how many came, so it must cover the highest position read: mp_grid_path reads 0 to 6
// and has 7.
const BuiltinFunction kRows[] = {
    {"mp_grid_create", F_MpGridCreate, 6},
    {"mp_grid_destroy", F_MpGridDestroy, 1},
    {"mp_grid_clear_all", F_MpGridClearAll, 1},
    {"mp_grid_clear_cell", F_MpGridSetCell<0>, 3},
    {"mp_grid_clear_rectangle", F_MpGridSetRectangle<0>, 5},
    {"mp_grid_add_cell", F_MpGridSetCell<kBlocked>, 3},
    {"mp_grid_get_cell", F_MpGridGetCell, 3},
    {"mp_grid_add_rectangle", F_MpGridSetRectangle<kBlocked>, 5},
    {"mp_grid_add_instances", F_MpGridAddInstances, 3},
    {"mp_grid_path", F_MpGridPath, 7},
    {"mp_grid_draw", F_MpGridDraw, 1},
    {"mp_grid_to_ds_grid", F_MpGridToDsGrid, 2},
};

} // namespace

const BuiltinFunction* MpGrid_GameRows(size_t* count)
{
    *count = std::size(kRows);
    return kRows;
}
