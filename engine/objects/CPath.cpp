/*
 * Holds the game's paths in a slot table and offers them to scripts through two tables of
 * built-ins. A path keeps its control points as edited and a second list derived from them, the
 * computed points, each with its distance from the start. An edit that changes the points, the
 * kind, closedness or precision ends by rebuilding that second list, or empties both, so
 * positions, length and drawing read it without a staleness check. Built-ins turn their first
 * argument into a slot index, fetch the path and forward to its method; an empty slot yields null,
 * which each of them has to handle.
 */
#include "objects/CPath.h"

#include "core/GameData_Chunk.h"
#include "core/RValue.h"
#include "core/Runtime_Error.h"
#include "objects/Asset_Slots.h"
#include "objects/Instance_Hooks.h"
#include "script/Builtin_Args.h"
#include "script/Variable_BuiltIn_Rows.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>

namespace {

constexpr float kPi = 3.1415927f;
// Curve legs shorter than this (squared) are not split further.
constexpr float kWholeLeg = 16.0f;
// A record is this fixed head followed by its points. The head's last word, at byte 16, is the
// point count; each point is three floats: x, y, speed.
constexpr uint32_t kRecordHead = 20;
constexpr uint32_t kPointBytes = 12;

AssetSlots<CPath> g_paths;

// Averages the speed along with the coordinates, so a smooth curve blends the speeds of its
// control points in the same way as their positions.
PathPoint Mid(const PathPoint& a, const PathPoint& b)
{
    return {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.speed + b.speed) / 2};
}

float Distance2(const PathPoint& a, const PathPoint& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

} // namespace

// --- editing

int32_t CPath::AddPoint(float x, float y, float speed)
{
    m_points.push_back({x, y, speed});
    Compute();
    return int32_t(m_points.size()) - 1;
}

// n equal to the count is accepted and appends; any other n outside the list leaves the path
// untouched, without a report.
void CPath::InsertPoint(int32_t n, float x, float y, float speed)
{
    if (n < 0 || n > GetCount())
        return;
    m_points.insert(m_points.begin() + n, PathPoint{x, y, speed});
    Compute();
}

void CPath::ChangePoint(int32_t n, float x, float y, float speed)
{
    if (n < 0 || n >= GetCount())
        return;
    m_points[size_t(n)] = {x, y, speed};
    Compute();
}

void CPath::DeletePoint(int32_t n)
{
    if (n < 0 || n >= GetCount())
        return;
    m_points.erase(m_points.begin() + n);
    Compute();
}

// Swapping with empty vectors gives the storage back, which clear() would not. Kind, closedness
// and precision stay, so points added later follow the same settings. With no points left, zeroing
// the length does all that Compute would.
void CPath::Clear()
{
    std::vector<PathPoint>().swap(m_points);
    std::vector<PathComputedPoint>().swap(m_computed);
    m_length = 0;
}

void CPath::Append(const CPath* other)
{
    if (!other || other->m_points.empty())
        return;
    // Copied first because a script may append a path to itself: inserting a vector's own range
    // into it is undefined, as growing it invalidates the source iterators.
    const std::vector<PathPoint> added = other->m_points;
    m_points.insert(m_points.end(), added.begin(), added.end());
    Compute();
}

// Sets all fields before the single Compute, where the setters would rebuild once each. Any kind
// other than 1 becomes 0. The precision is clamped while still unsigned, so 0xFFFFFFFF ends as 8,
// whereas SetPrecision clamps a signed value and turns -1 into 0.
void CPath::Load(int32_t kind, bool closed, uint32_t precision, std::vector<PathPoint> points)
{
    m_kind = kind == 1 ? 1 : 0;
    m_closed = closed;
    m_precision = int32_t(std::min<uint32_t>(precision, 8));
    m_points = std::move(points);
    Compute();
}

// other must not be null. The computed points are rebuilt here instead of copied; they depend only
// on the four fields taken over.
void CPath::Assign(const CPath* other)
{
    if (other == this)
        return;
    m_kind = other->m_kind;
    m_closed = other->m_closed;
    m_precision = other->m_precision;
    m_points = other->m_points;
    Compute();
}

