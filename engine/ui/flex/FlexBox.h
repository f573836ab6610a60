// The flex layout: the engine's own CSS flexible-box layout, in place of a layout kit.
//
// A FlexBox is one layout node: its style, its children (owned by nobody: a box is freed only by FlexBox_Free), its
// measure callback and context, and the layout its last calculation gave it. Every style property is stored as it
// was set ({value, unit} lengths; NaN for unset numbers) and resolved only while laying out, so a getter reads back
// what was set, never a resolved value.
//
// Defaults are those the engine's UI has always had, not the CSS ones: column direction, shrink 0, relative
// position, sizes that include padding and border, align-content flex-start, items stretched.
//
// Layout (FlexBox_CalculateLayout) follows CSS Flexible Box Layout: flex base sizes, hypothetical sizes clamped by
// min/max, line breaking, CSS's loop that resolves flexible lengths (shrink scaled by the inner base size),
// cross sizes, stretch, auto margins, justify and align, align-content over lines, absolute children placed in the
// padding box (or at their static position), relative offsets, display none (the subtree laid out as zeros).
// Percentages resolve against the parent's content box (margins and padding against its width). Start and end
// edges follow the node's resolved direction; RTL mirrors rows. A leaf with a measure callback is measured afresh
// at every layout. Finally every edge is snapped to the config's point scale (0: no rounding): a box's edges are
// rounded in absolute coordinates, so neighbours never open a gap between them. Boxes carry no text lines, so a
// box's baseline is the one CSS synthesizes from its border box.
//
// Results are relative to the parent's border box; before the first layout they are NaN. Main thread only.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

enum FlexUnit : int32_t { FLEX_UNIT_UNDEFINED = 0, FLEX_UNIT_POINT = 1, FLEX_UNIT_PERCENT = 2, FLEX_UNIT_AUTO = 3 };

enum FlexEdge : int32_t {
    FLEX_EDGE_LEFT,
    FLEX_EDGE_TOP,
    FLEX_EDGE_RIGHT,
    FLEX_EDGE_BOTTOM,
    FLEX_EDGE_START,
    FLEX_EDGE_END,
    FLEX_EDGE_HORIZONTAL,
    FLEX_EDGE_VERTICAL,
    FLEX_EDGE_ALL,
    FLEX_EDGE_COUNT
};
enum FlexGutter : int32_t { FLEX_GUTTER_COLUMN, FLEX_GUTTER_ROW, FLEX_GUTTER_ALL, FLEX_GUTTER_COUNT };
enum FlexAlign : int32_t {
    FLEX_ALIGN_AUTO,
    FLEX_ALIGN_FLEX_START,
    FLEX_ALIGN_CENTER,
    FLEX_ALIGN_FLEX_END,
    FLEX_ALIGN_STRETCH,
    FLEX_ALIGN_BASELINE,
    FLEX_ALIGN_SPACE_BETWEEN,
    FLEX_ALIGN_SPACE_AROUND,
    FLEX_ALIGN_SPACE_EVENLY
};
enum FlexJustify : int32_t {
    FLEX_JUSTIFY_FLEX_START,
    FLEX_JUSTIFY_CENTER,
    FLEX_JUSTIFY_FLEX_END,
    FLEX_JUSTIFY_SPACE_BETWEEN,
    FLEX_JUSTIFY_SPACE_AROUND,
    FLEX_JUSTIFY_SPACE_EVENLY
};
enum FlexDirection : int32_t { FLEX_COLUMN, FLEX_COLUMN_REVERSE, FLEX_ROW, FLEX_ROW_REVERSE };
enum FlexWrap : int32_t { FLEX_NO_WRAP, FLEX_WRAP, FLEX_WRAP_REVERSE };
enum FlexDisplay : int32_t { FLEX_DISPLAY_FLEX, FLEX_DISPLAY_NONE };
enum FlexPositionType : int32_t { FLEX_POSITION_STATIC, FLEX_POSITION_RELATIVE, FLEX_POSITION_ABSOLUTE };
enum FlexLayoutDirection : int32_t { FLEX_DIRECTION_INHERIT, FLEX_DIRECTION_LTR, FLEX_DIRECTION_RTL };
enum FlexMeasureMode : int32_t { FLEX_MEASURE_UNDEFINED, FLEX_MEASURE_EXACTLY, FLEX_MEASURE_AT_MOST };

