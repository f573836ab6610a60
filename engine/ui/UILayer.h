// UI layers: screen-space layers whose contents are arranged by the flex layout. A UI layer is a tree of
// containers - the layer itself at the root, flex panels below it - each with one layout node (the nodes form the
// same tree) and an ordered list of elements: instances, sequences, sprites and texts.
//
// Life of a UI layer: read from the data file's "UILR" chunk (UILayer_LoadChunk), bound to a room layer of GUI
// space (4) or view space (2) at the first room start of a game run (UILayer_BindAll), where every element becomes
// an ordinary element of that room layer; laid out every frame before the layers of its space are drawn
// (UILayer_LayoutAll), which moves, scales and clips those elements into the computed boxes; freed at game end and
// restart (UILayer_FreeAll), and built again from the kept chunk at a restart (UILayer_Reload).
//
// Two rectangle conventions meet here: the rectangle handed to Layout spans right - left by bottom - top; the
// rectangles placement makes for boxes and elements are pixel-inclusive (right = left + width - 1).
//
// Ownership: the table owns the UI layers, a container its elements, a layout node its flex panel (deleting the node
// deletes the panel). A parent container keeps no pointer to its panels: they are the owners of its node's children,
// and every walk visits them first, in node order, then the container's own elements. Deleting a UI layer detaches
// it from every node of its tree, so that no node record is left naming a freed container. Main thread only.
#pragma once

#include "core/RValue.h"
#include "rooms/Layer_Manager.h"
#include "ui/FlexNode.h"
#include "ui/flex/FlexBox.h"

#include <cstdint>
#include <string>
#include <vector>

class CLayer;
class CCode;
class IBuffer;
struct GameDataChunk;

namespace tq::uilayer {

struct UIRect {
    float left = 0, top = 0, right = 0, bottom = 0;
};

enum Origin : int32_t {
    TopLeft,
    TopCentre,
    TopRight,
    MiddleLeft,
    MiddleCentre,
    MiddleRight,
    BottomLeft,
    BottomCentre,
    BottomRight,
    Custom,
};

struct OriginName {
    const char* name;
    Origin value;
};
extern const OriginName OriginNames[10];
// The value of the exact name (case-sensitive); std::invalid_argument "Unrecognised constant value" otherwise.
Origin Origin_FromName(const char* text);
// The name of the value; null outside the table.
const char* Origin_Name(int32_t value);

// A container node's style as a flex container; the numbers are the flex layout's and pass through unchanged.
struct ContainerFlexProperties {
    int32_t alignItems = 0, flexDirection = 0, flexWrap = 0, alignContent = 0;
    float gapRow = 0, gapColumn = 0;
    FlexValue paddingLeft{0, 0}, paddingRight{0, 0}, paddingTop{0, 0}, paddingBottom{0, 0};
    int32_t justifyContent = 0, direction = 0;

    void Apply(FlexBox* node) const;
};

struct FlexElementProps {
    bool visible = true; // carried and written back; nothing reads it
    int32_t anchor = TopLeft;
    bool stretchWidth = false, stretchHeight = false;
    bool tileHorizontal = false, tileVertical = false;
    bool keepAspect = false;
};

struct InstanceElementData {
    int32_t order = 0;
    int32_t objectIndex = -1;
    int32_t instanceId = -1; // negative: a new id at creation
    ZZObjectBase* instanceVariables = nullptr;
    int32_t preCreateCode = -1, creationCode = -1; // code table indices
    float offsetX = 0, offsetY = 0, scaleX = 1, scaleY = 1, imageSpeed = 1, imageIndex = 1;
    uint32_t colour = 0;
    float angle = 0;
    FlexElementProps flex;
};

// Sequences and sprites.
struct GraphicElementData {
    int32_t order = 0;
    const char* name = nullptr; // in the data file image, or none
    int32_t assetIndex = -1;
    float offsetX = 0, offsetY = 0, scaleX = 1, scaleY = 1;
    uint32_t colour = 0;
    float imageSpeed = 1;
    int32_t speedType = 0;
    float frame = 0; // head position or image index
    float angle = 0;
    FlexElementProps flex;
};

struct TextElementData {
    int32_t order = 0;
    const char* name = nullptr;
    float offsetX = 0, offsetY = 0;
    int32_t font = -1;
    float scaleX = 1, scaleY = 1, angle = 0;
    uint32_t colour = 0;
    float originX = 0, originY = 0;
    int32_t origin = 0;
    std::string text;
    int32_t alignment = 0;
    float characterSpacing = 0, lineSpacing = 0, paragraphSpacing = 0;
    float frameWidth = 0, frameHeight = 0;
    bool wrap = false, wrapMode = false;
    FlexElementProps flex;
};

class UILayerBase {
public:
    virtual ~UILayerBase() = default;
};

class UILayerRoot : public UILayerBase {
public:
    virtual void Bind(int32_t depth) = 0;
    virtual void Unbind() = 0;
    virtual void Layout(UIRect rect, int32_t space) = 0;
};

class UILayerChild : public UILayerBase {};

class UILayerElement {
public:
    // Deletes the run-time layer element, when one was made, from the current room.
    virtual ~UILayerElement();
    // Makes the run-time object on the layer; nothing when it exists already.
    virtual void CreateRuntime(CLayer* layer, bool runEvents) = 0;
    // The size the element asks of its box.
    virtual FlexSize Measure(FlexBox* node, float availableWidth, float availableHeight) = 0;
    // Moves, scales and clips the run-time object into R (pixel-inclusive).
    virtual void Place(const UIRect& rect, const UIRect& clip, bool clipOn) = 0;
    // out (released first) becomes a new struct: the element's struct form.
    virtual void ToStruct(RValue* out) const = 0;
    virtual const FlexElementProps& Flex() const = 0;
    // True when Measure's answer changes with the space given: a kept aspect over a stretched side.
    virtual bool SizeHangsOnSpace() const;

