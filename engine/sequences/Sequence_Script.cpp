/*
 * Gives scripts access to sequences and playing sequences, through property tables for the two
 * classes and a table of sequence_* functions. Property setters check the index and the value,
 * then change the object or report and leave it as it was. Functions write their result first,
 * mostly -1, and replace it on success. Arguments that name a sequence go through SequenceArg, and
 * a playing sequence refers to its sequence by table id, so it is looked up again at each use.
 * Sequence_SetupScriptClass attaches the properties and Sequence_ResourceRows hands out the
 * functions.
 */
#include "sequences/Sequence_Script.h"

#include "core/Console.h"
#include "core/GC.h"
#include "core/RefArray.h"
#include "data/Async_Requests.h"
#include "objects/CObject.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Manager.h"
#include "script/Variable_BuiltIn_Rows.h"
#include "sequences/Sequence_Events.h"
#include "sequences/Sequence_Evaluate.h"
#include "sequences/Sequence_Manager.h"
#include "sequences/Sequence_ScriptView.h"
#include "sequences/Sequence_TrackSteps.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

constexpr int32_t kRefSequence = REFTYPE_ASSET + 9;
constexpr int32_t kRefObject = REFTYPE_ASSET;

// Each class has its own prototype pointer, shared by all its objects; Sequence_SetupScriptClass
// picks between them by object kind.
ZZObjectBase* g_sequencePrototype = nullptr;
ZZObjectBase* g_instancePrototype = nullptr;

// Unchecked, like InstanceSelf below: the kind test in Sequence_SetupScriptClass decides which
// rows an object gets, and so which cast is valid.
CSequence* SequenceSelf(ZZObjectBase* self)
{
    return static_cast<CSequence*>(self);
}

CSequenceInstance* InstanceSelf(ZZObjectBase* self)
{
    return static_cast<CSequenceInstance*>(self);
}

// The objects of a linked list from its first.
template <typename Next>
std::vector<ZZObjectBase*> ListOf(ZZObjectBase* first, Next next)
{
    // A snapshot of plain pointers. An empty list gives an empty vector, and next is called on
    // nonnull objects alone.
    std::vector<ZZObjectBase*> objects;
    for (ZZObjectBase* o = first; o; o = next(o))
        objects.push_back(o);
    return objects;
}

// --- Sequence: scalar properties

RValue* GetName(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    if (Whole(GetterIndex(args)))
        BuiltinResult_String(result, SequenceSelf(self)->m_name);
    return result;
}

RValue* SetName(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    // An indexed write such as name[0] is turned away by Whole and the name stays.
    if (Whole(SetterIndex(argc, args)))
        SequenceSelf(self)->SetName(ZZGS(args[0], 0));
    return result;
}

template <typename T, T CSequence::*Field>
RValue* GetSequenceNumber(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    // Integers and floats both leave as double, the one number form these getters hand to scripts.
    if (Whole(GetterIndex(args)))
        BuiltinResult_Number(result, double(SequenceSelf(self)->*Field));
    return result;
}

// An integer in [0, top], else the console line and nothing changes.
template <int32_t CSequence::*Field, int32_t Top>
RValue* SetSequenceMode(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    if (!Whole(SetterIndex(argc, args)))
        return result;
    // Indexed below by whether Top is 1, which holds for playbackSpeedType. Any other Top reports
    // as loopmode, so a further property using this template needs its own way to find its name.
    static const char* const kNames[] = {"loopmode", "playbackSpeedType"};
    // The range is tested on the integer, while the console line prints the value read again as a
    // real number.
    const int32_t value = ZZGI32(args[0], 0);
    if (value < 0 || value > Top) {
        g_DebugConsole.Output("Trying to set %s property of sequence to out-of-bounds value %f\n", kNames[Top == 1],
                              ZZGR(args[0], 0));
        return result;
    }
    SequenceSelf(self)->*Field = value;
    return result;
}

// A float; with floor, values not above 0 (or below 0) become 0.
template <float CSequence::*Field, int Floor>
RValue* SetSequenceFloat(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    if (!Whole(SetterIndex(argc, args)))
        return result;
    float value = ZZGF(args[0], 0);
    // Floor 0 stores any value, as for playbackSpeed and the origins. Floor 1, used for length,
    // turns -5 into 0 but lets NaN through, since NaN < 0 is false. Floor 2, used for volume,
    // turns NaN into 0 as well, because its test is the negated one.
    if ((Floor == 1 && value < 0) || (Floor == 2 && !(value > 0)))
        value = 0;
    SequenceSelf(self)->*Field = value;
    return result;
}

