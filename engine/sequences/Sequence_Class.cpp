#include "sequences/Sequence_Class.h"

#include "core/GC.h"
#include "core/Math_Util.h"
#include "core/MemoryManager.h"
#include "sequences/Sequence_Evaluate.h"
#include "sequences/Sequence_Manager.h"

#include <cmath>

namespace {

// The script views of both classes hold their properties; their prototypes are made here once per game.
ZZObjectBase* g_sequencePrototype = nullptr;
ZZObjectBase* g_instancePrototype = nullptr;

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
    SetupBuiltinClass(&g_sequencePrototype, "Sequence", "SequencePrototype", nullptr, 0);
    for (const char* member : kEventMembers)
        AddReal(member, -1, kMemberAttributes);
    m_messageEventKeyframes = NewEventStore(this, KEY_MESSAGE);
    m_momentKeyframes = NewEventStore(this, KEY_MOMENT);
}

CSequence::~CSequence()
{
    MemoryManager::Free(m_name);
}

void CSequence::Mark(uint32_t* markBits, int32_t capacity)
{
    if (!MarkBase(markBits, capacity))
        return;
    ZZObjectBase* referenced[] = {m_messageEventKeyframes, m_momentKeyframes, m_tracks.first};
    for (ZZObjectBase* object : referenced) {
        if (object)
            GC_Grey(object, false);
    }
}

void CSequence::SetName(const char* name)
{
    MemoryManager::Free(m_name);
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

void CSequence::WrapHeadPosition(float* head, float* direction, bool* finished, bool* wrapped) const
{
    *finished = *wrapped = false;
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
    SetupBuiltinClass(&g_instancePrototype, "SequenceInstance", "SequenceInstancePrototype", nullptr, 0);
}

void CSequenceInstance::Mark(uint32_t* markBits, int32_t capacity)
{
    if (!MarkBase(markBits, capacity))
        return;
    if (CSequence* sequence = CSequenceManager::GetSequenceFromID(m_sequence))
        GC_Grey(sequence, false);
    if (m_activeTracks)
        GC_Grey(m_activeTracks, false);
}

void CSequenceInstance::Pause()
{
    m_paused = 1;
}

void CSequenceInstance::Play()
{
    m_paused = 0;
}
