// The layout calculation of FlexBox.h. Sizes here are border-box sizes throughout; an item's margins are added where
// the flex algorithm needs outer sizes. Axis 0 is horizontal (width), axis 1 vertical (height).
#include "ui/flex/FlexBox.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace {

constexpr int kX = 0;
constexpr int kY = 1;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

bool Defined(float v)
{
    return !std::isnan(v);
}

float Resolve(float value, int32_t unit, float reference)
{
    if (unit == FLEX_UNIT_POINT)
        return value;
    if (unit == FLEX_UNIT_PERCENT)
        return value * reference * 0.01f; // NaN when the reference is unknown
    return NAN;
}

float Resolve(const FlexValue& v, float reference)
{
    return Resolve(v.value, v.unit, reference);
}

// A packed length by its place.
template <typename Packed>
float Resolve(const Packed& s, int index, float reference)
{
    return Resolve(s.value[index], s.unit[index], reference);
}

const FlexPackedRare kNoRare;

const FlexPackedRare& RareOf(const FlexBox* box)
{
    return box->packed.hasRare ? box->rare : kNoRare;
}

bool IsSet(const FlexValue& v)
{
    return v.unit != FLEX_UNIT_UNDEFINED;
}

// --- axes: a flex direction names an axis and its start edge
bool IsRow(int32_t fd)
{
    return fd == FLEX_ROW || fd == FLEX_ROW_REVERSE;
}
bool IsReverse(int32_t fd)
{
    return fd == FLEX_COLUMN_REVERSE || fd == FLEX_ROW_REVERSE;
}
int AxisOf(int32_t fd)
{
    return IsRow(fd) ? kX : kY;
}
int32_t WithDirection(int32_t fd, int32_t dir)
{
    if (dir != FLEX_DIRECTION_RTL || !IsRow(fd))
        return fd;
    return fd == FLEX_ROW ? FLEX_ROW_REVERSE : FLEX_ROW;
}

// The edges that give each physical edge its value, first to last: start/end by direction, then the physical edge,
// then horizontal/vertical, then all.
constexpr int8_t kEdgeOrder[2][4][4] = {
    {{FLEX_EDGE_START, FLEX_EDGE_LEFT, FLEX_EDGE_HORIZONTAL, FLEX_EDGE_ALL},
     {FLEX_EDGE_TOP, FLEX_EDGE_VERTICAL, FLEX_EDGE_ALL, -1},
     {FLEX_EDGE_END, FLEX_EDGE_RIGHT, FLEX_EDGE_HORIZONTAL, FLEX_EDGE_ALL},
     {FLEX_EDGE_BOTTOM, FLEX_EDGE_VERTICAL, FLEX_EDGE_ALL, -1}},
    {{FLEX_EDGE_END, FLEX_EDGE_LEFT, FLEX_EDGE_HORIZONTAL, FLEX_EDGE_ALL},
     {FLEX_EDGE_TOP, FLEX_EDGE_VERTICAL, FLEX_EDGE_ALL, -1},
     {FLEX_EDGE_START, FLEX_EDGE_RIGHT, FLEX_EDGE_HORIZONTAL, FLEX_EDGE_ALL},
     {FLEX_EDGE_BOTTOM, FLEX_EDGE_VERTICAL, FLEX_EDGE_ALL, -1}},
};

template <typename T, typename IsGiven>
const T* PickEdge(const T* edges, int physical, int32_t dir, IsGiven given)
{
    for (int8_t e : kEdgeOrder[dir == FLEX_DIRECTION_RTL][physical]) {
        if (e >= 0 && given(edges[e]))
            return &edges[e];
    }
    return nullptr;
}

const FlexValue* LengthEdge(const FlexValue* edges, int physical, int32_t dir)
{
    return PickEdge(edges, physical, dir, [](const FlexValue& v) { return IsSet(v); });
}

struct Edges {
    float e[4] = {0, 0, 0, 0}; // left, top, right, bottom
    bool autoEdge[4] = {false, false, false, false};
    float Axis(int axis) const { return e[axis] + e[axis + 2]; }
};

// Margins and paddings resolve against the reference width; undefined and auto give 0 (auto is flagged).
Edges ResolveEdges(const FlexValue* edges, int32_t dir, float refWidth)
{
    Edges out;
    for (int p = 0; p < 4; ++p) {
        const FlexValue* v = LengthEdge(edges, p, dir);
        if (!v)
            continue;
        float r = Resolve(*v, refWidth);
        out.e[p] = Defined(r) ? r : 0.0f;
        out.autoEdge[p] = v->unit == FLEX_UNIT_AUTO;
    }
    return out;
}

const float* BorderEdge(const float* border, int physical, int32_t dir)
{
    return PickEdge(border, physical, dir, [](float f) { return Defined(f); });
}

Edges ResolveBorder(const float* border, int32_t dir)
{
    Edges out;
    for (int p = 0; p < 4; ++p) {
        const float* v = BorderEdge(border, p, dir);
        out.e[p] = v ? std::max(*v, 0.0f) : 0.0f;
    }
    return out;
}

// The packed edges from `first` on, already picked for a left-to-right box.
Edges PackedEdges(const FlexPackedStyle& s, int first, float refWidth)
{
    Edges out;
    for (int p = 0; p < 4; ++p) {
        const int32_t unit = s.unit[first + p];
        if (unit == FLEX_UNIT_UNDEFINED)
            continue;
        float r = Resolve(s.value[first + p], unit, refWidth);
        out.e[p] = Defined(r) ? r : 0.0f;
        out.autoEdge[p] = unit == FLEX_UNIT_AUTO;
    }
    return out;
}

// A right-to-left box whose style names start or end edges picks them from the style; every other box has them
// packed.
bool PicksByDirection(const FlexBox* box, int32_t dir)
{
    return dir == FLEX_DIRECTION_RTL && box->packed.edgesByDirection;
}

Edges MarginOf(const FlexBox* box, int32_t dir, float refWidth)
{
    return PicksByDirection(box, dir) ? ResolveEdges(box->Style().margin, dir, refWidth)
                                      : PackedEdges(box->packed, FlexPackedStyle::MARGIN, refWidth);
}

Edges PaddingOf(const FlexBox* box, int32_t dir, float refWidth)
{
    return PicksByDirection(box, dir) ? ResolveEdges(box->Style().padding, dir, refWidth)
                                      : PackedEdges(box->packed, FlexPackedStyle::PADDING, refWidth);
}

Edges BorderOf(const FlexBox* box, int32_t dir)
{
    if (PicksByDirection(box, dir))
        return ResolveBorder(box->Style().border, dir);
    Edges out;
    const float* border = RareOf(box).border;
    std::copy(border, border + 4, out.e);
    return out;
}

int32_t Resolved(int32_t dir, int32_t parentDir)
{
    if (dir != FLEX_DIRECTION_INHERIT)
        return dir;
    return parentDir == FLEX_DIRECTION_INHERIT ? FLEX_DIRECTION_LTR : parentDir;
}

