/*
 * Keeps the tables of sequences and of their playing instances, moves the instances forward and
 * runs their event methods. A layer element holds the id of its instance and the instance the id
 * of its sequence; both are looked up at each use and tested for null at most steps. UpdateElement
 * moves the head, wraps it, evaluates the tracks and then collects the events that were passed.
 * Event methods are ordinary members of the sequence, found by name. The sequence path, a stack of
 * the sequences being worked on, stops one that contains itself from being entered again.
 */
#include "sequences/Sequence_Manager.h"

#include "core/Code_Variable.h"
#include "core/Method_Call.h"
#include "core/ScriptRef.h"
#include "rooms/CLayer.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Manager.h"
#include "rooms/Layer_Pools.h"
#include "rooms/Room_Hooks.h"
#include "script/Event_Numbers.h"
#include "sequences/AnimCurve.h"
#include "sequences/Sequence_Audio.h"
#include "sequences/Sequence_Evaluate.h"
#include "sequences/Sequence_Events.h"
#include "sequences/Sequence_TrackSteps.h"

#include <algorithm>
#include <cstring>

namespace {

SequenceObjectTable<CSequence> g_sequences;
SequenceObjectTable<CSequenceInstance> g_instances;

constexpr int32_t kLayerSpaceRoom = 1;

// Ties an event number to the sequence member that handles it; the two flags say which of the two
// entry points may run it.
struct EventMember {
    int32_t type;
    int32_t subtype; // -1: any
    const char* name;
    bool ofInstance; // PerformInstanceEvent runs it
    bool ofRoom;     // PerformRoomEvent runs it
};
// The first seven names are those the loader's BindEventMembers sets; "event_broadcast_message" is
// not among its names, so that member has to come from elsewhere.
const EventMember kEventMembers[] = {
    {EVENT_CREATE, -1, "event_create", true, false},
    {EVENT_DESTROY, -1, "event_destroy", true, false},
    {EVENT_CLEAN_UP, -1, "event_clean_up", true, false},
    {EVENT_STEP, STEP_NORMAL, "event_step", true, true},
    {EVENT_STEP, STEP_BEGIN, "event_step_begin", true, true},
    {EVENT_STEP, STEP_END, "event_step_end", true, true},
    {EVENT_OTHER, ASYNC_SYSTEM_EVENT, "event_async_system", false, true},
    {EVENT_OTHER, OTHER_BROADCAST_MESSAGE, "event_broadcast_message", false, true},
};

// For a begin step both entry points get "event_step_begin". A create event gives its name to an
// instance and null to a room, since its ofRoom is false. Null means that there is nothing to run.
const char* MemberName(int32_t type, int32_t subtype, bool room)
{
    for (const EventMember& member : kEventMembers) {
        if (member.type == type && (member.subtype == -1 || member.subtype == subtype) &&
            (room ? member.ofRoom : member.ofInstance))
            return member.name;
    }
    return nullptr;
}

// The kind is tested before obj is touched, because obj is meaningful only for an object value. A
// null slot, meaning no such member, counts as no method.
bool HoldsMethod(const RValue* slot)
{
    return slot && slot->Kind() == VALUE_OBJECT && slot->obj && slot->obj->IsMethod();
}

bool AnySequenceHolds(int32_t nameId)
{
    return std::any_of(g_sequences.slots.begin(), g_sequences.slots.end(),
                       [nameId](CSequence* sequence) { return sequence && HoldsMethod(sequence->FindVarSlot(nameId)); });
}

// The member's method runs unbound, so that the playing sequence is its self and other; its result is dropped.
void RunMember(CSequenceInstance* instance, int32_t nameId)
{
    // With the sequence gone a null slot is passed on, which CallMethodOn takes as nothing to
    // call.
    CSequence* sequence = g_sequences.Get(instance->m_sequence);
    CSequenceManager::CallMethodOn(instance, sequence ? sequence->FindVarSlot(nameId) : nullptr);
}

// T(-origin) x S(scale) x R(angle) x T(place + layer offset), or the identity when all of them leave it so.
Matrix4 ElementMatrix(const CSequence* sequence, const CLayerSequenceElement* element)
{
    // An element not on a layer is placed without any offset.
    const float offsetX = element->layer ? element->layer->xoffset : 0.0f;
    const float offsetY = element->layer ? element->layer->yoffset : 0.0f;
    if (sequence->m_xorigin == 0 && sequence->m_yorigin == 0 && element->x == 0 && element->y == 0 &&
        element->image_angle == 0 && element->image_xscale == 1 && element->image_yscale == 1 && offsetX == 0 &&
        offsetY == 0)
        return Matrix_Identity();
    // By the formula above, with an x origin of 10, a scale of 2, no rotation, a place of 100 and
    // a layer offset of 5, a point at x 15 lands at (15 - 10) * 2 + 105 = 115.
    return TrackEvalNode::LocalMatrix(element->x + offsetX, element->y + offsetY, element->image_xscale,
                                      element->image_yscale, element->image_angle, sequence->m_xorigin,
                                      sequence->m_yorigin);
}

// The head's step of one update: the sequence's speed per second over the game's speed, or per game frame.
float HeadStep(const CSequence* sequence, double fps)
{
    // A speed of 30 with type 0 in a game at 60 frames per second moves the head by 0.5 an update;
    // with another type it moves by 30. The rate must not be zero.
    float step = sequence->m_playbackSpeed;
    if (sequence->m_playbackSpeedType == 0)
        step = float(double(step) / fps);
    return step;
}

// A new object in the table's first free slot, which becomes its id; null (the object let go) when none is free.
template <class T>
T* CreateIn(SequenceObjectTable<T>& table, int32_t T::*id)
{
    auto* object = new T();
    const int32_t slot = table.Place(object);
    if (slot < 0) {
        object->Free(false);
        return nullptr;
    }
    // The member pointer picks the field that takes the slot: m_index for a sequence, m_id for an
    // instance.
    object->*id = slot;
    return object;
}

// Declared ahead because the two collectors call each other: a sequence walks its tracks, and a
// sequence track leads to further sequences.
void CollectObjects(CSequenceBaseTrack* first, std::vector<int32_t>& objects);

void CollectSequenceObjects(CSequence* sequence, std::vector<int32_t>& objects)
{
    // A sequence already on the path is being walked further up, and entering it again would
    // recurse without end. It is popped when done, so a sibling track may walk it once more; the
    // duplicate test in CollectObjects keeps the result the same.
    if (!sequence || SequencePath_Contains(sequence))
        return;
    SequencePath_Push(sequence);
    CollectObjects(sequence->m_tracks.first, objects);
    SequencePath_Pop();
}

void CollectObjects(CSequenceBaseTrack* first, std::vector<int32_t>& objects)
{
    for (CSequenceBaseTrack* track = first; track; track = track->m_next) {
        // Other track types have no keys of interest, but the loop still goes down into their
        // sub-tracks, which may hold instance or sequence tracks.
        CKeyFrameStore* store = track->m_type == TRACK_INSTANCE || track->m_type == TRACK_SEQUENCE
                                    ? track->GetKeyframeStore()
                                    : nullptr;
        for (int32_t i = 0; store && i < store->GetKeyframeCount(); ++i) {
            for (auto [channel, key] : *store->At(i)->m_channels) {
                const bool indexKey = key && (key->m_keyType == KEY_INSTANCE || key->m_keyType == KEY_SEQUENCE);
                // A key of another kind gives -1, which the object branch below leaves out.
                const int32_t index = indexKey ? static_cast<CIndexTrackKey*>(key)->index : -1;
                if (track->m_type == TRACK_SEQUENCE)
                    CollectSequenceObjects(g_sequences.Get(index), objects);
                else if (index != -1 && std::find(objects.begin(), objects.end(), index) == objects.end())
                    objects.push_back(index);
            }
        }
        CollectObjects(track->m_subTracks.first, objects);
    }
}

} // namespace