// --- Sequence: keyframe stores and tracks

struct StoreTexts {
    // Reported when an entry of a whole array is not a keyframe.
    const char* entry;
    // Reported when the value written to one index is not a keyframe.
    const char* single;
    // A format string with one %d for the index, so it is passed to Runtime_Error as the format,
    // unlike the other two texts.
    const char* index;
};
// A namespace-scope object, because SetStore takes the address of its texts as a template
// argument.
constexpr StoreTexts kMessageTexts = {
    "Invalid value found in keyframe array passed to messageEventKeyframes property",
    "Parameter passed to messageEventKeyframes property is not a keyframe",
    "Array index %d passed to messageEventKeyframes property is invalid\nYou can only overwrite an existing entry "
    "or add a new one just following the existing entries"};
constexpr StoreTexts kMomentTexts = {
    "Invalid value found in keyframe array passed to momentKeyframes property",
    "Parameter passed to momentKeyframes property is not a keyframe",
    "Array index %d passed to momentKeyframes property is invalid\nYou can only overwrite an existing entry or add "
    "a new one just following the existing entries"};

template <CKeyFrameStore* CSequence::*Store>
RValue* GetStore(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    const CKeyFrameStore* store = SequenceSelf(self)->*Store;
    const int32_t index = GetterIndex(args);
    // A sequence without a store reads as -1, whatever the index.
    if (!store) {
        BuiltinResult_Number(result, -1);
        return result;
    }
    std::vector<ZZObjectBase*> keyframes;
    // The keyframes are gathered in store order, so a script's index is the store's own index.
    for (int32_t i = 0; i < store->GetKeyframeCount(); ++i)
        keyframes.push_back(store->At(i));
    ReadObjectList(result, keyframes, index);
    return result;
}

// Store and Texts are chosen at compile time, so message and moment keyframes share this code and
// differ in the member written and the wording of errors.
template <CKeyFrameStore* CSequence::*Store, const StoreTexts* Texts>
RValue* SetStore(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    CKeyFrameStore* store = SequenceSelf(self)->*Store;
    if (!store) {
        Runtime_Error("Sequence data is corrupted");
        return result;
    }
    const int32_t index = SetterIndex(argc, args);
    // Element write. An index equal to the count appends: with 3 keyframes, 0 to 2 overwrite, 3
    // adds a new one, and 4 or a negative index is reported.
    if (index != INDEX_WHOLE_VALUE) {
        CKeyframe* keyframe = ObjectOf<CKeyframe>(args[0], OBJECT_KIND_KEYFRAME);
        if (!keyframe)
            Runtime_Error("%s", Texts->single);
        else if (index < 0 || index > store->GetKeyframeCount())
            Runtime_Error(Texts->index, index);
        else
            store->SetAt(index, keyframe);
        return result;
    }
    // A whole write of something that is not an array is dropped without a report.
    if (args[0]->Kind() != VALUE_ARRAY || !args[0]->arr)
        return result;
    // All entries are collected and checked first, so one bad entry leaves the store as it was. An
    // empty array passes and assigns an empty list.
    std::vector<CKeyframe*> keyframes;
    for (int32_t i = 0; i < args[0]->arr->length; ++i) {
        CKeyframe* keyframe = ObjectOf<CKeyframe>(&args[0]->arr->items[i], OBJECT_KIND_KEYFRAME);
        if (!keyframe) {
            Runtime_Error("%s", Texts->entry);
            return result;
        }
        keyframes.push_back(keyframe);
    }
    store->Assign(keyframes);
    return result;
}

RValue* GetTracks(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    // Lists the top-level tracks in the order of the sequence's list, the same order SetTracks
    // uses to resolve an index.
    ReadObjectList(result,
                   ListOf(SequenceSelf(self)->m_tracks.first,
                          [](ZZObjectBase* t) -> ZZObjectBase* { return static_cast<CSequenceBaseTrack*>(t)->m_next; }),
                   GetterIndex(args));
    return result;
}

