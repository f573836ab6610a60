// The UI layer model: the state record, the origin names, the containers' common operations, destruction, and the
// hooks through which flexpanel nodes and room elements reach their UI-layer owners.
#include "ui/UILayer.h"

#include "core/GC.h"
#include "core/RefArray.h"
#include "core/ZZObjectBase.h"
#include "rooms/CLayer.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Manager.h"
#include "rooms/Layer_Sprite.h"
#include "rooms/Layer_Text.h"
#include "rooms/Layer_UIHooks.h"
#include "ui/UILayer_State.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tq::uilayer {

UILayerState& State()
{
    static UILayerState state;
    return state;
}

const OriginName OriginNames[10] = {
    {"TopLeft", TopLeft},       {"TopCentre", TopCentre},         {"TopRight", TopRight},
    {"MiddleLeft", MiddleLeft}, {"MiddleCentre", MiddleCentre},   {"MiddleRight", MiddleRight},
    {"BottomLeft", BottomLeft}, {"BottomCentre", BottomCentre},   {"BottomRight", BottomRight},
    {"Custom", Custom},
};

Origin Origin_FromName(const char* text)
{
    for (const OriginName& entry : OriginNames) {
        if (std::strcmp(entry.name, text) == 0)
            return entry.value;
    }
    throw std::invalid_argument("Unrecognised constant value");
}

const char* Origin_Name(int32_t value)
{
    for (const OriginName& entry : OriginNames) {
        if (entry.value == value)
            return entry.name;
    }
    return nullptr;
}

const std::vector<UILayer*>& UILayerTable()
{
    return State().table;
}

int32_t UILayer_ElementOrderCounter()
{
    return State().elementOrderCounter;
}

bool UILayer_IsBound()
{
    return State().bound;
}

UILayer* UILayer_FindByName(const char* name)
{
    for (UILayer* layer : State().table) {
        if (layer->name == name)
            return layer;
    }
    return nullptr;
}

UILayer* UILayer_FindForLayer(const CLayer* roomLayer)
{
    for (UILayer* layer : State().table) {
        if (roomLayer && layer->GetRoomLayer() == roomLayer)
            return layer;
    }
    return nullptr;
}

void UILayer_SetShellHooks(const UILayerShellHooks& hooks)
{
    State().shell = hooks;
}

// --- containers

UILayerContainer::~UILayerContainer()
{
    for (UILayerElement* element : elements)
        delete element;
}

int32_t UILayerContainer::GetMaxElementOrder() const
{
    int32_t maximum = 0;
    for (const UILayerElement* element : elements)
        maximum = std::max(maximum, element->order);
    return maximum;
}

void UILayerContainer::OffsetElementOrders(int32_t delta)
{
    for (UILayerElement* element : elements)
        element->order += delta;
}

void UILayerContainer::ElementsToArray(RValue* out) const
{
    RValue_Free(out);
    Array_FromReals(out, 0);
    for (const UILayerElement* element : elements) {
        RValue entry;
        RValue_InitUnset(&entry);
        element->ToStruct(&entry);
        Array_AppendValue(out, &entry);
        RValue_Free(&entry);
    }
}

UILayerElement::~UILayerElement()
{
    CRoom* room = Room_GetCurrent();
    if (elementId != -1 && room)
        Layer_DeleteElement(room, elementId, false, true, true);
}

// --- UI layers

namespace {

// Every node below the root, children first; the root's own record is left to the caller.
void DeleteSubtree(FlexBox* root)
{
    while (!root->children.empty())
        FlexNode_Delete(root->children.back(), true);
}

} // namespace

UILayer::~UILayer()
{
    // The nodes go with their layer: a node record never outlives the container it names.
    if (node) {
        FlexNode_SetOwner(node, nullptr);
        DeleteSubtree(node);
        FlexNode_Delete(node, false);
        node = nullptr;
    }
}

int32_t UILayer::Space() const
{
    return kind == 1 ? LAYER_SPACE_GUI : kind == 2 ? LAYER_SPACE_VIEW : LAYER_SPACE_ROOM;
}

UILayerFlexPanel::UILayerFlexPanel(FlexBox* panelNode, const RValue* elementArray, bool clip)
{
    node = panelNode;
    if (elementArray)
        ElementsFromArray(elementArray);
    clipContent = clip;
}

// --- the hooks

