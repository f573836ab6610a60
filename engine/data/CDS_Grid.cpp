/*
 * Keeps a two-dimensional table of cells and gives it sizing, copying, arithmetic over areas,
 * searches, reordering and a text form. The cells sit in one flat array of one of two forms, told
 * apart by m_holdsValues: HoldValues turns numbers into values, and SetSize starts again with
 * numbers. Area operations take a clipped GridArea from Region or Disk and pass a visitor to
 * WalkIndices, or to Walk when they need full values. Copies into value cells go through Store,
 * which hands over the grid's proxy with them. FreeCells computes how many values to release from
 * the sizes, so it must run before they change.
 */
#include "data/CDS_Grid.h"

#include "script/Builtin_Args.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/Random.h"
#include "data/DS_GCProxy.h"
#include "data/DS_Ids.h"
#include "data/DS_Slots.h"
#include "data/DS_Sort.h"
#include "data/DS_TextFormat.h"
#include "script/Code_Function.h"
#include "script/Script_Error.h"
#include "core/Console.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The constant is 64-bit so that the product in Shuffle is too: a grid of 2^31 - 1 cells asks for
// about 17 billion draws, more than 32 bits can count.
constexpr int64_t kShuffleDrawsPerCell = 8;

bool IsString(const RValue* value)
{
    return value->Kind() == VALUE_STRING;
}

// A missing string object and a missing text both read as an empty string, so callers can build a
// std::string without testing for null. Otherwise the pointer belongs to the value's own string.
const char* TextOf(const RValue* value)
{
    return value->str && value->str->text ? value->str->text : "";
}

// A cell array (numbers or values) of width × height cells of the number 0 (null for no cells). False when the
// size goes beyond 2^31 - 1 cells, after the report (which counts the bytes of values, whatever the form), or when
// memory runs out.
template <typename T>
bool NewCells(int32_t width, int32_t height, T** cells)
{
    *cells = nullptr;
    // Having no cells is a success with a null array, so callers must test the result and not the
    // pointer.
    if (width <= 0 || height <= 0)
        return true;
    // The product is taken in 64 bits: 65536 × 65536 gives 4294967296 and fails the test below,
    // while a 32-bit product would overflow.
    int64_t count = int64_t(width) * height;
    if (count > INT32_MAX) {
        Runtime_Error("Memory allocation failed: Attempting to allocate %llu bytes\n",
                      static_cast<unsigned long long>(count) * sizeof(RValue));
        return false;
    }
    *cells = static_cast<T*>(MemoryManager::AllocArray(uint64_t(count), sizeof(T)));
    return *cells != nullptr;
}

// Sizes may be negative, since SetSize keeps them as given: -3 × -4 must count as 0 cells, not 12.
int64_t CellCount(int32_t width, int32_t height)
{
    return width > 0 && height > 0 ? int64_t(width) * height : 0;
}

// The count must be that of the array passed in, which in Resize is no longer the grid's current
// size.
void ReleaseValues(RValue* cells, int64_t count)
{
    for (int64_t i = 0; i < count; ++i)
        RValue_Free(&cells[i]);
    MemoryManager::Free(cells);
}

// A coordinate range [low, high] clipped to 0 .. size - 1, with doubles kept in range before they become
// integers (NaN gives an empty range).
void ClipRange(double low, double high, int32_t size, int64_t* from, int64_t* to)
{
    // The argument order matters: std::max and std::min return their first argument when a
    // comparison with NaN fails, so a NaN bound survives to the test below.
    double clippedLow = std::max(low, 0.0);
    double clippedHigh = std::min(high, double(size) - 1);
    // Written as a negation so that NaN, for which every ordered comparison is false, takes the
    // empty branch too. A size of 0 also ends here, as its upper bound is -1.
    if (!(clippedLow <= clippedHigh)) {
        *from = 0;
        *to = -1;
        return;
    }
    *from = int64_t(clippedLow);
    *to = int64_t(clippedHigh);
}

} // namespace

CDS_Grid::CDS_Grid(int32_t width, int32_t height)
{
    SetSize(width, height);
}

