// The general layer built-ins: creating, finding and destroying layers, their depth, offsets, speeds, visibility,
// shader and scripts, the forced draw depth and the target room, the elements of a layer and the instances on it.
// On a layer of view or GUI space the offsets are those of the UI layer bound to it, and showing it lays that UI
// layer out at once (Layer_UIHooks.h).
#include "core/MemoryManager.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/Instance_Create.h"
#include "objects/Instance_Lists.h"
#include "render/Shader.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_BuiltinFrame.h"
#include "rooms/Layer_Pools.h"
#include "rooms/Layer_UIHooks.h"
#include "rooms/Tilemap.h"
#include "script/Code_Function.h"
#include "script/Script_Error.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

constexpr int32_t kRefLayer = 0x8000006;
// The index carried by the instance reference that F_InstanceGetInstance answers when the element
// is unknown or holds no instance.
constexpr int32_t kNoInstance = -4;
constexpr float kDepthLimit = 16000;

using layerframe::Ref;

const char* Name()
{
    // The name comes from the built-in row now running, so functions that serve several rows, such
    // as F_SetFloat, still warn under the name the script called.
    return Function_GetName(Function_CurrentRow());
}

void NewArray(RValue& result)
{
    // A caller may already have put a number such as -1 in the result, so it is set back to
    // undefined before the empty array is built in it.
    BuiltinResult_Undefined(&result);
    Array_FromReals(&result, 0);
}

void AppendRef(RValue& array, int32_t type, int32_t index)
{
    RValue v;
    // Gives the local value a defined state before Ref writes the reference into it.
    RValue_InitUnset(&v);
    Ref(v, type, index);
    Array_AppendValue(&array, &v);
}

void AppendNumber(RValue& array, double number)
{
    RValue v;
    RValue_InitReal(&v, number);
    Array_AppendValue(&array, &v);
}

// Checks the count against the text; false (reported) when it differs.
bool Count(int argc, int wanted, const char* text)
{
    if (argc == wanted)
        return true;
    // The text goes in as an argument, not as the format, so a percent sign in it would be printed
    // as it stands. The error call can return while errors are suppressed, which is why callers
    // must stop on false.
    Runtime_Error("%s", text);
    return false;
}

// A wrong count reported as "<name>() - wrong number of arguments".
bool Count(int argc, int wanted)
{
    if (argc == wanted)
        return true;
    Layer_WrongCount();
    return false;
}

// How an unknown layer is answered: silently, or with "<name>() - <text>\n".
struct LayerOf {
    CRoom* room;
    CLayer* layer;
};

// Looks in the target room, which need not be the running one. With no target room the layer is
// null and the warning is given just as for an unknown layer. Whenever the layer is set the room
// is too, so callers need only test the layer. A null warning keeps the lookup silent.
LayerOf FindLayer(RValue* args, int n, const char* warning)
{
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = room ? Layer_ArgLayer(room, args, n) : nullptr;
    if (!layer && warning)
        Runtime_Warning("%s() - %s\n", Name(), warning);
    return {room, layer};
}

bool IsRoomLayer(const CLayer* layer)
{
    return layer->space == LAYER_SPACE_ROOM;
}

CInstance* InstanceOf(CLayerElement* e)
{
    // The cast holds only for the instance type, so the type is tested first. Callers must handle
    // null, which is the answer for every other kind of element.
    return e->type == ELEMENT_INSTANCE ? static_cast<CLayerInstanceElement*>(e)->instance : nullptr;
}

// --- layers