void CPath::SetKind(int32_t kind)
{
    m_kind = kind == 1 ? 1 : 0;
    Compute();
}

void CPath::SetClosed(bool closed)
{
    m_closed = closed;
    Compute();
}

void CPath::SetPrecision(int32_t precision)
{
    m_precision = std::clamp(precision, 0, 8);
    Compute();
}

// The centre of the bounding box, not the mean of the points: (0,0), (0,0), (10,4) give (5,2). It
// uses the control points, so the kind and precision have no influence. An empty path gives (0,0).
void CPath::GetCentre(float* cx, float* cy) const
{
    *cx = *cy = 0;
    if (m_points.empty())
        return;
    float minX = m_points[0].x, maxX = minX, minY = m_points[0].y, maxY = minY;
    for (const PathPoint& p : m_points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    *cx = (minX + maxX) / 2;
    *cy = (minY + maxY) / 2;
}

void CPath::Shift(float dx, float dy)
{
    for (PathPoint& p : m_points) {
        p.x += dx;
        p.y += dy;
    }
    Compute();
}

// Reflects y about the box centre and leaves x alone. The box stays where it was, so a second flip
// restores the path up to rounding; Mirror does the same for x.
void CPath::Flip()
{
    float cx, cy;
    GetCentre(&cx, &cy);
    for (PathPoint& p : m_points)
        p.y = cy - (p.y - cy);
    Compute();
}

void CPath::Mirror()
{
    float cx, cy;
    GetCentre(&cx, &cy);
    for (PathPoint& p : m_points)
        p.x = cx - (p.x - cx);
    Compute();
}

// An offset of (1,0) from the centre turned by 90 degrees becomes (0,-1), which is
// counter-clockwise where y grows downward. The bounding box can change with the turn and its
// centre is taken anew at each call, so two turns need not equal one turn by their sum.
void CPath::Rotate(float degrees)
{
    float cx, cy;
    GetCentre(&cx, &cy);
    const float a = degrees * kPi / 180.0f;
    const float c = std::cos(a), s = std::sin(a);
    for (PathPoint& p : m_points) {
        // Both offsets are taken before either coordinate is written, since the new y still needs
        // the old x.
        const float x = p.x - cx, y = p.y - cy;
        p.x = c * x + s * y + cx;
        p.y = c * y - s * x + cy;
    }
    Compute();
}

// Scales about the box centre, so the path grows or shrinks in place. A negative factor also
// mirrors that axis, and 0 collapses it onto the centre.
void CPath::Scale(float sx, float sy)
{
    float cx, cy;
    GetCentre(&cx, &cy);
    for (PathPoint& p : m_points) {
        p.x = (p.x - cx) * sx + cx;
        p.y = (p.y - cy) * sy + cy;
    }
    Compute();
}

void CPath::Reverse()
{
    if (m_points.size() < 2)
        return;
    std::reverse(m_points.begin(), m_points.end());
    Compute();
}

// --- reading

PathPoint CPath::GetPoint(int32_t n) const
{
    return n >= 0 && n < GetCount() ? m_points[size_t(n)] : PathPoint{};
}

// t is a fraction of the length, not of the point count. For a straight path (0,0), (4,0), (4,4)
// the distances are 0, 4, 8; t = 0.75 gives d = 6, which falls in the second leg, halfway along
// it, so the result is (4,2). Speed is interpolated likewise. A path without points answers (0,0)
// with speed 100.
PathPoint CPath::GetPosition(float t) const
{
    if (m_computed.empty())
        return {0, 0, 100};
    const auto point = [](const PathComputedPoint& c) { return PathPoint{c.x, c.y, c.speed}; };
    // A single point has to leave here: size() - 2 below is unsigned and would wrap around.
    if (m_computed.size() == 1 || m_length == 0)
        return point(m_computed.front());
    t = std::clamp(t, 0.0f, 1.0f);
    if (t == 0)
        return point(m_computed.front());
    if (t == 1)
        return point(m_computed.back());
    const float d = m_length * t;
    const size_t last = m_computed.size() - 2;
    size_t b = 0;
    // Finds the leg whose end lies beyond d. Legs of zero length, from repeated points, are
    // stepped over, and stopping at the last leg keeps b + 1 inside the list.
    while (b < last && !(m_computed[b + 1].distance > d))
        ++b;
    const PathComputedPoint& p = m_computed[b];
    const PathComputedPoint& q = m_computed[b + 1];
    const float leg = q.distance - p.distance;
    // The last leg can still have zero length when rounding brings d up to the full length; this
    // avoids dividing by it.
    if (leg == 0)
        return point(p);
    const float f = (d - p.distance) / leg;
    return {p.x + (q.x - p.x) * f, p.y + (q.y - p.y) * f, p.speed + (q.speed - p.speed) * f};
}

// --- computing

void CPath::Compute()
{
    m_computed.clear();
    if (m_kind == 1) {
        ComputeSmooth();
    } else {
        for (const PathPoint& p : m_points)
            m_computed.push_back({p.x, p.y, p.speed, 0});
        if (m_closed && !m_points.empty())
            m_computed.push_back(m_computed.front());
    }
    m_length = 0;
    // Running sum of the leg lengths: (0,0), (3,4), (3,10) get 0, 5, 11. The distances never
    // decrease, which the search in GetPosition relies on, and the last one equals m_length.
    for (size_t i = 0; i < m_computed.size(); ++i) {
        if (i > 0) {
            const float dx = m_computed[i].x - m_computed[i - 1].x, dy = m_computed[i].y - m_computed[i - 1].y;
            m_length += std::sqrt(dx * dx + dy * dy);
        }
        m_computed[i].distance = m_length;
    }
}

// Each curve runs from the middle of one leg to the middle of the next, with the shared point as
// its control, so the path is drawn towards inner points without having to pass through them. An
// open path is tied to its first and last points by adding them explicitly.
void CPath::ComputeSmooth()
{
    const int32_t n = GetCount();
    if (n == 0)
        return;
    const auto add = [this](const PathPoint& p) { m_computed.push_back({p.x, p.y, p.speed, 0}); };
    if (!m_closed)
        add(m_points[0]);
    // An open path has a curve for each inner point only: 4 points give i = 0 and 1, with controls
    // 1 and 2, and fewer than 3 points give none. A closed one has a curve per point, the indices
    // wrapping: with 4 points, i = 3 uses points 3, 0 and 1.
    const int32_t lastCurve = m_closed ? n - 1 : n - 3;
    for (int32_t i = 0; i <= lastCurve; ++i) {
        const PathPoint& a = m_points[size_t(i % n)];
        const PathPoint& b = m_points[size_t((i + 1) % n)];
        const PathPoint& c = m_points[size_t((i + 2) % n)];
        SubdivideCurve(m_precision, Mid(a, b), b, Mid(b, c));
    }
    if (m_closed)
        m_computed.push_back(m_computed.front());
    else
        add(m_points[size_t(n - 1)]);
}

// Halves a quadratic curve: the left half by recursion, the right by looping, so points come out
// in travel order. Start and end are not emitted. From (0,0), control (8,0), end (8,8) at depth 2
// or more, the middle is (6,2), the left half adds (3.5,0.5) before it and the right (7.5,4.5)
// after it; the remaining legs are 4 or shorter and splitting stops. Depth d yields at most 2^d -
// 1 points, 255 at precision 8.
void CPath::SubdivideCurve(int32_t depth, PathPoint start, PathPoint control, PathPoint end)
{
    for (int32_t i = 0; i < depth; ++i) {
        const PathPoint m{(start.x + 2 * control.x + end.x) / 4, (start.y + 2 * control.y + end.y) / 4,
                          (start.speed + 2 * control.speed + end.speed) / 4};
        // Must precede the push of m, or the left half's points would follow it and the distances
        // would run back and forth along the curve.
        if (Distance2(start, control) > kWholeLeg)
            SubdivideCurve(depth - i - 1, start, Mid(start, control), m);
        m_computed.push_back({m.x, m.y, m.speed, 0});
        if (!(Distance2(control, end) > kWholeLeg))
            return;
        start = m;
        control = Mid(control, end);
    }
}

void CPath::Draw(float x, float y, bool absolute) const
{
    const auto lineStrip = Instance_DrawHooks().lineStrip;
    // About one vertex per 4 units of length. A path shorter than 2 units rounds to 0 and is not
    // drawn, and neither is anything while no line-strip hook is set.
    int32_t n = int32_t(std::lround(m_length / 4));
    if (n == 0 || !lineStrip)
        return;
    if (m_closed)
        ++n;
    float ox = 0, oy = 0;
    // A relative draw moves the whole path so that its start lands on (x, y).
    if (!absolute) {
        const PathPoint start = GetPosition(0);
        ox = x - start.x;
        oy = y - start.y;
    }
    std::vector<float> xy;
    xy.reserve(size_t(n) * 2);
    for (int32_t i = 0; i < n; ++i) {
        const PathPoint p = GetPosition(float(i) / float(n));
        xy.push_back(p.x + ox);
        xy.push_back(p.y + oy);
    }
    lineStrip(xy.data(), n);
}

// --- the table

void Path_ResetTable()
{
    g_paths.Reset();
}

void Path_FreeAll()
{
    g_paths.Reset();
}

bool Path_Load(const GameDataChunk& chunk)
{
    const GameDataReader r{chunk};
    return g_paths.Load(chunk, kRecordHead, "a path record", [&r](CPath* path, uint32_t at) {
        const uint32_t points = r.U32(at + 16);
        // The size is computed in 64 bits: a count of 0x15555556 times 12 would wrap to 8 in 32
        // bits and pass. Testing before the vector is made also keeps a bad count from causing a
        // huge allocation.
        if (!r.Holds(at + kRecordHead, uint64_t(points) * kPointBytes, "the path's points"))
            return false;
        std::vector<PathPoint> read(points);
        for (uint32_t p = 0; p < points; ++p) {
            const uint32_t point = at + kRecordHead + p * kPointBytes;
            read[p] = {r.F32(point), r.F32(point + 4), r.F32(point + 8)};
        }
        path->Load(int32_t(r.U32(at + 4)), r.U32(at + 8) != 0, r.U32(at + 12), std::move(read));
        return true;
    });
}

int32_t Path_Add()
{
    return g_paths.Append("__newpath");
}

// Assign carries over kind, closedness, precision and points but no name, so the copy keeps the
// one Path_Add gives it.
int32_t Path_Duplicate(int32_t index)
{
    const CPath* source = Path_Get(index);
    if (!source)
        return -1;
    const int32_t copy = Path_Add();
    Path_Get(copy)->Assign(source);
    return copy;
}

namespace {

// The source's kind, closedness, precision and points into the target (made when its slot is empty). False when
// the source is out of range or empty, the target out of range, or both are the same ("ERROR: Can not assign a path
// to itself!").
bool Path_Assign(int32_t target, int32_t source)
{
    const CPath* from = Path_Get(source);
    if (!from || !g_paths.InRange(target))
        return false;
    if (target == source) {
        Runtime_Error("ERROR: Can not assign a path to itself!");
        return false;
    }
    CPath* to = Path_Get(target) ? Path_Get(target) : g_paths.Put(target, "");
    to->Assign(from);
    return true;
}

} // namespace

bool Path_Delete(int32_t index)
{
    return g_paths.Delete(index);
}

CPath* Path_Get(int32_t index)
{
    return g_paths.Get(index);
}

bool Path_Exists(int32_t index)
{
    return Path_Get(index) != nullptr;
}

// Counts slots, empty ones included: it is the bound for testing path arguments, not the number of
// existing paths, which is Path_CountLive.
int32_t Path_Count()
{
    return g_paths.Count();
}

const char* Path_GetName(int32_t index)
{
    return g_paths.Name(index);
}

int32_t Path_FindByName(const char* name)
{
    return g_paths.Find(name);
}

void Path_GetIndices(std::vector<int32_t>& indices)
{
    g_paths.Indices(indices);
}

int32_t Path_CountLive()
{
    return g_paths.CountLive();
}

// --- built-ins

namespace {

constexpr int32_t kRefPath = 0x1000004;

// The path argument, range-tested against the table.
int32_t PathIndex(RValue* args, int n)
{
    return Arg_GetRef(args, n, kRefPath, Path_Count(), nullptr, false, false);
}

CPath* PathArg(RValue* args, int n = 0)
{
    return Path_Get(PathIndex(args, n));
}

void Number(RValue& result, double value)
{
    BuiltinResult_Number(&result, value);
}

void F_PathAdd(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    BuiltinResult_Ref(&result, "path", Path_Add());
}

void F_PathDuplicate(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const int32_t index = PathIndex(args, 0);
    if (!Path_Exists(index)) {
        Runtime_Error("Trying to duplicate non-existing path.");
        Number(result, 0);
        return;
    }
    Number(result, Path_Duplicate(index));
}

void F_PathAssign(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const int32_t target = PathIndex(args, 0);
    const int32_t source = PathIndex(args, 1);
    // Path_Assign has a message of its own only for a path assigned to itself; its other failures
    // are reported just here.
    if (!Path_Assign(target, source))
        Runtime_Error("Error assigning a path.");
}

void F_PathAppend(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CPath* path = PathArg(args, 0);
    const CPath* other = PathArg(args, 1);
    if (!path) {
        Runtime_Error("Appending to non-existing path.");
        return;
    }
    if (!other) {
        Runtime_Error("Appending a non-existing path.");
        return;
    }
    path->Append(other);
}

void F_PathDelete(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const int32_t index = PathIndex(args, 0);
    if (!Path_Exists(index)) {
        Runtime_Error("Trying to delete non-existing path.");
        Number(result, 0);
        return;
    }
    Number(result, Path_Delete(index) ? 1 : 0);
}

void F_PathAddPoint(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CPath* path = PathArg(args))
        path->AddPoint(ZZGF(args, 1), ZZGF(args, 2), ZZGF(args, 3));
}

void F_PathInsertPoint(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CPath* path = PathArg(args))
        path->InsertPoint(ZZGI32(args, 1), ZZGF(args, 2), ZZGF(args, 3), ZZGF(args, 4));
}