    int32_t order = 0;
    int32_t elementId = -1;

protected:
    // The run-time element of elementId in the current room (null when none), looked up again only after the
    // rooms' elements or the id changed.
    CLayerElement* RoomElement()
    {
        if (Layer_ElementMapVersion() != m_roomElementVersion || elementId != m_roomElementId) [[unlikely]]
            FindRoomElement();
        return m_roomElement;
    }

private:
    void FindRoomElement();

    CLayerElement* m_roomElement = nullptr;
    uint64_t m_roomElementVersion = ~uint64_t(0); // Layer_ElementMapVersion() at the last look-up
    int32_t m_roomElementId = -1;
};

class UILayerContainer : public UILayerBase {
public:
    // Deletes the elements in order.
    ~UILayerContainer() override;
    virtual bool IsRoot() const = 0;

    bool GetClipContent() const { return clipContent; }
    // The largest order among the own elements, from 0.
    int32_t GetMaxElementOrder() const;
    void OffsetElementOrders(int32_t delta);
    // out (released first): a new array of the elements' struct forms.
    void ElementsToArray(RValue* out) const;
    // Reads an array of element structs into new elements (runtime errors for bad entries).
    void ElementsFromArray(const RValue* array);

    void CreateRuntime(CLayer* layer, bool runEvents);
    void SetVisible(bool visible);
    void PrepareMeasure();
    // The largest width and height the elements ask of the node's box in the space given, kept on the node's record
    // for the rest of the layout when no element's size hangs on the space.
    FlexSize MeasureElements(FlexBox* node, FlexNodeRecord* record, float availableWidth, float availableHeight);
    // The panels below, in node order.
    template <typename F>
    void ForEachChildContainer(F f) const
    {
        for (FlexBox* child : node->children) {
            if (UILayerContainer* owner = FlexNode_GetOwner(child))
                f(owner);
        }
    }

    std::vector<UILayerElement*> elements;
    FlexBox* node = nullptr; // not freed with the container
    bool clipContent = false;

};

class UILayer final : public UILayerRoot, public UILayerContainer, public ContainerFlexProperties {
public:
    // Detaches itself from every node of its tree (the nodes stay), then the elements go.
    ~UILayer() override;
    bool IsRoot() const override { return true; }
    void Bind(int32_t depth) override;
    void Unbind() override;
    void Layout(UIRect rect, int32_t space) override;

    FlexBox* GetRootNode() const { return node; }
    // The bound room layer while it lives in the current room; null before Bind, after Unbind and once a script
    // destroyed it.
    CLayer* GetRoomLayer() const;
    float GetOffsetX() const { return offsetX; }
    float GetOffsetY() const { return offsetY; }
    void SetOffsetX(float x) { offsetX = x; }
    void SetOffsetY(float y) { offsetY = y; }
    // 4 for kind 1, 2 for kind 2, 1 for any other.
    int32_t Space() const;