void F_Create(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (argc < 1) {
        Runtime_Error("layer_create() - must have at least 1 argument");
        return;
    }
    const int32_t depth = ZZGI32(args, 0);
    // Stays null when only a depth is given, and that null later selects the generated name
    // instead of the search for a space marker.
    const char* name = argc > 1 ? ZZGS(args, 1) : nullptr;
    CLayer* layer = Layer_Create(Layer_GetTargetRoom(), depth, name, LAYER_SPACE_ROOM);
    if (name) {
        // The longer marker has to be tested first because it contains the shorter one:
        // "gui_gui_layer" also matches "gui_layer", so in the other order a GUI layer would end up
        // in view space. Either text may stand anywhere in the name, and a name with neither keeps
        // the room space given at creation.
        if (std::strstr(name, "gui_gui_layer"))
            layer->space = LAYER_SPACE_GUI;
        else if (std::strstr(name, "gui_layer"))
            layer->space = LAYER_SPACE_VIEW;
    } else {
        // Sixteen bytes fit the longest case exactly: "_layer" is 6 characters, the underscore 1,
        // a 32-bit id at most 8 hex digits, and the terminator 1. Id 26, for example, gives
        // "_layer_1a".
        char unnamed[16];
        std::snprintf(unnamed, sizeof unnamed, "%s_%x", "_layer", uint32_t(layer->id));
        // The buffer is on the stack, so the layer must be given its own heap copy of the name.
        layer->name = MemoryManager::StrDup(unnamed);
    }
    Ref(result, kRefLayer, layer->id);
}

void F_Destroy(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (!Count(argc, 1))
        return;
    const LayerOf found = FindLayer(args, 0, nullptr);
    if (!found.layer) {
        Runtime_Warning("layer_destroy() - layer not found in current room\n");
        return;
    }
    // Goes through the room the layer was found in, which may be a target room other than the
    // current one.
    found.room->DeleteLayer(found.layer->id);
}

void F_Exists(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, 0);
    if (Count(argc, 1) && FindLayer(args, 0, nullptr).layer)
        BuiltinResult_Number(&result, 1);
}

void F_GetId(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // Set before any check, so a missing room, a wrong count and an unknown name all answer a
    // layer reference with index -1 rather than a plain number.
    Ref(result, kRefLayer, -1);
    CRoom* room = Layer_GetTargetRoom();
    if (!room || !Count(argc, 1, "layer_get_id() - takes a single argument"))
        return;
    if (const CLayer* layer = Layer_FindByName(room, ZZGS(args, 0))) // a number is looked for as its text
        Ref(result, kRefLayer, layer->id);
}

void F_GetIdAtDepth(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (!Count(argc, 1, "layer_get_id_at_depth() - takes a single argument"))
        return;
    // From here on the answer is an array, even for one match. Several layers may share a depth
    // and are listed in the room's list order; dynamic layers are passed over.
    NewArray(result);
    const int32_t depth = ZZGI32(args, 0);
    const CRoom* room = Layer_GetTargetRoom();
    for (const CLayer* l = room ? room->m_pFirstLayer : nullptr; l; l = l->next) {
        if (!l->dynamic && l->depth == depth)
            AppendRef(result, kRefLayer, l->id);
    }
    // A search without a match, or without a target room, answers an array holding one reference
    // of -1, so a script can read element 0 in either case.
    if (result.arr->length == 0)
        AppendRef(result, kRefLayer, -1);
}

void F_GetAll(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue*)
{
    BuiltinResult_Number(&result, -1);
    const CRoom* room = Layer_GetTargetRoom();
    // The count is tested first, so a wrong call is reported even when there is no room. Without a
    // room the answer stays the number -1; a room with nothing but dynamic layers gives an empty
    // array.
    if (!Count(argc, 0, "layer_get_all() - doesn't take any arguments") || !room)
        return;
    NewArray(result);
    for (const CLayer* l = room->m_pFirstLayer; l; l = l->next) {
        if (!l->dynamic)
            AppendRef(result, kRefLayer, l->id);
    }
}

void F_GetName(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    // Testing the room here keeps the call silent when there is none; FindLayer alone would warn
    // that the layer can't be found.
    if (!Count(argc, 1, "layer_get_name() - takes a layer name or ID") || !Layer_GetTargetRoom())
        return;
    // A layer without a name answers an empty string, which tells it apart from an unknown layer,
    // answered with -1.
    if (const CLayer* layer = FindLayer(args, 0, "can't find specified layer").layer)
        BuiltinResult_String(&result, layer->name ? layer->name : "");
}