CDS_Grid::~CDS_Grid()
{
    // This has to precede the zeroing of m_width: with a width of 0 the count would be 0 and the
    // contents of the values would not be released.
    FreeCells();
    m_width = 0;
    DS_ReleaseProxy(&m_pProxy);
}

// The form changes once and then stays. After a failure the flag is still false, so the next call
// tries again.
bool CDS_Grid::HoldValues()
{
    if (!m_holdsValues)
        m_holdsValues = DS_NumbersToValues(&m_pNumbers, &m_pCells, CellCount(m_width, m_height));
    return m_holdsValues;
}

// The sizes are left alone, so a caller that goes on using the grid must set them to match its new
// array.
void CDS_Grid::FreeCells()
{
    if (m_holdsValues)
        ReleaseValues(m_pCells, CellCount(m_width, m_height));
    MemoryManager::Free(m_pNumbers);
    m_pCells = nullptr;
    m_pNumbers = nullptr;
    m_holdsValues = false;
}

bool CDS_Grid::SetSize(int32_t width, int32_t height)
{
    double* numbers;
    // The new array is made while the old one still exists, so both are in memory for a moment. On
    // failure the pointer is null, which fits the 0 × 0 size set below.
    bool made = NewCells(width, height, &numbers);
    FreeCells();
    m_pNumbers = numbers;
    m_width = made ? width : 0;
    m_height = made ? height : 0;
    return made;
}

void CDS_Grid::Resize(int32_t width, int32_t height)
{
    // The old sizes are kept because the members change before the old values are read and
    // released. A negative new size makes the kept sizes negative, and the copy loops then do not
    // run.
    const int32_t oldWidth = m_width;
    const int32_t oldHeight = m_height;
    const int32_t keptWidth = std::min(width, oldWidth);
    const int32_t keptHeight = std::min(height, oldHeight);
    if (!m_holdsValues) {
        double* numbers;
        if (!NewCells(width, height, &numbers))
            return;
        // Index still uses the old width here, so the place in the new array is worked out by
        // hand. Going from width 3 to width 5, cell (1, 2) moves from index 7 to index 11.
        for (int32_t y = 0; y < keptHeight; ++y) {
            for (int32_t x = 0; x < keptWidth; ++x)
                numbers[int64_t(x) + int64_t(y) * width] = m_pNumbers[Index(x, y)];
        }
        MemoryManager::Free(m_pNumbers);
        m_pNumbers = numbers;
        m_width = width;
        m_height = height;
        return;
    }
    RValue* cells;
    if (!NewCells(width, height, &cells))
        return;
    // The members switch to the new array first, because ValueCell and Store work on the grid as
    // it now is. The old cells are then addressed through oldWidth.
    RValue* old = m_pCells;
    m_pCells = cells;
    m_width = width;
    m_height = height;
    for (int32_t y = 0; y < keptHeight; ++y) {
        for (int32_t x = 0; x < keptWidth; ++x)
            Store(ValueCell(x, y), &old[int64_t(x) + int64_t(y) * oldWidth]);
    }
    ReleaseValues(old, CellCount(oldWidth, oldHeight));
}

void CDS_Grid::CopyFrom(const CDS_Grid* source)
{
    // Copying a grid onto itself must stop here, as SetSize would free the cells that are about to
    // be read.
    if (source == this)
        return;
    // A source that has a proxy gives this grid one before its cells are copied.
    if (source->m_pProxy)
        DS_EnsureProxy(&m_pProxy, DS_TYPE_GRID, this);
    if (!SetSize(source->m_width, source->m_height))
        return;
    int64_t count = CellCount(m_width, m_height);
    if (!source->m_holdsValues) {
        std::copy_n(source->m_pNumbers, count, m_pNumbers);
        return;
    }
    // SetSize has just left this grid with numbers, so they are turned into values before value
    // cells can be stored.
    if (!HoldValues())
        return;
    for (int64_t i = 0; i < count; ++i)
        Store(&m_pCells[i], &source->m_pCells[i]);
}

