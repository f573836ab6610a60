// Binding: a UI layer gets a room layer of its space and each element becomes a run-time object on it - an instance,
// a sequence element with its sequence instance, a sprite element or a text element. The room layers of view and GUI
// space travel from room to room, so binding happens once per game run.
#include "ui/UILayer.h"

#include "core/Console.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "objects/CInstance.h"
#include "objects/Event_Dispatch.h"
#include "rooms/CLayer.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Manager.h"
#include "rooms/Layer_Pools.h"
#include "script/Code_Main.h"
#include "script/Event_Numbers.h"
#include "ui/UILayer_State.h"

namespace tq::uilayer {

namespace {

// Alpha is the top byte, scaled to 0..1: 0x80FFFFFF gives 128 / 255, about 0.5. The lower 24 bits
// are masked out separately as the blend colour.
float Alpha(uint32_t colour)
{
    return float(colour >> 24) / 255.0f;
}

// One stretched axis is enough. Instances, sequences and sprites then drop their own angle and are
// created with 0.
bool Stretched(const FlexElementProps& flex)
{
    return flex.stretchWidth || flex.stretchHeight;
}

// A container without a node counts as displayed.
bool DisplayNone(const FlexBox* node)
{
    return node && node->Style().display == FLEX_DISPLAY_NONE;
}

// Adds the element to the layer; its id, -1 when the room refused it (the element went back to its pool).
int32_t AddToLayer(CLayer* layer, CLayerElement* element, int32_t order, const char* name, void* owner)
{
    element->order = order;
    element->name = name;
    // The owner passes through void*, so callers cast to UILayerElement* first. A pointer to the
    // derived class might differ in address and be misread when it is cast back.
    element->uiItem = owner;
    return Layer_AddElement(Room_GetCurrent(), layer, element, true);
}

} // namespace

// --- UI layers

void UILayer::Bind(int32_t depth)
{
    CRoom* room = Room_GetCurrent();
    roomLayer = Layer_Create(room, depth, name.c_str(), Space());
    if (!roomLayer)
        return;
    roomLayerId = roomLayer->id;
    // Must be set before CreateRuntime, which reads it to decide whether new instances start
    // deactivated.
    roomLayer->visible = visible;
    CreateRuntime(roomLayer, false);
}

void UILayer::Unbind()
{
    if (CRoom* room = Room_GetCurrent(); room && roomLayerId != -1)
        room->DeleteLayer(roomLayerId);
    // Cleared even when there is no room, so a second call finds -1 and deletes nothing.
    roomLayer = nullptr;
    roomLayerId = -1;
}

// The stored pointer may outlive the layer. It is returned only if the current room still finds
// the id and finds that same layer under it; otherwise the result is null.
CLayer* UILayer::GetRoomLayer() const
{
    CRoom* room = Room_GetCurrent();
    return roomLayer && room && Layer_FindById(room, roomLayerId) == roomLayer ? roomLayer : nullptr;
}

void UILayer_BindAll()
{
    UILayerState& s = State();
    if (s.bound)
        return;
    const UIRect gui = UILayer_GUIRect(), view = UILayer_GetViewRect();
    // Depths follow the table order. A skipped layer still uses one up: of three layers with the
    // middle one of kind 0, the others get 1 and 3.
    int32_t depth = 1;
    for (UILayer* layer : s.table) {
        // A layer of kind 0 belongs to no draw space: it stays unbound, and says so once.
        if (layer->kind == 0) {
            g_ReleaseConsole.Output("UI layer \"%s\" has no kind and is not bound\n", layer->name.c_str());
            ++depth;
            continue;
        }
        // Binding comes before layout, so the run-time elements already exist when the layer is
        // laid out.
        layer->Bind(depth);
        if (layer->kind == 1)
            layer->Layout(gui, LAYER_SPACE_GUI);
        else if (layer->kind == 2)
            layer->Layout(view, LAYER_SPACE_VIEW);
        ++depth;
    }
    s.bound = true;
}

void UILayer_FreeAll()
{
    UILayerState& s = State();
    // Every layer is unbound before the first one is deleted, so no layer is taken apart while
    // another has already gone.
    for (UILayer* layer : s.table)
        layer->Unbind();
    for (UILayer* layer : s.table)
        delete layer;
    s.table.clear();
    // Order numbers and the bound flag go back to their start along with the table, so that
    // UILayer_BindAll can work again on a newly filled one.
    s.elementOrderCounter = kFirstElementOrder;
    s.bound = false;
}

// --- containers

void UILayerContainer::CreateRuntime(CLayer* layer, bool runEvents)
{
    // Child containers go first, so their elements are created before this container's own.
    ForEachChildContainer([&](UILayerContainer* child) { child->CreateRuntime(layer, runEvents); });
    for (UILayerElement* element : elements)
        element->CreateRuntime(layer, runEvents);
    // Comes last because SetVisible reaches elements through their elementId, which they get only
    // on creation.
    if (DisplayNone(node))
        SetVisible(false);
}

void UILayerContainer::SetVisible(bool visible)
{
    // A hidden node overrides the request and the forced false is passed down. Showing a parent
    // therefore leaves a child with display none, and all below it, hidden.
    if (DisplayNone(node))
        visible = false;
    ForEachChildContainer([&](UILayerContainer* child) { child->SetVisible(visible); });
    CRoom* room = Room_GetCurrent();
    for (UILayerElement* element : elements) {
        // Elements not created yet, or no longer found in the room, are skipped.
        if (CLayerElement* e = room && element->elementId != -1 ? Layer_GetElement(room, element->elementId) : nullptr)
            e->shown = visible;
    }
}

// --- elements

UILayerInstance::~UILayerInstance()
{
    if (data.instanceVariables)
        ObjectContainer_Remove(data.instanceVariables);
}

void UILayerInstance::CreateRuntime(CLayer* layer, bool runEvents)
{
    CRoom* room = Room_GetCurrent();
    // An elementId other than -1 means the run-time object exists, so a repeated call does not
    // create a second one. The other element types use the same guard.
    if (elementId != -1 || !room)
        return;
    // A negative stored id asks for a new one; otherwise the instance keeps the id from the data.
    const int32_t id = data.instanceId < 0 ? Instance_TakeNextId() : data.instanceId;
    auto* instance = new CInstance(data.offsetX, data.offsetY, id, data.objectIndex, true);
    instance->m_pCreationCode = Code_GetBlock(data.creationCode);
    instance->m_pPreCreateCode = Code_GetBlock(data.preCreateCode);
    instance->SetImageXScale(data.scaleX);
    instance->SetImageYScale(data.scaleY);
    instance->i_imagespeed = data.imageSpeed;
    instance->i_imageindex = data.imageIndex;
    instance->SetImageBlend(data.colour & 0xFFFFFF);
    instance->SetImageAlpha(Alpha(data.colour));
    instance->UpdateSimpleDrawFlag();
    instance->SetImageAngle(data.angle);
    instance->RebuildPhysicsBody();
    if (Stretched(data.flex))
        instance->SetImageAngle(0);
    Layer_AddInstanceToLayer(room, layer, instance, order);
    // The layer element is looked up by instance id after the add. If none is found, elementId
    // stays -1 and the instance is not linked back to this UI element.
    if (CLayerElement* element = Layer_GetInstanceElement(room, instance->m_id)) {
        elementId = element->id;
        instanceId = instance->m_id;
        element->uiItem = static_cast<UILayerElement*>(this);
    }
    room->AddInstance(instance);
    if (runEvents) {
        PerformEventOwn(instance, instance, EVENT_PRE_CREATE, 0);
        // Stored variables are applied after the pre-create event and before the create event:
        // they replace what pre-create set, and the create code already sees them.
        if (data.instanceVariables)
            instance->CopyVariables(data.instanceVariables, true);
        instance->m_Instflags |= INSTANCE_CREATE_DONE;
        PerformEventOwn(instance, instance, EVENT_CREATE, 0);
    } else if (data.instanceVariables) {
        instance->CopyVariables(data.instanceVariables, true);
    }
    // Done last, so the events above run on an instance that is still active.
    if (!layer->visible)
        instance->Deactivate();
}

void UILayerSequenceGraphic::CreateRuntime(CLayer* layer, bool)
{
    if (elementId != -1)
        return;
    auto* e = static_cast<CLayerSequenceElement*>(LayerElementPool_NewSequence());
    e->seq_id = data.assetIndex;
    e->x = data.offsetX;
    e->y = data.offsetY;
    e->image_xscale = data.scaleX;
    e->image_yscale = data.scaleY;
    e->image_angle = Stretched(data.flex) ? 0 : data.angle;
    e->head_position = data.frame;
    e->speedType = data.speedType;
    e->image_speed = data.imageSpeed;
    e->image_blend = int32_t(data.colour & 0xFFFFFF);
    e->image_alpha = Alpha(data.colour);
    elementId = AddToLayer(layer, e, order, data.name, static_cast<UILayerElement*>(this));
}

void UILayerSpriteGraphic::CreateRuntime(CLayer* layer, bool)
{
    if (elementId != -1)
        return;
    auto* e = static_cast<CLayerSpriteElement*>(LayerElementPool_NewSprite());
    e->sprite_index = data.assetIndex;
    // The data has a single frame value, which sets both the head position and the image index.
    e->head_position = data.frame;
    e->image_index = data.frame;
    e->image_speed = data.imageSpeed;
    e->speed_type = data.speedType;
    e->image_xscale = data.scaleX;
    e->image_yscale = data.scaleY;
    e->image_angle = Stretched(data.flex) ? 0 : data.angle;
    e->image_blend = data.colour & 0xFFFFFF;
    e->image_alpha = Alpha(data.colour);
    e->x = data.offsetX;
    e->y = data.offsetY;
    e->htiled = data.flex.tileHorizontal;
    e->vtiled = data.flex.tileVertical;
    elementId = AddToLayer(layer, e, order, data.name, static_cast<UILayerElement*>(this));
    // The element id stays -1 after a refusal, so a later call would try again.
    if (elementId == -1)
        g_ReleaseConsole.Output("Attempting to add a sprite element with an index of -1\n");
}

void UILayerTextItem::CreateRuntime(CLayer* layer, bool)
{
    if (elementId != -1)
        return;
    auto* e = static_cast<CLayerTextElement*>(LayerElementPool_NewText());
    e->x = data.offsetX;
    e->y = data.offsetY;
    e->font_index = data.font;
    e->xscale = data.scaleX;
    e->yscale = data.scaleY;
    // Text keeps its angle even when the flex settings stretch it, unlike the other elements.
    e->angle = data.angle;
    e->blend = data.colour & 0xFFFFFF;
    e->alpha = Alpha(data.colour);
    e->xorigin = data.originX;
    e->yorigin = data.originY;
    e->origin = data.origin;
    // The run-time element gets its own copy, so it does not depend on how long data.text lives or
    // whether it changes.
    e->text = MemoryManager::StrDup(data.text.c_str());
    // Both alignments share one number, horizontal in the low byte and vertical in the next:
    // 0x0102 gives horizontal 2 and vertical 1.
    e->h_align = uint8_t(data.alignment & 0xFF);
    e->v_align = uint8_t((data.alignment >> 8) & 0xFF);
    e->char_spacing = data.characterSpacing;
    e->line_spacing = data.lineSpacing;
    e->paragraph_spacing = data.paragraphSpacing;
    e->frame_width = data.frameWidth;
    e->frame_height = data.frameHeight;
    e->wrap = data.wrap;
    e->wrap_mode = data.wrapMode;
    elementId = AddToLayer(layer, e, order, data.name, static_cast<UILayerElement*>(this));
}

} // namespace tq::uilayer
