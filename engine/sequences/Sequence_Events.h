// Sequence events: the message and moment keys a playing sequence's head passes in one update (also across a wrap),
// and the message keys of sprites that play their own sequence. Messages are broadcast: for each text a ds_map
// {"event_type", "element_id", "message"} becomes event_data while the room's sequences run their
// event_broadcast_message members and every instance with Other event 76 (made before the broadcast) runs it; the
// map is destroyed after. Moments call their function with the playing sequence as self and other.
//
// The message and moment lists live through one sequence-update pass (collected by the element updates, delivered at
// its end); the sprite list is filled during the step and delivered after the instances' Step. Main thread only.
#pragma once

#include <cstdint>

class CSequence;
class CSequenceInstance;
class ZZObjectBase;

// The keys the head crossed since the previous head (neither is collected by a draw-pass update, nor for a paused or
// finished sequence: the caller decides).
void Sequence_CollectMessageEvents(CSequenceInstance* instance, CSequence* sequence, int32_t elementId, double fps);
void Sequence_CollectMomentEvents(CSequenceInstance* instance, CSequence* sequence, double fps);
// A sprite's sequence moved from previous to position: its message keys crossed join the sprite list with the owner.
void Sequence_QueueMessageEvents(ZZObjectBase* spriteSequence, int32_t owner, double fps, float factor,
                                 float direction, float previous, float position);

// The lists emptied (the start of the sequence-update pass).
void Sequence_ClearMessageEvents();
// The message list broadcast, then the moments called; both lists emptied.
void Sequence_DeliverEvents();
// The sprite list broadcast as "sprite event", then emptied.
void Sequence_DispatchSpriteEvents();
// The map of the message being broadcast, -1 otherwise (event_data).
int32_t Sequence_EventData();