void F_GetType(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // The argument is read through this helper and no Count call is made, so this function reports
    // no wrong count of its own.
    Arg_Leading<1> lent(argc, args);
    BuiltinResult_Number(&result, -1);
    if (const CLayer* layer = FindLayer(lent.Values(), 0, nullptr).layer)
        BuiltinResult_Number(&result, layer->space);
}

// Moves a room layer to a new depth and brings its instances along. The layer is re-sorted first
// through Layer_SetDepth, then each instance on it takes the new depth and is put on the layer
// change list. Layers of view or GUI space are refused with an error.
void F_Depth(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (!Count(argc, 2, "layer_depth() - wrong number of parameters"))
        return;
    CRoom* room = Layer_GetTargetRoom();
    if (!room)
        return;
    CLayer* layer = FindLayer(args, 0, "can't find specified layer").layer;
    if (!layer)
        return;
    const int32_t depth = ZZGI32(args, 1);
    if (!IsRoomLayer(layer)) {
        Runtime_Error("Can't set depth on a UI layer");
        return;
    }
    // An unchanged depth ends here, so the instances are neither rewritten nor queued. An instance
    // whose own depth differs from the layer's therefore keeps it.
    if (depth == layer->depth)
        return;
    Layer_SetDepth(room, layer, depth, false);
    for (CLayerElement* e = layer->firstElement; e; e = e->next) {
        if (CInstance* instance = InstanceOf(e)) {
            // The field is written directly, and the instance is then queued so that the change is
            // also taken up by the layer change list.
            instance->i_depth = float(depth);
            LayerChangeList_Add(instance);
        }
    }
}

void F_GetDepth(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (!Count(argc, 1))
        return;
    if (const CLayer* layer = FindLayer(args, 0, "layer not found in current room").layer)
        BuiltinResult_Number(&result, layer->depth);
}

// The offsets, the speeds: a room layer's own field; the offsets of another layer are its bound UI layer's
// (UIAxis 0 x, 1 y; -1 for fields a UI layer does not take over).
template <float CLayer::*Field, int32_t UIAxis>
void F_SetFloat(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (!Count(argc, 2))
        return;
    CLayer* layer = FindLayer(args, 0, nullptr).layer;
    // Read before the layer is tested, so the second argument is converted even when the layer is
    // unknown.
    const float value = ZZGF(args, 1);
    if (!layer)
        return;
    // The axis is tested first: with -1, as for the speeds, the layer's own field is written
    // whatever its space. With 0 or 1 that happens only for a room layer; on any other the value
    // goes to the hook and the field stays as it was. Without a hook the value is dropped.
    if (UIAxis < 0 || IsRoomLayer(layer))
        layer->*Field = value;
    else if (Layer_UIHooks().setOffset)
        Layer_UIHooks().setOffset(layer, UIAxis, value);
}

template <float CLayer::*Field, int32_t UIAxis>
void F_GetFloat(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, 0);
    if (!Count(argc, 1))
        return;
    const CLayer* layer = FindLayer(args, 0, nullptr).layer;
    float offset = 0;
    if (!layer)
        return;
    // Mirrors the setter's choice, so a value is read from the place it was written to. If the
    // hook is not set, or answers false, the result stays 0.
    if (UIAxis < 0 || IsRoomLayer(layer))
        BuiltinResult_Number(&result, layer->*Field);
    else if (Layer_UIHooks().getOffset && Layer_UIHooks().getOffset(layer, UIAxis, &offset))
        BuiltinResult_Number(&result, offset);
}

void F_SetVisible(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (!Count(argc, 2))
        return;
    CLayer* layer = FindLayer(args, 0, "could not find specified layer in current room").layer;
    if (!layer)
        return;
    const bool visible = ZZGB(args, 1);
    // Setting the state a layer already has does nothing, so repeated calls do not lay the UI
    // layer out again or touch its instances.
    if (visible == (layer->visible != 0))
        return;
    layer->visible = visible;
    // For a room layer the flag is the whole change. Only on layers of view or GUI space are the
    // instances activated and deactivated along with it.
    if (IsRoomLayer(layer))
        return;
    // Runs after the flag is set and before the instances are activated, so the hook sees a layer
    // already marked visible. Hiding does not call it.
    if (visible && Layer_UIHooks().shown)
        Layer_UIHooks().shown(layer);
    for (CLayerElement* e = layer->firstElement; e; e = e->next) {
        if (CInstance* instance = InstanceOf(e))
            visible ? instance->Activate() : instance->Deactivate();
    }
}

