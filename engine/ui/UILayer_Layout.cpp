// Layout and placement: every frame each bound UI layer is laid out for the rectangle of its draw space - leaf
// containers measure their elements for the flex layout - and then its boxes become pixel rectangles into which the
// run-time objects are moved, scaled and clipped.
//
// A natural size with a side of 0 has no aspect: such an element keeps its natural size and its scales rather than
// dividing by it.
#include "ui/UILayer.h"

#include "assets/CSprite.h"
#include "assets/GR_Text.h"
#include "assets/Sprite_Table.h"
#include "core/MemoryManager.h"
#include "core/RValue_Compare.h"
#include "objects/CInstance.h"
#include "render/GR_Surface.h"
#include "rooms/CCamera.h"
#include "rooms/CCameraManager.h"
#include "rooms/CLayer.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Manager.h"
#include "sequences/Sequence_Class.h"
#include "sequences/Sequence_Manager.h"
#include "ui/UILayer_State.h"

#include <algorithm>
#include <cmath>

namespace tq::uilayer {

namespace {

constexpr double kNoGUIOffset = 2147483648.0;
constexpr float kUnbounded = 3.4028235e38f;

float Width(const UIRect& r)
{
    return r.right - r.left + 1;
}

float Height(const UIRect& r)
{
    return r.bottom - r.top + 1;
}

bool HasNoAspect(FlexSize s)
{
    return s.width == 0 || s.height == 0;
}

// The size of a sprite's frame (scaled) rotated by -angle about its scaled origin.
inline FlexSize RotatedSpriteSize(const CSprite* sprite, float scaleX, float scaleY, float angle)
{
    const float rect[4] = {0, 0, float(sprite->width) * scaleX - 1, float(sprite->height) * scaleY - 1};
    if (std::fabs(angle) <= g_MathEpsilon) // the usual unrotated element: the rectangle itself, without a call
        return {rect[2] + 1, rect[3] + 1};
    float bounds[4];
    Rect_RotateBounds(bounds, rect, float(sprite->xoffset) * scaleX, float(sprite->yoffset) * scaleY, -angle);
    return {bounds[2] - bounds[0] + 1, bounds[3] - bounds[1] + 1};
}

CLayerElement* ElementOf(int32_t elementId)
{
    CRoom* room = Room_GetCurrent();
    return room && elementId != -1 ? Layer_GetElement(room, elementId) : nullptr;
}

void SetClip(CLayerElement* e, const UIRect& c)
{
    if (!e->clipRect)
        e->clipRect = static_cast<float*>(MemoryManager::Alloc(4 * sizeof(float), __FILE__, __LINE__, true));
    e->clipRect[0] = c.left;
    e->clipRect[1] = c.top;
    e->clipRect[2] = c.right;
    e->clipRect[3] = c.bottom;
}

// Sequences and sprites: the stretched size of a natural (nw, nh) in R, keeping the aspect when asked.
FlexSize StretchedSize(const FlexElementProps& f, FlexSize natural, float rw, float rh)
{
    float w = f.stretchWidth ? rw : natural.width;
    float h = f.stretchHeight ? rh : natural.height;
    if (!f.keepAspect)
        return {w, h};
    const float ratio = natural.width / natural.height;
    if (f.stretchHeight) {
        const float m = ratio * h;
        if (!f.stretchWidth || w > m)
            w = m;
        else
            h = w / ratio;
    } else {
        h = w / ratio;
    }
    return {w, h};
}

// A sequence's natural size is its canvas (sequences/Sequence_Class.h), unscaled and unrotated; (0, 0) when the
// sequence does not exist.
FlexSize SequenceNaturalSize(int32_t sequence)
{
    const SequenceCanvas canvas = Sequence_Canvas(CSequenceManager::GetSequenceFromID(sequence));
    return {canvas.width, canvas.height};
}

} // namespace

UIRect UILayer_GUIRect()
{
    UIRect r;
    if (State().shell.guiVisibleRect)
        State().shell.guiVisibleRect(&r);
    return r;
}

UIRect UILayer_GetViewRect()
{
    CRoom* room = Room_GetCurrent();
    if (!room)
        return {};
    if (room->m_viewsEnabled) {
        for (const CView& view : room->m_views) {
            if (!view.visible)
                continue;
            if (CCamera* camera = g_CameraManager.GetCamera(view.cameraId))
                return {0, 0, camera->GetViewWidth(), camera->GetViewHeight()};
            if (view.surfaceId >= 0 && GR_Surface_Exists(view.surfaceId))
                return {0, 0, float(GR_Surface_GetWidth(view.surfaceId)), float(GR_Surface_GetHeight(view.surfaceId))};
            return {0, 0, float(view.wport), float(view.hport)};
        }
    }
    return {0, 0, float(room->m_width), float(room->m_height)};
}

void UILayer_LayoutAll(UIRect rect, int32_t space)
{
    // A layout may run scripts (measure functions), which must not see the table move under the walk.
    const std::vector<UILayer*> layers = State().table;
    for (UILayer* layer : layers)
        layer->Layout(rect, space);
}

void UILayer_Relayout(UILayer* layer)
{
    if (layer)
        layer->Layout(layer->lastRect, layer->lastSpace);
}

namespace {

uint64_t g_elementsVersion = 0;

// Moves whenever a layer's walks may meet other containers or elements: a tree's shape, a node's owner or a
// container's element list changed. Each count only grows, so their sum moves whenever one of them does.
uint64_t StructureVersion()
{
    return FlexBox_ShapeVersion() + FlexNode_OwnerVersion() + g_elementsVersion;
}

} // namespace

void UILayer::Layout(UIRect rect, int32_t space)
{
    if (!node)
        return;
    if (const CLayer* bound = GetRoomLayer()) {
        if ((!bound->visible && laidOut) || bound->space != space)
            return;
    }
    lastRect = rect;
    lastSpace = space;
    if (m_walksStructure != StructureVersion()) {
        PrepareWalks();
        m_walksStructure = StructureVersion();
    }
    {
        FlexNodeLayoutScope scope;
        MeasureLeaves();
        FlexBox_CalculateLayout(node, rect.right - rect.left, rect.bottom - rect.top, direction);
    }
    UIRect p = rect;
    double gx = kNoGUIOffset, gy = kNoGUIOffset;
    if (State().shell.guiOffset)
        State().shell.guiOffset(&gx, &gy);
    const float dx = (gx != kNoGUIOffset ? float(gx) : 0) + offsetX;
    const float dy = (gy != kNoGUIOffset ? float(gy) : 0) + offsetY;
    p.left += dx;
    p.right += dx;
    p.top += dy;
    p.bottom += dy;
    Place(p);
    laidOut = true;
}

namespace {

// The steps of a container and of its panels below, in the order of the walk, and the leaves among them.
template <typename Leaves>
void AddWalks(UILayerContainer* container, int32_t parentFrame, int32_t* frames, std::vector<UILayer::PlaceStep>& steps,
              Leaves& leaves, std::vector<UILayerElement*>& leafElements)
{
    const int32_t frame = (*frames)++;
    steps.push_back({container->node, nullptr, parentFrame, container->clipContent});
    // Which containers are leaves changes only with the tree's shape, one of the things the walks are made again for.
    FlexBox_SetMeasure(container->node, container->node->children.empty() ? UILayerContainer_Measure : nullptr);
    if (container->node->children.empty()) {
        leaves.push_back({container->node, FlexNode_Record(container->node), uint32_t(leafElements.size()),
                          uint32_t(container->elements.size())});
        leafElements.insert(leafElements.end(), container->elements.begin(), container->elements.end());
    }
    container->ForEachChildContainer(
        [&](UILayerContainer* child) { AddWalks(child, frame, frames, steps, leaves, leafElements); });
    for (UILayerElement* element : container->elements)
        steps.push_back({nullptr, element, frame, false});
}

// The largest width and height the elements of [first, last) ask of the node's box in the space given, kept on the
// node's record for the rest of the layout when no element's size hangs on the space.
FlexSize MeasureRun(UILayerElement* const* first, UILayerElement* const* last, FlexBox* node, FlexNodeRecord* record,
                    float availableWidth, float availableHeight)
{
    FlexSize size{0, 0};
    bool keep = true;
    for (UILayerElement* const* at = first; at != last; ++at) {
        UILayerElement* element = *at;
        const FlexSize e = element->Measure(node, availableWidth, availableHeight);
        size.width = std::max(size.width, e.width);
        size.height = std::max(size.height, e.height);
        keep = keep && !element->SizeHangsOnSpace();
    }
    record->measured = size;
    record->measuredStamp = keep ? FlexNode_LayoutStamp() : 0;
    return size;
}

} // namespace

void UILayer_ElementsChanged()
{
    ++g_elementsVersion;
}

void UILayer::PrepareWalks()
{
    m_placeSteps.clear();
    m_leaves.clear();
    m_leafElements.clear();
    int32_t frames = 0;
    AddWalks(this, -1, &frames, m_placeSteps, m_leaves, m_leafElements);
    m_placeFrames.resize(size_t(frames));
}

// The flex layout asks a leaf for its size several times; the first ask would measure its elements in the middle
// of the layout's own work, one leaf's chain of reads (record, container, elements, sprite) after another. Measured
// here in one run, the leaves' reads overlap, and every ask finds the size kept. Leaves with a script measure
// function, and leaves an element of which sizes by the space given, are measured by their asks as before.
void UILayer::MeasureLeaves()
{
    for (const Leaf& leaf : m_leaves) {
        UILayerElement* const* first = m_leafElements.data() + leaf.first;
        if (!leaf.record->scriptMeasure)
            MeasureRun(first, first + leaf.count, leaf.node, leaf.record, kUnbounded, kUnbounded);
    }
}

// A walk of the steps in place of the tree: it reads the boxes and the elements, not the containers and the node
// records between them.
void UILayer::Place(const UIRect& rect)
{
    const PlaceFrame outer{rect, rect, false};
    PlaceFrame* next = m_placeFrames.data();
    for (const PlaceStep& step : m_placeSteps) {
        const PlaceFrame& parent = step.frame < 0 ? outer : m_placeFrames[size_t(step.frame)];
        if (step.element) {
            step.element->Place(parent.box, parent.clip, parent.clipOn);
            continue;
        }
        const FlexLayout& l = step.node->layout;
        PlaceFrame& f = *next++;
        f.box.left = parent.box.left + l.position[FLEX_EDGE_LEFT];
        f.box.top = parent.box.top + l.position[FLEX_EDGE_TOP];
        f.box.right = f.box.left + l.dimensions[0] - 1;
        f.box.bottom = f.box.top + l.dimensions[1] - 1;
        f.clip = parent.clip;
        f.clipOn = parent.clipOn;
        if (step.clipContent) {
            f.clip = {std::max(f.box.left, parent.clip.left), std::max(f.box.top, parent.clip.top),
                      std::min(f.box.right, parent.clip.right), std::min(f.box.bottom, parent.clip.bottom)};
            f.clipOn = true;
        }
    }
}

void UILayerContainer::PrepareMeasure()
{
    ForEachChildContainer([](UILayerContainer* child) { child->PrepareMeasure(); });
    // The layout measures a leaf afresh at every layout: nothing needs marking.
    FlexBox_SetMeasure(node, node->children.empty() ? UILayerContainer_Measure : nullptr);
}

namespace {

// A size as the ask's mode takes it: the measured one, the given one, or the smaller of the two.
FlexSize Resolved(float width, int32_t widthMode, float height, int32_t heightMode, FlexSize measured)
{
    auto resolve = [](int32_t mode, float given, float size) {
        return mode == FLEX_MEASURE_UNDEFINED ? size : mode == FLEX_MEASURE_EXACTLY ? given : std::min(given, size);
    };
    return {resolve(widthMode, width, measured.width), resolve(heightMode, height, measured.height)};
}

// A leaf's elements measured (after its script measure, when it has one), and the ask answered. Out of line, and
// taking its sizes by value: the ask answered from the record then keeps them in registers.
[[gnu::noinline]] FlexSize MeasureAfresh(FlexBox* node, FlexNodeRecord* record, float width, int32_t widthMode,
                                         float height, int32_t heightMode)
{
    if (FlexNode_HasScriptMeasure(node)) {
        const FlexSize given = FlexNode_CallScriptMeasure(node, width, widthMode, height, heightMode);
        width = given.width;
        height = given.height;
    }
    const float availableWidth = widthMode == FLEX_MEASURE_UNDEFINED ? kUnbounded : width;
    const float availableHeight = heightMode == FLEX_MEASURE_UNDEFINED ? kUnbounded : height;
    UILayerContainer* owner = record->owner;
    const FlexSize size = owner ? owner->MeasureElements(node, record, availableWidth, availableHeight) : FlexSize{0, 0};
    return Resolved(width, widthMode, height, heightMode, size);
}

} // namespace

// A leaf asked again within the layout reads its record alone, and calls nothing.
FlexSize UILayerContainer_Measure(FlexBox* node, float width, int32_t widthMode, float height, int32_t heightMode)
{
    FlexNodeRecord* record = FlexNode_Record(node);
    const uint64_t stamp = FlexNode_LayoutStamp();
    if (record->measuredStamp != stamp || stamp == 0 || record->scriptMeasure)
        return MeasureAfresh(node, record, width, widthMode, height, heightMode);
    return Resolved(width, widthMode, height, heightMode, record->measured);
}

// The layout asks a leaf for its size several times a pass, in different spaces. Nothing an element measures can
// change within a pass but through a script, so sizes that do not hang on the space are measured once while the
// layout's stamp stands; they are kept on the node's record.
FlexSize UILayerContainer::MeasureElements(FlexBox* node, FlexNodeRecord* record, float availableWidth,
                                           float availableHeight)
{
    UILayerElement* const* first = elements.data();
    return MeasureRun(first, first + elements.size(), node, record, availableWidth, availableHeight);
}

bool UILayerElement::SizeHangsOnSpace() const
{
    const FlexElementProps& f = Flex();
    return f.keepAspect && (f.stretchWidth || f.stretchHeight);
}

FlexSize UILayerElement_KeepAspectSize(FlexBox* node, float availableWidth, float availableHeight,
                                       const FlexElementProps& flex, FlexSize natural)
{
    if (!flex.keepAspect || !(flex.stretchWidth || flex.stretchHeight) || HasNoAspect(natural))
        return natural;
    const bool widthAuto = node->Style().dimensions[0].unit == FLEX_UNIT_AUTO;
    const bool heightAuto = node->Style().dimensions[1].unit == FLEX_UNIT_AUTO;
    const float w = widthAuto ? natural.width : availableWidth;
    const float h = heightAuto ? natural.height : availableHeight;
    const float ratio = natural.width / natural.height;
    if (widthAuto && !heightAuto)
        return {std::fabs(ratio * availableHeight), std::fabs(w / ratio)};
    if (widthAuto && heightAuto) {
        if (ratio > w / h)
            return {natural.width, std::fabs(w / ratio)};
        return {std::fabs(ratio * h), natural.height};
    }
    return {natural.width, std::fabs(availableWidth / ratio)};
}

void UILayerElement::FindRoomElement()
{
    m_roomElement = ElementOf(elementId);
    m_roomElementVersion = Layer_ElementMapVersion();
    m_roomElementId = elementId;
}

// --- instances

FlexSize UILayerInstance::Measure(FlexBox* node, float availableWidth, float availableHeight)
{
    const CInstance* instance = instanceId != -1 ? Instance_FindById(instanceId) : nullptr;
    const CSprite* sprite = instance ? Sprite_Data(instance->i_spriteindex) : nullptr;
    if (!sprite)
        return {0, 0};
    FlexSize natural = RotatedSpriteSize(sprite, std::fabs(data.scaleX), std::fabs(data.scaleY), data.angle);
    return UILayerElement_KeepAspectSize(node, availableWidth, availableHeight, data.flex, natural);
}

void UILayerInstance::Place(const UIRect& r, const UIRect& c, bool clipOn)
{
    CRoom* room = Room_GetCurrent();
    CLayerElement* element = RoomElement();
    if (!element && room && instanceId != -1) {
        // A script took the element away: the instance's element, wherever it is now, is adopted.
        element = Layer_GetInstanceElement(room, instanceId);
        if (element) {
            elementId = element->id;
            element->uiItem = static_cast<UILayerElement*>(this);
        }
    }
    CInstance* instance = element ? static_cast<CLayerInstanceElement*>(element)->instance : nullptr;
    if (!instance)
        return;
    const float rw = Width(r), rh = Height(r);
    float x = data.offsetX, y = data.offsetY;
    const CSprite* sprite = Sprite_Data(instance->i_spriteindex);
    const FlexSize b = sprite ? RotatedSpriteSize(sprite, 1, 1, data.angle) : FlexSize{0, 0};
    const FlexElementProps& f = data.flex;
    if (sprite && !HasNoAspect(b)) {
        const float aspect = b.width / b.height;
        if (f.stretchWidth && f.stretchHeight) {
            float w = rw, h = rh;
            if (f.keepAspect) {
                if (rw > rh * aspect)
                    w = rh * aspect;
                else
                    h = rw / aspect;
            }
            instance->SetImageXScale(w / b.width);
            instance->SetImageYScale(h / b.height);
            if (f.keepAspect) {
                x -= (w - rw) * 0.5f;
                y -= (h - rh) * 0.5f;
            }
        } else if (f.stretchWidth) {
            instance->SetImageXScale(rw / b.width);
            if (f.keepAspect) {
                instance->SetImageYScale(instance->i_imagescalex);
                y -= (b.height * instance->i_imagescaley - rh) * 0.5f;
            }
        } else if (f.stretchHeight) {
            instance->SetImageYScale(rh / b.height);
            if (f.keepAspect) {
                instance->SetImageXScale(instance->i_imagescaley);
                x -= (b.width * instance->i_imagescalex - rw) * 0.5f;
            }
        }
    }
    float px, py;
    UILayerElement_AnchorPoint(r, x, y, f.anchor, &px, &py);
    instance->SetPosition(px, py);
    if (clipOn)
        SetClip(element, c);
}

// --- sequences

FlexSize UILayerSequenceGraphic::Measure(FlexBox* node, float availableWidth, float availableHeight)
{
    return UILayerElement_KeepAspectSize(node, availableWidth, availableHeight, data.flex,
                                         SequenceNaturalSize(data.assetIndex));
}

void UILayerSequenceGraphic::Place(const UIRect& r, const UIRect& c, bool clipOn)
{
    auto* e = static_cast<CLayerSequenceElement*>(RoomElement());
    if (!e || LayerElement_Kind(e) != ELEMENT_SEQUENCE)
        return;
    const FlexElementProps& f = data.flex;
    UILayerElement_AnchorPoint(r, data.offsetX, data.offsetY, f.anchor, &e->x, &e->y);
    const FlexSize natural = f.stretchWidth || f.stretchHeight ? SequenceNaturalSize(data.assetIndex) : FlexSize{0, 0};
    if (!HasNoAspect(natural)) {
        const FlexSize s = StretchedSize(f, natural, Width(r), Height(r));
        e->image_xscale = s.width / natural.width;
        e->image_yscale = s.height / natural.height;
    }
    if (clipOn)
        SetClip(e, c);
}

// --- sprites

FlexSize UILayerSpriteGraphic::Measure(FlexBox* node, float availableWidth, float availableHeight)
{
    const CSprite* sprite = Sprite_Data(data.assetIndex);
    if (!sprite)
        return {0, 0};
    FlexSize natural = RotatedSpriteSize(sprite, std::fabs(data.scaleX), std::fabs(data.scaleY), data.angle);
    return UILayerElement_KeepAspectSize(node, availableWidth, availableHeight, data.flex, natural);
}

void UILayerSpriteGraphic::Place(const UIRect& r, const UIRect& c, bool clipOn)
{
    auto* e = static_cast<CLayerSpriteElement*>(RoomElement());
    if (!e || LayerElement_Kind(e) != ELEMENT_SPRITE)
        return;
    const FlexElementProps& f = data.flex;
    UILayerElement_AnchorPoint(r, data.offsetX, data.offsetY, f.anchor, &e->x, &e->y);
    const CSprite* sprite = f.stretchWidth || f.stretchHeight ? Sprite_Data(data.assetIndex) : nullptr;
    if (sprite) {
        const FlexSize natural{float(sprite->width) * data.scaleX, float(sprite->height) * data.scaleY};
        if (!HasNoAspect(natural)) {
            const FlexSize s = StretchedSize(f, natural, Width(r), Height(r));
            e->image_xscale = s.width / float(sprite->width);
            e->image_yscale = s.height / float(sprite->height);
        }
    }
    e->tiling_area[0] = r.left;
    e->tiling_area[1] = r.top;
    e->tiling_area[2] = Width(r);
    e->tiling_area[3] = Height(r);
    if (clipOn) {
        UIRect clip = c;
        if (f.tileHorizontal) {
            clip.left = std::max(r.left, c.left);
            clip.right = std::min(r.right, c.right);
        }
        if (f.tileVertical) {
            clip.top = std::max(r.top, c.top);
            clip.bottom = std::min(r.bottom, c.bottom);
        }
        SetClip(e, clip);
    } else if (f.tileHorizontal || f.tileVertical) {
        SetClip(e, {f.tileHorizontal ? r.left : c.left, f.tileVertical ? r.top : c.top,
                    f.tileHorizontal ? r.right : c.right, f.tileVertical ? r.bottom : c.bottom});
    }
}

// --- texts

FlexSize UILayerTextItem::MeasureText(float availableWidth) const
{
    auto* e = static_cast<const CLayerTextElement*>(ElementOf(elementId));
    if (!e || LayerElement_Kind(e) != ELEMENT_TEXT || !e->text)
        return {0, 0};
    float w = 0, h = 0;
    if (data.wrap) {
        float wrapWidth = data.frameWidth;
        if (data.flex.stretchWidth)
            wrapWidth = data.scaleX != 0 ? availableWidth / data.scaleX : availableWidth;
        const double clamped = std::isnan(wrapWidth) ? 0 : std::clamp(double(wrapWidth), 0.0, 2147483647.0);
        GR_Text_MeasureFrame(e->text, data.font, int32_t(clamped), true, data.wrapMode ? 1 : 0,
                             data.characterSpacing, data.lineSpacing, data.paragraphSpacing, &w, &h);
    } else {
        GR_Text_MeasureBox(e->text, data.font, data.characterSpacing, data.lineSpacing, data.paragraphSpacing, &w,
                           &h);
    }
    return {w * data.scaleX, h * data.scaleY};
}

bool UILayerTextItem::SizeHangsOnSpace() const
{
    return data.wrap ? data.flex.stretchWidth : UILayerElement::SizeHangsOnSpace();
}

FlexSize UILayerTextItem::Measure(FlexBox* node, float availableWidth, float availableHeight)
{
    const FlexSize measured = MeasureText(availableWidth);
    if (data.wrap)
        return measured;
    return UILayerElement_KeepAspectSize(node, availableWidth, availableHeight, data.flex, measured);
}

void UILayerTextItem::Place(const UIRect& r, const UIRect& c, bool clipOn)
{
    auto* e = static_cast<CLayerTextElement*>(RoomElement());
    if (!e || LayerElement_Kind(e) != ELEMENT_TEXT)
        return;
    const float rw = Width(r), rh = Height(r);
    const FlexSize m = MeasureText(rw);
    const FlexElementProps& f = data.flex;
    if (data.wrap || !(f.stretchWidth || f.stretchHeight)) {
        e->xscale = data.scaleX;
        e->yscale = data.scaleY;
    } else if (!HasNoAspect(m)) {
        const float ratio = m.width / m.height;
        float w = f.stretchWidth ? rw : m.width;
        float h = f.stretchHeight ? rh : m.height;
        if (f.keepAspect) {
            if (f.stretchHeight) {
                if (f.stretchWidth && w <= h * ratio)
                    h = w / ratio;
                else
                    w = h * ratio;
            } else {
                h = w / ratio;
            }
        }
        if (f.stretchWidth || f.keepAspect)
            e->xscale = w * data.scaleX / m.width;
        if (f.stretchHeight || f.keepAspect)
            e->yscale = h * data.scaleY / m.height;
    }
    UILayerElement_AnchorPoint(r, data.offsetX, data.offsetY, f.anchor, &e->x, &e->y);
    e->frame_width = f.stretchWidth && e->xscale != 0 ? rw / e->xscale : data.frameWidth;
    e->frame_height = f.stretchHeight && e->yscale != 0 ? rh / e->yscale : data.frameHeight;
    if (clipOn)
        SetClip(e, c);
}

} // namespace tq::uilayer
