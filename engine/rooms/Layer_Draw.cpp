/*
 * Draws the current room's layers back to front and runs draw events on their instances.
 * Layer_DrawAll hands each shown element to a drawer picked by kind; the event walkers go through
 * RunWalk, which visits one layer when a single instance is the only candidate and otherwise walks
 * the list. Both enter view space (where used), effect and shader in that order and leave them in
 * reverse. The cull rectangle and sprite hooks are shared through g_draw. A layer stores its own
 * saved port and view, so each BeginViewSpace needs its EndViewSpace before the next one on that
 * layer.
 */
#include "rooms/Layer_Draw.h"

#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/Event_Dispatch.h"
#include "render/GPU_Builtins.h"
#include "render/GR_Batch.h"
#include "render/GR_D3D.h"
#include "render/GR_Primitives.h"
#include "render/Shader.h"
#include "rooms/CCameraManager.h"
#include "rooms/CLayer.h"
#include "rooms/CRoom.h"
#include "rooms/EffectsManager.h"
#include "rooms/Layer_Background.h"
#include "rooms/Layer_Manager.h"
#include "rooms/Layer_Particle.h"
#include "rooms/Layer_Sprite.h"
#include "rooms/Layer_Tile.h"
#include "rooms/Layer_Text.h"
#include "rooms/Room_Hooks.h"
#include "rooms/Views.h"
#include "rooms/Script_Reference.h"
#include "rooms/Tilemap.h"
#include "rooms/Views.h"
#include "script/Code_Event.h"
#include "script/Event_Numbers.h"
#include "script/Variable_BuiltIn_Rows.h"
#include "script/Variable_RunState.h"

#include <algorithm>
#include <cstring>

namespace {

// Declared ahead because the walkers call it before its definition. The unnamed namespace reopened
// further down is the same one, so both declarations name one function.
void Layer_RunScript(int32_t layerId, const RValue* script, int32_t type, int32_t number);

constexpr float kDrawDepthLimit = 16000;
// Any one of these flags is enough to keep an instance from drawing.
constexpr uint32_t kNotAlive = INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_DESTROY_PENDING;
// DrawInstanceElement leaves an instance out only when both flags are set; either one alone still
// lets it draw.
constexpr uint32_t kDrawnBySequence = INSTANCE_SEQUENCE_OWNED | INSTANCE_DRAWN_BY_SEQUENCE;

struct DrawState {
    // Written at the start of Layer_DrawAll and RunWalk; the element drawers read it from here
    // because their common signature carries no view.
    GR_CullRectangle view{};
    LayerSpriteHooks sprites;
};

DrawState g_draw;

// "layer_begin" and "layer_end" of a layer whose effect is set and enabled.
void CallEffect(CLayer* layer, const char* name, int32_t type, int32_t number)
{
    if (layer->effect.Kind() != VALUE_UNDEFINED && layer->effectEnabled)
        Layer_CallEffectEvent(layer, name, type, number);
}

bool Meets(const CLayer* layer, int32_t spaceMask)
{
    // The space values are bits, so one mask can take several: a GUI layer (4) meets mask 4 but
    // not mask 3.
    return layer->visible && (layer->space & spaceMask);
}

void SetLayerDepth(const CLayer* layer)
{
    float depth = Layer_IsDrawDepthForced() ? Layer_GetForcedDrawDepth() : float(layer->depth);
    // A layer at depth 20000 is drawn at 16000, and one at -20000 at -16000; the order of the
    // layers comes from the list and does not change.
    GR_SetDrawDepth(std::clamp(depth, -kDrawDepthLimit, kDrawDepthLimit));
}

// Called after the end script and before the effect's "layer_end", so the end script still runs
// under the layer's shader. A layer with shader id -1 resets nothing.
void ResetShader(const CLayer* layer)
{
    if (layer->shaderID != -1)
        Shader_Reset();
}

// Visible, alive and of an object: an instance the draw events run on.
bool RunsDrawEvents(const CInstance* instance)
{
    return (instance->m_Instflags & INSTANCE_VISIBLE) && !(instance->m_Instflags & kNotAlive) && instance->m_pObject;
}

bool HasEvent(CInstance* instance, int32_t type, int32_t number)
{
    // RunsDrawEvents comes first because it also makes sure that there is an object to ask.
    return RunsDrawEvents(instance) && Object_HasEvent(instance->m_pObject, type, number);
}

bool SpriteExists(int32_t sprite)
{
    return g_draw.sprites.spriteExists && g_draw.sprites.spriteExists(sprite);
}

// --- clipping of UI elements

struct Clip {
    int32_t saved[4];
    bool active = false;
    float rect[4] = {};

