// The script view of tracks: the classes "SequenceTrack", "SequenceRealTrack", "SequenceColourTrack",
// "SequenceAudioEffectTrack" and "SequenceClipMaskTrack" and their properties. Writes change the fields only (and
// count as edits); a sub-track list write that would make a track its own ancestor is refused.
#include "sequences/Sequence_TrackScript.h"

#include "core/Console.h"
#include "core/GC.h"
#include "core/RefArray.h"
#include "script/Variable_BuiltIn_Rows.h"
#include "sequences/Sequence_Evaluate.h"
#include "sequences/Sequence_ScriptView.h"

#include <iterator>
#include <vector>

namespace {

// SetOneSubTrack fills %d with the refused index. WriteKeyframes has its own copy of this wording
// for keyframes.
constexpr const char* kTrackIndexText = "Array index %d passed to tracks property is invalid\nYou can only overwrite "
                                        "an existing entry or add a new one just following the existing entries";

// The cast is unchecked. It holds because these accessors are installed by
// SequenceTrack_SetupScriptClass, which takes nothing but tracks.
CSequenceBaseTrack* TrackSelf(ZZObjectBase* self)
{
    return static_cast<CSequenceBaseTrack*>(self);
}

std::vector<CSequenceBaseTrack*> SubTracks(const CSequenceBaseTrack* track)
{
    // The result is a copy of the sibling chain in list order, so a caller may unlink or replace
    // tracks while walking it. Walking m_next directly during a removal could lose the rest of the
    // chain.
    std::vector<CSequenceBaseTrack*> tracks;
    for (CSequenceBaseTrack* t = track->m_subTracks.first; t; t = t->m_next)
        tracks.push_back(t);
    return tracks;
}

// The candidate is the track or one of the tracks above it.
bool IsSelfOrAncestor(const CSequenceBaseTrack* track, const CSequenceBaseTrack* candidate)
{
    // The climb starts at the track itself and ends at the first parent that is null or not a
    // track. m_parent can therefore point at another kind of object, and the kind has to be tested
    // before the cast in the loop step.
    for (const ZZObjectBase* at = track; at && at->m_kind == OBJECT_KIND_SEQUENCE_TRACK;
         at = static_cast<const CSequenceBaseTrack*>(at)->m_parent) {
        if (at == candidate)
            return true;
    }
    return false;
}

// --- common properties

RValue* GetType(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    // The getters of single values touch result just when the whole value is asked for; with an
    // index it stays as the caller passed it.
    if (Whole(GetterIndex(args)))
        BuiltinResult_Number(result, TrackSelf(self)->m_type);
    return result;
}

RValue* GetName(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    if (Whole(GetterIndex(args)))
        BuiltinResult_String(result, TrackSelf(self)->m_name);
    return result;
}

RValue* SetName(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    if (!Whole(SetterIndex(argc, args)))
        return result;
    CSequenceBaseTrack* track = TrackSelf(self);
    track->SetName(ZZGS(args[0], 0));
    // The sub-type follows from the name, so it is worked out again after each rename. It reads
    // m_name and must come after SetName, or it would describe the old name.
    track->m_subType = SequenceTrack_SubTypeFromName(track->m_name);
    return result;
}

RValue* GetSubType(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    if (Whole(GetterIndex(args)))
        BuiltinResult_Number(result, TrackSelf(self)->m_subType);
    return result;
}

RValue* GetTraits(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    if (Whole(GetterIndex(args))) {
        // RValue_InitInt32 sets up the value afresh, so whatever result held is released first.
        RValue_Free(result);
        RValue_InitInt32(result, TrackSelf(self)->m_traits);
    }
    return result;
}

RValue* SetTraits(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    if (Whole(SetterIndex(argc, args)))
        TrackSelf(self)->m_traits = RValue_ToInt32(args[0]);
    return result;
}

RValue* GetTracks(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    // The list is rebuilt from the sibling links at each read, so it shows the sub-tracks as they
    // are at that moment.
    const std::vector<CSequenceBaseTrack*> tracks = SubTracks(TrackSelf(self));
    ReadObjectList(result, std::vector<ZZObjectBase*>(tracks.begin(), tracks.end()), GetterIndex(args));
    return result;
}

// Writes one entry of the list. With three sub-tracks, indices 0 to 2 replace an entry, 3 adds a
// fourth, and 4 or a negative index is an error. All checks come before the first change, so a
// refused write leaves the list as it was.
void SetOneSubTrack(CSequenceBaseTrack* track, const RValue* value, int32_t index)
{
    auto* sub = ObjectOf<CSequenceBaseTrack>(value, OBJECT_KIND_SEQUENCE_TRACK);
    if (!sub) {
        Runtime_Error("Parameter passed to tracks property is not a track");
        return;
    }
    const std::vector<CSequenceBaseTrack*> tracks = SubTracks(track);
    if (index < 0 || size_t(index) > tracks.size()) {
        Runtime_Error(kTrackIndexText, index);
        return;
    }
    // A track placed below itself would close a loop in the parent and child links, and walks such
    // as IsSelfOrAncestor or SequencePath_WalkOwnKeys would then never end.
    if (IsSelfOrAncestor(track, sub)) {
        Runtime_Error("Track passed to tracks property is the track itself or one of its parents");
        return;
    }
    if (size_t(index) == tracks.size())
        track->AddSubTrack(sub, true);
    else
        SequenceTrack_Replace(track, track->m_subTracks, tracks[size_t(index)], sub);
}

// Without an index the array replaces the whole list, and an empty array clears it. A value that
// is not an array is ignored without an error.
RValue* SetTracks(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    CSequenceBaseTrack* track = TrackSelf(self);
    const int32_t index = SetterIndex(argc, args);
    if (index != INDEX_WHOLE_VALUE) {
        SetOneSubTrack(track, args[0], index);
        return result;
    }
    if (args[0]->Kind() != VALUE_ARRAY || !args[0]->arr)
        return result;
    const RefArray* array = args[0]->arr;
    if (array->length > 0 && !array->items) {
        Runtime_Error("Invalid array passed to tracks property");
        return result;
    }
    // The entries are checked and gathered before the old list is touched. If entry 2 of 5 is not
    // a track, the setter returns here with the existing sub-tracks still in place.
    std::vector<CSequenceBaseTrack*> subs;
    for (int32_t i = 0; i < array->length; ++i) {
        auto* sub = ObjectOf<CSequenceBaseTrack>(&array->items[i], OBJECT_KIND_SEQUENCE_TRACK);
        if (!sub) {
            Runtime_Error("Entry %d in array passed to tracks property is not a track", i);
            return result;
        }
        if (IsSelfOrAncestor(track, sub)) {
            Runtime_Error("Track passed to tracks property is the track itself or one of its parents");
            return result;
        }
        subs.push_back(sub);
    }
    // This loops over the copy made by SubTracks, because RemoveSubTrack changes the links of the
    // live list.
    for (CSequenceBaseTrack* old : SubTracks(track))
        track->RemoveSubTrack(old);
    // The array is walked backwards, so its first entry is the last one added. This goes with the
    // false flag; SetOneSubTrack passes true where it adds after the existing entries. Change the
    // direction and the flag together.
    for (auto at = subs.rbegin(); at != subs.rend(); ++at)
        track->AddSubTrack(*at, false);
    return result;
}

// The tags say the opposite of the properties: "visible" reads 1 when TAG_INVISIBLE is absent, and
// "enabled" reads 1 when TAG_DISABLE is absent.
template <int32_t Kind>
RValue* GetTagFlag(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    if (Whole(GetterIndex(args)))
        BuiltinResult_Number(result, TrackSelf(self)->HasTag(Kind) ? 0 : 1);
    return result;
}

template <int32_t Kind>
RValue* SetTagFlag(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    if (!Whole(SetterIndex(argc, args)))
        return result;
    CSequenceBaseTrack* track = TrackSelf(self);
    const bool on = RValue_ToBool(args[0]);
    // Returns when the track is already in the wanted state, so a tag is not added twice or
    // removed when absent. For example, visible = false on an untagged track gives on = false
    // against !HasTag = true; they differ, and the tag is added below.
    if (on == !track->HasTag(Kind))
        return result;
    if (on)
        track->RemoveTag(Kind);
    else
        track->AddTag(Kind);
    return result;
}

RValue* GetLinked(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    if (Whole(GetterIndex(args)))
        BuiltinResult_Number(result, TrackSelf(self)->GetLinkedTrack() ? 1 : 0);
    return result;
}

// Gives -1 instead of an object when the track is not linked, so scripts have to test for that
// before using the value.
RValue* GetLinkedTrack(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    if (!Whole(GetterIndex(args)))
        return result;
    if (CSequenceBaseTrack* linked = TrackSelf(self)->GetLinkedTrack())
        SetObject(result, linked);
    else
        BuiltinResult_Number(result, -1);
    return result;
}

// --- keyframes (of a track's linked store, or of a store itself)

void ReadKeyframes(RValue* result, const CKeyFrameStore* store, int32_t index)
{
    // Serves both the track property and the store's own accessor. A track without a store reads
    // as -1, while writing to one is an error in WriteKeyframes.
    if (!store) {
        BuiltinResult_Number(result, -1);
        return;
    }
    std::vector<ZZObjectBase*> keyframes;
    for (int32_t i = 0; i < store->GetKeyframeCount(); ++i)
        keyframes.push_back(store->At(i));
    ReadObjectList(result, keyframes, index);
}

// With an index, a keyframe overwrites an entry or follows the last one: a store of two takes 0, 1
// and 2. Without an index the array replaces all keyframes, and a value that is not an array is
// ignored.
void WriteKeyframes(CKeyFrameStore* store, const RValue* value, int32_t index)
{
    if (!store) {
        Runtime_Error("Track data is corrupted");
        return;
    }
    if (index != INDEX_WHOLE_VALUE) {
        CKeyframe* keyframe = ObjectOf<CKeyframe>(value, OBJECT_KIND_KEYFRAME);
        if (!keyframe)
            Runtime_Error("Parameter passed to keyframes property is not a keyframe");
        else if (index < 0 || index > store->GetKeyframeCount())
            Runtime_Error("Array index %d passed to keyframes property is invalid\nYou can only overwrite an existing "
                          "entry or add a new one just following the existing entries",
                          index);
        else
            store->SetAt(index, keyframe);
        return;
    }
    if (value->Kind() != VALUE_ARRAY || !value->arr)
        return;
    // The keyframes are gathered first and handed over in one Assign, so a bad entry anywhere in
    // the array leaves the store unchanged.
    std::vector<CKeyframe*> keyframes;
    for (int32_t i = 0; i < value->arr->length; ++i) {
        CKeyframe* keyframe = ObjectOf<CKeyframe>(&value->arr->items[i], OBJECT_KIND_KEYFRAME);
        if (!keyframe) {
            Runtime_Error("Invalid value found in keyframe array passed to keyframes property");
            return;
        }
        keyframes.push_back(keyframe);
    }
    store->Assign(keyframes);
}

RValue* GetKeyframes(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    ReadKeyframes(result, TrackSelf(self)->GetKeyframeStore(), GetterIndex(args));
    return result;
}

RValue* SetKeyframes(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    WriteKeyframes(TrackSelf(self)->GetKeyframeStore(), args[0], SetterIndex(argc, args));
    return result;
}

// --- interpolation, mask and subject

RValue* GetInterpolation(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    // The cast relies on "interpolation" being listed in kParameterRows alone, which g_classes
    // gives to the real, colour and audio effect types. Adding the row to another class needs
    // tracks that really are CSequenceParameterTrack.
    if (Whole(GetterIndex(args)))
        BuiltinResult_Number(result, static_cast<CSequenceParameterTrack*>(self)->m_interpolation);
    return result;
}

RValue* SetInterpolation(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    if (!Whole(SetterIndex(argc, args)))
        return result;
    const int32_t value = RValue_ToInt32(args[0]);
    // The unsigned comparison refuses negatives as well: -1 becomes 4294967295, which is above 1.
    // Just 0 and 1 get through. Anything else is reported on the console and leaves the field
    // alone, without raising a script error.
    if (uint32_t(value) > 1) {
        g_DebugConsole.Output("Trying to set interpolation property of track to out-of-bounds value %f\n",
                              RValue_ToReal(args[0]));
        return result;
    }
    static_cast<CSequenceParameterTrack*>(self)->m_interpolation = value;
    return result;
}

// When several sub-tracks share the type, the first in list order counts, for reading and for
// writing.
CSequenceBaseTrack* FirstOfType(const CSequenceBaseTrack* track, int32_t type)
{
    for (CSequenceBaseTrack* t = track->m_subTracks.first; t; t = t->m_next) {
        if (t->m_type == type)
            return t;
    }
    return nullptr;
}

template <int32_t Type>
RValue* GetPart(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    if (!Whole(GetterIndex(args)))
        return result;
    if (CSequenceBaseTrack* part = FirstOfType(TrackSelf(self), Type))
        SetObject(result, part);
    else
        BuiltinResult_Number(result, -1);
    return result;
}

// The mask and the subject are ordinary sub-tracks told apart by type, so a write here also shows
// in "tracks". The type has to match Type, since FirstOfType could not find the part again
// otherwise.
template <int32_t Type>
RValue* SetPart(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    if (!Whole(SetterIndex(argc, args)))
        return result;
    CSequenceBaseTrack* track = TrackSelf(self);
    auto* part = ObjectOf<CSequenceBaseTrack>(args[0], OBJECT_KIND_SEQUENCE_TRACK);
    if (!part || part->m_type != Type) {
        Runtime_Error(Type == TRACK_CLIPMASK_MASK ? "Attempting to set mask track to an invalid value"
                                                  : "Attempting to set subject track to an invalid value");
        return result;
    }
    if (IsSelfOrAncestor(track, part)) {
        Runtime_Error("Track passed to tracks property is the track itself or one of its parents");
        return result;
    }
    // An existing part is replaced, not joined by another, which keeps a second track of the same
    // type from building up with each write.
    if (CSequenceBaseTrack* old = FirstOfType(track, Type))
        SequenceTrack_Replace(track, track->m_subTracks, old, part);
    else
        track->AddSubTrack(part, false);
    return result;
}

// A macro, so that three separate arrays can start with the same rows. A null setter means the
// property has none; the other setters are wrapped in Edit, and a new writable row needs the
// wrapper too in order to count as an edit.
#define TRACK_COMMON_ROWS                                                                                              \
    {"type", GetType, nullptr}, {"name", GetName, Edit<SetName>}, {"subType", GetSubType, nullptr},                    \
        {"traits", GetTraits, Edit<SetTraits>}, {"tracks", GetTracks, Edit<SetTracks>},                                \
        {"visible", GetTagFlag<TAG_INVISIBLE>, Edit<SetTagFlag<TAG_INVISIBLE>>},                                       \
        {"enabled", GetTagFlag<TAG_DISABLE>, Edit<SetTagFlag<TAG_DISABLE>>}, {"linked", GetLinked, nullptr},           \
        {"linkedTrack", GetLinkedTrack, nullptr}, {"keyframes", GetKeyframes, Edit<SetKeyframes>}

const BuiltinClassProperty kTrackRows[] = {TRACK_COMMON_ROWS};
const BuiltinClassProperty kParameterRows[] = {TRACK_COMMON_ROWS,
                                               {"interpolation", GetInterpolation, Edit<SetInterpolation>}};
const BuiltinClassProperty kClipMaskRows[] = {
    TRACK_COMMON_ROWS,
    {"mask", GetPart<TRACK_CLIPMASK_MASK>, Edit<SetPart<TRACK_CLIPMASK_MASK>>},
    {"subject", GetPart<TRACK_CLIPMASK_SUBJECT>, Edit<SetPart<TRACK_CLIPMASK_SUBJECT>>},
};

// Ties a track type to its script class. The address of holder goes to SetupBuiltinClass with each
// track, so all tracks of one class share that slot; this is why g_classes is not const.
struct TrackClass {
    int32_t type; // 0: every other type
    const char* name;
    const char* prototype;
    const BuiltinClassProperty* rows;
    int count;
    ZZObjectBase* holder;
};

// The row with type 0 accepts any track and has to stay last, because the lookup stops at the
// first match and rows after it would never be reached.
TrackClass g_classes[] = {
    {TRACK_REAL, "SequenceRealTrack", "SequenceRealTrackPrototype", kParameterRows, int(std::size(kParameterRows)),
     nullptr},
    {TRACK_COLOUR, "SequenceColourTrack", "SequenceColourPrototype", kParameterRows, int(std::size(kParameterRows)),
     nullptr},
    {TRACK_AUDIO_EFFECT, "SequenceAudioEffectTrack", "SequenceAudioEffectTrackPrototype", kParameterRows,
     int(std::size(kParameterRows)), nullptr},
    {TRACK_CLIPMASK, "SequenceClipMaskTrack", "SequenceClipMaskTrackPrototype", kClipMaskRows,
     int(std::size(kClipMaskRows)), nullptr},
    {0, "SequenceTrack", "SequenceTrackPrototype", kTrackRows, int(std::size(kTrackRows)), nullptr},
};

// --- the keyframe store's own accessor

RValue* GetStoreKeyframes(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    ReadKeyframes(result, static_cast<CKeyFrameStore*>(self), GetterIndex(args));
    return result;
}

// Unlike the "keyframes" property of a track, the store's accessor refuses an index and takes
// whole arrays only.
RValue* SetStoreKeyframes(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    const int32_t index = SetterIndex(argc, args);
    if (index != INDEX_WHOLE_VALUE) {
        Runtime_Error("Can't currently set an individual element of the keyframes property");
        return result;
    }
    WriteKeyframes(static_cast<CKeyFrameStore*>(self), args[0], index);
    return result;
}

} // namespace

// Picks the class from m_type at the time of the call, so the type must be set before. The last
// row matches everything, so each track gets a class.
void SequenceTrack_SetupScriptClass(CSequenceBaseTrack* track)
{
    for (TrackClass& c : g_classes) {
        if (c.type == track->m_type || c.type == 0) {
            track->SetupBuiltinClass(&c.holder, c.name, c.prototype, c.rows, c.count);
            return;
        }
    }
}

// The store is passed as the accessor's owner, and GetStoreKeyframes and SetStoreKeyframes cast
// self back to CKeyFrameStore. They must not be installed on another kind of object.
void KeyFrameStore_SetupScriptView(CKeyFrameStore* store)
{
    store->AddObject("keyframes", Property_Create(store, GetStoreKeyframes, Edit<SetStoreKeyframes>), 0);
}