RValue* SetTracks(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    CSequence* sequence = SequenceSelf(self);
    const int32_t index = SetterIndex(argc, args);
    // Element write: an index below the count replaces that track, an index equal to the count
    // appends, and any other is reported.
    if (index != INDEX_WHOLE_VALUE) {
        auto* track = ObjectOf<CSequenceBaseTrack>(args[0], OBJECT_KIND_SEQUENCE_TRACK);
        std::vector<CSequenceBaseTrack*> tracks;
        // The tracks form a linked list, so they are copied out to give both the count and the
        // track at the index.
        for (CSequenceBaseTrack* t = sequence->m_tracks.first; t; t = t->m_next)
            tracks.push_back(t);
        // The kind is tested first, then the range. The negative test must come before the cast to
        // size_t, which would turn -1 into a huge number.
        if (!track)
            Runtime_Error("Parameter passed to tracks property is not a track");
        else if (index < 0 || size_t(index) > tracks.size())
            Runtime_Error("Array index %d passed to tracks property is invalid\nYou can only overwrite an existing "
                          "entry or add a new one just following the existing entries",
                          index);
        else if (size_t(index) == tracks.size())
            sequence->AddTrack(track, true);
        else
            SequenceTrack_Replace(sequence, sequence->m_tracks, tracks[size_t(index)], track);
        return result;
    }
    if (args[0]->Kind() != VALUE_ARRAY || !args[0]->arr)
        return result;
    // The new tracks are gathered before any old one is removed, so that a bad entry returns with
    // the sequence's tracks intact.
    std::vector<CSequenceBaseTrack*> tracks;
    for (int32_t i = 0; i < args[0]->arr->length; ++i) {
        auto* track = ObjectOf<CSequenceBaseTrack>(&args[0]->arr->items[i], OBJECT_KIND_SEQUENCE_TRACK);
        if (!track) {
            Runtime_Error("Entry %d in array passed to tracks property is not a track", i);
            return result;
        }
        tracks.push_back(track);
    }
    // Reads the head of the list again on each pass, so it relies on RemoveTrack unlinking the
    // track it is given. The old tracks go first, so a track that is in both the old list and the
    // new array is unlinked before it is added again.
    while (CSequenceBaseTrack* old = sequence->m_tracks.first)
        sequence->RemoveTrack(old);
    // Added one at a time in array order, which becomes the order of the list. An empty array
    // leaves the sequence without tracks.
    for (CSequenceBaseTrack* track : tracks)
        sequence->AddTrack(track, false);
    return result;
}

// The template numbers carry the limits: the top value for the two modes, 2 and 1, and the floor
// rule for the floats. Setters are wrapped in Edit, while getters are given bare.
const BuiltinClassProperty kSequenceRows[] = {
    {"name", GetName, Edit<SetName>},
    {"loopmode", GetSequenceNumber<int32_t, &CSequence::m_loopmode>, Edit<SetSequenceMode<&CSequence::m_loopmode, 2>>},
    {"playbackSpeed", GetSequenceNumber<float, &CSequence::m_playbackSpeed>,
     Edit<SetSequenceFloat<&CSequence::m_playbackSpeed, 0>>},
    {"playbackSpeedType", GetSequenceNumber<int32_t, &CSequence::m_playbackSpeedType>,
     Edit<SetSequenceMode<&CSequence::m_playbackSpeedType, 1>>},
    {"length", GetSequenceNumber<float, &CSequence::m_length>, Edit<SetSequenceFloat<&CSequence::m_length, 1>>},
    {"xorigin", GetSequenceNumber<float, &CSequence::m_xorigin>, Edit<SetSequenceFloat<&CSequence::m_xorigin, 0>>},
    {"yorigin", GetSequenceNumber<float, &CSequence::m_yorigin>, Edit<SetSequenceFloat<&CSequence::m_yorigin, 0>>},
    {"volume", GetSequenceNumber<float, &CSequence::m_volume>, Edit<SetSequenceFloat<&CSequence::m_volume, 2>>},
    {"messageEventKeyframes", GetStore<&CSequence::m_messageEventKeyframes>,
     Edit<SetStore<&CSequence::m_messageEventKeyframes, &kMessageTexts>>},
    {"momentKeyframes", GetStore<&CSequence::m_momentKeyframes>,
     Edit<SetStore<&CSequence::m_momentKeyframes, &kMomentTexts>>},
    {"tracks", GetTracks, Edit<SetTracks>},
};