    // Layer_DrawAll makes one Clip per layer after the begin script has run, so the scissor kept
    // here is the one in force just before the layer's elements.
    Clip() { std::memcpy(saved, g_Display.backendScissor, sizeof saved); }

    void End()
    {
        if (!active)
            return;
        // What is already batched belongs under the old clip, so it has to go out before the
        // scissor changes.
        GR_Batch_Flush();
        GR_D3D_SetScissor(saved[0], saved[1], saved[2], saved[3]);
        active = false;
    }

    void Apply(const CLayer* layer, const CLayerElement* element)
    {
        if (!element->clipRect) {
            End();
            return;
        }
        // Neighbouring elements with an equal rectangle keep the scissor as it is, which saves a
        // batch flush for each of them.
        if (active && std::equal(rect, rect + 4, element->clipRect))
            return;
        const float* r = element->clipRect;
        const int32_t* viewport = g_Display.viewport;
        float sx = 1, sy = 1;
        CCamera* camera = g_CameraManager.GetCurrent();
        // Only view-space layers are scaled from camera units to port pixels, and the zero tests
        // keep the divisions valid. A port 1280 wide over a camera 640 wide gives sx = 2.
        if (layer->space == LAYER_SPACE_VIEW && camera && camera->width != 0 && camera->height != 0) {
            sx = float(viewport[2]) / camera->width;
            sy = float(viewport[3]) / camera->height;
        }
        CRoom* room = Room_GetCurrent();
        bool views = room && room->m_viewsEnabled;
        float ox = views ? float(viewport[0]) : 0, oy = views ? float(viewport[1]) : 0;
        float x = r[0] * sx + ox, y = r[1] * sy + oy;
        // The rectangle's right and bottom edges are inclusive, hence the + 1: left 10 and right
        // 109 make 100 units, or 200 pixels when sx is 2.
        float w = (r[2] - r[0] + 1) * sx, h = (r[3] - r[1] + 1) * sy;
        if (layer->space == LAYER_SPACE_GUI) {
            // Both corners are converted and the size taken from their difference, so any scale in
            // the view-to-window mapping reaches the width and height too.
            float x0 = Room_ViewToWindowX(x), y0 = Room_ViewToWindowY(y);
            float x1 = Room_ViewToWindowX(x + w), y1 = Room_ViewToWindowY(y + h);
            x = x0;
            y = y0;
            w = x1 - x0;
            h = y1 - y0;
        }
        GR_Batch_Flush();
        GR_D3D_SetScissor(int32_t(x), int32_t(y), int32_t(w), int32_t(h));
        std::copy(r, r + 4, rect);
        active = true;
    }
};

} // namespace

// Expects an instance that has an object; DrawInstanceElement has made sure of that through
// RunsDrawEvents. An instance with neither a Draw event nor an existing sprite draws nothing.
void Layer_DrawInstance(CInstance* instance)
{
    if (Object_HasEvent(instance->m_pObject, EVENT_DRAW, DRAW_NORMAL))
        PerformEventOwn(instance, instance, EVENT_DRAW, DRAW_NORMAL);
    else if (SpriteExists(instance->i_spriteindex) && g_draw.sprites.drawInstanceSprite)
        g_draw.sprites.drawInstanceSprite(instance);
}