void F_GetVisible(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, 0);
    if (!Count(argc, 1))
        return;
    if (const CLayer* layer = FindLayer(args, 0, "could not find specified layer in current room").layer)
        BuiltinResult_Number(&result, layer->visible ? 1 : 0);
}

void F_Shader(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (!Count(argc, 2))
        return;
    CLayer* layer = FindLayer(args, 0, nullptr).layer;
    const int32_t shader = ZZGI32(args, 1);
    // The shader index is stored as given; reading it back with F_GetShader wraps it in a shader
    // reference.
    if (layer)
        layer->shaderID = shader;
}

void F_GetShader(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (!Count(argc, 1))
        return;
    const CLayer* layer = FindLayer(args, 0, nullptr).layer;
    Ref(result, kRefShader, layer ? layer->shaderID : -1);
}

// One body serves both scripts, with Begin choosing at compile time which of the two is set and
// tested.
template <bool Begin>
void F_Script(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (!Count(argc, 2))
        return;
    CLayer* layer = FindLayer(args, 0, nullptr).layer;
    // The setter's answer decides whether to go on: on false the function ends without preparing
    // the script instance.
    if (!layer || !(Begin ? layer->SetBeginScript(&args[1]) : layer->SetEndScript(&args[1])))
        return;
    // Asked again after the set, because a successful call may leave the layer with no script, and
    // then no script instance is needed.
    if (Begin ? layer->HasBeginScript() : layer->HasEndScript())
        Layer_EnsureScriptInstance();
}

template <bool Begin>
void F_GetScript(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (!Count(argc, 1))
        return;
    const CLayer* layer = FindLayer(args, 0, nullptr).layer;
    if (!layer) {
        Ref(result, REFTYPE_SCRIPT, -1);
        return;
    }
    // The result holds the number -1 from above; it is released before the copy is written over
    // it.
    RValue_Free(&result);
    RValue_Copy(&result, Begin ? &layer->beginScript : &layer->endScript);
}

// Goes on after a wrong count while errors are suppressed, reading the first argument as given.
void F_GetFlexpanelNode(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Undefined(&result);
    Count(argc, 1);
    if (argc < 1 || !Layer_UIHooks().rootNode)
        return;
    // The argument is read as text and handed to the hook, which fills the result. No layer is
    // looked up here, and without the hook the answer stays undefined.
    Layer_UIHooks().rootNode(ZZGS(args, 0), &result);
}

// --- depth forcing and the target room

void F_ForceDrawDepth(RValue&, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (!Count(argc, 2, "layer_force_draw_depth() - takes two parameters"))
        return;
    const bool force = ZZGB(args, 0);
    // The depth is read as an integer and held within the limit on both sides: 20000 becomes 16000
    // and -20000 becomes -16000. It is passed on even when forcing is switched off.
    Layer_SetForcedDrawDepth(force, std::clamp(float(ZZGI32(args, 1)), -kDepthLimit, kDepthLimit));
}

void F_IsDrawDepthForced(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    BuiltinResult_Number(&result, Layer_IsDrawDepthForced() ? 1 : 0);
}

void F_GetForcedDepth(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    BuiltinResult_Number(&result, Layer_GetForcedDrawDepth());
}

void F_SetTargetRoom(RValue&, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<1> lent(argc, args);
    Layer_SetTargetRoomIndex(ZZGI32(lent.Values(), 0));
}

void F_ResetTargetRoom(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    // The index -1 stands for no chosen target room.
    Layer_SetTargetRoomIndex(-1);
}

void F_GetTargetRoom(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    BuiltinResult_Number(&result, Layer_GetTargetRoomIndex());
}

// --- elements and instances