void F_PathChangePoint(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CPath* path = PathArg(args))
        path->ChangePoint(ZZGI32(args, 1), ZZGF(args, 2), ZZGF(args, 3), ZZGF(args, 4));
}

void F_PathDeletePoint(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CPath* path = PathArg(args))
        path->DeletePoint(ZZGI32(args, 1));
}

// The changers of one path with no argument beyond it.
template <void (CPath::*Change)()>
void F_PathChange(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CPath* path = PathArg(args))
        (path->*Change)();
}

void F_PathRotate(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CPath* path = PathArg(args))
        path->Rotate(ZZGF(args, 1));
}

void F_PathRescale(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CPath* path = PathArg(args))
        path->Scale(ZZGF(args, 1), ZZGF(args, 2));
}

void F_PathShift(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CPath* path = PathArg(args))
        path->Shift(ZZGF(args, 1), ZZGF(args, 2));
}

void F_PathSetKind(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CPath* path = PathArg(args))
        path->SetKind(ZZGI32(args, 1));
}

void F_PathSetClosed(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CPath* path = PathArg(args))
        path->SetClosed(ZZGB(args, 1));
}

void F_PathSetPrecision(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CPath* path = PathArg(args))
        path->SetPrecision(ZZGI32(args, 1));
}

// path_exists reads its argument leniently: no range report.
void F_PathExists(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Number(result, Path_Exists(Arg_GetRef(args, 0, kRefPath, Path_Count(), nullptr, true, true)) ? 1 : 0);
}