namespace {

// --- element drawers: false ends the walk of the layer's elements

bool DrawInstanceElement(CLayer* layer, CLayerElement* element)
{
    CInstance* instance = static_cast<CLayerInstanceElement*>(element)->instance;
    if (!instance)
        return true;
    // False ends the element loop in Layer_DrawAll, but the layer's end script and clean-up still
    // run. In the other spaces the order of elements promises nothing, so only this one is passed
    // over.
    if (instance->m_Instflags & INSTANCE_DEACTIVATED)
        return layer->space != LAYER_SPACE_ROOM; // in a room layer only deactivated instances follow
    if (!RunsDrawEvents(instance) || (instance->m_Instflags & kDrawnBySequence) == kDrawnBySequence)
        return true;
    Layer_DrawInstance(instance);
    return true;
}

bool Overlaps(float x0, float y0, float x1, float y1)
{
    // A negative scale swaps the corners, so each side is sorted first: x 100, width 32 and xscale
    // -1 give 100 and 68, tested as 68 to 100. Areas that only touch at an edge count as
    // overlapping.
    const GR_CullRectangle& v = g_draw.view;
    return v.right >= std::min(x0, x1) && v.bottom >= std::min(y0, y1) && v.left <= std::max(x0, x1) &&
           v.top <= std::max(y0, y1);
}

bool DrawTileGridElement(CLayer* layer, CLayerElement* element)
{
    auto* grid = static_cast<CLayerTileGridElement*>(element);
    if (!g_draw.sprites.drawSpritePart)
        return true;
    for (TileGridBlock* block = grid->firstBlock; block; block = block->next) {
        // Only the first "used" entries of a block are read; anything behind them is ignored.
        for (int32_t i = 0; i < block->used; ++i) {
            const TileGridEntry& t = block->entries[i];
            if (!t.visible || !SpriteExists(t.sprite) ||
                !Overlaps(t.x, t.y, t.x + float(t.width) * t.xscale, t.y + float(t.height) * t.yscale))
                continue;
            g_draw.sprites.drawSpritePart(t.sprite, float(t.left), float(t.top), float(t.width), float(t.height),
                                          layer->xoffset + t.x, layer->yoffset + t.y, t.xscale, t.yscale, t.blend,
                                          t.alpha);
        }
    }
    return true;
}

bool DrawBackgroundElement(CLayer* layer, CLayerElement* element)
{
    Layer_DrawBackgroundElement(g_draw.view, layer, static_cast<CLayerBackgroundElement*>(element));
    return true;
}

bool DrawSpriteElement(CLayer* layer, CLayerElement* element)
{
    Layer_DrawSpriteElement(layer, static_cast<CLayerSpriteElement*>(element));
    return true;
}

bool DrawTilemapElement(CLayer* layer, CLayerElement* element)
{
    Tilemap_Draw(g_draw.view, layer, static_cast<CLayerTilemapElement*>(element), 0, 0, 0);
    return true;
}

bool DrawTileElement(CLayer* layer, CLayerElement* element)
{
    Layer_DrawTileElement(g_draw.view, layer, static_cast<CLayerTileElement*>(element));
    return true;
}

bool DrawParticleElement(CLayer*, CLayerElement* element)
{
    if (LayerParticle_Hooks().draw)
        LayerParticle_Hooks().draw(static_cast<CLayerParticleElement*>(element));
    return true;
}

bool DrawSequenceElement(CLayer* layer, CLayerElement* element)
{
    if (Layer_SequenceHooks().drawElement)
        Layer_SequenceHooks().drawElement(layer, static_cast<CLayerSequenceElement*>(element));
    return true;
}

bool DrawTextElement(CLayer* layer, CLayerElement* element)
{
    Layer_DrawTextElement(g_draw.view, layer, static_cast<CLayerTextElement*>(element));
    return true;
}

using ElementDrawer = bool (*)(CLayer*, CLayerElement*);
// By kind - 1: the kinds whose drawing lives with their own parts draw nothing here.
const ElementDrawer kDrawers[ELEMENT_KIND_COUNT] = {
    DrawBackgroundElement, DrawInstanceElement, DrawTileGridElement, DrawSpriteElement, DrawTilemapElement,
    DrawParticleElement,   DrawTileElement,     DrawSequenceElement, DrawTextElement,
};

bool DrawElement(CLayer* layer, CLayerElement* element)
{
    // Kinds count from 1 and the table from 0, so kind 1 takes the first row,
    // DrawBackgroundElement. Kind 0 has no drawer and lets the walk go on. A new kind needs its
    // row at the matching place.
    uint32_t kind = LayerElement_Kind(element);
    ElementDrawer draw = kind ? kDrawers[kind - 1] : nullptr;
    return draw ? draw(layer, element) : true;
}

// --- the event walkers

struct EventWalk {
    int32_t type;
    int32_t number;
    int32_t spaceMask;
    bool viewSpace;    // view-space layers switch into their view, and the draw depth is set
    bool scriptsAlways; // the begin and end scripts run even without LayerScriptInstance
    bool clearFirst;
    bool cleared = false;
};

void RunEvent(EventWalk& walk, CInstance* instance)
{
    // The clear waits for the first event that really runs and happens once per walk; if no
    // instance has the event, the targets stay untouched and "cleared" stays false.
    if (walk.clearFirst && !walk.cleared) {
        GR_Draw_Clear(Room_ClearColour());
        walk.cleared = true;
    }
    PerformEventOwn(instance, instance, walk.type, walk.number);
}

// LeaveLayer undoes these steps in reverse, so a change to the order here needs the same change
// there.
void EnterLayer(const EventWalk& walk, CLayer* layer)
{
    if (walk.viewSpace)
        layer->BeginViewSpace();
    CallEffect(layer, "layer_begin", walk.type, walk.number);
    Shader_SetById(layer->shaderID);
}

void LeaveLayer(const EventWalk& walk, CLayer* layer)
{
    ResetShader(layer);
    CallEffect(layer, "layer_end", walk.type, walk.number);
    if (walk.viewSpace)
        layer->EndViewSpace();
}

// The one live instance that has the event, when the shortcut applies: one object lists the event and its instance
// list holds a single instance. *none is set when no listed object has a live first instance.
CInstance* SingleCandidate(int32_t type, int32_t number, bool* none)
{
    const ObjectEventList& list = ObjectLists_Get(type, number);
    *none = true;
    for (int32_t i = 0; i < list.count; ++i) {
        CObject* object = Object_FindByIndex(list.items[i]);
        CObjectInstanceNode* first = object ? object->m_instances.m_pHead : nullptr;
        if (!first || (first->m_pInstance->m_Instflags & (INSTANCE_DESTROYED | INSTANCE_DESTROY_PENDING)))
            continue;
        *none = false;
        // Two objects listing the event, the first with one live instance, give null with *none
        // false: RunWalk then takes the full walk, since the second object may have instances too.
        if (list.count == 1 && !first->m_pNext)
            return first->m_pInstance;
        return nullptr;
    }
    return nullptr;
}

// Stands in for WalkLayers when one instance is the only candidate: the layer comes from the
// instance's own layer id, and no layer scripts run. The layer is entered and left, effect calls
// included, even if the instance turns out to be invisible or deactivated.
void VisitSingle(EventWalk& walk, CRoom* room, CInstance* instance)
{
    CLayer* layer = Layer_FindById(room, instance->m_layerId);
    if (!layer || !Meets(layer, walk.spaceMask))
        return;
    EnterLayer(walk, layer);
    if (HasEvent(instance, walk.type, walk.number)) {
        if (walk.viewSpace)
            SetLayerDepth(layer);
        RunEvent(walk, instance);
    }
    LeaveLayer(walk, layer);
}

void WalkLayers(EventWalk& walk, CRoom* room, bool scripts)
{
    for (CLayer* layer = room->m_pLastLayer; layer; layer = layer->prev) {
        if (!Meets(layer, walk.spaceMask))
            continue;
        EnterLayer(walk, layer);
        if (scripts)
            Layer_RunScript(layer->id, &layer->beginScript, walk.type, walk.number);
        if (walk.viewSpace)
            SetLayerDepth(layer);
        // Lets the loop stop early: in a room layer the first element of another kind, or the
        // first deactivated instance, ends it. Other layers can mix their elements, so there the
        // loop skips and goes on.
        bool roomLayer = layer->space == LAYER_SPACE_ROOM;
        for (CLayerElement* e = layer->firstElement; e; e = e->next) {
            if (e->type != ELEMENT_INSTANCE) {
                if (roomLayer)
                    break; // instance elements lead a room layer
                continue;
            }
            CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance;
            if (instance && (instance->m_Instflags & INSTANCE_DEACTIVATED)) {
                if (roomLayer)
                    break;
                continue;
            }
            if (instance && HasEvent(instance, walk.type, walk.number))
                RunEvent(walk, instance);
        }
        if (scripts)
            Layer_RunScript(layer->id, &layer->endScript, walk.type, walk.number);
        LeaveLayer(walk, layer);
    }
}

void RunWalk(EventWalk& walk, const GR_CullRectangle& view)
{
    g_draw.view = view;
    CRoom* room = Room_GetCurrent();
    if (!room)
        return;
    // With a script instance present the layers' scripts have to run even where no instance has
    // the event, so the shortcuts below are tried only without one.
    bool scripts = Layer_GetScriptInstance() != nullptr;
    if (!scripts) {
        bool none = false;
        CInstance* single = SingleCandidate(walk.type, walk.number, &none);
        if (none)
            return;
        if (single) {
            VisitSingle(walk, room, single);
            return;
        }
    }
    WalkLayers(walk, room, scripts || walk.scriptsAlways);
}

// Restores event_object, event_type and event_number however the script ends.
struct EventScope {
    // Copied by the member initializer before the constructor body overwrites the global, so
    // scopes can nest and each puts back what it found.
    CurrentEvent saved = g_CurrentEvent;
    EventScope(int32_t object, int32_t type, int32_t number)
    {
        g_CurrentEvent.objectIndex = object;
        g_CurrentEvent.type = type;
        g_CurrentEvent.subtype = number;
    }
    ~EventScope() { g_CurrentEvent = saved; }
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;
};

// LayerScriptInstance on the layer while a script runs, off it however the script ends.
struct OnLayerScope {
    CInstance* instance;
    OnLayerScope(CInstance* i, int32_t layerId) : instance(i)
    {
        // For the length of the script the instance counts as standing on the layer, so code that
        // looks at its layer id finds the layer being drawn.
        instance->m_Instflags |= INSTANCE_ON_LAYER;
        instance->m_layerId = layerId;
    }
    ~OnLayerScope()
    {
        instance->m_Instflags &= ~uint32_t(INSTANCE_ON_LAYER);
        instance->m_layerId = -1;
    }
    OnLayerScope(const OnLayerScope&) = delete;
    OnLayerScope& operator=(const OnLayerScope&) = delete;
};

} // namespace

