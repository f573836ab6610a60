// What the start-up order, the frame and the end of a game call of the sequences and time sources.
//
// Sequence_InstallHooks hands the layers below what they ask of sequences (sequence elements, sprites with their own
// sequence); the shell calls it in Run_PreInit. The time sources' entry points live in TimeSource.cpp.
// Main thread only.
#pragma once

#include <cstdint>

void Sequence_InstallHooks();

// The root time sources (two real-time, one game-time); Run_PreInit. From then on the time sources answer for
// time-source references.
void TimeSource_CreateRoots();

// --- the frame
// The two real-time root time sources advance by the microseconds since the last tick.
void TimeSource_AdvanceRealTime(int64_t micros);
// The step's time-source pass: the real-time roots run their due work, the game-time root advances by the frame's
// microseconds and runs its due work, then the three trees are updated.
void TimeSource_StepAll(int64_t gameMicros);
// The current room's playing sequences: the event (type, subtype) on those neither paused nor finished; their
// per-step update; the sprite-sequence messages queued during the update raised and the queue emptied.
void Sequence_PerformRoomEvent(int32_t type, int32_t subtype);
void Sequence_UpdateRoomInstances();
void Sequence_RaiseMessageEvents();
