// The sequence manager: the table of sequences (filled from the SEQN chunk, then by scripts) and the table of
// playing sequences, one per live sequence element; and the per-step update of a room's sequence elements.
//
// One element update: the first update starts the playing sequence; the head moves by the sequence's speed (frames
// per second divided by the game's speed, or frames per game frame) times the speed scale and direction; the play
// mode wraps it; the element's matrix is built from the sequence's origin and the element's place, scale, angle and
// layer offsets; the tracks are evaluated into the node tree. A one-shot sequence that reached its end is finished and
// is not updated again until a script changes its element (the element's dirty mask forces an update, also from
// drawing and while paused, and is cleared by it).
//
// Event members: the sequence's "event_*" members that hold methods run with the playing sequence as self and
// other. A sequence already on the evaluation path is not entered again, so that a sequence shown inside itself
// cannot recurse. Main thread only.
#pragma once

#include "sequences/Sequence_Class.h"

#include <cstdint>
#include <vector>

class CRoom;
struct CLayerSequenceElement;

namespace CSequenceManager {
// --- the tables
CSequence* CreateSequence();
CSequenceInstance* CreateInstance();
CSequence* GetSequenceFromID(int32_t id);
CSequenceInstance* GetInstanceFromID(int32_t id);
// The first sequence in slot order whose name is exactly the text.
CSequence* FindSequenceByName(const char* name);
bool Contains(const CSequence* sequence);
// Nothing for a sequence no slot holds (a sprite's own sequence).
void DestroySequence(CSequence* sequence);
void DestroyInstance(CSequenceInstance* instance);
int32_t SequenceCount();
int32_t SequenceCapacity();
// The SEQN chunk's table: n empty slots, counted as n; then each read sequence in its slot.
void ResetSequences(int32_t n);
void SetSequence(int32_t slot, CSequence* sequence);
// Every sequence and playing sequence let go.
void Clear();

// --- rooms
// A room record's sequence list: a new room layer "Sequence" at depth 0, and on it an element (not yet live) for each
// index that names a sequence.
void AddRoomSequences(CRoom* room, const int32_t* indices, int32_t count);
// The room's sequence elements updated in the order of its list.
void UpdateRoomInstances(CRoom* room);
// One element; drawPass: the update of drawing, which moves no head and runs only for a changed element.
void UpdateElement(CLayerSequenceElement* element, bool drawPass);

// --- event members
// The method a slot holds (nothing for anything else) run with the playing sequence as self and other, whatever
// self it was bound to; the result dropped.
void CallMethodOn(CSequenceInstance* instance, RValue* slot);
// Type 0 "event_create", 1 "event_destroy", 3 "event_step" (subtype 0), "event_step_begin" (1), "event_step_end" (2),
// 12 "event_clean_up"; anything else runs nothing.
void PerformInstanceEvent(CSequenceInstance* instance, int32_t type, int32_t subtype);
// The step members (type 3), "event_async_system" (7, 75) and "event_broadcast_message" (7, 76) of every playing
// sequence of the room's elements that is neither paused nor finished.
void PerformRoomEvent(CRoom* room, int32_t type, int32_t subtype);
} // namespace CSequenceManager

// Both tables emptied and the curve table freed: the end of a game.
void Sequence_Shutdown();

// --- lookups (asset tables)
bool Sequence_Exists(int32_t index);
const char* Sequence_GetName(int32_t index);
int32_t Sequence_FindByName(const char* name);
void Sequence_CollectIds(std::vector<int32_t>& ids);

// The object indices the sequence's instance tracks name (also inside the sequences its sequence tracks show), each
// once, in the order of a depth-first walk.
void Sequence_GetObjects(CSequence* sequence, std::vector<int32_t>& objects);