int32_t AlignOf(const FlexBox* parent, const FlexBox* child)
{
    return child->packed.alignSelf == FLEX_ALIGN_AUTO ? parent->packed.alignItems : child->packed.alignSelf;
}

// The pass: one per calculation; its generation invalidates every memo of the previous one.
struct Pass {
    uint32_t generation;
    double scale; // the point grid (0: none)
};
uint32_t g_generation = 0;

// Snaps edges to the point grid in absolute coordinates; positions stay relative to the (snapped) parent.
double Snap(double v, double scale)
{
    return scale > 0 ? std::floor(v * scale + 0.5 + 1e-4) / scale : v;
}

// Where a box being placed lies: its top-left corner relative to the root's origin, as laid out and snapped.
struct Origin {
    double x, y;
    double sx, sy;
};

Origin OriginOf(const Origin& parent, float x, float y, double scale)
{
    double cx = parent.x + x, cy = parent.y + y;
    return {cx, cy, Snap(cx, scale), Snap(cy, scale)};
}

// Right and bottom of the children of a box whose size is final.
void SetTrailing(FlexBox* box)
{
    const float* size = box->layout.dimensions;
    for (FlexBox* child : box->children) {
        if (child->packed.display == FLEX_DISPLAY_NONE)
            continue;
        FlexLayout& l = child->layout;
        l.position[2] = size[0] - l.position[0] - l.dimensions[0];
        l.position[3] = size[1] - l.position[1] - l.dimensions[1];
    }
}

// A placed box's final position and size on the grid (its layout gave the unsnapped size), then its children's
// trailing edges.
void Finish(FlexBox* box, const Origin& o, const Origin& parent, double scale)
{
    FlexLayout& l = box->layout;
    l.position[0] = float(o.sx - parent.sx);
    l.position[1] = float(o.sy - parent.sy);
    l.dimensions[0] = float(Snap(o.x + l.dimensions[0], scale) - o.sx);
    l.dimensions[1] = float(Snap(o.y + l.dimensions[1], scale) - o.sy);
    SetTrailing(box);
}

// A box's own sizing facts for one call.
struct Frame {
    int32_t dir;
    Edges padding, border;
    float pb[2];
    float min[2], max[2];
};

Frame FrameOf(const FlexBox* box, int32_t parentDir, float ownerWidth, float ownerHeight)
{
    Frame f;
    f.dir = Resolved(box->packed.direction, parentDir);
    f.padding = PaddingOf(box, f.dir, ownerWidth);
    for (float& p : f.padding.e)
        p = std::max(p, 0.0f);
    f.border = BorderOf(box, f.dir);
    float owner[2] = {ownerWidth, ownerHeight};
    const FlexPackedRare& rare = RareOf(box);
    for (int a = 0; a < 2; ++a) {
        f.pb[a] = f.padding.Axis(a) + f.border.Axis(a);
        f.min[a] = Resolve(rare, FlexPackedRare::MIN_SIZE + a, owner[a]);
        f.max[a] = Resolve(rare, FlexPackedRare::MAX_SIZE + a, owner[a]);
    }
    return f;
}

// A border-box size within min/max, never below padding and border.
float Bound(const Frame& f, int axis, float v)
{
    if (Defined(f.max[axis]) && v > f.max[axis])
        v = f.max[axis];
    if (Defined(f.min[axis]) && v < f.min[axis])
        v = f.min[axis];
    return std::max(v, f.pb[axis]);
}

void ZeroLayout(FlexBox* box)
{
    FlexLayout& l = box->layout;
    for (int i = 0; i < 4; ++i)
        l.position[i] = l.margin[i] = l.padding[i] = 0;
    l.dimensions[0] = l.dimensions[1] = 0;
    l.hadOverflow = false;
    box->measured[0] = box->measured[1] = 0;
    for (FlexBox* child : box->children)
        ZeroLayout(child);
}

// An aspect ratio turns one exact size into the other.
void ApplyAspect(const FlexBox* box, float size[2], int32_t mode[2])
{
    float ratio = RareOf(box).aspectRatio;
    if (!Defined(ratio) || ratio <= 0)
        return;
    if (mode[kX] == FLEX_MEASURE_EXACTLY && mode[kY] != FLEX_MEASURE_EXACTLY) {
        size[kY] = size[kX] / ratio;
        mode[kY] = FLEX_MEASURE_EXACTLY;
    } else if (mode[kY] == FLEX_MEASURE_EXACTLY && mode[kX] != FLEX_MEASURE_EXACTLY) {
        size[kX] = size[kY] * ratio;
        mode[kX] = FLEX_MEASURE_EXACTLY;
    }
}

// Lays a box out in the available size by the modes; its frame was resolved against the owner's size.
// Placing (an origin given) also lays out and places the children; without one the box is only sized.
void LayoutBox(FlexBox* box, const Frame& f, const float avail[2], const int32_t mode[2], float ownerWidth,
               float ownerHeight, const Origin* origin, const Pass& pass);

// Sizes a box without placing its children.
void Measure(FlexBox* box, const Frame& f, const float avail[2], const int32_t mode[2], float ownerWidth,
             float ownerHeight, const Pass& pass)
{
    LayoutBox(box, f, avail, mode, ownerWidth, ownerHeight, nullptr, pass);
}

// How free space is spread over n boxes: before the first (lead) and between neighbours. Spacing with no room (or
// one box) falls back to the start (between) or the centre (around, evenly).
enum SpreadKind { SPREAD_START, SPREAD_CENTER, SPREAD_END, SPREAD_BETWEEN, SPREAD_AROUND, SPREAD_EVENLY };

void Spread(SpreadKind kind, float free, float n, float* lead, float* between)
{
    *lead = 0;
    *between = 0;
    bool room = free > 0;
    switch (kind) {
    case SPREAD_START: break;
    case SPREAD_CENTER: *lead = free / 2; break;
    case SPREAD_END: *lead = free; break;
    case SPREAD_BETWEEN:
        if (room && n > 1)
            *between = free / (n - 1);
        break;
    case SPREAD_AROUND:
        *between = room ? free / n : 0;
        *lead = room ? *between / 2 : free / 2;
        break;
    case SPREAD_EVENLY:
        *between = room ? free / (n + 1) : 0;
        *lead = room ? *between : free / 2;
        break;
    }
}

// Justify values are spread kinds in the same order.
SpreadKind SpreadOfJustify(int32_t justify)
{
    return justify >= FLEX_JUSTIFY_FLEX_START && justify <= FLEX_JUSTIFY_SPACE_EVENLY ? SpreadKind(justify)
                                                                                       : SPREAD_START;
}

