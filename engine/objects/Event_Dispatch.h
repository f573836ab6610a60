// Event dispatch: every event of an instance runs through PerformEvent, which finds the code of (type, subtype) in an
// object's event table (own, inherited or expanded: one look-up), refuses what must not run now, guards against
// runaway nesting and publishes the running event to scripts (script/Code_Event.h: event_type, event_number,
// event_object - the object that defines the running event, not necessarily the instance's).
//
// Event types: 0 Create, 1 Destroy, 2 Alarm (0-11), 3 Step (0 step, 1 begin, 2 end), 4 Collision (the other object),
// 5 Keyboard, 6 Mouse, 7 Other (10-25 user events, 60 and up asynchronous), 8 Draw, 9 Key Press, 10 Key Release,
// 12 Clean Up, 13 Gesture, 14 PreCreate.
//
// Invariants: every PerformEvent restores the current event and the nesting depth it changed, also when the event's
// code throws; an event without code, or an object without the event, counts as handled (true). A pass walks only the
// objects listed for its (type, subtype) in ObjectEventLists, and each listed object's own instance list. Main thread
// only.
#pragma once

#include <cstdint>

class CInstance;
class ZZObjectBase;

// --- the event-pass counter: a pass reads it and adds 1 (Event_AdvancePassStamp gives the value read); an instance
// whose creation stamp is above that value was made during the pass and gets none of its events.
int64_t Event_PassStamp();
int64_t Event_AdvancePassStamp();

// --- dispatch
// Runs the event as the object with that index defines it (inherited included). "Attempt to dispatch event on
// non-instance object" when instance is no instance. False without a current room; Clean Up (12) is refused while an
// error is pending and before the instance's Create; other types are refused, unless forced (instance flag 0x2000000
// forces), while a room change is pending for a non-persistent instance in a non-persistent room, and for every type
// but 0, 1, 2, 7 and 14. Nesting deeper than 32 reports "PerformEvent recursion depth failure - check for infinite
// loops, check objects for parenting" and runs nothing.
bool PerformEvent(ZZObjectBase* instance, ZZObjectBase* other, int32_t objectIndex, int32_t type, int32_t subtype,
                  bool force);
// The frame passes' wrapper: the instance's own object, no force; a script exception escaping the event goes to
// Exception_HandleUnhandled. False for a null instance.
bool PerformEventOwn(ZZObjectBase* instance, ZZObjectBase* other, int32_t type, int32_t subtype);
// PerformEventOwn for a record known to be an instance: its kind is not read, and with it the line of the record that
// the frame passes read nothing else from.
bool PerformEventOwnInstance(CInstance* instance, ZZObjectBase* other, int32_t type, int32_t subtype);
// The event on every instance of the room's active list that is alive, with itself as other, in list order; nothing
// without a room or while a room change is pending.
void PerformEventAll(int32_t type, int32_t subtype);
// event_inherited as compiled code calls it: the running event as the parent of the object that defines it has it;
// "Attempt to dispatch event on non-instance object" when that object does not exist.
void Compiled_EventInherited(ZZObjectBase* self, ZZObjectBase* other);
// The asynchronous event of the subtype (Other 60 and up) on every instance that has it, as the asynchronous queue
// delivers it: the pass counter advances; alive instances made before the pass run it.
void Instance_PerformAsyncEvent(int32_t subtype);

// --- the per-event object lists
struct ObjectEventList {
    int32_t count;
    int32_t capacity;
    int32_t* items; // object indices, ascending
};
// Built at game start and every restart (then "Done ObjectLists" is logged by the caller): for each (type, subtype)
// the objects whose table has an event with code there (Alarm: any event) - types 0, 1, 14 subtype 0; 2: 0-12;
// 3: 0-16; 6, 7, 13: 0-128; 5, 9, 10 (virtual keys): 0-255; 8: 0-77; 4 none. Then CreateColPairs.
void ObjectLists_Build();
// The end of a game's run: the arrays freed, the pair set emptied.
void ObjectLists_Free();
// The list of (type, subtype); an empty one outside the ranges.
const ObjectEventList& ObjectLists_Get(int32_t type, int32_t subtype);

// --- collision pairs: flag 0x08 on every object with a collision event and on its other object; when pairs are wanted
// (a managed object, an object using physics, or bit 57 of the header's feature word) the pair of indices goes into
// CollisionPairSet. Logs "CreateColPairs took ...".
bool CollisionPairSet_Has(int32_t a, int32_t b);
int32_t CollisionPairSet_Count();
// Each pair in the set's own order, the smaller object index first.
void CollisionPairSet_ForEach(void (*visit)(int32_t smaller, int32_t larger));

// event_inherited, event_perform, event_perform_object, event_user, event_perform_async (the "Misc.." group).
void Event_RegisterBuiltins();