void CDS_Grid::SetAll(const RValue* value)
{
    // A plain number fills a grid of numbers directly and keeps it in that form; another kind of
    // value converts the whole grid first.
    if (!m_holdsValues && DS_IsPlainNumber(value)) {
        std::fill_n(m_pNumbers, CellCount(m_width, m_height), value->val);
        return;
    }
    if (!HoldValues())
        return;
    for (int32_t x = 0; x < m_width; ++x) {
        for (int32_t y = 0; y < m_height; ++y)
            Store(ValueCell(x, y), value);
    }
}

void CDS_Grid::Store(RValue* cell, const RValue* value)
{
    DS_StoreValue(&m_pProxy, DS_TYPE_GRID, this, cell, value);
}

// --- operations on cells

void CDS_Grid::ApplyOp(GridOp op, RValue* cell, const RValue* value)
{
    switch (op) {
    case GRID_OP_SET:
        Store(cell, value);
        return;
    case GRID_OP_ADD:
        if (IsString(cell) && IsString(value)) {
            // The joined text is built in a separate string because the cell is both an input and
            // the target. A cell "ab" with "cd" added becomes "abcd".
            std::string joined = std::string(TextOf(cell)) + TextOf(value);
            RValue_SetString(cell, joined.c_str());
        } else if (!IsString(cell) && !IsString(value) && cell->Kind() != VALUE_OBJECT &&
                   value->Kind() != VALUE_OBJECT) {
            double sum = RValue_ToReal(cell) + RValue_ToReal(value);
            *cell = sum;
        } else {
            // Reached for mixed kinds and for objects: adding the number 3 to a cell "ab" replaces
            // the text with 3.
            Store(cell, value);
        }
        return;
    case GRID_OP_MULTIPLY:
        if (!IsString(cell) && !IsString(value)) {
            double product = RValue_ToReal(cell) * RValue_ToReal(value);
            *cell = product;
        }
        return;
    }
}

void CDS_Grid::ApplyAt(int32_t id, GridOp op, int32_t x, int32_t y, const RValue* value)
{
    if (!InBounds(x, y)) {
        g_ReleaseConsole.Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", id, x, y, m_width,
                                m_height);
        return;
    }
    // The conversion to values is put off as long as possible, since it affects the whole grid and
    // not just this cell.
    if (!m_holdsValues && DS_IsPlainNumber(value))
        ApplyToNumber(op, &m_pNumbers[Index(x, y)], value->val);
    else if (RValue* cell = Cell(x, y))
        ApplyOp(op, cell, value);
}

// The results must agree with what ApplyOp gives for two plain numbers, or an operation would
// depend on the form the grid happens to have.
void CDS_Grid::ApplyToNumber(GridOp op, double* cell, double value)
{
    switch (op) {
    case GRID_OP_SET:
        *cell = value;
        return;
    case GRID_OP_ADD:
        *cell = *cell + value;
        return;
    case GRID_OP_MULTIPLY:
        *cell = *cell * value;
        return;
    }
}