SpreadKind SpreadOfAlign(int32_t align)
{
    switch (align) {
    case FLEX_ALIGN_CENTER: return SPREAD_CENTER;
    case FLEX_ALIGN_FLEX_END: return SPREAD_END;
    case FLEX_ALIGN_SPACE_BETWEEN: return SPREAD_BETWEEN;
    case FLEX_ALIGN_SPACE_AROUND: return SPREAD_AROUND;
    case FLEX_ALIGN_SPACE_EVENLY: return SPREAD_EVENLY;
    default: return SPREAD_START;
    }
}

// Where a box sits in free cross space by its align value (the spacing values have one box: the start).
float AlignOffset(int32_t align, float free)
{
    return align == FLEX_ALIGN_CENTER ? free / 2 : align == FLEX_ALIGN_FLEX_END ? free : 0.0f;
}

// One in-flow item of a container. Its frame is kept apart, in the list beside (a wide container's passes over its
// items read the rest many times, the frame seldom).
struct Item {
    FlexBox* box;
    int32_t dir;
    Edges margin;
    float pbMain, pbCross;
    float minMain, maxMain, minCross, maxCross;
    float base, hyp, target;
    float cross;
    bool frozen;
    float violation;
    float pos[2];
};

float ClampItem(float v, float minV, float maxV, float pb)
{
    if (Defined(maxV) && v > maxV)
        v = maxV;
    if (Defined(minV) && v < minV)
        v = minV;
    return std::max(v, pb);
}

struct Line {
    size_t first, last; // items [first, last)
    float cross;
    float crossPos;
};

// A large tree outgrows the caches, and what the layout reads of a box (all before its memos) is read as its item
// is made: the boxes a few children ahead are asked for from memory while this one is worked on.
constexpr size_t kPrefetchAhead = 2;

// The prefetching helpers are always inlined: the compiler takes a function that only asks for memory to have no
// effect, and drops the calls to it.
[[gnu::always_inline]] inline void Prefetch(const FlexBox* box)
{
    const char* bytes = reinterpret_cast<const char*>(box);
    const char* end = reinterpret_cast<const char*>(&box->memo);
    for (const char* line = bytes; line < end; line += 64)
        __builtin_prefetch(line);
}

// The working lists of one container, kept from layout to layout: one set per nesting depth, so that a layout
// allocates only when a tree is deeper or wider than any before.
struct Scratch {
    std::vector<Item> items;
    std::vector<Frame> frames; // the items', resolved once for every layout of an item in this container
    std::vector<FlexBox*> absolute;
    std::vector<Line> lines;
    std::vector<float> maxAbove;
};
std::vector<std::unique_ptr<Scratch>> g_scratch;
size_t g_scratchDepth = 0;

class ScratchLease {
public:
    ScratchLease()
    {
        if (g_scratchDepth == g_scratch.size())
            g_scratch.push_back(std::make_unique<Scratch>());
        m_scratch = g_scratch[g_scratchDepth++].get();
        m_scratch->items.clear();
        m_scratch->frames.clear();
        m_scratch->absolute.clear();
        m_scratch->lines.clear();
        m_scratch->maxAbove.clear();
    }
    ~ScratchLease() { --g_scratchDepth; }
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;
    Scratch& Get() { return *m_scratch; }

private:
    Scratch* m_scratch;
};

// The container's layout of its children: main and cross sizes of the content, placing when asked.
class Container {
public:
    Container(FlexBox* box, const Frame& frame, const float avail[2], const int32_t mode[2], const Origin* origin,
              const Pass& pass)
        : m_box(box), m_f(frame), m_pass(pass), m_origin(origin), m_items(m_lease.Get().items),
          m_frames(m_lease.Get().frames), m_absolute(m_lease.Get().absolute),
          m_lines(m_lease.Get().lines), m_maxAbove(m_lease.Get().maxAbove)
    {
        const FlexPackedStyle& s = box->packed;
        m_main = WithDirection(s.flexDirection, frame.dir);
        m_cross = IsRow(m_main) ? FLEX_COLUMN : WithDirection(FLEX_ROW, frame.dir);
        m_mainAxis = AxisOf(m_main);
        m_crossAxis = 1 - m_mainAxis;
        m_wrap = s.flexWrap != FLEX_NO_WRAP;
        for (int a = 0; a < 2; ++a) {
            m_mode[a] = mode[a];
            m_innerAvail[a] = Defined(avail[a]) ? std::max(avail[a] - frame.pb[a], 0.0f) : NAN;
            m_ref[a] = mode[a] == FLEX_MEASURE_EXACTLY ? m_innerAvail[a] : NAN;
            m_innerMin[a] = Defined(frame.min[a]) ? std::max(frame.min[a] - frame.pb[a], 0.0f) : NAN;
            m_innerMax[a] = Defined(frame.max[a]) ? std::max(frame.max[a] - frame.pb[a], 0.0f) : NAN;
        }
        const float* gap = RareOf(box).gap;
        m_gapMain = gap[m_mainAxis == kX ? FLEX_GUTTER_COLUMN : FLEX_GUTTER_ROW];
        m_gapCross = gap[m_mainAxis == kX ? FLEX_GUTTER_ROW : FLEX_GUTTER_COLUMN];
    }

    // The border-box size the content gives; places the children when the box has an origin.
    void Run(float out[2])
    {
        bool perform = m_origin != nullptr;
        CollectItems(perform);
        BreakLines();
        m_inner[m_mainAxis] = InnerMainSize();
        for (Line& line : m_lines)
            ResolveFlexibleLengths(line);
        if (perform && LinesInTurn()) {
            const FlexSize size = LayOutLinesInTurn();
            out[kX] = size.width;
            out[kY] = size.height;
        } else {
            CrossSizes();
            for (int a = 0; a < 2; ++a)
                FinishSize(out, a);
            if (!perform)
                return;
            Stretch();
            PlaceMain();
            PlaceCross(out);
            LayOutItems(0, m_items.size());
        }
        m_box->layout.hadOverflow = m_overflow;
        for (FlexBox* child : m_absolute)
            LayOutAbsolute(child, out);
    }

private:
    // The border-box size along an axis, once the content's size along it is known.
    void FinishSize(float out[2], int a)
    {
        out[a] = m_mode[a] == FLEX_MEASURE_EXACTLY ? m_innerAvail[a] + m_f.pb[a] : m_inner[a] + m_f.pb[a];
        m_inner[a] = out[a] - m_f.pb[a];
    }

    // Wrapped lines packed from the cross start on the near side: where a line goes and how its items stretch follow
    // from the lines before it alone, not from the container's final cross size.
    bool LinesInTurn() const
    {
        const int32_t ac = m_box->packed.alignContent;
        return m_wrap && ac != FLEX_ALIGN_STRETCH && SpreadOfAlign(ac) == SPREAD_START && !CrossFlipped();
    }

