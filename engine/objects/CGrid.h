// Motion-planning grids: a rectangle of the room in cells that are free (0) or blocked (-1), searched breadth-first
// for a route that fills a path; and the step planners of instances (straight, or turning around obstacles) with
// their path forms, which record the steps into a path without moving the instance.
//
// Invariants:
//   - A grid's id is its slot; creation takes the first empty slot, else appends; the table never shrinks.
//   - Cell (h, v) (column from the left, row from the top) is entry h × vertical count + v. Outside a search every
//     cell is 0 or -1: the step counts a search writes are set back to 0 before it returns.
//   - A grid has at least one cell of at least 1 × 1 pixels and at most 2^28 cells.
// Main thread only.
#pragma once

#include "script/Code_Function.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CPath;
struct RValue;

class CGrid {
public:
    CGrid(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth, int32_t cellHeight);
    virtual ~CGrid() = default;

    bool Inside(int32_t h, int32_t v) const { return h >= 0 && h < m_hcells && v >= 0 && v < m_vcells; }
    int32_t& Cell(int32_t h, int32_t v) { return m_cells[size_t(h) * size_t(m_vcells) + size_t(v)]; }
    int32_t GetCell(int32_t h, int32_t v) const;
    void SetCell(int32_t h, int32_t v, int32_t value);
    void SetAll(int32_t value);
    // The cells covering the rectangle (corners in any order; truncating divisions, clamped to the grid) set.
    void SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value);
    // The cells the target's alive instances cover blocked: by their boxes, or tested precisely against each cell.
    void AddInstances(int32_t target, bool precise);
    // The breadth-first route between the cells of the two points into the path: the start point, the centres of
    // the cells between and the goal point. False (the path untouched) when either point lies outside the grid or
    // in a blocked cell, or no route exists. Diagonal steps never cut a blocked corner.
    bool FindPath(CPath* path, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal, bool diagonal);
    // Every cell a filled rectangle: red when blocked, green otherwise.
    void Draw() const;

    int32_t m_left, m_top;
    int32_t m_cellWidth, m_cellHeight;
    int32_t m_hcells, m_vcells;
    std::vector<int32_t> m_cells;

private:
    void Trace(CPath* path, int32_t goal, int32_t start, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal,
               bool diagonal);
};

// The refusal of mp_grid_create: sizes below 1 or more than 2^28 cells; the text names them, null when they are
// acceptable.
const char* MpGrid_CheckSizes(int32_t hcells, int32_t vcells, int32_t cellWidth, int32_t cellHeight);
// A new grid in the first empty slot; its id.
int32_t MpGrid_Create(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth,
                      int32_t cellHeight);
// Null for an id that names no grid.
CGrid* MpGrid_Get(int32_t id);
// Every grid deleted, the table emptied.
void MpGrid_FreeAll();
// The existing grids; the highest id holding one (-1 none) and the table's size written.
int32_t MpGrid_CountLive(int32_t* highestLive, int32_t* tableCount);
// ds_grid_to_mp_grid's copy: every cell blocked where the ds cell is not 0 (or where the callable answers true).
// The copy ends when a call destroys or resizes either grid.
void MpGrid_FromDsGrid(int32_t dsGrid, int32_t mpGrid, RValue* callable);

// --- the planners (self the instance that plans)
struct PotentialSettings {
    float maxRotation = 30;
    float rotationStep = 10;
    float ahead = 3;
    bool onSpot = true;
};
PotentialSettings& MpPotential_Settings();

// The motion-planning rows of the game group (grids and planners).
const BuiltinFunction* MpGrid_GameRows(size_t* count);