// The upper bounds are computed in 64 bits because a size may be any int32_t, and subtracting 1
// from the lowest one would overflow. On a grid 6 wide, x corners 7 and 3 give the range 3 to 5.
GridArea CDS_Grid::Region(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
{
    GridArea area{};
    area.x0 = std::max(std::min(x1, x2), 0);
    area.x1 = std::min<int64_t>(std::max(x1, x2), int64_t(m_width) - 1);
    area.y0 = std::max(std::min(y1, y2), 0);
    area.y1 = std::min<int64_t>(std::max(y1, y2), int64_t(m_height) - 1);
    return area;
}

GridArea CDS_Grid::Disk(double cx, double cy, double r) const
{
    GridArea area{};
    area.disk = true;
    area.cx = cx;
    area.cy = cy;
    area.r = r;
    // The rectangle is rounded outwards and Contains makes the exact choice. With cx 2.5 and r 1
    // it spans x 1 to 4, of which 2 and 3 can lie in the circle.
    ClipRange(std::floor(cx - r), std::ceil(cx + r), m_width, &area.x0, &area.x1);
    ClipRange(std::floor(cy - r), std::ceil(cy + r), m_height, &area.y0, &area.y1);
    return area;
}

// The order is part of the results: Find reports the first match and Extreme keeps the first of
// equal cells. Cells outside the circle are skipped without asking the visitor, and a false from
// the visitor ends both loops.
template <typename Visit>
void CDS_Grid::WalkIndices(const GridArea& area, Visit visit) const
{
    for (int64_t x = area.x0; x <= area.x1; ++x) {
        for (int64_t y = area.y0; y <= area.y1; ++y) {
            if (area.Contains(x, y) && !visit(int32_t(x), int32_t(y), Index(int32_t(x), int32_t(y))))
                return;
        }
    }
}

template <typename Visit>
void CDS_Grid::Walk(const GridArea& area, Visit visit)
{
    // The conversion comes before the first visit, so the visitor gets cells of the final array.
    // If it fails, no cell is visited.
    if (!HoldValues())
        return;
    WalkIndices(area, [&](int32_t x, int32_t y, int64_t i) { return visit(x, y, &m_pCells[i]); });
}

void CDS_Grid::ApplyArea(GridOp op, const GridArea& area, const RValue* value)
{
    if (!m_holdsValues && DS_IsPlainNumber(value)) {
        WalkIndices(area, [&](int32_t, int32_t, int64_t i) {
            ApplyToNumber(op, &m_pNumbers[i], value->val);
            return true;
        });
        return;
    }
    Walk(area, [&](int32_t, int32_t, RValue* cell) {
        ApplyOp(op, cell, value);
        return true;
    });
}

void CDS_Grid::ApplyGridRegion(GridOp op, CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                               int32_t x, int32_t y)
{
    int64_t sx0 = std::max(std::min(x1, x2), 0);
    int64_t sx1 = std::min<int64_t>(std::max(x1, x2), int64_t(source->m_width) - 1);
    int64_t sy0 = std::max(std::min(y1, y2), 0);
    int64_t sy1 = std::min<int64_t>(std::max(y1, y2), int64_t(source->m_height) - 1);
    // Source cells whose image would land left of or above the grid are skipped.
    int64_t dx0 = std::max(x, 0);
    int64_t dy0 = std::max(y, 0);
    // Subtracting a negative x moves the start to the right: with x at -2, source column 2 is the
    // first to be used and lands in column 0.
    if (x < 0)
        sx0 -= x;
    if (y < 0)
        sy0 -= y;
    // The source range is cut so that its image fits.
    if (dx0 + (sx1 - sx0) > int64_t(m_width) - 1)
        sx1 = sx0 + m_width - 1 - dx0;
    // The same cut for rows: with height 5, dy0 3 and source rows 0 to 4, sy1 becomes 1 and rows 0
    // and 1 land in rows 3 and 4. An image starting beyond the grid leaves an empty range.
    if (dy0 + (sy1 - sy0) > int64_t(m_height) - 1)
        sy1 = sy0 + m_height - 1 - dy0;
    // Both grids must share one form, so if either holds values the other is converted as well,
    // the source included.
    const bool numbers = !m_holdsValues && !source->m_holdsValues;
    if (!numbers && !(HoldValues() && source->HoldValues()))
        return;
    if (source->m_pProxy)
        DS_EnsureProxy(&m_pProxy, DS_TYPE_GRID, this);
    // Walking away from the image's direction reads every source cell before this grid's copy overwrites it.
    int64_t xStep = dx0 > sx0 ? -1 : 1;
    // The two axes choose their direction separately. Copying columns 0 to 2 of a grid onto its
    // own columns 1 to 3 runs from column 2 down, so column 1 is read before it is overwritten.
    int64_t yStep = dy0 > sy0 ? -1 : 1;
    for (int64_t sx = xStep > 0 ? sx0 : sx1; sx >= sx0 && sx <= sx1; sx += xStep) {
        for (int64_t sy = yStep > 0 ? sy0 : sy1; sy >= sy0 && sy <= sy1; sy += yStep) {
            int64_t tx = sx - sx0 + dx0;
            int64_t ty = sy - sy0 + dy0;
            if (!source->InBounds(int32_t(sx), int32_t(sy)) || !InBounds(int32_t(tx), int32_t(ty)))
                continue;
            if (numbers)
                ApplyToNumber(op, &m_pNumbers[Index(int32_t(tx), int32_t(ty))],
                              source->m_pNumbers[source->Index(int32_t(sx), int32_t(sy))]);
            else
                ApplyOp(op, ValueCell(int32_t(tx), int32_t(ty)), source->ValueCell(int32_t(sx), int32_t(sy)));
        }
    }
}

// --- searches

void CDS_Grid::Extreme(RValue* result, const GridArea& area, bool largest, const char* mixedWarning)
{
    if (!m_holdsValues) {
        ExtremeOfNumbers(result, area, largest);
        return;
    }
    const RValue* best = nullptr;
    bool mixed = false;
    bool checks = Function_ReleaseChecks();
    Walk(area, [&](int32_t, int32_t, const RValue* cell) {
        if (!best) {
            best = cell;
            return true;
        }
        // Comparing with the best cell so far is enough to notice a mix: until the first cell of
        // the other sort turns up, the best is of the same sort as all cells before it.
        if (checks && IsString(best) != IsString(cell))
            mixed = true;
        int32_t c = DS_Compare(best, cell);
        // The comparison is strict, so a later cell that compares equal does not replace the
        // earlier one.
        if (largest ? c < 0 : c > 0)
            best = cell;
        return true;
    });
    if (mixed)
        g_ReleaseConsole.Output("%s", mixedWarning);
    if (best)
        RValue_Copy(result, best);
}

// No cell of the numbers is a string: none warns.
void CDS_Grid::ExtremeOfNumbers(RValue* result, const GridArea& area, bool largest) const
{
    // The best cell is remembered by its index, with -1 for none yet. An area without cells
    // therefore leaves the result untouched.
    int64_t best = -1;
    WalkIndices(area, [&](int32_t, int32_t, int64_t i) {
        RValue cell;
        RValue_InitReal(&cell, m_pNumbers[i]);
        int32_t c = best < 0 ? 0 : DS_CompareNumber(m_pNumbers[best], &cell);
        if (best < 0 || (largest ? c < 0 : c > 0))
            best = i;
        return true;
    });
    if (best >= 0)
        RValue_InitReal(result, m_pNumbers[best]);
}

double CDS_Grid::Sum(const GridArea& area, bool mean)
{
    double sum = 0;
    int64_t counted = 0;
    // Every cell of the numbers counts, in a region and in a disk.
    if (!m_holdsValues) {
        WalkIndices(area, [&](int32_t, int32_t, int64_t i) {
            sum += m_pNumbers[i];
            ++counted;
            return true;
        });
    } else {
        Walk(area, [&](int32_t, int32_t, RValue* cell) {
            if (!area.disk) {
                sum += ZZGR(cell, 0);
                ++counted;
            } else if (cell->Kind() == VALUE_NUMBER) {
                sum += cell->val;
                ++counted;
            }
            return true;
        });
    }
    if (!mean)
        return sum;
    return counted > 0 ? sum / double(counted) : 0;
}

double CDS_Grid::Find(const GridArea& area, const RValue* value, GridFind what)
{
    int32_t foundX = -1;
    int32_t foundY = -1;
    // Returns false so that, behind the || in the visitors below, a match both records its
    // position and stops the walk.
    const auto found = [&](int32_t x, int32_t y) {
        foundX = x;
        foundY = y;
        return false;
    };
    if (!m_holdsValues) {
        WalkIndices(area, [&](int32_t x, int32_t y, int64_t i) {
            return DS_CompareNumber(m_pNumbers[i], value) != 0 || found(x, y);
        });
    } else {
        Walk(area, [&](int32_t x, int32_t y, const RValue* cell) {
            return DS_Compare(cell, value) != 0 || found(x, y);
        });
    }
    switch (what) {
    case GRID_FIND_X:
        return foundX;
    case GRID_FIND_Y:
        return foundY;
    default:
        return foundX >= 0 ? 1 : 0;
    }
}

// --- reordering

void CDS_Grid::Shuffle()
{
    // A grid without cells gives 0 draws, so the random generator is not asked for a number below
    // 0 or a negative size.
    int64_t draws = CellCount(m_width, m_height) * kShuffleDrawsPerCell;
    for (int64_t i = 0; i < draws; ++i) {
        // The four numbers are drawn in separate statements, which fixes their order. Changing it
        // would give another arrangement for the same random sequence.
        int32_t x1 = int32_t(Random_IntBelow(m_width));
        int32_t x2 = int32_t(Random_IntBelow(m_width));
        int32_t y1 = int32_t(Random_IntBelow(m_height));
        int32_t y2 = int32_t(Random_IntBelow(m_height));
        if (x1 == x2 && y1 == y2)
            continue;
        if (!m_holdsValues) {
            std::swap(m_pNumbers[Index(x1, y1)], m_pNumbers[Index(x2, y2)]);
            continue;
        }
        // Three moves through a temporary exchange the two cells.
        RValue held;
        DS_MoveOut(ValueCell(x1, y1), &held);
        DS_MoveOut(ValueCell(x2, y2), ValueCell(x1, y1));
        DS_MoveOut(&held, ValueCell(x2, y2));
    }
}

void CDS_Grid::SortByColumn(int32_t column, int32_t order)
{
    if (column < 0 || column >= m_width || m_height <= 0 || !HoldValues())
        return;
    // The comparison works on row numbers while the cells stay in place. An order of -1 flips its
    // sign and so sorts downwards.
    std::vector<int32_t> rows = DS_SortedOrder(m_height, [this, column, order](int32_t a, int32_t b) {
        return DS_Compare(ValueCell(column, a), ValueCell(column, b)) * order < 0;
    });
    // Whole rows move: the order of the rows, applied to the cells row by row.
    std::vector<int32_t> cells;
    // Each entry is the old index of the cell that ends up at that position. With width 3 and rows
    // in the order 2, 0, 1 the list starts 6, 7, 8, 0, 1, 2.
    cells.reserve(size_t(CellCount(m_width, m_height)));
    for (int32_t row : rows) {
        for (int32_t x = 0; x < m_width; ++x)
            cells.push_back(int32_t(int64_t(row) * m_width + x));
    }
    DS_ApplyOrder(m_pCells, cells);
}

// --- text

// Cell by cell as read: a grid of numbers is written without making its values.
char* CDS_Grid::WriteText() const
{
    DsTextWriter writer(DS_TEXT_GRID);
    writer.Int(m_width);
    writer.Int(m_height);
    // ReadText stores values with the same nesting, so the two must change together. A 2 × 2 grid
    // is written as (0,0), (0,1), (1,0), (1,1).
    for (int32_t x = 0; x < m_width; ++x) {
        for (int32_t y = 0; y < m_height; ++y) {
            RValue held;
            writer.Value(CellAt(x, y, &held));
        }
    }
    return writer.TakeText();
}

bool CDS_Grid::ReadText(const char* text, bool legacy)
{
    DsTextReader reader(text, DS_TEXT_GRID);
    int32_t form = reader.Form(legacy);
    int32_t width = 0, height = 0;
    int64_t count = 0;
    if (form >= 0) {
        width = reader.Int();
        height = reader.Int();
        count = CellCount(width, height);
        // The size comes from the text itself, so it is held against the bytes that are left
        // before memory is set aside for that many values.
        if (count > reader.BytesLeft() / DsTextReader::ValueBytes(form))
            reader.SetCut();
    }
    // The values are read in full into a separate block before SetSize frees the old cells, so a
    // text that fails to read leaves the grid as it was.
    DsValueBlock values;
    if (form < 0 || !values.Allocate(reader.Damaged() ? 0 : count) || !reader.Values(&values, form)) {
        if (reader.Damaged())
            reader.ReportDamage();
        return false;
    }
    if (!SetSize(width, height))
        return false;
    // Column by column, as written.
    const RValue* read = values.Items();
    for (int32_t x = 0; x < width; ++x) {
        for (int32_t y = 0; y < height; ++y)
            StoreAt(x, y, read++);
    }
    return true;
}

void CDS_Grid::MarkValues(ZZObjectBase* proxy) const
{
    // Plain numbers refer to nothing, so there is nothing to mark. The cast loses nothing, as a
    // grid has at most 2^31 - 1 cells.
    if (m_holdsValues)
        DS_MarkSlots(m_pCells, int32_t(CellCount(m_width, m_height)), proxy);
}