namespace CSequenceManager {

CSequence* CreateSequence()
{
    return CreateIn(g_sequences, &CSequence::m_index);
}

CSequenceInstance* CreateInstance()
{
    return CreateIn(g_instances, &CSequenceInstance::m_id);
}

CSequence* GetSequenceFromID(int32_t id)
{
    return g_sequences.Get(id);
}

CSequenceInstance* GetInstanceFromID(int32_t id)
{
    return g_instances.Get(id);
}

// When several sequences share a name, the one in the lowest slot is returned. A null name matches
// nothing.
CSequence* FindSequenceByName(const char* name)
{
    for (CSequence* sequence : g_sequences.slots) {
        if (name && sequence && sequence->m_name && std::strcmp(sequence->m_name, name) == 0)
            return sequence;
    }
    return nullptr;
}

bool Contains(const CSequence* sequence)
{
    return g_sequences.SlotOf(sequence) >= 0;
}

void DestroySequence(CSequence* sequence)
{
    g_sequences.Release(sequence);
}

void DestroyInstance(CSequenceInstance* instance)
{
    // Sounds and track objects are reached through the instance, so they are dealt with before its
    // slot is released.
    if (instance) {
        SequenceInstance_StopAudio(instance, true);
        SequenceInstance_DestroyTrackObjects(instance);
    }
    g_instances.Release(instance);
}

// The table's own count, which may differ from the length of its slot list given by
// SequenceCapacity. AddRoomSequences checks against this one, SetSequence against the slot list.
int32_t SequenceCount()
{
    return g_sequences.count;
}

int32_t SequenceCapacity()
{
    return int32_t(g_sequences.slots.size());
}

void ResetSequences(int32_t n)
{
    g_sequences.Reset(n);
}

// The table must have been sized by ResetSequences first. An occupied slot or one out of range is
// left as it is, and the sequence then gets no index and is not kept alive here. The sequence must
// not be null, since its index is written.
void SetSequence(int32_t slot, CSequence* sequence)
{
    if (slot < 0 || size_t(slot) >= g_sequences.slots.size() || g_sequences.slots[size_t(slot)])
        return;
    g_sequences.slots[size_t(slot)] = sequence;
    sequence->m_index = slot;
    GC_KeepAlive(sequence);
}

void Clear()
{
    g_sequences.Reset(0);
    g_instances.Reset(0);
}

// One layer is made for the whole list, even if none of the indices turns out to be usable.
// Indices without a sequence are skipped.
void AddRoomSequences(CRoom* room, const int32_t* indices, int32_t count)
{
    if (!room || count <= 0)
        return;
    CLayer* layer = Layer_Create(room, 0, "Sequence", kLayerSpaceRoom);
    Layer_NoteDataFileLayerId(layer->id);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t index = indices[i];
        if (index < 0 || index >= g_sequences.count || !g_sequences.Get(index))
            continue;
        auto* element = static_cast<CLayerSequenceElement*>(LayerElementPool_NewSequence());
        element->seq_id = index;
        // No instance yet: the element gets nothing from UpdateElement until an instance id is
        // set.
        element->seq_instance_id = -1;
        element->x = element->y = 0;
        Layer_AddElement(room, layer, element, false);
    }
}