// A style length: undefined and auto carry the value NaN.
struct FlexValue {
    float value = NAN;
    int32_t unit = FLEX_UNIT_UNDEFINED;
};
// Points (a NaN number is undefined), percent (likewise), auto, undefined.
FlexValue FlexValue_Points(float value);
FlexValue FlexValue_Percent(float value);
FlexValue FlexValue_Auto();
FlexValue FlexValue_Undefined();

// Enumerations are stored in a byte each: a box's style is read several times in every layout, so its size is
// what a large tree's layout time follows.
struct FlexStyle {
    int8_t direction = FLEX_DIRECTION_INHERIT;
    int8_t flexDirection = FLEX_COLUMN;
    int8_t justifyContent = FLEX_JUSTIFY_FLEX_START;
    int8_t alignContent = FLEX_ALIGN_FLEX_START;
    int8_t alignItems = FLEX_ALIGN_STRETCH;
    int8_t alignSelf = FLEX_ALIGN_AUTO;
    int8_t positionType = FLEX_POSITION_RELATIVE;
    int8_t flexWrap = FLEX_NO_WRAP;
    int8_t display = FLEX_DISPLAY_FLEX;
    float flex = NAN;       // shorthand: a positive value grows (basis 0 when the basis is auto), a negative shrinks
    float flexGrow = NAN;   // NaN: from flex, else 0
    float flexShrink = NAN; // NaN: from flex, else 0
    FlexValue flexBasis = FlexValue_Auto();
    FlexValue margin[FLEX_EDGE_COUNT];
    FlexValue position[FLEX_EDGE_COUNT];
    FlexValue padding[FLEX_EDGE_COUNT];
    float border[FLEX_EDGE_COUNT] = {NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN};
    float gap[FLEX_GUTTER_COUNT] = {NAN, NAN, NAN};
    FlexValue dimensions[2] = {FlexValue_Auto(), FlexValue_Auto()}; // width, height
    FlexValue minDimensions[2];
    FlexValue maxDimensions[2];
    float aspectRatio = NAN; // width / height
};

// The computed layout, edges in the order left, top, right, bottom.
struct FlexLayout {
    float position[4] = {NAN, NAN, NAN, NAN};
    float dimensions[2] = {NAN, NAN};
    float margin[4] = {NAN, NAN, NAN, NAN};
    float padding[4] = {NAN, NAN, NAN, NAN};
    int32_t direction = FLEX_DIRECTION_INHERIT;
    bool hadOverflow = false;
};

struct FlexSize {
    float width;
    float height;
};

struct FlexBox;

// Children's lists are cut from regions of large pages of their own, a freed list kept for the next of its size: a
// container's list then lies among the other containers' lists, in the order the tree was built, not scattered among
// whatever the game keeps on the heap beside its boxes; a large tree's layout reads them in turn.
void* FlexChildList_Take(size_t bytes);
void FlexChildList_Give(void* list, size_t bytes);

template <typename T>
struct FlexChildListAllocator {
    using value_type = T;
    FlexChildListAllocator() = default;
    template <typename U>
    FlexChildListAllocator(const FlexChildListAllocator<U>&)
    {
    }
    T* allocate(size_t n)
    {
        void* list = FlexChildList_Take(n * sizeof(T));
        if (!list)
            throw std::bad_alloc();
        return static_cast<T*>(list);
    }
    void deallocate(T* list, size_t n) { FlexChildList_Give(list, n * sizeof(T)); }
    template <typename U>
    bool operator==(const FlexChildListAllocator<U>&) const
    {
        return true;
    }
};
using FlexChildren = std::vector<FlexBox*, FlexChildListAllocator<FlexBox*>>;

// Sizes of the content box; a mode that is not exactly lets the callback answer its natural size.
using FlexMeasureFunc = FlexSize (*)(FlexBox* box, float width, int32_t widthMode, float height, int32_t heightMode);

struct FlexBoxConfig {
    float pointScaleFactor = 1.0f; // 0: no rounding
};

// The memo of one box's sizes within one calculation (private to the layout).
struct FlexBoxMemo {
    float availableWidth, availableHeight, ownerWidth, ownerHeight;
    float width, height;
    int8_t widthMode, heightMode;
};

// The style as the layout reads it, gathered from the style as set after it changes: lengths split into numbers and
// unit bytes, edges already picked for a left-to-right box, the flex shorthand applied. With the layout's working
// state it fills the box's first two cache lines (the style fills six), and a large tree's layout time follows the
// bytes it reads of each box.
struct FlexPackedStyle {
    // Where each length lies in `unit` and `value`.
    enum : int8_t { BASIS = 0, SIZE = 1, MARGIN = 3, PADDING = 7, LENGTHS = 11 };

