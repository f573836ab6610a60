// Grids: width × height cells addressed by (x, y), cell (x, y) at index x + y × width (rows of width cells). A new
// or re-sized grid holds the number 0 in every cell; a width or height of 0 or less means no cells (the sizes are
// kept as given). A grid holds at most 2^31 - 1 cells.
//
// Regions take their corners in any order and are clipped to the grid; a disk is every cell whose centre lies
// within the radius of the point. Every walk of a region or disk visits x in the outer loop and y in the inner
// one, both ascending. Comparisons use the data-structure precision. Main thread only.
//
// A grid keeps its cells as plain numbers (DS_Slots.h) until one is to hold anything else, an operation takes a
// value other than a plain number, or the grid is sorted or a caller needs a cell as a value; from then on, until
// its size is set anew, they are values. When memory runs out for the values (the memory manager reports it), the
// cells stay numbers and the operation that needed values does nothing.
#pragma once

#include "core/RValue.h"
#include "data/DS_Slots.h"

#include <cstdint>

class DS_GCProxy;
class ZZObjectBase;

enum GridOp : int32_t {
    GRID_OP_SET = 1,
    GRID_OP_ADD = 2,
    GRID_OP_MULTIPLY = 3,
};

// What a search answers: whether a cell matched, or its x or y (-1 when none).
enum GridFind : int32_t {
    GRID_FIND_EXISTS = 0,
    GRID_FIND_X = 1,
    GRID_FIND_Y = 2,
};

// The cells a region or disk covers: a rectangle clipped to the grid (inclusive; empty when x0 > x1 or y0 > y1)
// and, for a disk, the circle whose cells it keeps.
struct GridArea {
    int64_t x0, y0, x1, y1;
    bool disk;
    double cx, cy, r;

    bool Contains(int64_t x, int64_t y) const
    {
        if (!disk)
            return true;
        double dx = double(x) - cx;
        double dy = double(y) - cy;
        return dx * dx + dy * dy <= r * r;
    }
};

class CDS_Grid {
public:
    CDS_Grid(int32_t width, int32_t height);
    // Frees every cell and the array; releases the proxy.
    ~CDS_Grid();
    CDS_Grid(const CDS_Grid&) = delete;
    CDS_Grid& operator=(const CDS_Grid&) = delete;

    // Frees every cell, then makes width × height cells of the number 0 (none for a size of 0 or less). A size
    // beyond 2^31 - 1 cells, or memory running out, reports "Memory allocation failed: Attempting to allocate
    // %llu bytes\n" and leaves the grid 0 × 0; false then.
    bool SetSize(int32_t width, int32_t height);
    // A new size keeping the cells whose (x, y) lie inside both sizes; the others are released, the new ones the
    // number 0. When the new cells cannot be made the grid stays as it was.
    void Resize(int32_t width, int32_t height);
    // The source's size and copies of its cells (each the number 0 when memory runs out for values to hold them).
    void CopyFrom(const CDS_Grid* source);
    // Every cell becomes a copy of the value.
    void SetAll(const RValue* value);

    bool InBounds(int32_t x, int32_t y) const { return x >= 0 && x < m_width && y >= 0 && y < m_height; }
    // The cell (inside the grid) as a value, the numbers turned into values first; null, the numbers kept, when
    // memory runs out for the values.
    RValue* Cell(int32_t x, int32_t y) { return HoldValues() ? ValueCell(x, y) : nullptr; }
    // A copy of the value into a cell of this grid (the store protocol).
    void Store(RValue* cell, const RValue* value);
    // A copy of the value into cell (x, y) (inside the grid).
    void StoreAt(int32_t x, int32_t y, const RValue* value)
    {
        if (!m_holdsValues && DS_IsPlainNumber(value))
            m_pNumbers[Index(x, y)] = value->val;
        else if (RValue* cell = Cell(x, y))
            Store(cell, value);
    }
    // Cell (x, y) (inside the grid) to read: its value, or while the grid holds numbers, `held` made that number.
    const RValue* CellAt(int32_t x, int32_t y, RValue* held) const
    {
        if (m_holdsValues)
            return ValueCell(x, y);
        RValue_InitReal(held, m_pNumbers[Index(x, y)]);
        return held;
    }
    // A copy of cell (x, y) (inside the grid) into out, whose old content is not released.
    void CopyCell(int32_t x, int32_t y, RValue* out) const
    {
        if (m_holdsValues)
            RValue_Copy(out, ValueCell(x, y));
        else
            RValue_InitReal(out, m_pNumbers[Index(x, y)]);
    }