void F_GetAllElements(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (!Count(argc, 1, "layer_get_all_elements() - takes one argument"))
        return;
    const CLayer* layer = FindLayer(args, 0, "can't find specified layer").layer;
    if (!layer)
        return;
    NewArray(result);
    int32_t left = layer->elementCount;
    // Two bounds end the walk: the end of the list and the element count taken before it. Skipped
    // elements use up the count as well, so a layer of 5 elements with one gone instance answers 4
    // ids.
    for (CLayerElement* e = layer->firstElement; e && left > 0; e = e->next, --left) {
        const CInstance* instance = InstanceOf(e);
        if (instance && (instance->m_Instflags & INSTANCE_GONE))
            continue;
        // Done for each tilemap before its id is handed out, so listing the elements is not a pure
        // read of the layer.
        if (e->type == ELEMENT_TILEMAP)
            Tilemap_OwnCells(static_cast<CLayerTilemapElement*>(e));
        AppendNumber(result, e->id);
    }
}

// The element of argument 0 in the target room, with the "room is invalid" and "can't find" warnings.
CLayerElement* ElementArg(RValue* args, CLayer** layer)
{
    CRoom* room = Layer_GetTargetRoom();
    if (!room) {
        Runtime_Warning("%s() - room is invalid\n", Name());
        return nullptr;
    }
    // The layer pointer is an optional output: F_GetElementType passes null because it needs only
    // the element.
    CLayerElement* e = Layer_GetElement(room, ZZGI32(args, 0), layer);
    if (!e)
        Runtime_Warning("%s() - can't find specified element\n", Name());
    return e;
}

void F_GetElementLayer(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (!Count(argc, 1, "layer_get_element_layer() - takes a single parameter"))
        return;
    CLayer* layer = nullptr;
    if (!ElementArg(args, &layer))
        return;
    if (layer)
        BuiltinResult_Number(&result, layer->id);
    else
        Runtime_Warning("layer_get_element_layer() - element is not on a valid layer\n");
}

void F_GetElementType(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (!Count(argc, 1, "layer_get_element_type() - takes a single parameter"))
        return;
    if (const CLayerElement* e = ElementArg(args, nullptr))
        BuiltinResult_Number(&result, e->type);
}

// Relinks the same element object from one layer to another instead of deleting and recreating it.
// Both layers belong to the target room, and all checks come before the first change, so a failed
// call leaves the element where it was.
void F_ElementMove(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (!Count(argc, 2, "layer_element_move() - takes two parameters"))
        return;
    CLayer* from = nullptr;
    CLayerElement* e = ElementArg(args, &from);
    if (!e)
        return;
    // Cannot be null at this point, since ElementArg finds an element only when there is a target
    // room.
    CRoom* room = Layer_GetTargetRoom();
    CLayer* to = Layer_ArgLayer(room, args, 1);
    if (!to) {
        Runtime_Warning("layer_element_move() - can't find target layer\n");
        return;
    }
    // When the lookup gave no layer, the element's own back pointer is used; it may be null too,
    // and then there is nothing to unlink.
    if (!from)
        from = e->layer;
    if (to == from)
        return;
    // Must come before the insertion, which links the element into its new list; the old
    // neighbours would otherwise still point at it.
    if (from)
        from->UnlinkElement(e);
    CInstance* instance = InstanceOf(e);
    // The instance is switched to the target layer's space before its element is inserted there,
    // and its place is put in order only afterwards, once it is in the new list.
    if (instance)
        Layer_SetInstanceSpace(instance, to);
    room->InsertElement(to, e, false);
    if (instance)
        Layer_ReorderInstanceElement(room, instance);
}