    // Each line is laid out as soon as it is sized, while its boxes are still in the cache: a large tree is then
    // read from memory once, where sizing every line before placing any read it twice. Gives the border box. Out of
    // line, the size given by value: the common path keeps its sizes in registers.
    [[gnu::noinline]] FlexSize LayOutLinesInTurn()
    {
        float out[2];
        FinishSize(out, m_mainAxis);
        float total = 0;
        float pos = CrossStart(false);
        for (size_t l = 0; l < m_lines.size(); ++l) {
            Line& line = m_lines[l];
            total += LineCross(line);
            StretchLine(line);
            PlaceMainLine(line);
            pos = PlaceCrossLine(l, pos, false);
            Unreverse(out, line, false);
            LayOutItems(line.first, line.last);
        }
        FinishCross(total);
        FinishSize(out, m_crossAxis);
        return {out[kX], out[kY]};
    }

    void LayOutItems(size_t first, size_t last)
    {
        for (size_t i = first; i < last; ++i)
            LayOutItem(m_items[i]);
    }

    // Flex base and hypothetical main sizes of the in-flow children; display none children are zeroed.
    void CollectItems(bool perform)
    {
        const FlexChildren& children = m_box->children;
        for (size_t i = 0; i < children.size(); ++i) {
            FlexBox* child = children[i];
            if (i + kPrefetchAhead < children.size())
                Prefetch(children[i + kPrefetchAhead]);
            child->PackStyle();
            if (child->packed.display == FLEX_DISPLAY_NONE) {
                if (perform)
                    ZeroLayout(child);
                continue;
            }
            if (child->packed.positionType == FLEX_POSITION_ABSOLUTE) {
                m_absolute.push_back(child);
                continue;
            }
            m_frames.push_back(FrameOf(child, m_f.dir, m_ref[kX], m_ref[kY]));
            m_items.push_back(MakeItem(child, m_frames.back()));
        }
    }

    const Frame& FrameOfItem(const Item& it) const { return m_frames[size_t(&it - m_items.data())]; }

    Item MakeItem(FlexBox* child, const Frame& cf)
    {
        Item it{};
        it.box = child;
        it.dir = Resolved(child->packed.direction, m_f.dir);
        it.margin = MarginOf(child, it.dir, m_ref[kX]);
        it.pbMain = cf.pb[m_mainAxis];
        it.pbCross = cf.pb[m_crossAxis];
        it.minMain = cf.min[m_mainAxis];
        it.maxMain = cf.max[m_mainAxis];
        it.minCross = cf.min[m_crossAxis];
        it.maxCross = cf.max[m_crossAxis];
        it.base = FlexBase(child, it, cf);
        it.hyp = ClampItem(it.base, it.minMain, it.maxMain, it.pbMain);
        return it;
    }

    // Stretched to the container's definite cross size (the line's, when single).
    bool IsStretched(const Item& it) const
    {
        return AlignOf(m_box, it.box) == FLEX_ALIGN_STRETCH && m_mode[m_crossAxis] == FLEX_MEASURE_EXACTLY &&
               !it.margin.autoEdge[m_crossAxis] && !it.margin.autoEdge[m_crossAxis + 2] &&
               it.box->packed.unit[FlexPackedStyle::SIZE + m_crossAxis] == FLEX_UNIT_AUTO;
    }

    float FlexBase(FlexBox* child, const Item& it, const Frame& cf)
    {
        float resolved = Resolve(child->packed, FlexPackedStyle::BASIS, m_ref[m_mainAxis]);
        if (Defined(resolved))
            return std::max(resolved, it.pbMain);
        float dim = Resolve(child->packed, FlexPackedStyle::SIZE + m_mainAxis, m_ref[m_mainAxis]);
        if (Defined(dim))
            return std::max(dim, it.pbMain);
        // The content's size along the main axis, the cross size as the item will have it when known.
        float size[2] = {NAN, NAN};
        int32_t mode[2] = {FLEX_MEASURE_UNDEFINED, FLEX_MEASURE_UNDEFINED};
        float crossDim = Resolve(child->packed, FlexPackedStyle::SIZE + m_crossAxis, m_ref[m_crossAxis]);
        if (Defined(crossDim)) {
            size[m_crossAxis] = ClampItem(crossDim, it.minCross, it.maxCross, it.pbCross);
            mode[m_crossAxis] = FLEX_MEASURE_EXACTLY;
        } else if (Defined(m_innerAvail[m_crossAxis])) {
            size[m_crossAxis] = std::max(m_innerAvail[m_crossAxis] - it.margin.Axis(m_crossAxis), 0.0f);
            bool stretched = IsStretched(it);
            mode[m_crossAxis] = stretched ? FLEX_MEASURE_EXACTLY : FLEX_MEASURE_AT_MOST;
            if (stretched)
                size[m_crossAxis] = ClampItem(size[m_crossAxis], it.minCross, it.maxCross, it.pbCross);
        }
        if (Defined(cf.max[m_mainAxis])) {
            size[m_mainAxis] = cf.max[m_mainAxis];
            mode[m_mainAxis] = FLEX_MEASURE_AT_MOST;
        }
        ApplyAspect(child, size, mode);
        Measure(child, cf, size, mode, m_ref[kX], m_ref[kY], m_pass);
        return std::max(child->measured[m_mainAxis], it.pbMain);
    }

    float Outer(const Item& it, float mainSize) const { return mainSize + it.margin.Axis(m_mainAxis); }

    float LineLimit() const
    {
        float limit = m_mode[m_mainAxis] == FLEX_MEASURE_UNDEFINED ? kInfinity : m_innerAvail[m_mainAxis];
        if (Defined(m_innerMax[m_mainAxis]))
            limit = std::min(limit, m_innerMax[m_mainAxis]);
        return limit;
    }

    void BreakLines()
    {
        float limit = m_wrap ? LineLimit() : kInfinity;
        size_t first = 0;
        float sum = 0;
        for (size_t i = 0; i < m_items.size(); ++i) {
            float outer = Outer(m_items[i], m_items[i].hyp);
            if (i > first && sum + m_gapMain + outer > limit + 0.001f) {
                m_lines.push_back({first, i, 0, 0});
                first = i;
                sum = 0;
            }
            sum += (i > first ? m_gapMain : 0.0f) + outer;
        }
        if (first < m_items.size() || m_lines.empty())
            m_lines.push_back({first, m_items.size(), 0, 0});
    }

    float LineHypotheticalSum(const Line& line) const
    {
        float sum = 0;
        for (size_t i = line.first; i < line.last; ++i)
            sum += Outer(m_items[i], m_items[i].hyp);
        return sum + m_gapMain * float(line.last > line.first ? line.last - line.first - 1 : 0);
    }