    int8_t direction, flexDirection, justifyContent, alignContent, alignItems, alignSelf, positionType, flexWrap,
        display;
    // Start or end given on a margin, padding or border: a right-to-left box picks those edges from the style.
    bool edgesByDirection;
    bool hasInsets; // a position edge given: offsets and insets are read from the style
    bool hasRare;   // the rare values differ from their defaults
    // The style changed since this was gathered; beside the fields so that asking costs no cache line of its own.
    bool stale = true;
    int8_t unit[LENGTHS];
    float grow, shrink;
    float value[LENGTHS];
};

// The packed values few boxes set, on a cache line the layout reads only for the boxes that set them.
struct FlexPackedRare {
    enum : int8_t { MIN_SIZE = 0, MAX_SIZE = 2, LENGTHS = 4 };

    int8_t unit[LENGTHS] = {FLEX_UNIT_UNDEFINED, FLEX_UNIT_UNDEFINED, FLEX_UNIT_UNDEFINED, FLEX_UNIT_UNDEFINED};
    float value[LENGTHS] = {NAN, NAN, NAN, NAN};
    float border[4] = {0, 0, 0, 0}; // left, top, right, bottom; never negative
    float gap[2] = {0, 0};          // column, row; never negative
    float aspectRatio = NAN;
};

struct alignas(64) FlexBox {
    FlexBox();
    ~FlexBox();
    FlexBox(const FlexBox&) = delete;
    FlexBox& operator=(const FlexBox&) = delete;

    // The style as set. A change goes through EditStyle, which has the next layout gather it again.
    const FlexStyle& Style() const { return *m_style; }
    FlexStyle& EditStyle()
    {
        packed.stale = true;
        return *m_style;
    }
    // `packed` from the style, when it changed since it was last gathered.
    void PackStyle();

    // What the layout touches of every box comes first, in three cache lines side by side: the packed style, the
    // working state and the children, then the computed layout it writes; then the rare values, then the memos
    // only containers and measured leaves use.
    FlexPackedStyle packed{};
    uint32_t generation = 0;
    float measured[2] = {0, 0};
    int32_t memoCount = 0;

private:
    friend FlexBox* FlexBox_New(FlexBoxConfig* config);
    friend void FlexBox_Free(FlexBox* box);
    // Where the box lies among the boxes' blocks; fills the room before the children's list.
    uint32_t m_slot = 0;

public:
    FlexChildren children;
    FlexMeasureFunc measure = nullptr;
    FlexLayout layout;
    FlexPackedRare rare;
    FlexBox* parent = nullptr;
    void* context = nullptr;
    FlexBoxMemo memo[4];
    FlexBoxConfig* config = nullptr;

private:
    // Kept apart from the box, among other styles (null only when none could be had): a layout reads the boxes
    // alone, and a large tree's boxes then lie densely, in fewer pages and cache lines.
    FlexStyle* m_style;
};

// --- life: a new box with the config (null: out of memory); freeing removes it from its parent and leaves its
// children parentless. Boxes come from blocks of their own, the first free place first: a tree built parent before
// children lies in memory in the order its layout walks it, also when it is built again after another was freed.
FlexBox* FlexBox_New(FlexBoxConfig* config);
void FlexBox_Free(FlexBox* box);

// --- the tree. Insert refuses (false) a child that has a parent, an index outside 0..count and a parent that has a
// measure callback.
// Moves whenever a box gains or loses a child or a measure callback is set through FlexBox_SetMeasure: what a walk
// found out about a tree's leaves holds while it stands.
uint64_t FlexBox_ShapeVersion();
void FlexBox_SetMeasure(FlexBox* box, FlexMeasureFunc measure);
bool FlexBox_InsertChild(FlexBox* parent, FlexBox* child, int32_t index);
void FlexBox_RemoveChild(FlexBox* parent, FlexBox* child);
void FlexBox_RemoveAllChildren(FlexBox* parent);
int32_t FlexBox_ChildCount(const FlexBox* box);
FlexBox* FlexBox_GetChild(const FlexBox* box, int32_t index); // null outside the children

// --- resolved flex factors and basis as the layout reads them (the flex shorthand applied)
float FlexBox_ResolvedGrow(const FlexBox* box);
float FlexBox_ResolvedShrink(const FlexBox* box);

// --- layout: available width and height (NaN: unconstrained) for the root, and the root's direction.
void FlexBox_CalculateLayout(FlexBox* root, float width, float height, int32_t direction);
