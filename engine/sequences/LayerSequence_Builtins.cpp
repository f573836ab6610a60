/*
 * Puts script-callable handlers over the sequence elements of the target room's layers. A handler
 * sets its default result first, turns argument 0 into an element through FindElement and, for
 * playback state, goes on through InstanceOf to the playing instance that the element refers to by
 * id. Placement values live on the element and playback values on the instance, so a setter writes
 * to one or the other. The table at the end binds script names to handlers, several of them
 * instantiations of one template, and LayerSequence_RegisterBuiltins passes it to the function
 * registry.
 */
#include "sequences/LayerSequence_Builtins.h"

#include "core/Runtime_Error.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_BuiltinFrame.h"
#include "rooms/Layer_Pools.h"
#include "script/Event_Numbers.h"
#include "script/Script_Error.h"
#include "sequences/Sequence_Manager.h"

#include <algorithm>
#include <cmath>

namespace {

using Element = CLayerSequenceElement;
constexpr int32_t kRefSequence = REFTYPE_ASSET + 9;

// The lookup uses the target room, which need not be the current one, and filters by element kind,
// so the cast to Element holds for what comes back.
Element* FindElement(int32_t id)
{
    return layerframe::FindKind<Element, ELEMENT_SEQUENCE>(Layer_GetTargetRoom(), id);
}

// The result set first; false (reported) for a wrong count.
bool Begin(RValue& result, double initial, int argc, int wanted)
{
    // Set before the count is checked, so every early return in a handler leaves a defined value
    // for the script.
    BuiltinResult_Number(&result, initial);
    if (argc == wanted)
        return true;
    Layer_WrongCount();
    return false;
}

// Takes null, so a failed FindElement can be passed straight in. The instance is looked up by id
// on each call, as the element holds no pointer to it.
CSequenceInstance* InstanceOf(const Element* element)
{
    return element ? CSequenceManager::GetInstanceFromID(element->seq_instance_id) : nullptr;
}

// The live sequence instance of argument 0's element; null when there is none.
CSequenceInstance* ArgInstance(RValue* args)
{
    return InstanceOf(FindElement(ZZGI32(args, 0)));
}

// Drops the value that Begin stored before the object takes its place in the same result.
void SetObject(RValue& result, ZZObjectBase* object)
{
    RValue_Free(&result);
    RValue_InitObject(&result, object);
}

// --- placement

template <float Element::*Field, unsigned long long Dirty>
void F_Place(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // The result stays -1 after a successful write too, so a script can't tell from it whether the
    // element was found.
    if (!Begin(result, -1, argc, 2))
        return;
    Element* e = FindElement(ZZGI32(args, 0));
    if (!e) {
        // One template serves five built-ins, so the name in the warning comes from the function
        // row being called.
        Runtime_Warning("%s() - invalid sequence element specified", Function_GetName(Function_CurrentRow()));
        return;
    }
    e->*Field = ZZGF(args, 1);
    // Bits are added with OR, so changes to several properties add up in the mask; x and y share
    // one bit, and so do the two scales.
    e->dirty |= Dirty;
}

// Unlike F_Place it prints no warning: a missing element just reads as -1, which may also be a
// real coordinate or angle.
template <float Element::*Field>
void F_GetPlace(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (!Begin(result, -1, argc, 1))
        return;
    if (const Element* e = FindElement(ZZGI32(args, 0)))
        BuiltinResult_Number(&result, e->*Field);
}

// --- life cycle

// The sequence argument: a sequence struct, a sequence name, else a sequence reference checked against the table.
CSequence* ArgSequence(RValue* args, int n)
{
    // The object's kind is checked before the cast to CSequence; a struct of another kind gives
    // null and is not tried as a name or a reference.
    if (args[n].Kind() == VALUE_OBJECT)
        return args[n].obj && args[n].obj->m_kind == OBJECT_KIND_SEQUENCE ? static_cast<CSequence*>(args[n].obj)
                                                                          : nullptr;
    if (args[n].Kind() == VALUE_STRING)
        return CSequenceManager::FindSequenceByName(ZZGS(args, n));
    return CSequenceManager::GetSequenceFromID(
        Arg_GetRef(args, n, kRefSequence, CSequenceManager::SequenceCount(), nullptr, false, false));
}

// Makes an element in the pool, fills it in and hands it to the layer; the result is what
// Layer_AddElement returns, or -1 after an error.
void F_Create(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (!Begin(result, -1, argc, 4))
        return;
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = room ? Layer_ArgLayer(room, args, 0) : nullptr;
    // Layer and sequence are both resolved before the pool is asked for an element, so a failed
    // call leaves no element behind that belongs to no layer.
    if (!layer) {
        Runtime_Error("layer_sequence_create() - could not find specified layer in current room");
        return;
    }
    const CSequence* sequence = ArgSequence(args, 3);
    if (!sequence) {
        Runtime_Error("layer_sequence_create() - couldn't find specified sequence\n");
        return;
    }
    auto* element = static_cast<Element*>(LayerElementPool_NewSequence());
    element->x = float(ZZGR(args, 1));
    element->y = float(ZZGR(args, 2));
    // The element keeps the sequence's index and not a pointer; F_InstanceExists compares against
    // this same index.
    element->seq_id = sequence->m_index;
    // The last argument is true only when the target room is the one now running.
    BuiltinResult_Number(&result, Layer_AddElement(room, layer, element, room == Room_GetCurrent()));
}

// "event_destroy" runs at once; in the current room the element goes when the event pass ends. An id of another kind
// or of nothing is deleted only from a target room that is not the current one.
void F_Destroy(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (!Begin(result, -1, argc, 1))
        return;
    // The id is kept apart from the element pointer because the destroy event below may run script
    // that removes the element.
    const int32_t id = ZZGI32(args, 0);
    CRoom* room = Layer_GetTargetRoom();
    if (!room)
        return;
    Element* e = FindElement(id);
    if (!e) {
        if (room != Room_GetCurrent())
            Layer_DeleteElement(room, id, true, false, true);
        return;
    }
    // An element without a live instance skips the event and is still destroyed.
    if (CSequenceInstance* instance = InstanceOf(e))
        CSequenceManager::PerformInstanceEvent(instance, EVENT_DESTROY, 0);
    // The member may have taken the element already: it is looked up again by its id.
    Layer_DestroyElement(id);
}

// An unknown layer or an undefined id gives 0 without a report.
void F_Exists(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (!Begin(result, 0, argc, 2))
        return;
    const CLayer* layer = Layer_ArgLayer(Layer_GetTargetRoom(), args, 0);
    if (!layer || args[1].Kind() == VALUE_UNDEFINED)
        return;
    const int32_t id = ZZGI32(args, 1);
    // Only the named layer is walked, so an element that sits on another layer of the same room
    // gives 0.
    for (const CLayerElement* e = layer->firstElement; e; e = e->next) {
        if (e->id == id) {
            // The first element with this id settles the answer, and one of another kind counts as
            // not existing.
            BuiltinResult_Number(&result, e->type == ELEMENT_SEQUENCE ? 1 : 0);
            return;
        }
    }
}

// --- the playing sequence

// A position not above 0 (NaN too) is 0; one past the length the length.
void F_HeadPos(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (!Begin(result, -1, argc, 2))
        return;
    Element* e = FindElement(ZZGI32(args, 0));
    CSequenceInstance* instance = InstanceOf(e);
    if (!instance)
        return;
    float position = ZZGF(args, 1);
    // Written as a negated comparison because NaN fails every comparison, so NaN lands on 0
    // together with the negative values.
    if (!(position > 0))
        position = 0;
    // With a length of 60, a position of 75 becomes 60 and one of 12.5 stays. If the sequence
    // can't be found there is no upper limit.
    if (const CSequence* sequence = CSequenceManager::GetSequenceFromID(instance->m_sequence))
        position = std::min(position, sequence->m_length);
    // Setting the position it already has leaves the dirty mask alone.
    if (instance->m_headPosition == position && instance->m_lastHeadPosition == position)
        return;
    // Both positions move together, so the jump leaves no distance between the last and the
    // current head.
    instance->m_headPosition = instance->m_lastHeadPosition = position;
    // The element can't be null here: InstanceOf gives an instance only for an element that was
    // found.
    e->dirty |= kSequenceDirtyHead;
}

// Only the sign counts: 0.25 stores 1 and -3 stores -1, while 0 and NaN leave the direction as it
// was. Other code multiplies by the direction and tests its sign, so it has to stay at 1 or -1.
void F_HeadDir(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (!Begin(result, -1, argc, 2))
        return;
    CSequenceInstance* instance = ArgInstance(args);
    const float direction = ZZGF(args, 1);
    if (instance && direction != 0 && !std::isnan(direction))
        instance->m_headDirection = direction > 0 ? 1.0f : -1.0f;
}

// The factor is stored as given, with no range check, and the element's dirty mask is not touched.
void F_SpeedScale(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (!Begin(result, -1, argc, 2))
        return;
    if (CSequenceInstance* instance = ArgInstance(args))
        instance->m_speedScale = ZZGF(args, 1);
}

// Unknown is the result when there is no instance. The direction getter uses 1 for it, since -1
// would be a real answer there, meaning backwards.
template <float CSequenceInstance::*Field, int Unknown>
void F_GetInstanceField(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (!Begin(result, Unknown, argc, 1))
        return;
    if (const CSequenceInstance* instance = ArgInstance(args))
        BuiltinResult_Number(&result, instance->*Field);
}

// Three results are possible: 1 or 0 for the flag, and -1 when there is no live instance.
template <uint8_t CSequenceInstance::*Flag>
void F_GetInstanceFlag(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (!Begin(result, -1, argc, 1))
        return;
    if (const CSequenceInstance* instance = ArgInstance(args))
        BuiltinResult_Number(&result, instance->*Flag ? 1 : 0);
}

// The length comes from the sequence the instance is playing, not from the element's seq_id.
void F_GetLength(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (!Begin(result, -1, argc, 1))
        return;
    const CSequenceInstance* instance = ArgInstance(args);
    if (const CSequence* sequence = instance ? CSequenceManager::GetSequenceFromID(instance->m_sequence) : nullptr)
        BuiltinResult_Number(&result, sequence->m_length);
}

// All the work is in CSequenceInstance::Pause, which also pauses the voices.
void F_Pause(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (!Begin(result, -1, argc, 1))
        return;
    if (CSequenceInstance* instance = ArgInstance(args))
        instance->Pause();
}

// A finished sequence starts again: from its last frame when it plays backwards, else from 0.
void F_Play(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (!Begin(result, -1, argc, 1))
        return;
    CSequenceInstance* instance = ArgInstance(args);
    if (!instance)
        return;
    // Play only lifts the pause; it changes neither the head nor the finished flag, so the restart
    // is done below.
    instance->Play();
    if (!instance->m_finished)
        return;
    const CSequence* sequence = CSequenceManager::GetSequenceFromID(instance->m_sequence);
    // Backwards, a sequence of length 60 restarts at 59. If the sequence can't be found the head
    // goes to 0 in either direction.
    const float head = instance->m_headDirection < 0 && sequence ? sequence->m_length - 1.0f : 0.0f;
    instance->m_headPosition = instance->m_lastHeadPosition = head;
    instance->m_finished = 0;
}

// Has a count message of its own and so does not go through Begin.
void F_GetInstance(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (argc != 1) {
        Runtime_Error("layer_sequence_get_sequence() - wrong number of arguments");
        return;
    }
    if (CSequenceInstance* instance = ArgInstance(args))
        SetObject(result, instance);
}

// The result is the sequence struct itself, so what a script changes on it reaches every element
// that shows the sequence.
void F_GetSequence(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (!Begin(result, -1, argc, 1))
        return;
    const CSequenceInstance* instance = ArgInstance(args);
    if (CSequence* sequence = instance ? CSequenceManager::GetSequenceFromID(instance->m_sequence) : nullptr)
        SetObject(result, sequence);
}

// A sequence index, not an element or instance id: true at the first live element of the target room showing it.
void F_InstanceExists(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // The result is a bool here and not the -1 of the other handlers, so Begin, which stores a
    // number, is not used.
    RValue_Free(&result);
    RValue_InitBool(&result, 0);
    if (argc != 1) {
        Layer_WrongCount();
        return;
    }
    const int32_t sequence = ZZGI32(args, 0);
    CRoom* room = Layer_GetTargetRoom();
    if (!room)
        return;
    // The list holds ids, and an id may no longer lead to an element, so both the pointer and the
    // kind are checked before the cast.
    for (int32_t id : room->m_sequenceElementIds) {
        const CLayerElement* element = Layer_GetElement(room, id);
        if (element && element->type == ELEMENT_SEQUENCE && static_cast<const Element*>(element)->seq_id == sequence) {
            RValue_InitBool(&result, 1);
            return;
        }
    }
}

// The last column is the argument count given at registration; it must agree with the count the
// handler itself checks, or calls would be turned down.
const BuiltinFunction kRows[] = {
    {"layer_sequence_create", F_Create, 4},
    {"layer_sequence_destroy", F_Destroy, 1},
    {"layer_sequence_exists", F_Exists, 2},
    {"layer_sequence_x", F_Place<&Element::x, kSequenceDirtyPosition>, 2},
    {"layer_sequence_y", F_Place<&Element::y, kSequenceDirtyPosition>, 2},
    {"layer_sequence_angle", F_Place<&Element::image_angle, kSequenceDirtyAngle>, 2},
    {"layer_sequence_xscale", F_Place<&Element::image_xscale, kSequenceDirtyScale>, 2},
    {"layer_sequence_yscale", F_Place<&Element::image_yscale, kSequenceDirtyScale>, 2},
    {"layer_sequence_headpos", F_HeadPos, 2},
    {"layer_sequence_headdir", F_HeadDir, 2},
    {"layer_sequence_pause", F_Pause, 1},
    {"layer_sequence_play", F_Play, 1},
    {"layer_sequence_speedscale", F_SpeedScale, 2},
    {"layer_sequence_get_x", F_GetPlace<&Element::x>, 1},
    {"layer_sequence_get_y", F_GetPlace<&Element::y>, 1},
    {"layer_sequence_get_angle", F_GetPlace<&Element::image_angle>, 1},
    {"layer_sequence_get_xscale", F_GetPlace<&Element::image_xscale>, 1},
    {"layer_sequence_get_yscale", F_GetPlace<&Element::image_yscale>, 1},
    {"layer_sequence_get_headpos", F_GetInstanceField<&CSequenceInstance::m_headPosition, -1>, 1},
    {"layer_sequence_get_headdir", F_GetInstanceField<&CSequenceInstance::m_headDirection, 1>, 1},
    {"layer_sequence_is_paused", F_GetInstanceFlag<&CSequenceInstance::m_paused>, 1},
    {"layer_sequence_is_finished", F_GetInstanceFlag<&CSequenceInstance::m_finished>, 1},
    {"layer_sequence_get_speedscale", F_GetInstanceField<&CSequenceInstance::m_speedScale, -1>, 1},
    {"layer_sequence_get_length", F_GetLength, 1},
    {"layer_sequence_get_instance", F_GetInstance, 1},
    {"layer_sequence_get_sequence", F_GetSequence, 1},
    {"sequence_instance_exists", F_InstanceExists, 1},
};

} // namespace

void LayerSequence_RegisterBuiltins()
{
    for (const BuiltinFunction& row : kRows)
        Function_Add(row.name, row.handler, row.argc, 0);
}