void Layer_SetSpriteHooks(const LayerSpriteHooks& hooks)
{
    g_draw.sprites = hooks;
}

void Layer_DrawAll(const GR_CullRectangle& view, int32_t spaceMask)
{
    g_draw.view = view;
    CRoom* room = Room_GetCurrent();
    if (!room)
        return;
    for (CLayer* layer = room->m_pLastLayer; layer; layer = layer->prev) {
        if (!Meets(layer, spaceMask))
            continue;
        SetLayerDepth(layer);
        layer->BeginViewSpace();
        CallEffect(layer, "layer_begin", EVENT_DRAW, DRAW_NORMAL);
        Shader_SetById(layer->shaderID);
        Layer_RunScript(layer->id, &layer->beginScript, EVENT_DRAW, DRAW_NORMAL);
        Clip clip;
        for (CLayerElement* e = layer->firstElement; e; e = e->next) {
            // Hidden elements are passed over before the clip step, so their rectangles never
            // change the scissor.
            if (!e->shown)
                continue;
            clip.Apply(layer, e);
            if (!DrawElement(layer, e))
                break;
        }
        // Ended before the end script, which therefore runs under the scissor that the layer's
        // elements started with.
        clip.End();
        Layer_RunScript(layer->id, &layer->endScript, EVENT_DRAW, DRAW_NORMAL);
        ResetShader(layer);
        CallEffect(layer, "layer_end", EVENT_DRAW, DRAW_NORMAL);
        layer->EndViewSpace();
    }
    // Sends out what the last layers left in the batch before control goes back to the caller.
    GR_Batch_Flush();
}