    float InnerMainSize() const
    {
        int a = m_mainAxis;
        if (m_mode[a] == FLEX_MEASURE_EXACTLY)
            return m_innerAvail[a];
        float content = 0;
        for (const Line& line : m_lines)
            content = std::max(content, LineHypotheticalSum(line));
        if (m_mode[a] == FLEX_MEASURE_AT_MOST && Defined(m_innerAvail[a]))
            content = std::min(content, m_innerAvail[a]);
        return ClampItem(content, m_innerMin[a], m_innerMax[a], 0);
    }

    // The flexible lengths of one line, as CSS resolves them: freeze the inflexible items, distribute the free
    // space, clamp, freeze the violators, repeat.
    void ResolveFlexibleLengths(Line& line)
    {
        float innerMain = m_inner[m_mainAxis];
        bool grow = LineHypotheticalSum(line) < innerMain;
        // A factor no stylesheet can give (negative, infinite) takes no share, as CSS refuses it.
        auto factor = [&](const Item& it) {
            const float f = grow ? it.box->packed.grow : it.box->packed.shrink;
            return std::isfinite(f) && f > 0 ? f : 0.0f;
        };
        for (size_t i = line.first; i < line.last; ++i) {
            Item& it = m_items[i];
            it.target = it.hyp;
            it.frozen = factor(it) == 0 || (grow && it.base > it.hyp) || (!grow && it.base < it.hyp);
        }
        float gaps = m_gapMain * float(line.last - line.first - 1);
        auto freeSpace = [&] {
            float used = gaps;
            for (size_t i = line.first; i < line.last; ++i) {
                const Item& it = m_items[i];
                used += Outer(it, it.frozen ? it.target : it.base);
            }
            return innerMain - used;
        };
        float initialFree = freeSpace();
        for (;;) {
            float factors = 0, scaled = 0;
            bool anyOpen = false;
            for (size_t i = line.first; i < line.last; ++i) {
                const Item& it = m_items[i];
                if (it.frozen)
                    continue;
                anyOpen = true;
                factors += factor(it);
                scaled += factor(it) * (it.base - it.pbMain);
            }
            if (!anyOpen)
                break;
            float remaining = freeSpace();
            if (factors < 1 && std::fabs(initialFree * factors) < std::fabs(remaining))
                remaining = initialFree * factors;
            float totalViolation = 0;
            for (size_t i = line.first; i < line.last; ++i) {
                Item& it = m_items[i];
                if (it.frozen)
                    continue;
                float size = it.base;
                if (grow && factors > 0)
                    size = it.base + remaining * factor(it) / factors;
                else if (!grow && scaled > 0)
                    size = it.base - std::fabs(remaining) * factor(it) * (it.base - it.pbMain) / scaled;
                float clamped = ClampItem(size, it.minMain, it.maxMain, it.pbMain);
                it.violation = clamped - size;
                it.target = clamped;
                totalViolation += it.violation;
            }
            // Every pass freezes an item; sizes that overflowed to NaN compare as nothing, so they freeze all.
            bool froze = false;
            for (size_t i = line.first; i < line.last; ++i) {
                Item& it = m_items[i];
                if (it.frozen)
                    continue;
                if (totalViolation == 0 || (totalViolation > 0 && it.violation > 0) ||
                    (totalViolation < 0 && it.violation < 0) || std::isnan(totalViolation))
                    it.frozen = froze = true;
            }
            if (!froze)
                break;
        }
    }

    // The hypothetical cross size of an item, its main size now known.
    float HypotheticalCross(Item& it)
    {
        FlexBox* child = it.box;
        float dim = Resolve(child->packed, FlexPackedStyle::SIZE + m_crossAxis, m_ref[m_crossAxis]);
        if (Defined(dim))
            return ClampItem(dim, it.minCross, it.maxCross, it.pbCross);
        // A single line of a definite cross size stretches the item to it anyway: no need to measure.
        if (!m_wrap && IsStretched(it))
            return ClampItem(m_innerAvail[m_crossAxis] - it.margin.Axis(m_crossAxis), it.minCross, it.maxCross,
                             it.pbCross);
        float size[2];
        int32_t mode[2];
        size[m_mainAxis] = it.target;
        mode[m_mainAxis] = FLEX_MEASURE_EXACTLY;
        size[m_crossAxis] = NAN;
        mode[m_crossAxis] = FLEX_MEASURE_UNDEFINED;
        ApplyAspect(child, size, mode);
        if (mode[m_crossAxis] == FLEX_MEASURE_EXACTLY)
            return ClampItem(size[m_crossAxis], it.minCross, it.maxCross, it.pbCross);
        if (Defined(m_innerAvail[m_crossAxis])) {
            size[m_crossAxis] = std::max(m_innerAvail[m_crossAxis] - it.margin.Axis(m_crossAxis), 0.0f);
            mode[m_crossAxis] = FLEX_MEASURE_AT_MOST;
        }
        Measure(child, FrameOfItem(it), size, mode, m_ref[kX], m_ref[kY], m_pass);
        return ClampItem(child->measured[m_crossAxis], it.minCross, it.maxCross, it.pbCross);
    }

    bool IsBaseline(const Item& it) const { return AlignOf(m_box, it.box) == FLEX_ALIGN_BASELINE; }

    // The part of an item's outer cross size before its baseline, from the cross-start side. A box without text
    // has its baseline at its bottom border edge across rows, at its left border edge across columns.
    float AboveBaseline(const Item& it) const
    {
        float fromLow = m_crossAxis == kY ? it.margin.e[FLEX_EDGE_TOP] + it.cross : it.margin.e[FLEX_EDGE_LEFT];
        return CrossFlipped() ? it.cross + it.margin.Axis(m_crossAxis) - fromLow : fromLow;
    }

    void CrossSizes()
    {
        float total = 0;
        for (Line& line : m_lines)
            total += LineCross(line);
        FinishCross(total);
    }

    // The line's cross size from its items' hypothetical ones.
    float LineCross(Line& line)
    {
        float maxOuter = 0, maxAbove = 0, maxBelow = 0;
        for (size_t i = line.first; i < line.last; ++i) {
            Item& it = m_items[i];
            it.cross = HypotheticalCross(it);
            float outer = it.cross + it.margin.Axis(m_crossAxis);
            if (IsBaseline(it)) {
                maxAbove = std::max(maxAbove, AboveBaseline(it));
                maxBelow = std::max(maxBelow, outer - AboveBaseline(it));
            } else {
                maxOuter = std::max(maxOuter, outer);
            }
        }
        line.cross = std::max(maxOuter, maxAbove + maxBelow);
        m_maxAbove.push_back(maxAbove);
        return line.cross;
    }

    // The content's cross size from the lines' total.
    void FinishCross(float total)
    {
        total += m_gapCross * float(m_lines.size() - 1);
        int a = m_crossAxis;
        float inner = total;
        if (m_mode[a] == FLEX_MEASURE_EXACTLY) {
            inner = m_innerAvail[a];
        } else {
            if (m_mode[a] == FLEX_MEASURE_AT_MOST && Defined(m_innerAvail[a]))
                inner = std::min(inner, m_innerAvail[a]);
            inner = ClampItem(inner, m_innerMin[a], m_innerMax[a], 0);
        }
        m_inner[a] = inner;
        m_linesCross = total;
        if (!m_wrap)
            m_lines[0].cross = inner;
    }