// Works in two ways. In the running room the live instance is taken off its layer and added to the
// new one. In any other target room there is no live instance to move, so the element that carries
// the id is replaced by a new one on the wanted layer.
void F_AddInstance(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (!Count(argc, 2))
        return;
    const LayerOf found = FindLayer(args, 0, nullptr);
    if (!found.layer) {
        Runtime_Error("layer_add_instance() - could not find specified layer in current room");
        return;
    }
    const int32_t id = ZZGI32(args, 1);
    if (found.room == Room_GetCurrent()) {
        CInstance* instance = Instance_FindById(id);
        if (!instance) {
            Runtime_Error("layer_add_instance() - could not find specified instance");
            return;
        }
        // Removal comes first so that the instance does not end up on two layers.
        Layer_RemoveInstance(found.room, instance);
        Layer_AddInstanceToLayer(found.room, found.layer, instance, 0);
        return;
    }
    if (CLayerElement* old = Layer_GetInstanceElement(found.room, id)) {
        // The old layer is looked up again by id and must be the very same object. If the room
        // holds another layer, or none, under that id, the call warns and stops before changing
        // anything.
        CLayer* oldLayer = old->layer ? Layer_FindById(found.room, old->layer->id) : nullptr;
        if (oldLayer != old->layer) {
            Runtime_Warning("Layer system integrity compromised, instance %d not on layer %d\n", id,
                            old->layer ? old->layer->id : -1);
            return;
        }
        if (oldLayer)
            Layer_DeleteElement(found.room, old->id, true, false, true);
    }
    auto* element = static_cast<CLayerInstanceElement*>(LayerElementPool_New(ELEMENT_INSTANCE));
    // Only the id is filled in here; F_InstanceGetInstance reads this same field, so it can answer
    // for such an element.
    element->inst_id = id;
    Layer_AddElement(found.room, found.layer, element, false);
}

// The second argument is either an instance id or an object index, told apart by its size. An
// instance is checked by its own flag and layer id, without a walk; an object matches if an
// instance on the layer is of it or descends from it.
void F_HasInstance(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    RValue_Free(&result);
    RValue_InitBool(&result, false);
    if (!Count(argc, 2))
        return;
    const LayerOf found = FindLayer(args, 0, "could not find specified layer in current room");
    if (!found.layer)
        return;
    const int32_t value = ZZGI32(args, 1);
    bool has = false;
    if (value >= INSTANCE_FIRST_ID) {
        const CInstance* instance = Instance_FindById(value);
        if (!instance) {
            Runtime_Warning("layer_has_instance() - could not find specified instance\n");
            return;
        }
        has = (instance->m_Instflags & INSTANCE_ON_LAYER) && instance->m_layerId == found.layer->id;
    } else {
        // Ends at the first match, since has is tested before each step. Elements of other kinds,
        // and instances without an object, count as no match.
        for (CLayerElement* e = found.layer->firstElement; e && !has; e = e->next) {
            const CInstance* instance = InstanceOf(e);
            has = instance && instance->m_pObject && Object_IsOrDescendsFrom(instance->m_pObject, value);
        }
    }
    RValue_Free(&result);
    RValue_InitBool(&result, has);
}

void F_InstanceGetInstance(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // Every failure is silent and answers this reference, whether the room or element is missing
    // or the element is of another kind.
    Ref(result, REFTYPE_INSTANCE, kNoInstance);
    if (!Count(argc, 1))
        return;
    CRoom* room = Layer_GetTargetRoom();
    CLayerElement* e = room ? Layer_GetElement(room, ZZGI32(args, 0)) : nullptr;
    if (e && e->type == ELEMENT_INSTANCE)
        Ref(result, REFTYPE_INSTANCE, static_cast<CLayerInstanceElement*>(e)->inst_id);
}

void F_DestroyInstances(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (!Count(argc, 1, "layer_destroy_instances() - takes one argument"))
        return;
    const LayerOf found = FindLayer(args, 0, "can't find specified layer");
    if (!found.layer)
        return;
    for (CLayerElement* e = found.layer->firstElement; e;) {
        if (e->type != ELEMENT_INSTANCE) {
            e = e->next;
            continue;
        }
        // The previous element is noted before the deletion, because the deleted one can no longer
        // be asked for its neighbour. In a list A, B, C with B deleted, the walk goes on from A to
        // C; if A itself is deleted, it resumes at the new first element. This relies on the
        // element being out of the list when the call returns.
        CLayerElement* before = e->prev;
        Layer_DeleteElement(found.room, e->id, false, true, true);
        e = before ? before->next : found.layer->firstElement;
    }
}