void Layer_RunDrawEvent(const GR_CullRectangle& view, int32_t type, int32_t number, int32_t spaceMask)
{
    // In field order: view space and draw depth on, scripts only with LayerScriptInstance, no
    // clear.
    EventWalk walk{type, number, spaceMask, true, false, false};
    RunWalk(walk, view);
}

bool Layer_DrawEventRunsNothing(int32_t type, int32_t number)
{
    if (!Room_GetCurrent())
        return true;
    bool none = false;
    // Makes the same tests as RunWalk, so true means that the walk would return before entering a
    // layer. The instance returned is not needed, only the flag.
    SingleCandidate(type, number, &none);
    return none && !Layer_GetScriptInstance();
}

bool Layer_RunPreDrawEvent(const GR_CullRectangle& view, int32_t type, int32_t number, bool clearFirst)
{
    EventWalk walk{type, number, LAYER_SPACE_ROOM | LAYER_SPACE_VIEW | LAYER_SPACE_GUI, false, true, clearFirst};
    RunWalk(walk, view);
    return walk.cleared;
}

namespace {

// A layer's begin or end script, with event_object, event_type and event_number the layer's id, the type and the
// number while it runs: a method with the camera manager's script instance as self, a script index (from 100000 on
// a function id) with LayerScriptInstance on the layer as self and other. -1, and ids that name no script, run
// nothing.
void Layer_RunScript(int32_t layerId, const RValue* script, int32_t type, int32_t number)
{
    // Leaves before Layer_EnsureScriptInstance is reached, so layers without scripts do not ask
    // for an instance; having one turns off RunWalk's shortcuts.
    if (!ScriptValue_IsSet(script))
        return;
    EventScope event(layerId, type, number);
    if (script->Kind() == VALUE_OBJECT) {
        // The camera manager's instance is preferred for a method, with LayerScriptInstance as the
        // fallback. Neither is put on the layer here, unlike in the script index case below.
        CInstance* self = g_CameraManager.ScriptInstance();
        if (!self)
            self = Layer_EnsureScriptInstance();
        ScriptValue_Run(script, self, self);
        return;
    }
    CInstance* instance = Layer_EnsureScriptInstance();
    if (!instance)
        return;
    OnLayerScope onLayer(instance, layerId);
    ScriptValue_Run(script, instance, instance);
}

} // namespace