// --- SequenceInstance

RValue* GetInstanceSequence(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    if (!Whole(GetterIndex(args)))
        return result;
    const int32_t index = InstanceSelf(self)->m_sequence;
    // The stored id may no longer name a sequence. A script then gets the bare number instead of
    // an object.
    if (CSequence* sequence = CSequenceManager::GetSequenceFromID(index))
        SetObject(result, sequence);
    else
        BuiltinResult_Number(result, index);
    return result;
}

// Accepts a sequence object or a table id. The checks come before the assignment, so a refused
// value leaves the playing sequence on its old one.
RValue* SetInstanceSequence(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    if (!Whole(SetterIndex(argc, args)))
        return result;
    CSequenceInstance* instance = InstanceSelf(self);
    int32_t index = -1;
    if (args[0]->Kind() == VALUE_OBJECT) {
        // The pointer must be tested before m_kind is read through it.
        if (!args[0]->obj) {
            g_DebugConsole.Output("sequence property - invalid sequence specified\n");
            return result;
        }
        if (args[0]->obj->m_kind != OBJECT_KIND_SEQUENCE) {
            g_DebugConsole.Output("sequence property - specified object is not a sequence\n");
            return result;
        }
        // The object's own index is taken without a table lookup, unlike the number form, which
        // must name a filled slot.
        index = static_cast<CSequence*>(args[0]->obj)->m_index;
    } else {
        index = ZZGI32(args[0], 0);
        if (!CSequenceManager::GetSequenceFromID(index)) {
            g_DebugConsole.Output("sequence property - specified sequence does not exist\n");
            return result;
        }
    }
    instance->m_sequence = index;
    // The instance stores an id and not a pointer, so the collector is told of the new link
    // explicitly. The lookup is repeated because an index taken from an object may not be in the
    // table.
    if (CSequence* sequence = CSequenceManager::GetSequenceFromID(index))
        GC_WriteBarrier(instance, sequence);
    g_DebugConsole.Output("setting sequence ID %d!!!\n", index);
    return result;
}

template <typename T, T CSequenceInstance::*Field>
RValue* GetInstanceNumber(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    if (Whole(GetterIndex(args)))
        BuiltinResult_Number(result, double(InstanceSelf(self)->*Field));
    return result;
}

// Both heads take the value, so that no key counts as passed.
RValue* SetHeadPosition(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    if (!Whole(SetterIndex(argc, args)))
        return result;
    CSequenceInstance* instance = InstanceSelf(self);
    // Limited to the range from 0 to the sequence's length: with length 60, a write of 75 gives 60
    // and -3 gives 0. If the sequence id finds nothing, the lower limit alone applies.
    float head = std::max(ZZGF(args[0], 0), 0.0f);
    if (const CSequence* sequence = CSequenceManager::GetSequenceFromID(instance->m_sequence))
        head = std::min(head, sequence->m_length);
    instance->m_headPosition = instance->m_lastHeadPosition = head;
    return result;
}

RValue* SetHeadDirection(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    if (!Whole(SetterIndex(argc, args)))
        return result;
    const double value = ZZGR(args[0], 0);
    // Just the sign is used: 2.5 gives 1 and -0.1 gives -1. Zero is ignored, so the direction
    // can't become 0 here and stop the head.
    if (value != 0)
        InstanceSelf(self)->m_headDirection = value > 0 ? 1.0f : -1.0f;
    return result;
}

template <float CSequenceInstance::*Field, bool Floor>
RValue* SetInstanceFloat(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    if (!Whole(SetterIndex(argc, args)))
        return result;
    float value = ZZGF(args[0], 0);
    // Written as a negated test so that NaN becomes 0 too. Volume uses the floor; speedScale does
    // not and keeps negative values.
    if (Floor && !(value > 0))
        value = 0;
    InstanceSelf(self)->*Field = value;
    return result;
}

RValue* GetActiveTracks(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    // Lists the nodes linked from m_activeTracks by their next pointers. Nested nodes are not
    // included; scripts reach them through each node's own "activeTracks".
    ReadObjectList(result,
                   ListOf(InstanceSelf(self)->m_activeTracks,
                          [](ZZObjectBase* n) -> ZZObjectBase* { return static_cast<TrackEvalNode*>(n)->next; }),
                   GetterIndex(args));
    return result;
}