    // set: a copy of the value. add: two strings join; two values that are neither strings nor objects add as
    // numbers; anything else is set. multiply: nothing when either is a string, else the product as a number.
    void ApplyOp(GridOp op, RValue* cell, const RValue* value);
    // One cell; outside the grid "Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n" on the release
    // console (grid id, x, y, width, height) and nothing changes.
    void ApplyAt(int32_t id, GridOp op, int32_t x, int32_t y, const RValue* value);
    // Every cell of a region or disk.
    void ApplyArea(GridOp op, const GridArea& area, const RValue* value);
    // The source's cells of the corners (x1, y1)-(x2, y2) applied onto this grid with (x1, y1)'s image at (x, y);
    // a source that is this grid is read before it is overwritten.
    void ApplyGridRegion(GridOp op, CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x,
                         int32_t y);

    // The region of two corners in any order, and the disk of a centre and radius (cells (x, y) with
    // (x - cx)² + (y - cy)² <= r²), both clipped to the grid.
    GridArea Region(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    GridArea Disk(double cx, double cy, double r) const;

    // A copy of the largest or smallest cell (the first among equals; a cell that cannot be compared wins) into
    // result; nothing when no cell is visited. While the release checks are on, a mix of string and other cells
    // prints the warning given on the release console.
    void Extreme(RValue* result, const GridArea& area, bool largest, const char* mixedWarning);
    // The sum or mean (0 for no cell) of a region's cells, each read as a number (the argument reader's error for
    // a cell that is none); of a disk, only its cells of kind number.
    double Sum(const GridArea& area, bool mean);
    // The first cell equal to the value: 1 or 0, its x or -1, its y or -1.
    double Find(const GridArea& area, const RValue* value, GridFind what);

    // width × height × 8 draws of two cells from the random generator; the two are swapped when they differ.
    void Shuffle();
    // Reorders whole rows by the cells of a column (times -1 for order -1); a column outside the grid changes
    // nothing.
    void SortByColumn(int32_t column, int32_t order);

    // The text form (header 603), cells column by column; a new text freed with MemoryManager::Free.
    char* WriteText() const;
    // Replaces the grid with a text's (header 601 to 603). False, the grid unchanged, for an empty text or one
    // of another kind; a damaged text raises a script error and leaves the grid unchanged.
    bool ReadText(const char* text, bool legacy);

    void MarkValues(ZZObjectBase* proxy) const;

    // The cells in use: the numbers until the grid holds values, then the values (null for no cells).
    double* m_pNumbers = nullptr;
    RValue* m_pCells = nullptr;
    bool m_holdsValues = false;
    int32_t m_width = 0;
    int32_t m_height = 0;
    DS_GCProxy* m_pProxy = nullptr;

private:
    int64_t Index(int32_t x, int32_t y) const { return int64_t(x) + int64_t(y) * m_width; }
    RValue* ValueCell(int32_t x, int32_t y) const { return &m_pCells[Index(x, y)]; }
    // Whether the grid holds values, the numbers moved into them the first time it is asked. False, the numbers
    // kept, when memory runs out for the values: the operation that needed them then does nothing.
    bool HoldValues();
    // Releases the cells, whichever form they have; the grid then holds numbers (none yet).
    void FreeCells();
    // Visits every cell of an area in walk order, as (x, y, index) whichever form the cells have; the visitor
    // returns false to stop.
    template <typename Visit>
    void WalkIndices(const GridArea& area, Visit visit) const;
    // The same with the cells as values.
    template <typename Visit>
    void Walk(const GridArea& area, Visit visit);
    // What ApplyOp makes of a number cell and a plain number, on a cell of the numbers.
    static void ApplyToNumber(GridOp op, double* cell, double value);
    void ExtremeOfNumbers(RValue* result, const GridArea& area, bool largest) const;
};