    void Stretch()
    {
        // align-content spreads the free cross space over wrapped lines first.
        float free = m_inner[m_crossAxis] - m_linesCross;
        float n = float(m_lines.size());
        if (m_wrap) {
            int32_t ac = m_box->packed.alignContent;
            if (ac == FLEX_ALIGN_STRETCH) {
                if (free > 0) {
                    for (Line& line : m_lines)
                        line.cross += free / n;
                }
            } else {
                Spread(SpreadOfAlign(ac), free, n, &m_lineLead, &m_lineBetween);
            }
        }
        if (!m_wrap && m_linesCross > m_inner[m_crossAxis] + 0.001f)
            m_overflow = true;
        for (const Line& line : m_lines)
            StretchLine(line);
    }

    void StretchLine(const Line& line)
    {
        for (size_t i = line.first; i < line.last; ++i) {
            Item& it = m_items[i];
            bool autoCross = it.margin.autoEdge[m_crossAxis] || it.margin.autoEdge[m_crossAxis + 2];
            bool stretch = AlignOf(m_box, it.box) == FLEX_ALIGN_STRETCH && !autoCross &&
                           it.box->packed.unit[FlexPackedStyle::SIZE + m_crossAxis] == FLEX_UNIT_AUTO;
            if (stretch)
                it.cross = ClampItem(line.cross - it.margin.Axis(m_crossAxis), it.minCross, it.maxCross, it.pbCross);
        }
    }

    // Physical edge at the start of an axis given by a flex direction, and whether positions run backwards.
    static int StartEdge(int axis, bool reversed) { return reversed ? axis + 2 : axis; }

    void PlaceMain()
    {
        for (const Line& line : m_lines)
            PlaceMainLine(line);
    }

    void PlaceMainLine(const Line& line)
    {
        int a = m_mainAxis;
        bool rev = IsReverse(m_main);
        int startEdge = StartEdge(a, rev);
        int endEdge = StartEdge(a, !rev);
        float lead0 = m_f.padding.e[startEdge] + m_f.border.e[startEdge];
        float used = m_gapMain * float(line.last - line.first - 1);
        int autos = 0;
        for (size_t i = line.first; i < line.last; ++i) {
            const Item& it = m_items[i];
            used += Outer(it, it.target);
            autos += int(it.margin.autoEdge[startEdge]) + int(it.margin.autoEdge[endEdge]);
        }
        float free = m_inner[a] - used;
        if (free < -0.001f)
            m_overflow = true;
        float n = float(line.last - line.first);
        float lead = 0, between = 0, autoSize = 0;
        if (autos > 0 && free > 0) {
            autoSize = free / float(autos);
        } else {
            Spread(SpreadOfJustify(m_box->packed.justifyContent), free, n, &lead, &between);
        }
        float pos = lead0 + lead;
        for (size_t i = line.first; i < line.last; ++i) {
            Item& it = m_items[i];
            pos += it.margin.e[startEdge] + (it.margin.autoEdge[startEdge] ? autoSize : 0.0f);
            it.pos[a] = pos;
            pos += it.target + it.margin.e[endEdge] + (it.margin.autoEdge[endEdge] ? autoSize : 0.0f) + m_gapMain +
                   between;
        }
    }

    bool CrossFlipped() const
    {
        return IsReverse(m_cross) != (m_box->packed.flexWrap == FLEX_WRAP_REVERSE);
    }

    void PlaceCross(const float size[2])
    {
        bool flip = CrossFlipped();
        float pos = CrossStart(flip);
        for (size_t l = 0; l < m_lines.size(); ++l)
            pos = PlaceCrossLine(l, pos, flip);
        for (const Line& line : m_lines)
            Unreverse(size, line, flip);
    }

    // Where the first line starts across.
    float CrossStart(bool flip) const
    {
        int startEdge = StartEdge(m_crossAxis, flip);
        return m_f.padding.e[startEdge] + m_f.border.e[startEdge] + m_lineLead;
    }

    // Places the items of line l across from pos, where the line starts; gives where the next one starts.
    float PlaceCrossLine(size_t l, float pos, bool flip)
    {
        int a = m_crossAxis;
        int startEdge = StartEdge(a, flip);
        int endEdge = StartEdge(a, !flip);
        const Line& line = m_lines[l];
        for (size_t i = line.first; i < line.last; ++i) {
            Item& it = m_items[i];
            float outer = it.cross + it.margin.Axis(a);
            float free = line.cross - outer;
            float offset = 0;
            bool autoStart = it.margin.autoEdge[startEdge], autoEnd = it.margin.autoEdge[endEdge];
            if ((autoStart || autoEnd) && free > 0) {
                offset = autoStart && autoEnd ? free / 2 : (autoStart ? free : 0);
            } else if (IsBaseline(it)) {
                offset = m_maxAbove[l] - AboveBaseline(it);
            } else {
                offset = AlignOffset(AlignOf(m_box, it.box), free);
            }
            it.pos[a] = pos + offset + it.margin.e[startEdge];
        }
        return pos + (line.cross + m_gapCross + m_lineBetween);
    }

    // Reversed axes were placed from their far edge: turn into left/top positions.
    void Unreverse(const float size[2], const Line& line, bool flip)
    {
        int a = m_crossAxis;
        for (size_t i = line.first; i < line.last; ++i) {
            Item& it = m_items[i];
            if (IsReverse(m_main))
                it.pos[m_mainAxis] = size[m_mainAxis] - it.pos[m_mainAxis] - it.target;
            if (flip)
                it.pos[a] = size[a] - it.pos[a] - it.cross;
        }
    }

    // Relative offsets: left beats right (right beats left in RTL), top beats bottom.
    void RelativeOffset(const FlexBox* child, int32_t dir, float offset[2]) const
    {
        offset[0] = offset[1] = 0;
        if (child->packed.positionType != FLEX_POSITION_RELATIVE || !child->packed.hasInsets)
            return;
        for (int a = 0; a < 2; ++a) {
            const FlexValue* lead = LengthEdge(child->Style().position, a, dir);
            const FlexValue* trail = LengthEdge(child->Style().position, a + 2, dir);
            float l = lead ? Resolve(*lead, m_ref[a]) : NAN;
            float t = trail ? Resolve(*trail, m_ref[a]) : NAN;
            bool trailWins = a == kX && dir == FLEX_DIRECTION_RTL && Defined(t);
            if (Defined(l) && !trailWins)
                offset[a] = l;
            else if (Defined(t))
                offset[a] = -t;
        }
    }