// True when the id names a sequence element of this room that shows this playing sequence. The
// type is tested before the cast, since other element types have no seq_instance_id.
bool Plays(CRoom* room, int32_t elementId, int32_t instanceId)
{
    CLayerElement* element = Layer_GetElement(room, elementId);
    return element && element->type == ELEMENT_SEQUENCE &&
           static_cast<CLayerSequenceElement*>(element)->seq_instance_id == instanceId;
}

// Finds the element of the current room that shows this playing sequence, or answers -1. The last
// hit is tried first, and the room's list is searched when that fails.
RValue* GetElementId(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    if (!Whole(GetterIndex(args)))
        return result;
    CSequenceInstance* instance = InstanceSelf(self);
    CRoom* room = Room_GetCurrent();
    int32_t found = -1;
    // The cached id is checked again at each read, because the room may have changed or the
    // element may be gone or show another playing sequence by now.
    if (room && instance->m_elementIdCache != -1 && Plays(room, instance->m_elementIdCache, instance->m_id)) {
        found = instance->m_elementIdCache;
    } else if (room) {
        // Stops at the first match in list order, so an instance shown by several elements reports
        // the earliest until the cache holds another valid one.
        for (int32_t id : room->m_sequenceElementIds) {
            if (Plays(room, id, instance->m_id)) {
                found = id;
                break;
            }
        }
    }
    // A failed search stores -1, which makes the next read search again instead of testing a stale
    // id.
    instance->m_elementIdCache = found;
    BuiltinResult_Number(result, found);
    return result;
}

// Read takes no argument and self is unused, so the value is the same whichever playing sequence
// is asked.
template <int32_t (*Read)()>
RValue* GetMapId(ZZObjectBase*, ZZObjectBase*, RValue* result, int, RValue** args)
{
    if (Whole(GetterIndex(args)))
        BuiltinResult_Number(result, Read());
    return result;
}

// The rows from "paused" down have no setter, so scripts read them but cannot write them here.
const BuiltinClassProperty kInstanceRows[] = {
    {"sequence", GetInstanceSequence, Edit<SetInstanceSequence>},
    {"headPosition", GetInstanceNumber<float, &CSequenceInstance::m_headPosition>, Edit<SetHeadPosition>},
    {"headDirection", GetInstanceNumber<float, &CSequenceInstance::m_headDirection>, Edit<SetHeadDirection>},
    {"speedScale", GetInstanceNumber<float, &CSequenceInstance::m_speedScale>,
     Edit<SetInstanceFloat<&CSequenceInstance::m_speedScale, false>>},
    {"volume", GetInstanceNumber<float, &CSequenceInstance::m_volume>,
     Edit<SetInstanceFloat<&CSequenceInstance::m_volume, true>>},
    {"paused", GetInstanceNumber<uint8_t, &CSequenceInstance::m_paused>, nullptr},
    {"finished", GetInstanceNumber<uint8_t, &CSequenceInstance::m_finished>, nullptr},
    {"activeTracks", GetActiveTracks, nullptr},
    {"elementID", GetElementId, nullptr},
    {"async_load", GetMapId<Async_GetLoadMap>, nullptr},
    {"event_data", GetMapId<Sequence_EventData>, nullptr},
};

// --- built-ins

// An object, a name, or a reference to a slot of the sequence table; null for none.
CSequence* SequenceArg(RValue* args)
{
    // An object is settled here, whatever comes of it: one of the wrong kind is not tried again as
    // a name or a reference.
    if (args[0].Kind() == VALUE_OBJECT)
        return ObjectOf<CSequence>(&args[0], OBJECT_KIND_SEQUENCE);
    if (args[0].Kind() == VALUE_STRING)
        return CSequenceManager::FindSequenceByName(ZZGS(args, 0));
    // The limit is the capacity and not the count, because ids are slots and the table can have
    // gaps. With slots 0 to 3 and slot 1 emptied the count is 3, yet id 3 is still valid.
    return CSequenceManager::GetSequenceFromID(
        Arg_GetRef(args, 0, kRefSequence, CSequenceManager::SequenceCapacity(), nullptr, false, false));
}