void UpdateRoomInstances(CRoom* room)
{
    if (!room)
        return;
    // Goes by index and reads the size afresh each turn, so the loop itself stays valid if an
    // update makes the list grow. The type is tested before the cast because the id may belong to
    // another kind of element.
    for (size_t i = 0; i < room->m_sequenceElementIds.size(); ++i) {
        CLayerElement* element = Layer_GetElement(room, room->m_sequenceElementIds[i]);
        if (element && element->type == ELEMENT_SEQUENCE)
            UpdateElement(static_cast<CLayerSequenceElement*>(element), false);
    }
}

// An ordinary pass moves the head; a draw pass leaves it where it is and just evaluates an element
// that changed since its last update.
void UpdateElement(CLayerSequenceElement* element, bool drawPass)
{
    CSequenceInstance* instance = g_instances.Get(element->seq_instance_id);
    if (!instance)
        return;
    // A clean element is skipped in a draw pass, when finished, or when paused after its first
    // update. An instance paused from the start thus still gets one update, which creates its
    // track objects and shows its first frame. A dirty element goes through in all these cases.
    if (element->dirty == 0 &&
        (drawPass || instance->m_finished || (instance->m_paused && instance->m_started)))
        return;
    const double fps = Room_FramesPerSecond();
    // Cleared before the next way out, so a wrap of the last update is not reported twice.
    instance->m_wrapped = 0;
    // Must be read before the flag is set on the next line, or the emitters and instances below
    // would not be created.
    const bool first = !instance->m_started;
    instance->m_started = 1;
    CSequence* sequence = g_sequences.Get(instance->m_sequence);
    if (!sequence || SequencePath_Contains(sequence))
        return;
    SequencePathScope onPath(sequence);
    if (first) {
        SequenceInstance_CreateTrackEmitters(instance, sequence->m_tracks.first);
        SequenceInstance_CreateTrackInstances(instance, sequence->m_tracks.first, -1, -1,
                                              element->layer ? element->layer->id : -1);
    }
    // Saved before the head moves: the evaluation is given both positions, the old one and the new
    // one.
    instance->m_lastHeadPosition = instance->m_headPosition;
    // With a scale of 1, a direction of -1 and a step of 0.5, a head at 10 goes to 9.5.
    if (!drawPass && !instance->m_paused && !instance->m_finished)
        instance->m_headPosition += (instance->m_speedScale * instance->m_headDirection) * HeadStep(sequence, fps);
    // Decided from the state in which the head moved, before the evaluation can change it. The
    // update that ends the sequence still collects its events, because m_finished is written after
    // them.
    const bool collects = !drawPass && !instance->m_paused && !instance->m_finished;
    bool finished = false, wrapped = false;
    // Changes position and direction in place, so the evaluation below sees the wrapped head.
    sequence->WrapHeadPosition(&instance->m_headPosition, &instance->m_headDirection, &finished, &wrapped);
    instance->m_wrapped = wrapped ? 1 : 0;
    Matrix4 matrix = ElementMatrix(sequence, element);
    const SequenceEvaluation evaluation{instance, sequence, element, instance->m_headPosition,
                                        instance->m_lastHeadPosition, instance->m_headDirection};
    Sequence_EvaluateTrackList(evaluation, &instance->m_activeTracks, instance, instance, matrix, nullptr,
                               sequence->m_tracks.first, false);
    if (collects) {
        Sequence_CollectMessageEvents(instance, sequence, element->id, fps);
        Sequence_CollectMomentEvents(instance, sequence, fps);
    }
    // Set anew from the wrap on each update that gets this far, so a dirty element whose head was
    // moved back can leave the finished state.
    instance->m_finished = finished ? 1 : 0;
    if (finished) {
        SequenceInstance_StopAudio(instance, false);
        SequenceInstance_ReleaseTrackInstances(instance);
    }
    // Cleared last; the early returns above keep the mark, so the element is tried again.
    element->dirty = 0;
}

