/*
 * Implements the sequence asset and its playing instance: construction, garbage-collector marking,
 * pausing, and the rule for a head that reaches an end. An instance knows its sequence only by
 * index, so it asks the manager for it when needed. WrapHeadPosition picks a helper by loop mode
 * and reports through its flags whether the head wrapped and whether playback is over.
 * Sequence_Canvas walks tracks, sub-tracks and nested sequences to measure the area covered by
 * their sprites.
 */
#include "sequences/Sequence_Class.h"

#include "assets/CSprite.h"
#include "core/GC.h"
#include "core/Math_Util.h"
#include "core/MemoryManager.h"
#include "sequences/Sequence_Audio.h"
#include "sequences/Sequence_Evaluate.h"
#include "sequences/Sequence_Manager.h"
#include "sequences/Sequence_Script.h"
#include "sequences/Sequence_TrackSteps.h"

#include <algorithm>
#include <cmath>

namespace {

const char* const kEventMembers[] = {"event_create",     "event_destroy",   "event_clean_up",
                                     "event_step",       "event_step_begin", "event_step_end",
                                     "event_async_system", "event_broadcast_message"};

constexpr uint32_t kMemberAttributes = ATTR_ENUMERABLE | ATTR_CONFIGURABLE | ATTR_WRITABLE;

CKeyFrameStore* NewEventStore(CSequence* sequence, SequenceKeyType type)
{
    auto* store = new CKeyFrameStore(type);
    GC_WriteBarrier(sequence, store);
    return store;
}

// An end finishes playback only when the head is moving towards it, so a sequence that starts at 0
// going forwards is not finished at once.
void WrapOneShot(float length, float* head, float direction, bool* finished, bool* wrapped)
{
    if (*head <= 0) {
        *head = 0;
        *finished = *wrapped = direction < 0;
    } else if (*head >= length) {
        *head = length;
        *finished = *wrapped = direction > 0;
    }
}

// With a length of 10 a head of 12 becomes 2. The end itself is outside the range, so a head of
// exactly 10 becomes 0.
void WrapLoop(float length, float* head, bool* wrapped)
{
    if (*head < 0 || *head >= length) {
        *wrapped = true;
        *head = Math_PositiveFmod(*head, length);
    }
}

// A length of 0 or less has nothing to reflect within: the head stays (the reflection would divide by it).
void WrapPingPong(float length, float* head, float* direction, bool* wrapped)
{
    if (!(*head < 0 || *head >= length))
        return;
    *wrapped = true;
    if (length <= 0)
        return;
    const float h = *head < 0 ? -*head : *head;
    const float r = Math_PositiveFmod(h, length);
    // Counts whole lengths travelled; an odd count is a backward leg. With length 10, a head of 12
    // gives one turn and a rest of 2, so it becomes 8 going backwards, while 23 gives two turns
    // and becomes 3 going forwards.
    const float turns = std::trunc(h / length);
    if (std::fmod(turns, 2.0f) != 0) {
        *head = length - r;
        *direction = -1;
    } else {
        *head = r;
        *direction = 1;
    }
}

} // namespace

// --- CSequence

CSequence::CSequence()
{
    m_kind = OBJECT_KIND_SEQUENCE;
    Sequence_SetupScriptClass(this);
    // Each event member exists from the start with -1, so reading one that was never set finds a
    // number.
    for (const char* member : kEventMembers)
        AddReal(member, -1, kMemberAttributes);
    m_messageEventKeyframes = NewEventStore(this, KEY_MESSAGE);
    m_momentKeyframes = NewEventStore(this, KEY_MOMENT);
}

CSequence::~CSequence()
{
    // Only the name is freed by hand; the key stores and tracks are collected objects that Mark
    // keeps alive.
    MemoryManager::Free(m_name);
}

void CSequence::Mark(uint32_t* markBits, int32_t capacity)
{
    if (!MarkBase(markBits, capacity))
        return;
    // A new field that refers to a collected object must be added here, or the collector may free
    // it while in use. Of the tracks only the first in the list is greyed here.
    ZZObjectBase* referenced[] = {m_messageEventKeyframes, m_momentKeyframes, m_tracks.first};
    for (ZZObjectBase* object : referenced) {
        if (object)
            GC_Grey(object, false);
    }
}

void CSequence::SetName(const char* name)
{
    MemoryManager::Free(m_name);
    // Keeps a copy of its own, so the caller's string may go away afterwards; null leaves the
    // sequence without a name.
    m_name = name ? MemoryManager::StrDup(name) : nullptr;
}

void CSequence::AddTrack(CSequenceBaseTrack* track, bool atEnd)
{
    SequenceTrack_Attach(this, m_tracks, track, atEnd);
}

void CSequence::RemoveTrack(CSequenceBaseTrack* track)
{
    SequenceTrack_Detach(this, m_tracks, track);
}