// False, after the report, for a count other than one.
bool OneArgument(int argc, const char* text)
{
    // The caller supplies the full message and must return at once on false, before it reads args.
    if (argc == 1)
        return true;
    Runtime_Error("%s", text);
    return false;
}

void F_Create(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    CSequence* sequence = CSequenceManager::CreateSequence();
    if (!sequence) {
        Runtime_Error("sequence_create() - could not create new sequence");
        BuiltinResult_Number(&result, -1);
        return;
    }
    // CreateSequence has already given the sequence a place in the table, so the script receives a
    // live object and needs no id.
    SetObject(&result, sequence);
}

void F_Destroy(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // Set before the checks and never replaced, so the function answers -1 after a successful
    // destroy as well.
    BuiltinResult_Number(&result, -1);
    if (!OneArgument(argc, "sequence_destroy() - requires a sequence ID or object"))
        return;
    CSequence* sequence = SequenceArg(args);
    if (!sequence)
        Runtime_Error("sequence_destroy() - specified sequence not valid");
    else if (sequence->m_fromDataFile)
        Runtime_Error("sequence_destroy() - can't delete a sequence created in the IDE");
    else if (CSequenceManager::Contains(sequence))
        CSequenceManager::DestroySequence(sequence);
}

void F_Exists(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (!OneArgument(argc, "sequence_exists() - requires a sequence ID or struct"))
        return;
    // An object is looked up in the table, not just tested for its kind, so a sequence object that
    // is in no slot answers 0.
    if (args[0].Kind() == VALUE_OBJECT) {
        BuiltinResult_Number(&result,
                             CSequenceManager::Contains(ObjectOf<CSequence>(&args[0], OBJECT_KIND_SEQUENCE)) ? 1 : 0);
        return;
    }
    BuiltinResult_Number(&result, CSequenceManager::GetSequenceFromID(QuietRefIndex(args[0], kRefSequence)) ? 1 : 0);
}

void F_Get(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (!OneArgument(argc, "sequence_get() - requires a sequence ID"))
        return;
    // On failure the -1 set above stays as the result next to the report.
    if (CSequence* sequence = SequenceArg(args))
        SetObject(&result, sequence);
    else
        Runtime_Error("sequence_get() - specified sequence not valid");
}

void F_GetObjects(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (!OneArgument(argc, "sequence_get_objects() - wrong number of arguments"))
        return;
    CSequence* sequence = SequenceArg(args);
    // An unknown sequence gives -1 without a report, unlike sequence_get. A known one without
    // objects gives an empty array.
    if (!sequence)
        return;
    std::vector<int32_t> objects;
    Sequence_GetObjects(sequence, objects);
    // The result already holds -1 and is built into an array by hand, so it is released and reset
    // first.
    RValue_Free(&result);
    RValue_InitUnset(&result);
    result.kind = VALUE_ARRAY;
    result.arr = Array_Create();
    for (int32_t object : objects) {
        RValue ref;
        RValue_InitUnset(&ref);
        // The mask keeps the low 24 bits of the object index and clears the rest of the word
        // before the reference is made.
        RValue_InitAssetRef(&ref, uint32_t(object) & 0xFFFFFF);
        result.arr->Append(&ref);
    }
}

// Walks the tracks of the playing sequence's sequence with an object and its replacement. The
// result is -1 on all paths.
void F_OverrideObject(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (argc != 3) {
        Runtime_Error("sequence_instance_override_object() - wrong number of arguments");
        return;
    }
    auto* instance = ObjectOf<CSequenceInstance>(&args[0], OBJECT_KIND_SEQUENCE_INSTANCE);
    if (!instance) {
        Runtime_Error("sequence_instance_override_object() - specified sequence instance is not valid");
        return;
    }
    CSequence* sequence = CSequenceManager::GetSequenceFromID(instance->m_sequence);
    // A sequence already on the path is being walked further up the call chain, so the call leaves
    // without a report instead of entering it again.
    if (!sequence || SequencePath_Contains(sequence))
        return;
    // The object is resolved as a reference limited by the object count, while the replacement is
    // read as a plain integer and passed on unchecked here.
    const int32_t object = Arg_GetRef(args, 1, kRefObject, Object_Count(), nullptr, false, false);
    const int32_t replacement = ZZGI32(args, 2);
    // Keeps the sequence on the path until the function returns, so that calls made during the
    // walk can see it there. The name matters: an unnamed scope would pop at the end of its own
    // statement.
    SequencePathScope onPath(sequence);
    SequenceInstance_CreateTrackInstances(instance, sequence->m_tracks.first, object, replacement, -1);
}

