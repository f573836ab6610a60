/*
 * Finds the keyframes of a sequence's message and moment stores that a head movement crossed, and
 * turns them into broadcasts and method calls. The Collect and Queue functions pass the movement
 * through Crossed, which appends to one of the three lists in g_lists; no script runs at that
 * point. Sequence_DeliverEvents and Sequence_DispatchSpriteEvents later move the lists into locals
 * and work through those. The lists hold plain keyframe pointers, so the keyframes have to live
 * until delivery.
 */
#include "sequences/Sequence_Events.h"

#include "data/CDS_Map.h"
#include "data/DS_Ids.h"
#include "objects/Event_Dispatch.h"
#include "rooms/CRoom.h"
#include "script/Event_Numbers.h"
#include "sequences/Sequence_Manager.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

struct EventPair {
    CKeyframe* keyframe;
    double owner; // an element id, a playing sequence's index or a sprite event's owner
};

// By id: a broadcast before it may destroy the playing sequence.
struct MomentPair {
    CKeyframe* keyframe;
    int32_t instance;
};

struct Lists {
    std::vector<EventPair> messages;
    std::vector<MomentPair> moments;
    std::vector<EventPair> sprites;
    int32_t eventData = -1;
};
Lists g_lists;

// The head's speed for one update. Type 0 is divided by fps: speed 30 at fps 60 gives 0.5, and a
// factor of 2 makes that 1. An fps of 0 gives rate 0, which Crossed takes as no movement; a factor
// of 0 leaves the rate unscaled.
float RateOf(const CSequence& sequence, double fps, float factor)
{
    float rate = sequence.m_playbackSpeed;
    if (sequence.m_playbackSpeedType == 0)
        rate = fps != 0 ? float(rate / fps) : 0.0f;
    return factor != 0 ? rate * factor : rate;
}

// The keyframes of one of the sequence's stores crossed moving from previous to head at the sequence's rate times
// factor, in the order the head met them. An empty store is seen before the rate is worked out.
template <typename Add>
void Crossed(const CSequence& sequence, const CKeyFrameStore* store, double fps, float factor, float previous,
             float head, float direction, bool wrapped, Add add)
{
    if (!store || store->GetKeyframeCount() == 0)
        return;
    const float rate = RateOf(sequence, fps, factor);
    // Must come before the call below, which divides by the rate.
    if (rate == 0 || std::isnan(rate))
        return;
    int32_t first[2], last[2];
    if (!store->GetKeyframesCrossed(sequence.m_loopmode, 1.0f / std::fabs(rate), sequence.m_length, previous, head,
                                    rate < 0 ? -direction : direction, first, last, true, wrapped))
        return;
    // Up to two ranges come back, and a negative first marks an unused one. Both ends belong to a
    // range and it may run downwards: first 4 and last 2 gives keyframes 4, 3, 2.
    for (int range = 0; range < 2; ++range) {
        if (first[range] < 0)
            continue;
        const int32_t step = last[range] >= first[range] ? 1 : -1;
        for (int32_t i = first[range];; i += step) {
            if (CKeyframe* keyframe = store->At(i))
                add(keyframe);
            if (i == last[range])
                break;
        }
    }
}

void Broadcast(const std::vector<EventPair>& list, const char* eventType)
{
    for (const EventPair& pair : list) {
        const CTrackKeyBase* key = pair.keyframe ? pair.keyframe->GetFirstChannel() : nullptr;
        if (!key || key->m_keyType != KEY_MESSAGE)
            continue;
        // A copy: a broadcast may change the key's texts.
        std::vector<std::string> texts;
        for (const char* text : static_cast<const CMessageEventKey*>(key)->messages)
            texts.emplace_back(text ? text : "");
        for (const std::string& text : texts) {
            g_lists.eventData = DsMap_CreateFromPairs(3, "event_type", 0.0, eventType, "element_id", pair.owner,
                                                      nullptr, "message", 0.0, text.c_str());
            const int32_t map = g_lists.eventData;
            // An error thrown by a script must neither leak the map nor leave its id in eventData,
            // so both are undone before it is passed on. The texts still waiting are then not
            // broadcast.
            try {
                CSequenceManager::PerformRoomEvent(Room_GetCurrent(), EVENT_OTHER, OTHER_BROADCAST_MESSAGE);
                Instance_PerformAsyncEvent(OTHER_BROADCAST_MESSAGE);
            } catch (...) {
                g_lists.eventData = -1;
                DsMap_Destroy(map);
                throw;
            }
            g_lists.eventData = -1;
            DsMap_Destroy(map);
        }
    }
}

void CallMoment(const MomentPair& pair)
{
    // A moment is dropped silently when its playing sequence is gone by now or its keyframe has no
    // key.
    CSequenceInstance* instance = CSequenceManager::GetInstanceFromID(pair.instance);
    CTrackKeyBase* key = pair.keyframe && instance ? pair.keyframe->GetFirstChannel() : nullptr;
    if (key)
        CSequenceManager::CallMethodOn(instance, key->FindVarSlotByName("event"));
}

} // namespace

void Sequence_CollectMessageEvents(CSequenceInstance* instance, CSequence* sequence, int32_t elementId, double fps)
{
    Crossed(*sequence, sequence->m_messageEventKeyframes, fps, instance->m_speedScale, instance->m_lastHeadPosition,
            instance->m_headPosition, instance->m_headDirection, instance->m_wrapped != 0,
            [&](CKeyframe* keyframe) { g_lists.messages.push_back({keyframe, double(elementId)}); });
}

void Sequence_CollectMomentEvents(CSequenceInstance* instance, CSequence* sequence, double fps)
{
    Crossed(*sequence, sequence->m_momentKeyframes, fps, instance->m_speedScale, instance->m_lastHeadPosition,
            instance->m_headPosition, instance->m_headDirection, instance->m_wrapped != 0,
            [&](CKeyframe* keyframe) { g_lists.moments.push_back({keyframe, instance->m_id}); });
}

void Sequence_QueueMessageEvents(ZZObjectBase* spriteSequence, int32_t owner, double fps, float factor,
                                 float direction, float previous, float position)
{
    // The kind test is what makes the cast below valid; a null or another kind of object queues
    // nothing.
    if (!spriteSequence || spriteSequence->m_kind != OBJECT_KIND_SEQUENCE)
        return;
    const auto* sequence = static_cast<const CSequence*>(spriteSequence);
    Crossed(*sequence, sequence->m_messageEventKeyframes, fps, factor, previous, position, direction, false,
            [&](CKeyframe* keyframe) { g_lists.sprites.push_back({keyframe, double(owner)}); });
}

void Sequence_ClearMessageEvents()
{
    g_lists.messages.clear();
    g_lists.moments.clear();
}

void Sequence_DeliverEvents()
{
    // Both lists are taken out before any script runs, so events collected during a broadcast go
    // into g_lists and wait for the next delivery, and the list being walked stays unchanged.
    const std::vector<EventPair> messages = std::move(g_lists.messages);
    const std::vector<MomentPair> moments = std::move(g_lists.moments);
    Sequence_ClearMessageEvents();
    Broadcast(messages, "sequence event");
    for (const MomentPair& pair : moments)
        CallMoment(pair);
}

void Sequence_DispatchSpriteEvents()
{
    const std::vector<EventPair> sprites = std::move(g_lists.sprites);
    g_lists.sprites.clear();
    Broadcast(sprites, "sprite event");
}

int32_t Sequence_EventData()
{
    return g_lists.eventData;
}