// --- view space

void CLayer::BeginViewSpace()
{
    if (space != LAYER_SPACE_VIEW)
        return;
    // Saved before the views test, while the port is still the outer one; EndViewSpace sets it
    // back only in a room with views enabled.
    std::copy(g_Display.viewport, g_Display.viewport + 4, savedPort);
    CCamera* camera = g_CameraManager.GetCurrent();
    if (camera) {
        // The begin script may move or resize the camera, so the view is read only after it has
        // run and the camera has been applied.
        camera->RunBeginScript();
        camera->Apply();
        savedView[0] = camera->x;
        savedView[1] = camera->y;
        savedView[2] = camera->width;
        savedView[3] = camera->height;
    }
    CRoom* room = Room_GetCurrent();
    if (!room || !room->m_viewsEnabled)
        return;
    // The current view number is clamped to the room's views, so a number out of range still picks
    // an existing entry.
    const CView& view = room->m_views[Builtin_ClampIndex(g_VariableRunState.viewCurrent, ROOM_VIEW_COUNT)];
    float sx = View_GetPortScaleX(), sy = View_GetPortScaleY();
    // Ports are scaled to the real target: a port 640 wide with sx 1.5 gives a viewport 960 wide.
    GR_SetViewport(int32_t(float(view.xport) * sx), int32_t(float(view.yport) * sy), int32_t(float(view.wport) * sx),
                   int32_t(float(view.hport) * sy));
    float w = camera ? savedView[2] : float(view.wport);
    float h = camera ? savedView[3] : float(view.hport);
    // Keeps the view's size but moves its corner to 0, 0, so the layer's elements are placed
    // relative to the view and stay put when the camera moves.
    Camera_SetViewRect(0, 0, w, h, 0, camera);
}

void CLayer::EndViewSpace()
{
    if (space != LAYER_SPACE_VIEW)
        return;
    CRoom* room = Room_GetCurrent();
    if (room && room->m_viewsEnabled)
        GR_SetViewport(savedPort[0], savedPort[1], savedPort[2], savedPort[3]);
    // Done with views disabled as well, because BeginViewSpace runs the camera's begin script in
    // that case too. The end script runs while the layer's view is still set.
    if (CCamera* camera = g_CameraManager.GetCurrent()) {
        camera->RunEndScript();
        Camera_SetViewRect(savedView[0], savedView[1], float(int32_t(savedView[2])), float(int32_t(savedView[3])), 0,
                           camera);
    }
}