    std::string name;
    int32_t kind = 0;
    bool visible = true;
    bool laidOut = false;
    CLayer* roomLayer = nullptr;
    int32_t roomLayerId = -1; // layers go back to a pool: the id tells the bound one from its slot's next use
    UIRect lastRect;
    int32_t lastSpace = 0;
    float offsetX = 0, offsetY = 0;

    // One step of placement: a container's box made from its parent's (element null), or an element placed into
    // its container's box. The steps run in the order of the tree walk: a container, its panels' steps, then its
    // own elements.
    struct PlaceStep {
        FlexBox* node;            // a container's node; null for an element
        UILayerElement* element;  // null for a container
        int32_t frame;            // the parent's box (a container) or the container's box (an element); -1: none
        bool clipContent;         // a container's
    };
    // A container's box as placement made it, and the clip its content takes.
    struct PlaceFrame {
        UIRect box, clip;
        bool clipOn;
    };

private:
    // The steps and the leaves (each given the measure), made again when the tree's shape, a node's owner or a
    // container's elements changed.
    void PrepareWalks();
    // Within the layout, before the flex layout asks: each leaf's elements measured and kept on its node's record.
    void MeasureLeaves();
    void Place(const UIRect& rect);

    // The containers whose nodes have no children, in the walk's order: each node, its record and its elements (a
    // run of m_leafElements).
    struct Leaf {
        FlexBox* node;
        FlexNodeRecord* record;
        uint32_t first, count;
    };
    std::vector<Leaf> m_leaves;
    std::vector<UILayerElement*> m_leafElements;
    std::vector<PlaceStep> m_placeSteps;
    std::vector<PlaceFrame> m_placeFrames;
    uint64_t m_walksStructure = ~uint64_t(0); // the structure's version the walks were made at
};

class UILayerFlexPanel final : public UILayerChild, public UILayerContainer {
public:
    // Takes the node (neither made nor inserted here), reads the elements of the array when one is given.
    UILayerFlexPanel(FlexBox* node, const RValue* elements, bool clipContent);
    bool IsRoot() const override { return false; }

    // The node's style as a flex item, as the chunk gave it (zero for panels made from structs).
    FlexValue width{0, 0}, height{0, 0}, minWidth{0, 0}, minHeight{0, 0}, maxWidth{0, 0}, maxHeight{0, 0};
    FlexValue left{0, 0}, right{0, 0}, top{0, 0}, bottom{0, 0};
    int32_t positionType = 0, alignSelf = 0;
    FlexValue marginLeft{0, 0}, marginRight{0, 0}, marginTop{0, 0}, marginBottom{0, 0};
    float flexGrow = 0, flexShrink = 0;
};

// An element made from its kind's record, which carries its order and flex properties.
template <typename Data>
class UILayerElementOf : public UILayerElement {
public:
    explicit UILayerElementOf(const Data& record) : data(record) { order = record.order; }
    const FlexElementProps& Flex() const override { return data.flex; }

    Data data;
};

class UILayerInstance final : public UILayerElementOf<InstanceElementData> {
public:
    using UILayerElementOf::UILayerElementOf;
    ~UILayerInstance() override;
    void CreateRuntime(CLayer* layer, bool runEvents) override;
    FlexSize Measure(FlexBox* node, float availableWidth, float availableHeight) override;
    void Place(const UIRect& rect, const UIRect& clip, bool clipOn) override;
    void ToStruct(RValue* out) const override;