    void LayOutItem(Item& it)
    {
        float childSize[2];
        childSize[m_mainAxis] = it.target;
        childSize[m_crossAxis] = it.cross;
        float offset[2];
        RelativeOffset(it.box, it.dir, offset);
        Place(it.box, FrameOfItem(it), childSize, it.pos[kX] + offset[kX], it.pos[kY] + offset[kY], it.margin, m_ref);
    }

    // Lays out a child whose size and position are known, where it goes.
    void Place(FlexBox* child, const Frame& frame, const float childSize[2], float x, float y, const Edges& margin,
               const float ref[2])
    {
        Origin o = OriginOf(*m_origin, x, y, m_pass.scale);
        const int32_t exact[2] = {FLEX_MEASURE_EXACTLY, FLEX_MEASURE_EXACTLY};
        LayoutBox(child, frame, childSize, exact, ref[kX], ref[kY], &o, m_pass);
        for (int p = 0; p < 4; ++p)
            child->layout.margin[p] = margin.e[p];
        Finish(child, o, *m_origin, m_pass.scale);
    }

    // An absolute child in the padding box: insets, else its static position as the sole item.
    void LayOutAbsolute(FlexBox* child, const float size[2])
    {
        int32_t dir = Resolved(child->packed.direction, m_f.dir);
        float ref[2];
        for (int a = 0; a < 2; ++a)
            ref[a] = size[a] - m_f.border.Axis(a);
        Edges margin = MarginOf(child, dir, ref[kX]);
        Frame cf = FrameOf(child, m_f.dir, ref[kX], ref[kY]);
        float inset[4];
        for (int p = 0; p < 4; ++p) {
            const FlexValue* v = child->packed.hasInsets ? LengthEdge(child->Style().position, p, dir) : nullptr;
            inset[p] = v ? Resolve(*v, ref[p & 1]) : NAN;
        }
        float childSize[2];
        int32_t mode[2];
        for (int a = 0; a < 2; ++a) {
            float dim = Resolve(child->packed, FlexPackedStyle::SIZE + a, ref[a]);
            mode[a] = FLEX_MEASURE_EXACTLY;
            if (Defined(dim))
                childSize[a] = Bound(cf, a, dim);
            else if (Defined(inset[a]) && Defined(inset[a + 2]))
                childSize[a] = Bound(cf, a, ref[a] - inset[a] - inset[a + 2] - margin.Axis(a));
            else
                mode[a] = FLEX_MEASURE_UNDEFINED, childSize[a] = NAN;
        }
        ApplyAspect(child, childSize, mode);
        if (mode[kX] != FLEX_MEASURE_EXACTLY || mode[kY] != FLEX_MEASURE_EXACTLY) {
            Measure(child, cf, childSize, mode, ref[kX], ref[kY], m_pass);
            for (int a = 0; a < 2; ++a)
                childSize[a] = child->measured[a];
        }
        float pos[2];
        for (int a = 0; a < 2; ++a) {
            if (Defined(inset[a]) && !(a == kX && dir == FLEX_DIRECTION_RTL && Defined(inset[a + 2])))
                pos[a] = m_f.border.e[a] + inset[a] + margin.e[a];
            else if (Defined(inset[a + 2]))
                pos[a] = size[a] - m_f.border.e[a + 2] - inset[a + 2] - margin.e[a + 2] - childSize[a];
            else
                pos[a] = StaticPosition(child, a, childSize[a], margin);
        }
        Place(child, cf, childSize, pos[kX], pos[kY], margin, ref);
    }

    float StaticPosition(const FlexBox* child, int axis, float childSize, const Edges& margin) const
    {
        bool mainAxis = axis == m_mainAxis;
        bool flip = mainAxis ? IsReverse(m_main) : CrossFlipped();
        int startEdge = StartEdge(axis, flip);
        float free = m_inner[axis] - childSize - margin.Axis(axis);
        float offset = 0, unused = 0;
        if (mainAxis)
            Spread(SpreadOfJustify(m_box->packed.justifyContent), free, 1, &offset, &unused);
        else
            offset = AlignOffset(AlignOf(m_box, child), free);
        float fromStart = m_f.padding.e[startEdge] + m_f.border.e[startEdge] + offset + margin.e[startEdge];
        float full = m_inner[axis] + m_f.pb[axis];
        return flip ? full - fromStart - childSize : fromStart;
    }

    ScratchLease m_lease;
    FlexBox* m_box;
    const Frame& m_f;
    const Pass& m_pass;
    const Origin* m_origin;
    std::vector<Item>& m_items;
    std::vector<Frame>& m_frames;
    std::vector<FlexBox*>& m_absolute;
    std::vector<Line>& m_lines;
    std::vector<float>& m_maxAbove;
    int32_t m_main, m_cross;
    int m_mainAxis, m_crossAxis;
    bool m_wrap;
    int32_t m_mode[2];
    float m_innerAvail[2], m_ref[2], m_innerMin[2], m_innerMax[2];
    float m_inner[2] = {0, 0};
    float m_gapMain, m_gapCross;
    float m_linesCross = 0, m_lineLead = 0, m_lineBetween = 0;
    bool m_overflow = false;
};

bool FindMemo(FlexBox* box, const float avail[2], const int32_t mode[2], float ownerWidth, float ownerHeight)
{
    auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    for (int32_t i = 0; i < box->memoCount; ++i) {
        const FlexBoxMemo& m = box->memo[i];
        if (m.widthMode == mode[kX] && m.heightMode == mode[kY] && same(m.availableWidth, avail[kX]) &&
            same(m.availableHeight, avail[kY]) && same(m.ownerWidth, ownerWidth) && same(m.ownerHeight, ownerHeight)) {
            box->measured[kX] = m.width;
            box->measured[kY] = m.height;
            return true;
        }
    }
    return false;
}

void AddMemo(FlexBox* box, const float avail[2], const int32_t mode[2], float ownerWidth, float ownerHeight)
{
    int32_t slot = box->memoCount < 4 ? box->memoCount++ : 3;
    box->memo[slot] = {avail[kX],         avail[kY],         ownerWidth,       ownerHeight,
                       box->measured[kX], box->measured[kY], int8_t(mode[kX]), int8_t(mode[kY])};
}

void MeasureLeaf(FlexBox* box, const Frame& f, const float avail[2], const int32_t mode[2], float out[2])
{
    float inner[2];
    for (int a = 0; a < 2; ++a)
        inner[a] = Defined(avail[a]) ? std::max(avail[a] - f.pb[a], 0.0f) : NAN;
    FlexSize natural{0, 0};
    if (box->measure && (mode[kX] != FLEX_MEASURE_EXACTLY || mode[kY] != FLEX_MEASURE_EXACTLY))
        natural = box->measure(box, inner[kX], mode[kX], inner[kY], mode[kY]);
    float content[2] = {natural.width, natural.height};
    for (int a = 0; a < 2; ++a) {
        if (mode[a] == FLEX_MEASURE_EXACTLY)
            out[a] = avail[a];
        else
            out[a] = Bound(f, a, (Defined(content[a]) ? content[a] : 0.0f) + f.pb[a]);
    }
}

