/*
 * Builds a sequence's tracks, enters them in a registry by id and keeps their sibling lists and
 * link chains in order. SequenceTrack_Create picks the class from one type table; the base
 * constructor takes the next id, registers the track and makes its key store. List operations take
 * a track from its old parent before they write its new links. A link between tracks is stored as
 * an id and looked up late, so it can name a track that is created afterwards. A dying track first
 * gives up its registry entry and its own curves.
 */
#include "sequences/Sequence_Tracks.h"

#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/Runtime_Error.h"
#include "sequences/AnimCurve.h"
#include "sequences/Sequence_Class.h"
#include "sequences/Sequence_TrackScript.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

constexpr SequenceKeyType kNoKeys = KEY_TYPE_COUNT;

const SequenceTrackTypeInfo kTrackTypes[] = {
    {TRACK_GRAPHIC, "GraphicTrack", KEY_GRAPHIC, false},
    {TRACK_AUDIO, "AudioTrack", KEY_AUDIO, false},
    {TRACK_REAL, "RealTrack", KEY_REAL, true},
    {TRACK_COLOUR, "ColourTrack", KEY_COLOUR, true},
    {TRACK_BOOL, "BoolTrack", KEY_BOOL, false},
    {TRACK_STRING, "StringTrack", KEY_STRING, false},
    {TRACK_SEQUENCE, "SequenceTrack", KEY_SEQUENCE, false},
    {TRACK_CLIPMASK, "ClipMaskTrack", kNoKeys, false},
    {TRACK_CLIPMASK_MASK, "ClipMask_Mask", kNoKeys, false},
    {TRACK_CLIPMASK_SUBJECT, "ClipMask_Subject", kNoKeys, false},
    {TRACK_GROUP, "GroupTrack", kNoKeys, false},
    {TRACK_SPRITE_FRAMES, "SpriteFramesTrack", KEY_SPRITE_FRAMES, false},
    {TRACK_INSTANCE, "InstanceTrack", KEY_INSTANCE, false},
    {TRACK_TEXT, "TextTrack", KEY_TEXT, false},
    {TRACK_PARTICLE, "ParticleTrack", KEY_PARTICLE, false},
    {TRACK_AUDIO_EFFECT, "AudioEffectTrack", KEY_AUDIO_EFFECT, true},
};

// Track ids number tracks in order of creation over the whole run.
int32_t g_nextTrackId = 0;
// Holds plain pointers that a track's Mark never follows, so an entry keeps no track alive; Free
// and ClearWeakRefs have to take it out.
CHashMap<int32_t, CSequenceBaseTrack*> g_registry{8};

void Unregister(const CSequenceBaseTrack* track)
{
    CSequenceBaseTrack** found = g_registry.Find(track->m_trackId);
    // Free and ClearWeakRefs may both run for one track. The second call then finds no entry, and
    // the address test leaves alone an entry that belongs to another track.
    if (found && *found == track)
        g_registry.Remove(track->m_trackId);
}

// Own curves are found in the table by address and never read: they may have died in the same sweep.
void ReleaseOwnCurves(const CSequenceBaseTrack* track)
{
    for (CAnimCurve* curve : track->m_ownCurves)
        CAnimCurveManager::Destroy(curve);
}

// A track whose parent is a track or a sequence leaves that parent's list.
void DetachFromParent(CSequenceBaseTrack* track)
{
    ZZObjectBase* parent = track->m_parent;
    if (!parent)
        return;
    if (parent->m_kind == OBJECT_KIND_SEQUENCE_TRACK)
        static_cast<CSequenceBaseTrack*>(parent)->RemoveSubTrack(track);
    else if (parent->m_kind == OBJECT_KIND_SEQUENCE)
        static_cast<CSequence*>(parent)->RemoveTrack(track);
    else
        Runtime_Error("Sequence track has invalid parent");
}

} // namespace

const SequenceTrackTypeInfo* SequenceTrack_TypeInfo(int32_t type)
{
    for (const SequenceTrackTypeInfo& info : kTrackTypes) {
        if (info.type == type)
            return &info;
    }
    return nullptr;
}