namespace {

UILayer* AsLayer(UILayerContainer* owner)
{
    return owner && owner->IsRoot() ? static_cast<UILayer*>(owner) : nullptr;
}

// A layer whose root node is being deleted by a script's tree (a root inserted as a child elsewhere): the layer
// leaves the table with its run-time objects; its nodes are the deletion's.
void DestroyOwner(UILayerContainer* owner)
{
    UILayer* layer = AsLayer(owner);
    if (!layer) {
        delete owner;
        return;
    }
    auto& table = State().table;
    table.erase(std::remove(table.begin(), table.end(), layer), table.end());
    layer->node = nullptr;
    layer->Unbind();
    delete static_cast<UILayerContainer*>(layer);
}

// A description's elements: a panel's old owner (and its run-time objects) makes way for the new one; a UI layer's
// root keeps its layer and takes the elements.
UILayerContainer* NewPanel(FlexBox* node, const RValue* elements, bool clip)
{
    UILayerContainer* old = FlexNode_GetOwner(node);
    if (old && old->IsRoot()) {
        if (elements)
            old->ElementsFromArray(elements);
        return old;
    }
    FlexNode_SetOwner(node, nullptr);
    delete old;
    return new UILayerFlexPanel(node, elements, clip);
}

void WriteStruct(UILayerContainer* owner, ZZObjectBase* out)
{
    RValue array;
    RValue_InitUnset(&array);
    owner->ElementsToArray(&array);
    out->AddValue("layerElements", &array, 0);
    RValue_Free(&array);
    out->AddBool("clipContent", owner->GetClipContent(), 0);
}

void LayOutLayer(UILayerContainer* owner)
{
    UILayer* layer = AsLayer(owner);
    if (!layer)
        return;
    if (layer->kind == 1)
        layer->Layout(UILayer_GUIRect(), LAYER_SPACE_GUI);
    else if (layer->kind == 2)
        layer->Layout(UILayer_GetViewRect(), LAYER_SPACE_VIEW);
}

// A child inserted into a UI layer's tree: measurement prepared for its parent, its panels' run-time objects made
// (their instances get their creation events), and the layer laid out again.
void InsertedIntoLayer(UILayerContainer* owner, FlexBox* parent, FlexBox* child)
{
    UILayer* layer = AsLayer(owner);
    if (UILayerContainer* parentOwner = FlexNode_GetOwner(parent))
        parentOwner->PrepareMeasure();
    UILayerContainer* childOwner = FlexNode_GetOwner(child);
    if (CLayer* roomLayer = layer ? layer->GetRoomLayer() : nullptr; roomLayer && childOwner)
        childOwner->CreateRuntime(roomLayer, true);
    LayOutLayer(owner);
}

template <typename Element>
Element* ItemOf(void* uiItem)
{
    return static_cast<Element*>(static_cast<UILayerElement*>(uiItem));
}

// layer_sprite_x and _y on a UI layer's sprite: the layer is laid out first, then the item's offset moves by what
// still lies between the asked and the placed position; the element follows at the next layout.
void MoveSprite(CLayerSpriteElement* element, int32_t axis, float delta)
{
    float& field = axis == 0 ? element->x : element->y;
    const float target = field + delta;
    UILayer_Relayout(UILayer_FindForLayer(element->layer));
    auto* item = ItemOf<UILayerSpriteGraphic>(element->uiItem);
    (axis == 0 ? item->data.offsetX : item->data.offsetY) += target - field;
}

// layer_text_x and _y move the item's offset as sprites do; the scales go to the item as they are.
void PlaceText(CLayerTextElement* element, LayerTextPlacement field, float value)
{
    auto* item = ItemOf<UILayerTextItem>(element->uiItem);
    switch (field) {
    case kPlaceX:
    case kPlaceY:
        UILayer_Relayout(UILayer_FindForLayer(element->layer));
        (field == kPlaceX ? item->data.offsetX : item->data.offsetY) +=
            value - (field == kPlaceX ? element->x : element->y);
        return;
    case kPlaceXScale:
        item->data.scaleX = value;
        return;
    case kPlaceYScale:
        item->data.scaleY = value;
        return;
    }
}

bool GetOffset(const CLayer* roomLayer, int32_t axis, float* out)
{
    UILayer* layer = UILayer_FindForLayer(roomLayer);
    if (layer)
        *out = axis == 0 ? layer->GetOffsetX() : layer->GetOffsetY();
    return layer != nullptr;
}

void SetOffset(const CLayer* roomLayer, int32_t axis, float value)
{
    if (UILayer* layer = UILayer_FindForLayer(roomLayer))
        axis == 0 ? layer->SetOffsetX(value) : layer->SetOffsetY(value);
}

void Shown(const CLayer* roomLayer)
{
    if (!roomLayer->name)
        return;
    UILayer* layer = UILayer_FindByName(roomLayer->name);
    if (!layer)
        return;
    if (roomLayer->space == LAYER_SPACE_GUI)
        layer->Layout(UILayer_GUIRect(), LAYER_SPACE_GUI);
    else if (roomLayer->space == LAYER_SPACE_VIEW)
        layer->Layout(UILayer_GetViewRect(), LAYER_SPACE_VIEW);
}

bool RootNode(const char* name, RValue* out)
{
    UILayer* layer = UILayer_FindByName(name);
    if (!layer || !layer->GetRootNode())
        return false;
    FlexNode_ToValue(layer->GetRootNode(), out);
    return true;
}

void LayoutView(float width, float height)
{
    UILayer_LayoutAll({0, 0, width, height}, LAYER_SPACE_VIEW);
}

} // namespace

void UILayer_InstallHooks()
{
    FlexOwnerHooks owners;
    owners.isRoot = [](UILayerContainer* owner) { return owner->IsRoot(); };
    owners.destroy = DestroyOwner;
    owners.newPanel = NewPanel;
    owners.setVisible = [](UILayerContainer* owner, bool visible) { owner->SetVisible(visible); };
    owners.writeStruct = WriteStruct;
    owners.maxElementOrder = [](UILayerContainer* owner) { return owner->GetMaxElementOrder(); };
    owners.offsetElementOrders = [](UILayerContainer* owner, int32_t delta) { owner->OffsetElementOrders(delta); };
    owners.insertedIntoLayer = InsertedIntoLayer;
    owners.layOutLayer = LayOutLayer;
    FlexNode_SetOwnerHooks(owners);
    LayerSprite_SetUIHook(MoveSprite);
    LayerText_SetUIHook(PlaceText);
    LayerUIHooks rooms;
    rooms.getOffset = GetOffset;
    rooms.setOffset = SetOffset;
    rooms.shown = Shown;
    rooms.rootNode = RootNode;
    rooms.layoutView = LayoutView;
    Layer_SetUIHooks(rooms);
}

} // namespace tq::uilayer