void LayoutBox(FlexBox* box, const Frame& f, const float avail[2], const int32_t mode[2], float ownerWidth,
               float ownerHeight, const Origin* origin, const Pass& pass)
{
    bool perform = origin != nullptr;
    // A leaf without a measure callback is sized from its frame alone: remembering its sizes would cost more cache
    // lines than working them out again.
    const bool remembered = !box->children.empty() || box->measure;
    if (box->generation != pass.generation) {
        box->generation = pass.generation;
        box->memoCount = 0;
    }
    if (!perform) {
        if (mode[kX] == FLEX_MEASURE_EXACTLY && mode[kY] == FLEX_MEASURE_EXACTLY) {
            box->measured[kX] = avail[kX];
            box->measured[kY] = avail[kY];
            return;
        }
        if (remembered && FindMemo(box, avail, mode, ownerWidth, ownerHeight))
            return;
    }
    float size[2];
    if (box->children.empty()) {
        MeasureLeaf(box, f, avail, mode, size);
    } else {
        Container container(box, f, avail, mode, origin, pass);
        container.Run(size);
    }
    box->measured[kX] = size[kX];
    box->measured[kY] = size[kY];
    if (!perform) {
        if (remembered)
            AddMemo(box, avail, mode, ownerWidth, ownerHeight);
        return;
    }
    FlexLayout& l = box->layout;
    l.direction = f.dir;
    l.dimensions[kX] = size[kX];
    l.dimensions[kY] = size[kY];
    for (int p = 0; p < 4; ++p) {
        l.padding[p] = f.padding.e[p];
    }
    if (box->children.empty())
        l.hadOverflow = false;
}

} // namespace

void FlexBox_CalculateLayout(FlexBox* root, float width, float height, int32_t direction)
{
    Pass pass{++g_generation, root->config ? root->config->pointScaleFactor : 1.0};
    root->PackStyle();
    int32_t dir = Resolved(root->packed.direction, direction);
    Frame f = FrameOf(root, direction, width, height);
    Edges margin = MarginOf(root, dir, width);
    float owner[2] = {width, height};
    float avail[2];
    int32_t mode[2];
    for (int a = 0; a < 2; ++a) {
        float dim = Resolve(root->packed, FlexPackedStyle::SIZE + a, owner[a]);
        if (Defined(dim)) {
            avail[a] = Bound(f, a, dim);
            mode[a] = FLEX_MEASURE_EXACTLY;
        } else if (Defined(owner[a])) {
            avail[a] = Bound(f, a, owner[a] - margin.Axis(a));
            mode[a] = FLEX_MEASURE_EXACTLY;
        } else if (Defined(f.max[a])) {
            avail[a] = f.max[a];
            mode[a] = FLEX_MEASURE_AT_MOST;
        } else {
            avail[a] = NAN;
            mode[a] = FLEX_MEASURE_UNDEFINED;
        }
    }
    const Origin top{0, 0, 0, 0};
    Origin o = OriginOf(top, margin.e[0], margin.e[1], pass.scale);
    LayoutBox(root, f, avail, mode, width, height, &o, pass);
    Finish(root, o, top, pass.scale);
    FlexLayout& l = root->layout;
    for (int p = 0; p < 4; ++p)
        l.margin[p] = margin.e[p];
    l.position[2] = margin.e[2];
    l.position[3] = margin.e[3];
}

namespace {

template <typename Packed>
void PackLength(Packed& p, int index, const FlexValue* v)
{
    p.value[index] = v ? v->value : NAN;
    p.unit[index] = int8_t(v ? v->unit : FLEX_UNIT_UNDEFINED);
}

FlexPackedRare PackRare(const FlexStyle& s)
{
    FlexPackedRare r;
    for (int a = 0; a < 2; ++a) {
        PackLength(r, FlexPackedRare::MIN_SIZE + a, &s.minDimensions[a]);
        PackLength(r, FlexPackedRare::MAX_SIZE + a, &s.maxDimensions[a]);
    }
    const Edges border = ResolveBorder(s.border, FLEX_DIRECTION_LTR);
    std::copy(border.e, border.e + 4, r.border);
    for (int g = 0; g < 2; ++g) {
        float v = Defined(s.gap[g]) ? s.gap[g] : s.gap[FLEX_GUTTER_ALL];
        r.gap[g] = Defined(v) ? std::max(v, 0.0f) : 0.0f;
    }
    r.aspectRatio = s.aspectRatio;
    return r;
}

bool NamesStartOrEnd(const FlexValue* edges)
{
    return IsSet(edges[FLEX_EDGE_START]) || IsSet(edges[FLEX_EDGE_END]);
}

} // namespace

void FlexBox::PackStyle()
{
    if (!packed.stale)
        return;
    packed.stale = false;
    const FlexStyle& s = *m_style;
    FlexPackedStyle& p = packed;
    p.direction = s.direction;
    p.flexDirection = s.flexDirection;
    p.justifyContent = s.justifyContent;
    p.alignContent = s.alignContent;
    p.alignItems = s.alignItems;
    p.alignSelf = s.alignSelf;
    p.positionType = s.positionType;
    p.flexWrap = s.flexWrap;
    p.display = s.display;
    p.grow = FlexBox_ResolvedGrow(this);
    p.shrink = FlexBox_ResolvedShrink(this);
    // A positive flex with an auto basis grows from nothing.
    const FlexValue zero = FlexValue_Points(0);
    const bool growsFromZero = s.flexBasis.unit == FLEX_UNIT_AUTO && Defined(s.flex) && s.flex > 0;
    PackLength(p, FlexPackedStyle::BASIS, growsFromZero ? &zero : &s.flexBasis);
    for (int a = 0; a < 2; ++a)
        PackLength(p, FlexPackedStyle::SIZE + a, &s.dimensions[a]);
    for (int e = 0; e < 4; ++e) {
        PackLength(p, FlexPackedStyle::MARGIN + e, LengthEdge(s.margin, e, FLEX_DIRECTION_LTR));
        PackLength(p, FlexPackedStyle::PADDING + e, LengthEdge(s.padding, e, FLEX_DIRECTION_LTR));
    }
    rare = PackRare(s);
    // Bit for bit as the defaults: the layout reads the defaults in its place, and nothing can tell them apart.
    p.hasRare = std::memcmp(&rare, &kNoRare, sizeof rare) != 0;
    p.edgesByDirection = NamesStartOrEnd(s.margin) || NamesStartOrEnd(s.padding) ||
                         Defined(s.border[FLEX_EDGE_START]) || Defined(s.border[FLEX_EDGE_END]);
    p.hasInsets = std::any_of(std::begin(s.position), std::end(s.position), IsSet);
}
