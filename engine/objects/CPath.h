// Paths: polylines or smoothed curves through control points, each with a speed factor, that instances follow, that
// the motion-planning grids fill with their routes and that scripts make and edit. They live in one table indexed by
// path index; the data file's PATH chunk fills it, scripts append to it.
//
// Invariants:
//   - Every change of the control points, the kind, closedness or precision ends with Compute: the computed points
//     and the length always describe the current control points.
//   - Slots are never reused: a deleted path leaves its slot (and name) empty and new paths are appended.
//   - All arithmetic is in 32-bit floats.
// Main thread only.
#pragma once

#include "script/Code_Function.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct GameDataChunk;

struct PathPoint {
    float x = 0, y = 0, speed = 0;
};

struct PathComputedPoint {
    float x = 0, y = 0, speed = 0, distance = 0;
};

class CPath {
public:
    // --- editing (each ends with Compute)
    // Appended; its index.
    int32_t AddPoint(float x, float y, float speed);
    // n in 0..count, else nothing.
    void InsertPoint(int32_t n, float x, float y, float speed);
    // n in 0..count-1, else nothing.
    void ChangePoint(int32_t n, float x, float y, float speed);
    void DeletePoint(int32_t n);
    // No points, length 0; kind, closedness and precision kept.
    void Clear();
    // A copy of the other's control points added at the end; nothing for a null or empty other.
    void Append(const CPath* other);
    // A record of the data file: kind 1 smooth (else straight), precision clamped to 8.
    void Load(int32_t kind, bool closed, uint32_t precision, std::vector<PathPoint> points);
    // Kind, closedness, precision and control points of the other.
    void Assign(const CPath* other);
    // Values other than 0 and 1 become 0 (straight).
    void SetKind(int32_t kind);
    void SetClosed(bool closed);
    // Clamped to 0..8.
    void SetPrecision(int32_t precision);
    // The transforms: shift by (dx, dy); the others about the middle of the control points' bounding box.
    void Shift(float dx, float dy);
    void Flip();
    void Mirror();
    void Rotate(float degrees);
    void Scale(float sx, float sy);
    // The control points in reverse order (with at least 2).
    void Reverse();

    // --- reading
    // Control point n; a point of zeros out of range.
    PathPoint GetPoint(int32_t n) const;
    // The point at the fraction t of the length (clamped to 0..1), interpolated between the computed points; (0, 0)
    // with speed 100 without computed points.
    PathPoint GetPosition(float t) const;
    float GetX(float t) const { return GetPosition(t).x; }
    float GetY(float t) const { return GetPosition(t).y; }
    float GetSpeed(float t) const { return GetPosition(t).speed; }
    int32_t GetKind() const { return m_kind; }
    bool IsClosed() const { return m_closed; }
    int32_t GetPrecision() const { return m_precision; }
    int32_t GetCount() const { return int32_t(m_points.size()); }
    float GetLength() const { return m_length; }
    const std::vector<PathComputedPoint>& Computed() const { return m_computed; }

    // The computed points and the length from the control points (straight, or the subdivided quadratic curves of
    // a smooth path).
    void Compute();
    // Legs of at most 4 units are kept whole; the points come out in order along the curve.
    void SubdivideCurve(int32_t depth, PathPoint start, PathPoint control, PathPoint end);

    // A line strip of length / 4 (rounded; one more when closed) vertices at the fractions i / n, in the current
    // draw colour: at the path's own coordinates when absolute, else moved so that it starts at (x, y).
    void Draw(float x, float y, bool absolute) const;

private:
    void ComputeSmooth();
    void GetCentre(float* cx, float* cy) const;

    std::vector<PathPoint> m_points;
    std::vector<PathComputedPoint> m_computed;
    int32_t m_kind = 0;
    bool m_closed = true;
    int32_t m_precision = 4;
    float m_length = 0;
};

// --- the table
// Run_PreInit: no table.
void Path_ResetTable();
// Every path and name deleted, the table emptied (before the chunks are read, and at the end of a game).
void Path_FreeAll();
// The PATH chunk: u32 N, N u32 absolute record offsets (0 an empty slot); a record is u32 name, u32 kind (1 smooth),
// u32 closed, u32 precision, u32 point count P, P x {f32 x, f32 y, f32 speed}. A record or point run outside the
// chunk fails the load (reported, naming the chunk).
bool Path_Load(const GameDataChunk& chunk);
// A new empty path at the end, named "__newpath<index>"; its index.
int32_t Path_Add();
// A copy of the path at the end ("__newpath<index>"); -1 for an index out of range or empty.
int32_t Path_Duplicate(int32_t index);
bool Path_Delete(int32_t index);
CPath* Path_Get(int32_t index);
bool Path_Exists(int32_t index);
// Slots, empty ones included.
int32_t Path_Count();
// The name, or "<undefined>" for an empty slot or an index out of range.
const char* Path_GetName(int32_t index);
// The lowest index of that exact name, else -1.
int32_t Path_FindByName(const char* name);
void Path_GetIndices(std::vector<int32_t>& indices);
int32_t Path_CountLive();

// The 32 path built-ins, for the resource group; draw_path, for the graphics group.
const BuiltinFunction* Path_ResourceRows(size_t* count);
const BuiltinFunction* Path_GraphicsRows(size_t* count);