const SequenceTrackTypeInfo* SequenceTrack_TypeByName(const char* name)
{
    for (const SequenceTrackTypeInfo& info : kTrackTypes) {
        if (name && std::strcmp(info.name, name) == 0)
            return &info;
    }
    return nullptr;
}

// --- CSequenceBaseTrack

CSequenceBaseTrack::CSequenceBaseTrack(int32_t type) : m_trackId(g_nextTrackId++), m_type(type)
{
    m_kind = OBJECT_KIND_SEQUENCE_TRACK;
    g_registry.Insert(m_trackId, this);
    const SequenceTrackTypeInfo* info = SequenceTrack_TypeInfo(type);
    if (info && info->keyType != kNoKeys) {
        // Types without keys, such as group and clip mask, keep m_store null, so a reader has to
        // test it.
        m_store = new CKeyFrameStore(info->keyType);
        GC_WriteBarrier(this, m_store);
    }
    SequenceTrack_SetupScriptClass(this);
}

CSequenceBaseTrack::~CSequenceBaseTrack()
{
    MemoryManager::Free(m_name);
}

void CSequenceBaseTrack::Mark(uint32_t* markBits, int32_t capacity)
{
    if (!MarkBase(markBits, capacity))
        return;
    for (CAnimCurve* curve : m_ownCurves)
        GC_Grey(curve, false);
    // m_previous and the last sub-track are left out: for a sub-track, the parent, its first
    // sub-track and the next links reach the same tracks. Resolving the link here keeps the linked
    // track and the store at the chain's end alive with this one.
    ZZObjectBase* referenced[] = {m_parent,        m_subTracks.first, m_next, GetKeyframeStore(),
                                  GetLinkedTrack(), m_store,           m_audio};
    for (ZZObjectBase* object : referenced) {
        if (object)
            GC_Grey(object, false);
    }
}

void CSequenceBaseTrack::Free(bool keepMap)
{
    Unregister(this);
    ReleaseOwnCurves(this);
    CSequenceBaseClass::Free(keepMap);
}

void CSequenceBaseTrack::ClearWeakRefs()
{
    Unregister(this);
    ReleaseOwnCurves(this);
    CSequenceBaseClass::ClearWeakRefs();
}

void CSequenceBaseTrack::AddTag(int32_t kind, int32_t linkedId)
{
    if (kind < TAG_LINK || kind > TAG_DISABLE)
        return;
    SequenceEdit_Note();
    // Kinds 0 to 2 become bits 1, 2 and 4, so a linked and disabled track holds 5. linkedId counts
    // for the link kind only; dropping the cached track makes the next GetLinkedTrack look the new
    // id up.
    m_tags |= uint8_t(1u << kind);
    if (kind == TAG_LINK) {
        m_linkedId = linkedId;
        m_linked = nullptr;
    }
}

CSequenceBaseTrack* CSequenceBaseTrack::GetLinkedTrack()
{
    if (!(m_tags & (1u << TAG_LINK)))
        return nullptr;
    if (!m_linked) {
        // A failed look-up is not remembered, so a link to an id registered later resolves on a
        // later call. The write barrier is needed because the collector may have marked this track
        // before the pointer was stored.
        m_linked = SequenceTrackRegistry_Find(m_linkedId);
        if (m_linked)
            GC_WriteBarrier(this, m_linked);
    }
    return m_linked;
}

CSequenceBaseTrack* CSequenceBaseTrack::FollowLinks()
{
    CSequenceBaseTrack* track = this;
    constexpr int kRemembered = 16;
    // Up to 16 tracks are remembered without an allocation; longer chains spill into the vector.
    // The result depends on the start: with A linked to B, B to C and C to B, a walk from A or B
    // ends at C, while one from C ends at B.
    CSequenceBaseTrack* visited[kRemembered] = {this};
    std::vector<CSequenceBaseTrack*> more;
    int count = 1;
    for (CSequenceBaseTrack* next = track->GetLinkedTrack(); next; next = track->GetLinkedTrack()) {
        const bool seen = std::find(visited, visited + count, next) != visited + count ||
                          std::find(more.begin(), more.end(), next) != more.end();
        if (seen)
            break;
        if (count < kRemembered)
            visited[count++] = next;
        else
            more.push_back(next);
        track = next;
    }
    return track;
}