    int32_t instanceId = -1; // the instance it made
};

class UILayerSequenceGraphic final : public UILayerElementOf<GraphicElementData> {
public:
    using UILayerElementOf::UILayerElementOf;
    void CreateRuntime(CLayer* layer, bool runEvents) override;
    FlexSize Measure(FlexBox* node, float availableWidth, float availableHeight) override;
    void Place(const UIRect& rect, const UIRect& clip, bool clipOn) override;
    void ToStruct(RValue* out) const override;
};

class UILayerSpriteGraphic final : public UILayerElementOf<GraphicElementData> {
public:
    using UILayerElementOf::UILayerElementOf;
    void CreateRuntime(CLayer* layer, bool runEvents) override;
    FlexSize Measure(FlexBox* node, float availableWidth, float availableHeight) override;
    void Place(const UIRect& rect, const UIRect& clip, bool clipOn) override;
    void ToStruct(RValue* out) const override;
};

class UILayerTextItem final : public UILayerElementOf<TextElementData> {
public:
    using UILayerElementOf::UILayerElementOf;
    void CreateRuntime(CLayer* layer, bool runEvents) override;
    FlexSize Measure(FlexBox* node, float availableWidth, float availableHeight) override;
    void Place(const UIRect& rect, const UIRect& clip, bool clipOn) override;
    void ToStruct(RValue* out) const override;
    bool SizeHangsOnSpace() const override;
    // The text's size at the available width, scaled; (0, 0) while its layer element is missing.
    FlexSize MeasureText(float availableWidth) const;
};

// --- the subsystem's state
const std::vector<UILayer*>& UILayerTable();
int32_t UILayer_ElementOrderCounter();
bool UILayer_IsBound();

UILayer* UILayer_FindByName(const char* name);
UILayer* UILayer_FindForLayer(const CLayer* roomLayer);

// What the UI layers ask of the shell above them. Unset: the GUI rectangle is (0, 0, 0, 0) and no GUI offset is set.
struct UILayerShellHooks {
    void (*guiVisibleRect)(UIRect* out) = nullptr;
    // The display's GUI offsets; 2147483648.0 means unset.
    void (*guiOffset)(double* x, double* y) = nullptr;
};
void UILayer_SetShellHooks(const UILayerShellHooks& hooks);
// The flexpanel nodes' owner hooks and the room elements' UI hooks; idempotent.
void UILayer_InstallHooks();

// --- loading (UILayer_Chunk.cpp)
// Reads the chunk whole: every offset, count and text is checked first, and a bad one fails the load (reported
// naming UILR and the offset) with nothing built. The body stays where it lies and is read again by Reload.
bool UILayer_LoadChunk(const GameDataChunk& chunk);
// The layers of the kept chunk built again; nothing when none was read.
void UILayer_Reload();
// Forgets the kept chunk (a new data file).
void UILayer_ForgetChunk();

// The token of a code block for the debugger: never a process address. Compiled blocks are always 0; bytecode
// blocks ask the source installed here (0 without one).
using UILayerCodeToken = uint64_t (*)(const CCode* block);
void UILayer_SetCodeTokenSource(UILayerCodeToken source);
// The creation-code name of a debug-information entry; null when there is none.
using UILayerCreationCodeName = const char* (*)(int64_t entry);
// The UI-layer section of the debugger's game-data packet: u32 count, then per instance node with an object and a
// live creation block: u32 block id, u64 token, u32 name length (NUL included) with the text and its NUL ("<null>"
// without a name), u32 object index.
void UILayer_WriteDebugCreationCode(IBuffer* buffer, int32_t firstNameIndex, UILayerCreationCodeName nameOf);

// --- binding (UILayer_Bind.cpp)
// Once per game run, at the first room start: room layers of depths 1, 2, ... in table order, run-time objects,
// and a first layout. A layer of kind 0 is reported once and skipped.
void UILayer_BindAll();
// Unbinds and deletes every UI layer; the order counter back to 10; not bound.
void UILayer_FreeAll();

// --- layout (UILayer_Layout.cpp)
// A container's element list changed: the layers' walks are made again.
void UILayer_ElementsChanged();
void UILayer_LayoutAll(UIRect rect, int32_t space);
void UILayer_Relayout(UILayer* layer);
// (0, 0, w, h): the first visible view's camera size (its surface's or port's without a camera); the room's size with
// views off or none visible.
UIRect UILayer_GetViewRect();
UIRect UILayer_GUIRect();
// The flex layout's measure callback of leaf containers.
FlexSize UILayerContainer_Measure(FlexBox* node, float width, int32_t widthMode, float height, int32_t heightMode);
// The size of an element that keeps its aspect while stretched; the natural size otherwise, and when that has a side
// of 0 (which has no aspect).
FlexSize UILayerElement_KeepAspectSize(FlexBox* node, float availableWidth, float availableHeight,
                                       const FlexElementProps& flex, FlexSize natural);
// The anchor's point of R plus (dx, dy); Custom and unknown anchors are (dx, dy) alone. Inline: every placement
// asks it.
inline void UILayerElement_AnchorPoint(const UIRect& r, float dx, float dy, int32_t anchor, float* x, float* y)
{
    if (anchor < TopLeft || anchor > BottomRight) {
        *x = dx;
        *y = dy;
        return;
    }
    const int32_t column = anchor % 3, row = anchor / 3;
    const float xs[] = {r.left, r.left + (r.right - r.left + 1) * 0.5f, r.right};
    const float ys[] = {r.top, r.top + (r.bottom - r.top + 1) * 0.5f, r.bottom};
    *x = xs[column] + dx;
    *y = ys[row] + dy;
}

} // namespace tq::uilayer
