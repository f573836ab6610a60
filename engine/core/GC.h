// The collector's entry points, as the values and objects call them.
//
// The generational collector itself (passes, remembered sets, the "GC Thread") is not here yet. Until it is, these
// entry points do what is correct without a collector:
//   - every object still gets a slot in the object table, and releases it when it is recycled;
//   - the write barrier only checks that it runs on the main thread (no remembered sets to record into);
//   - the temporary-root stack, the dropped-object hint and the grey queue keep their state for the collector;
//   - the hand-over of freed contents to the collector thread does the work at once on the calling thread.
// Everything here belongs to the main thread.
#pragma once

#include <cstdint>

class ZZObjectBase;
class GCArrayThing;
class GCObjectContainer;
struct RValue;

// Object flag bits the collector owns (the object's flags word also holds 0x01, extensible).
enum GCObjectFlags : int32_t {
    GCFLAG_DISPOSED = 0x02,   // dispose method already called for this death
    GCFLAG_GREY = 0x10,       // queued on the grey list
    GCFLAG_REMEMBERED = 0x20, // in its own generation's remembered set
    GCFLAG_CONTAINER = 0x40,  // in the remembered sets of a range of generations
};

// --- the object table
// Gives the object a slot (main thread; off it the thread warning is printed and the call goes on).
int32_t GC_RegisterObject(ZZObjectBase* object);
// Frees the object's slot outside a sweep and sets the object's slot to -1. Nothing for an unregistered object.
void GC_ReleaseSlot(ZZObjectBase* object);
int32_t GC_LiveObjectCount();
// The generation given to new objects (4 while the data file is read, 0 otherwise).
int32_t GC_GetAllocGeneration();
// The epoch of the current (or last) marking pass; new objects record it as their created epoch.
uint32_t GC_GetMarkEpoch();

// --- stores of references
// Called by every store of an object reference into another object, array or data structure.
void GC_WriteBarrier(ZZObjectBase* container, ZZObjectBase* stored);
// The stack of containers being written: the value copy passes its top to the write barrier as the container.
void GC_PushRoot(ZZObjectBase* object);
void GC_PopRoots(int count); // never below empty
void GC_PopRoot();
ZZObjectBase* GC_RootTop(); // null when empty
// An array, object or accessor reference overwritten with undefined: the next automatic pass covers at least
// the generation after the dropped object's (null ignored).
void GC_NoteDroppedObject(ZZObjectBase* object);
int32_t GC_DroppedObjectHint(); // -1 when nothing was dropped since the last pass choice

// --- the keep-alive container (objects referenced only from native structures)
GCObjectContainer* GC_KeepAliveContainer(); // made on first use
void GC_KeepAlive(ZZObjectBase* object);
void ObjectContainer_Remove(ZZObjectBase* object);

// --- marking
// Queues an object for marking unless it is queued, marked in this epoch, or (without ignoreGenerations) of a
// generation outside the pass.
void GC_Grey(ZZObjectBase* object, bool ignoreGenerations);
// Greys what a value references: an array's holder, the object of an object or accessor value.
void RValue_GCMark(const RValue* value, ZZObjectBase* owner);
// The start of an object's Mark: false when it is already marked in this epoch; else records the epoch and clears
// the dispose bit. (The marking loop, which knows the pass and its root entries, skips objects outside the pass.)
bool GC_BeginMark(ZZObjectBase* object);

// --- freeing contents on the collector thread (virtual slot 7 of the objects)
struct GCHandOver;
// A string or array value whose release is left to the main thread; pooledCell: the cell goes back to the pool.
void GC_HandOverRelease(GCHandOver* handOver, RValue* value, bool pooledCell);
// A variable cell freed on the collector thread.
void GC_HandOverCell(GCHandOver* handOver, RValue* cell);
// An array holder whose element storage must outlive the released values.
void GC_HandOverArray(GCHandOver* handOver, GCArrayThing* holder);