// The key class of a constructor's type: a track type with keys, or 15 and 16 for message and moment keys.
bool KeyTypeOf(int32_t type, SequenceKeyType* keyType)
{
    // Handled before the track table, so these two numbers never reach SequenceTrack_TypeInfo.
    if (type == 15 || type == 16) {
        *keyType = type == 15 ? KEY_MESSAGE : KEY_MOMENT;
        return true;
    }
    const SequenceTrackTypeInfo* info = SequenceTrack_TypeInfo(type);
    // KEY_TYPE_COUNT in the table stands for a track type without keys. Audio effect tracks are
    // refused separately, whatever key type their row gives. On false, keyType is left unwritten.
    if (!info || info->keyType == KEY_TYPE_COUNT || type == TRACK_AUDIO_EFFECT)
        return false;
    *keyType = info->keyType;
    return true;
}

void F_KeyframeNew(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (!OneArgument(argc, "sequencekeyframe_new() - requires a type parameter"))
        return;
    // Left without a value on purpose of the check below: it may be read after KeyTypeOf answers
    // true and not otherwise.
    SequenceKeyType keyType;
    if (!KeyTypeOf(ZZGI32(args, 0), &keyType)) {
        Runtime_Error("Unsupported keyframe type");
        return;
    }
    // The base constructor registers the keyframe with the collector, which owns it from then on,
    // so nothing here deletes it.
    SetObject(&result, new CKeyframe(keyType));
}

void F_KeyframeDataNew(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (!OneArgument(argc, "sequencekeyframedata_new() - requires a type parameter"))
        return;
    SequenceKeyType keyType;
    // The same type numbers are accepted as for sequence_keyframe_new, so a keyframe and its data
    // can be made from one constant.
    if (!KeyTypeOf(ZZGI32(args, 0), &keyType)) {
        Runtime_Error("Unsupported keyframe type");
        return;
    }
    SetObject(&result, TrackKey_Create(keyType));
}

void F_TrackNew(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (!OneArgument(argc, "sequencetrack_new() - requires a type parameter"))
        return;
    CSequenceBaseTrack* track = SequenceTrack_Create(ZZGI32(args, 0));
    // Creation itself decides which types are supported and answers null for the others. The new
    // track belongs to no sequence until a script writes it to "tracks".
    if (!track) {
        Runtime_Error("Unsupported track type");
        return;
    }
    SetObject(&result, track);
}

// The number in each row equals the argument count its function works with. Apart from F_Create,
// which takes none, the functions also test argc themselves before reading args.
const BuiltinFunction kRows[] = {
    {"sequence_create", F_Create, 0},
    {"sequence_destroy", F_Destroy, 1},
    {"sequence_exists", F_Exists, 1},
    {"sequence_get", F_Get, 1},
    {"sequence_get_objects", F_GetObjects, 1},
    {"sequence_instance_override_object", F_OverrideObject, 3},
    {"sequence_keyframe_new", F_KeyframeNew, 1},
    {"sequence_keyframedata_new", F_KeyframeDataNew, 1},
    {"sequence_track_new", F_TrackNew, 1},
};

} // namespace

// Any kind other than a sequence gets the playing sequence's rows. The base constructor leaves the
// kind at 0, so a sequence must set m_kind before it calls this, or its properties would be read
// through the wrong cast.
void Sequence_SetupScriptClass(CSequenceBaseClass* object)
{
    if (object->m_kind == OBJECT_KIND_SEQUENCE)
        object->SetupBuiltinClass(&g_sequencePrototype, "Sequence", "SequencePrototype", kSequenceRows,
                                  int(std::size(kSequenceRows)));
    else
        object->SetupBuiltinClass(&g_instancePrototype, "SequenceInstance", "SequenceInstancePrototype",
                                  kInstanceRows, int(std::size(kInstanceRows)));
}

const BuiltinFunction* Sequence_ResourceRows(size_t* count)
{
    *count = std::size(kRows);
    // The table is static, so the pointer stays valid for the whole run and the caller must not
    // free it.
    return kRows;
}