template <bool Activate>
void F_ActivateLayer(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, 0);
    if (!Count(argc, 1))
        return;
    CLayer* layer = FindLayer(args, 0, nullptr).layer;
    if (!layer)
        return;
    // Activation walks the layer from back to front, deactivation from front to back.
    CLayerElement* e = Activate ? layer->lastElement : layer->firstElement;
    for (; e; e = Activate ? e->prev : e->next) {
        CInstance* instance = InstanceOf(e);
        if (!instance)
            continue;
        const bool deactivated = instance->m_Instflags & INSTANCE_DEACTIVATED;
        // The first instance found already in the wanted state ends the walk; it is not merely
        // skipped. Elements of other kinds are passed over before this test and never end it.
        if (deactivated != Activate)
            break;
        instance->SetDeactivated(!Activate);
    }
}

// The last column is the argument count, with -1 for layer_create, which takes one argument or
// more. Where several names share a template, the template arguments pick the field, the UI axis
// or the direction.
const BuiltinFunction kRows[] = {
    {"layer_create", F_Create, -1},
    {"layer_destroy", F_Destroy, 1},
    {"layer_exists", F_Exists, 1},
    {"layer_get_id", F_GetId, 1},
    {"layer_get_id_at_depth", F_GetIdAtDepth, 1},
    {"layer_get_all", F_GetAll, 0},
    {"layer_get_name", F_GetName, 1},
    {"layer_get_type", F_GetType, 1},
    {"layer_depth", F_Depth, 2},
    {"layer_get_depth", F_GetDepth, 1},
    {"layer_x", F_SetFloat<&CLayer::xoffset, 0>, 2},
    {"layer_y", F_SetFloat<&CLayer::yoffset, 1>, 2},
    {"layer_get_x", F_GetFloat<&CLayer::xoffset, 0>, 1},
    {"layer_get_y", F_GetFloat<&CLayer::yoffset, 1>, 1},
    {"layer_hspeed", F_SetFloat<&CLayer::hspeed, -1>, 2},
    {"layer_vspeed", F_SetFloat<&CLayer::vspeed, -1>, 2},
    {"layer_get_hspeed", F_GetFloat<&CLayer::hspeed, -1>, 1},
    {"layer_get_vspeed", F_GetFloat<&CLayer::vspeed, -1>, 1},
    {"layer_set_visible", F_SetVisible, 2},
    {"layer_get_visible", F_GetVisible, 1},
    {"layer_shader", F_Shader, 2},
    {"layer_get_shader", F_GetShader, 1},
    {"layer_script_begin", F_Script<true>, 2},
    {"layer_script_end", F_Script<false>, 2},
    {"layer_get_script_begin", F_GetScript<true>, 1},
    {"layer_get_script_end", F_GetScript<false>, 1},
    {"layer_get_flexpanel_node", F_GetFlexpanelNode, 1},
    {"layer_force_draw_depth", F_ForceDrawDepth, 2},
    {"layer_is_draw_depth_forced", F_IsDrawDepthForced, 0},
    {"layer_get_forced_depth", F_GetForcedDepth, 0},
    {"layer_set_target_room", F_SetTargetRoom, 1},
    {"layer_reset_target_room", F_ResetTargetRoom, 0},
    {"layer_get_target_room", F_GetTargetRoom, 0},
    {"layer_get_all_elements", F_GetAllElements, 1},
    {"layer_get_element_layer", F_GetElementLayer, 1},
    {"layer_get_element_type", F_GetElementType, 1},
    {"layer_element_move", F_ElementMove, 2},
    {"layer_add_instance", F_AddInstance, 2},
    {"layer_has_instance", F_HasInstance, 2},
    {"layer_instance_get_instance", F_InstanceGetInstance, 1},
    {"layer_destroy_instances", F_DestroyInstances, 1},
    {"instance_activate_layer", F_ActivateLayer<true>, 1},
    {"instance_deactivate_layer", F_ActivateLayer<false>, 1},
};

} // namespace

// The count is written without a test, so the pointer must not be null. The table has static
// storage and stays valid for the whole run, so the caller must not free it.
const BuiltinFunction* LayerGeneral_BuiltinRows(size_t* count)
{
    *count = std::size(kRows);
    return kRows;
}