namespace {

// Sequence tracks nest no deeper than this for the canvas: a sequence that plays itself would never end.
constexpr int32_t kCanvasDepth = 16;

struct CanvasBox {
    float left = 0, top = 0, right = 0, bottom = 0;
    bool empty = true;
    // The first rectangle replaces the zeros, so the origin counts only if a sprite covers it.
    // Boxes from -16 to 16 and from 0 to 64 join to -16 to 64, a width of 80.
    void Add(float l, float t, float r, float b)
    {
        left = empty ? l : std::min(left, l);
        top = empty ? t : std::min(top, t);
        right = empty ? r : std::max(right, r);
        bottom = empty ? b : std::max(bottom, b);
        empty = false;
    }
};

// Declared ahead because AddKeys and AddTracks call each other for nested sequences.
void AddTracks(const SequenceTrackList& tracks, int32_t depth, CanvasBox& box);

void AddKeys(CSequenceBaseTrack* track, int32_t depth, CanvasBox& box)
{
    const CKeyFrameStore* store = track->GetKeyframeStore();
    for (int32_t i = 0; store && i < store->GetKeyframeCount(); ++i) {
        const CKeyframe* keyframe = store->At(i);
        if (track->m_type == TRACK_GRAPHIC) {
            int32_t index = -1;
            if (const CSprite* sprite = SequenceGraphicKey_Sprite(keyframe, &index)) {
                // The sprite is placed with its origin at 0, 0; track position, scale and rotation
                // are not taken into account.
                const float x = -float(sprite->xoffset), y = -float(sprite->yoffset);
                box.Add(x, y, x + float(sprite->width), y + float(sprite->height));
            }
        } else if (track->m_type == TRACK_SEQUENCE && depth < kCanvasDepth) {
            const CTrackKeyBase* key = keyframe ? keyframe->GetFirstChannel() : nullptr;
            const int32_t index = key && key->m_keyType == KEY_SEQUENCE ? static_cast<const CIndexTrackKey*>(key)->index
                                                                        : -1;
            if (const CSequence* inner = CSequenceManager::GetSequenceFromID(index))
                AddTracks(inner->m_tracks, depth + 1, box);
        }
    }
}

void AddTracks(const SequenceTrackList& tracks, int32_t depth, CanvasBox& box)
{
    for (CSequenceBaseTrack* track = tracks.first; track; track = track->m_next) {
        AddKeys(track, depth, box);
        // Sub-tracks keep the same depth, as only a step into another sequence counts towards
        // kCanvasDepth.
        AddTracks(track->m_subTracks, depth, box);
    }
}

} // namespace

SequenceCanvas Sequence_Canvas(const CSequence* sequence)
{
    CanvasBox box;
    if (sequence)
        AddTracks(sequence->m_tracks, 0, box);
    // Without any sprite the result is a default canvas, not the size of an empty box.
    return box.empty ? SequenceCanvas{} : SequenceCanvas{box.right - box.left, box.bottom - box.top};
}

void CSequence::WrapHeadPosition(float* head, float* direction, bool* finished, bool* wrapped) const
{
    *finished = *wrapped = false;
    // NaN would slip through the range tests below, so it returns early with both flags false.
    if (std::isnan(*head))
        return;
    switch (m_loopmode) {
    case SEQUENCE_ONESHOT: WrapOneShot(m_length, head, *direction, finished, wrapped); break;
    case SEQUENCE_LOOP: WrapLoop(m_length, head, wrapped); break;
    case SEQUENCE_PINGPONG: WrapPingPong(m_length, head, direction, wrapped); break;
    default: break;
    }
}

// --- CSequenceInstance

CSequenceInstance::CSequenceInstance()
{
    m_kind = OBJECT_KIND_SEQUENCE_INSTANCE;
    Sequence_SetupScriptClass(this);
}

void CSequenceInstance::Mark(uint32_t* markBits, int32_t capacity)
{
    if (!MarkBase(markBits, capacity))
        return;
    // Greys the sequence through its index, so it stays alive while this instance does.
    if (CSequence* sequence = CSequenceManager::GetSequenceFromID(m_sequence))
        GC_Grey(sequence, false);
    if (m_activeTracks)
        GC_Grey(m_activeTracks, false);
}

void CSequenceInstance::Pause()
{
    // Voices are paused only on the change from playing to paused, but the track instances are
    // released on each call.
    if (!m_paused)
        SequenceInstance_PauseAudio(this, true);
    m_paused = 1;
    SequenceInstance_ReleaseTrackInstances(this);
}

void CSequenceInstance::Play()
{
    // Resumes the voices only after a pause; calling this on a playing instance does nothing.
    if (m_paused)
        SequenceInstance_PauseAudio(this, false);
    m_paused = 0;
}