// The bound self is overwritten in the method object itself, so the method stays unbound after the
// call, also for others that hold it. A slot without a method is ignored.
void CallMethodOn(CSequenceInstance* instance, RValue* slot)
{
    if (!HoldsMethod(slot))
        return;
    auto* method = static_cast<CScriptRef*>(slot->obj);
    RValue_Free(&method->m_boundSelf);
    RValue_InitReal(&method->m_boundSelf, 0);
    RValue result;
    RValue_InitUnset(&result);
    Method_Call(instance, &result, slot, 0, nullptr);
    RValue_Free(&result);
}

// Runs the member even when the instance is paused or finished, unlike PerformRoomEvent, which
// skips both.
void PerformInstanceEvent(CSequenceInstance* instance, int32_t type, int32_t subtype)
{
    const char* name = MemberName(type, subtype, false);
    if (instance && name)
        RunMember(instance, Variable_FindSlotOrBuiltIn(name));
}

// By id, from a copy of the list: a member may add or remove sequence elements.
void PerformRoomEvent(CRoom* room, int32_t type, int32_t subtype)
{
    const char* name = MemberName(type, subtype, true);
    if (!room || !name)
        return;
    // Every sequence is asked for the one name: its id is looked up once.
    const int32_t nameId = Variable_FindSlotOrBuiltIn(name);
    // With no sequence of the table holding the member, no element's can run: the table is asked first when it is
    // no longer than the room's element list.
    if (g_sequences.slots.size() <= room->m_sequenceElementIds.size() && !AnySequenceHolds(nameId))
        return;
    const std::vector<int32_t> ids = room->m_sequenceElementIds;
    // Only a method that runs can give a sequence the member: until one runs, a sequence found without it (or none)
    // is not asked again.
    const CSequence* without = nullptr;
    for (int32_t id : ids) {
        CLayerElement* element = Layer_GetElement(room, id);
        if (!element || element->type != ELEMENT_SEQUENCE)
            continue;
        // Looked up again on each turn, since a method run for an earlier id may have removed this
        // element or its instance.
        CSequenceInstance* instance = g_instances.Get(static_cast<CLayerSequenceElement*>(element)->seq_instance_id);
        if (!instance || instance->m_paused || instance->m_finished)
            continue;
        CSequence* sequence = g_sequences.Get(instance->m_sequence);
        if (sequence == without)
            continue;
        RValue* slot = sequence->FindVarSlot(nameId);
        if (!HoldsMethod(slot)) {
            without = sequence;
            continue;
        }
        without = nullptr;
        CallMethodOn(instance, slot);
    }
}

} // namespace CSequenceManager

// Sequences and instances are cleared before the curves that their tracks and keys can refer to.
void Sequence_Shutdown()
{
    CSequenceManager::Clear();
    CAnimCurveManager::Clear();
}

bool Sequence_Exists(int32_t index)
{
    return g_sequences.Get(index) != nullptr;
}

// Gives the sequence's own text, not a copy, so it must not be freed or kept beyond the sequence.
const char* Sequence_GetName(int32_t index)
{
    const CSequence* sequence = g_sequences.Get(index);
    return sequence ? sequence->m_name : nullptr;
}

int32_t Sequence_FindByName(const char* name)
{
    const CSequence* sequence = CSequenceManager::FindSequenceByName(name);
    return sequence ? g_sequences.SlotOf(sequence) : -1;
}

// Appends in rising order and leaves earlier entries of the list in place.
void Sequence_CollectIds(std::vector<int32_t>& ids)
{
    for (size_t i = 0; i < g_sequences.slots.size(); ++i) {
        if (g_sequences.slots[i])
            ids.push_back(int32_t(i));
    }
}

// Adds to what the list already holds; an object index present before the call is not added a
// second time.
void Sequence_GetObjects(CSequence* sequence, std::vector<int32_t>& objects)
{
    CollectSequenceObjects(sequence, objects);
}