void F_PathGetName(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    BuiltinResult_String(&result, Path_GetName(Arg_GetRef(args, 0, kRefPath, Path_Count(), nullptr, true, false)));
}

// The getters of one path: -1 for an empty slot.
template <double (*Read)(const CPath&)>
void F_PathGet(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const CPath* path = PathArg(args);
    Number(result, path ? Read(*path) : -1);
}

double Length(const CPath& p) { return p.GetLength(); }
double Kind(const CPath& p) { return p.GetKind(); }
double Precision(const CPath& p) { return p.GetPrecision(); }
double PointCount(const CPath& p) { return p.GetCount(); }

// Answers 0 for an empty slot, unlike the getters that return -1, so a missing path reads as an
// open one.
void F_PathGetClosed(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const CPath* path = PathArg(args);
    Number(result, path && path->IsClosed() ? 1 : 0);
}

// The getters at a control point (n) or at a fraction (t): -1 for an empty slot.
template <float PathPoint::*Field>
void F_PathGetPoint(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const CPath* path = PathArg(args);
    Number(result, path ? double(path->GetPoint(ZZGI32(args, 1)).*Field) : -1);
}

template <float PathPoint::*Field>
void F_PathGetAt(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const CPath* path = PathArg(args);
    Number(result, path ? double(path->GetPosition(ZZGF(args, 1)).*Field) : -1);
}

