// What the start-up order and the frame call of the sequences and time sources. They are not built yet: each entry
// point does nothing (Sequence_Prepare succeeds, no time source exists) until the sequences issue fills it. Main thread
// only.
#pragma once

#include <cstdint>

// The root time sources (two real-time, one game-time); Run_PreInit. From then on the time sources answer for
// time-source references.
void TimeSource_CreateRoots();
// Whether a time source of that id exists.
bool TimeSource_Exists(int32_t id);
// The sequence step of PrepareGame; false fails the preparation.
bool Sequence_Prepare();

// --- the frame
// The two real-time root time sources advance by the microseconds since the last tick.
void TimeSource_AdvanceRealTime(int64_t micros);
// The step's time-source pass: the real-time roots run their due work, the game-time root advances by the frame's
// microseconds and runs its due work, then the three trees are updated.
void TimeSource_StepAll(int64_t gameMicros);
// The current room's sequence instances: the event (type, subtype) on them; their per-step update; the sprite-sequence
// messages queued during the update raised and the queue emptied.
void Sequence_PerformRoomEvent(int32_t type, int32_t subtype);
void Sequence_UpdateRoomInstances();
void Sequence_RaiseMessageEvents();