int32_t CSequenceBaseTrack::GetKeyframeCount()
{
    const CKeyFrameStore* store = GetKeyframeStore();
    return store ? store->GetKeyframeCount() : 0;
}

void CSequenceBaseTrack::AddSubTrack(CSequenceBaseTrack* track, bool atEnd)
{
    SequenceTrack_Attach(this, m_subTracks, track, atEnd);
}

void CSequenceBaseTrack::RemoveSubTrack(CSequenceBaseTrack* track)
{
    SequenceTrack_Detach(this, m_subTracks, track);
}

void CSequenceBaseTrack::SetName(const char* name)
{
    MemoryManager::Free(m_name);
    m_name = name ? MemoryManager::StrDup(name) : nullptr;
}

void CSequenceBaseTrack::AddOwnCurve(CAnimCurve* curve)
{
    if (m_ownCurves.size() == m_ownCurves.capacity())
        m_ownCurves.reserve(m_ownCurves.empty() ? 1 : m_ownCurves.size() * 2);
    m_ownCurves.push_back(curve);
    GC_WriteBarrier(this, curve);
}

// --- creation and the registry

CSequenceBaseTrack* SequenceTrack_Create(int32_t type)
{
    const SequenceTrackTypeInfo* info = SequenceTrack_TypeInfo(type);
    if (!info)
        return nullptr;
    // Tested before the switch: types 3, 4 and 19 share one class, and a type the switch does not
    // name gets the plain base class. The new track has no parent until it is attached.
    if (info->parameter)
        return new CSequenceParameterTrack(type);
    switch (type) {
    case TRACK_GRAPHIC: return new CSequenceGraphicTrack();
    case TRACK_TEXT: return new CSequenceTextTrack();
    case TRACK_SPRITE_FRAMES: return new CSequenceSpriteFramesTrack();
    default: return new CSequenceBaseTrack(type);
    }
}

// A track the collector found dead and has not freed yet is gone for the registry: no link may take it up again.
CSequenceBaseTrack* SequenceTrackRegistry_Find(int32_t id)
{
    CSequenceBaseTrack** found = g_registry.Find(id);
    return found && !GC_IsCondemned(*found) ? *found : nullptr;
}

// --- lists

void SequenceTrack_Attach(ZZObjectBase* owner, SequenceTrackList& list, CSequenceBaseTrack* track, bool atEnd)
{
    if (!track)
        return;
    SequenceEdit_Note();
    // Has to come before the end of the list is read. When the track already stands last in this
    // very list and joins at the end again, the detach makes its predecessor the last; otherwise
    // the track would become its own neighbour.
    DetachFromParent(track);
    track->m_parent = owner;
    GC_WriteBarrier(track, owner);
    // The end the track joins, and its neighbour there (whose outward link turns to the track).
    CSequenceBaseTrack*& end = atEnd ? list.last : list.first;
    CSequenceBaseTrack* neighbour = end;
    track->m_previous = atEnd ? neighbour : nullptr;
    track->m_next = atEnd ? nullptr : neighbour;
    // With A and B in the list and C joining at the end, B's next becomes C and C's previous B. An
    // empty list has no neighbour, so the opposite end is set too and both ends name the track.
    if (neighbour) {
        (atEnd ? neighbour->m_next : neighbour->m_previous) = track;
        GC_WriteBarrier(neighbour, track);
        GC_WriteBarrier(track, neighbour);
    } else {
        (atEnd ? list.first : list.last) = track;
    }
    end = track;
    GC_WriteBarrier(owner, track);
}