// draw_path(path, x, y, absolute).
void F_DrawPath(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const CPath* path = PathArg(args);
    if (!path)
        return;
    const bool absolute = ZZGB(args, 3);
    // With absolute set, the x and y arguments are not read at all, since Draw ignores its
    // position then.
    path->Draw(absolute ? 0 : ZZGF(args, 1), absolute ? 0 : ZZGF(args, 2), absolute);
}

// Each row gives the script name, the function and its argument count, the path included:
// path_insert_point has 5, for path, n, x, y and speed. A function that reads a further argument
// needs its count raised here too.
const BuiltinFunction kRows[] = {
    {"path_exists", F_PathExists, 1},
    {"path_get_name", F_PathGetName, 1},
    {"path_get_length", F_PathGet<Length>, 1},
    {"path_get_kind", F_PathGet<Kind>, 1},
    {"path_get_closed", F_PathGetClosed, 1},
    {"path_get_precision", F_PathGet<Precision>, 1},
    {"path_get_number", F_PathGet<PointCount>, 1},
    {"path_get_point_x", F_PathGetPoint<&PathPoint::x>, 2},
    {"path_get_point_y", F_PathGetPoint<&PathPoint::y>, 2},
    {"path_get_point_speed", F_PathGetPoint<&PathPoint::speed>, 2},
    {"path_get_x", F_PathGetAt<&PathPoint::x>, 2},
    {"path_get_y", F_PathGetAt<&PathPoint::y>, 2},
    {"path_get_speed", F_PathGetAt<&PathPoint::speed>, 2},
    {"path_set_kind", F_PathSetKind, 2},
    {"path_set_closed", F_PathSetClosed, 2},
    {"path_set_precision", F_PathSetPrecision, 2},
    {"path_add", F_PathAdd, 0},
    {"path_duplicate", F_PathDuplicate, 1},
    {"path_assign", F_PathAssign, 2},
    {"path_append", F_PathAppend, 2},
    {"path_delete", F_PathDelete, 1},
    {"path_add_point", F_PathAddPoint, 4},
    {"path_insert_point", F_PathInsertPoint, 5},
    {"path_change_point", F_PathChangePoint, 5},
    {"path_delete_point", F_PathDeletePoint, 2},
    {"path_clear_points", F_PathChange<&CPath::Clear>, 1},
    {"path_reverse", F_PathChange<&CPath::Reverse>, 1},
    {"path_mirror", F_PathChange<&CPath::Mirror>, 1},
    {"path_flip", F_PathChange<&CPath::Flip>, 1},
    {"path_rotate", F_PathRotate, 2},
    {"path_rescale", F_PathRescale, 3},
    {"path_shift", F_PathShift, 3},
};

const BuiltinFunction kGraphicsRows[] = {
    {"draw_path", F_DrawPath, 4},
};

} // namespace

// The rows are static and stay owned by this table; the caller gets a pointer to the first and the
// number of rows.
const BuiltinFunction* Path_ResourceRows(size_t* count)
{
    *count = std::size(kRows);
    return kRows;
}

const BuiltinFunction* Path_GraphicsRows(size_t* count)
{
    *count = std::size(kGraphicsRows);
    return kGraphicsRows;
}