void SequenceTrack_Detach(ZZObjectBase* owner, SequenceTrackList& list, CSequenceBaseTrack* track)
{
    if (!track || track->m_parent != owner)
        return;
    SequenceEdit_Note();
    CSequenceBaseTrack* previous = track->m_previous;
    CSequenceBaseTrack* next = track->m_next;
    // Taking B from A, B, C joins A and C and leaves both ends as they are; taking the sole track
    // leaves both ends null.
    if (list.first == track)
        list.first = next;
    if (list.last == track)
        list.last = previous;
    if (previous) {
        previous->m_next = next;
        if (next)
            GC_WriteBarrier(previous, next);
    }
    if (next) {
        next->m_previous = previous;
        if (previous)
            GC_WriteBarrier(next, previous);
    }
    track->m_parent = nullptr;
    track->m_next = nullptr;
    track->m_previous = nullptr;
}

void SequenceTrack_Replace(ZZObjectBase* owner, SequenceTrackList& list, CSequenceBaseTrack* old,
                           CSequenceBaseTrack* track)
{
    if (old == track)
        return;
    SequenceEdit_Note();
    // Must precede the copying of old's links. If the track directly follows old, leaving the list
    // sets old's next to the track's successor; with the copy made earlier, the track would point
    // at itself.
    DetachFromParent(track);
    track->m_previous = old->m_previous;
    track->m_next = old->m_next;
    (track->m_previous ? track->m_previous->m_next : list.first) = track;
    (track->m_next ? track->m_next->m_previous : list.last) = track;
    for (CSequenceBaseTrack* neighbour : {track->m_previous, track->m_next}) {
        if (neighbour) {
            GC_WriteBarrier(neighbour, track);
            GC_WriteBarrier(track, neighbour);
        }
    }
    track->m_parent = owner;
    GC_WriteBarrier(owner, track);
    GC_WriteBarrier(track, owner);
    old->m_parent = nullptr;
    old->m_next = old->m_previous = nullptr;
}

void CSequenceBaseTrack::RemoveTag(int32_t kind)
{
    if (kind < TAG_LINK || kind > TAG_DISABLE)
        return;
    SequenceEdit_Note();
    // m_linkedId and m_linked stay, but GetLinkedTrack tests the bit first, so they have no effect
    // until AddTag sets them anew.
    m_tags &= uint8_t(~(1u << kind));
}

// --- sprite frames

float CSequenceSpriteFramesTrack::GetImageIndexAt(float x)
{
    const CKeyFrameStore* store = m_store;
    const int32_t k = store ? store->FindKeyframeAt(x, -1.0f) : -1;
    if (k < 0)
        return -1;
    // A keyframe without a channel gives no value, which is kept apart from a frame value of 0.
    auto frameValue = [store](int32_t index, float* value) {
        const CKeyframe* keyframe = store->At(index);
        const CTrackKeyBase* key = keyframe ? keyframe->GetFirstChannel() : nullptr;
        if (!key)
            return false;
        *value = float(static_cast<const CIndexTrackKey*>(key)->index);
        return true;
    };
    const CKeyframe* here = store->At(k);
    const CKeyframe* next = store->At(k + 1);
    float a = 0, b = 0;
    const bool hasA = frameValue(k, &a);
    const bool hasB = next && frameValue(k + 1, &b);
    // With index 2 at frame 0 and index 6 at frame 10, x = 5 gives 5 / 10 * 4 + 2 = 4.
    if (hasA && hasB)
        return (x - here->m_frame) / (next->m_frame - here->m_frame) * (b - a) + a;
    if (hasA) {
        // Without a following value the frame grows by one over the key's length: index 3 at frame
        // 10 with length 5 gives 3.4 at x = 12. A length that adds nothing to the frame counts as
        // 1, which avoids a division by zero.
        const float span = here->m_frame + here->m_length == here->m_frame ? 1.0f : here->m_length;
        return a + (x - here->m_frame) / span;
    }
    return hasB ? b : -1.0f;
}
