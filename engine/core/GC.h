// The garbage collector: generational (five generations), incremental (marking is spread over frames within a
// time budget in microseconds) and partly concurrent (the "GC Thread" frees the contents of dead objects, except
// those of plain structs small enough to recycle where the sweep finds them).
//
// Invariants:
//   - Roots. A pass over generations 0..n marks only from generation n's remembered set and from what the write
//     barrier greys while the pass marks. The global object sits in generation 4's set from load, so whatever
//     must live is reachable from it (its variables, and the keep-alive container "@@ObjectContainer@@" stored
//     in it) or was recorded by the write barrier. The temporary-root stack is not a root set: collector steps
//     run between frames; code that can be running when a collection happens (the bytecode interpreter) names
//     what it holds through an extra root source.
//   - A generation's remembered set holds younger objects stored into older ones (flag 0x20, in the set of their
//     own generation) and older containers holding objects younger than the set's generation (flags 0x60).
//   - Every object in the table lies within its generation's slot range; sweeps walk only those ranges.
//   - An object created during a pass is never freed by that pass.
//   - While the "GC Thread" has not acknowledged a batch (done < requests), the main thread leaves the
//     hand-over data alone: it waits, or postpones its sweep.
//   - Once marking ends, the sweep (dispose calls, then frees) also runs in budgeted steps. Until a dead object is
//     freed it is condemned (GC_IsCondemned): weak references read it as gone, so no script can reach it again.
//     A pass that calls a dispose method finishes its walk in that step and frees nothing.
// Everything here belongs to the main thread; the collector thread touches only the objects handed to it.
#pragma once

#include "core/MainThread.h"

#include <cstdint>

class ZZObjectBase;
class GCArrayThing;
class GCObjectContainer;
struct RValue;

// Object flag bits the collector owns (the object's flags word also holds 0x01, extensible).
enum GCObjectFlags : int32_t {
    GCFLAG_DISPOSED = 0x02,   // dispose method already called for this death; cleared when marked again
    GCFLAG_GREY = 0x10,       // queued on the grey list
    GCFLAG_REMEMBERED = 0x20, // in its own generation's remembered set
    GCFLAG_CONTAINER = 0x40,  // in the remembered sets of a range of generations (always with 0x20)
};

constexpr int32_t GC_GENERATION_COUNT = 5;

// --- game lifecycle (what the shell and the data-file loader call)
// The generation given to new objects: the loader sets 4 while it reads the data file's chunks, then 0.
void GC_SetAllocGeneration(int32_t generation);
int32_t GC_GetAllocGeneration();
// The run's "-headless", handed over at start-up: automatic steps then start off after load, and GC_Collect does
// nothing.
void GC_SetHeadless(bool headless);
// After load: the global object gets the keep-alive container as "@@ObjectContainer@@" and goes into generation
// 4's remembered set; automatic steps start on (off when headless), with the default budget.
void GC_InitGlobalObject(ZZObjectBase* global);
ZZObjectBase* GC_GetGlobalObject(); // null between games
// Starts the "GC Thread" once; GC_StopThread (end of the process) waits for its last batch and joins it. A process
// that ends otherwise (std::exit, a return from main) stops and joins the thread before it destroys what the thread
// reads.
void GC_StartThread();
void GC_StopThread();
// Shutdown and restart: waits for the thread, takes the global object out of the remembered sets and forgets
// it, the keep-alive container and every registered cache.
void GC_Shutdown();
// Shutdown and game change: waits for the thread, finishes a sweep in progress, abandons a marking pass, empties
// the remembered sets and resets the counters and generation records.
void GC_Reset();
// A native cache of collectable objects that lives across games (built-in prototypes, static structs): the
// objects die with their game, so GC_Shutdown calls forget(context) and the owner makes them again in the next
// game instead of keeping pointers into the old one. A pair registered twice is called once; the registrations
// end with the shutdown (a cache registers again when it is filled again).
using GCForgetCache = void (*)(void* context);
void GC_RegisterCache(GCForgetCache forget, void* context);
// The common case: holder, a variable of static storage, is set to null.
void GC_RegisterCache(ZZObjectBase** holder);

// The extra roots of a pass: objects that native code holds outside every object (the rooms' internal instances
// that run scripts outside room instances, the values of the bytecode that runs while a collection happens). Each
// source is asked at every step of a pass; it names each root with GC_AddExtraRoot, which queues it as a root of the
// pass (whatever its generation). A source added twice is asked once.
using GCExtraRootSource = void (*)();
void GC_AddExtraRootSource(GCExtraRootSource source);
void GC_RemoveExtraRootSource(GCExtraRootSource source);
void GC_AddExtraRoot(ZZObjectBase* object);
// Conservative roots: spans of raw memory whose words carry no types (the interpreter's stacks). Every 4-byte
// aligned pointer-sized word that holds the address of a registered object, or of the record of a registered array
// holder, queues that object (that holder) as a root; any other bits are ignored, so stale or foreign bytes cost at
// most an object kept one pass longer. Only from a root source.
struct GCSpan {
    const uint8_t* begin;
    const uint8_t* end;
};
void GC_AddExtraRootsInSpans(const GCSpan* spans, int32_t count);

// --- the object table
// Gives the object a slot and widens the allocation generation's slot range (main thread; off it the thread
// warning is printed and the call goes on).
int32_t GC_RegisterObject(ZZObjectBase* object);
// Frees the object's slot outside a sweep and sets its slot to -1; the object also leaves the remembered sets
// and the grey list, so that no collector list keeps its address. Nothing for an unregistered object.
void GC_ReleaseSlot(ZZObjectBase* object);
int32_t GC_LiveObjectCount();
// True when the table's slot holds exactly this object and no sweep has condemned it. The pointer is only compared
// until then, so a stale one (of an object freed since) is safe to ask about.
bool GC_HoldsObject(const ZZObjectBase* object, int32_t slot);
// The live, uncondemned object whose address this is, or null. Any bits may be asked about: the address is looked
// up, never followed. An index of the table's addresses is kept up to date by the look-ups themselves, which pay for
// the slots changed since the previous one; registering and freeing only mark their slot's word.
ZZObjectBase* GC_FindObject(const void* address);
// The epoch of the current (or last) pass; new objects record it as their created epoch.
uint32_t GC_GetMarkEpoch();

// --- stores of references
// Called by every store of an object reference into another object, array or data structure.
void GC_WriteBarrier(ZZObjectBase* container, ZZObjectBase* stored);
// The stack of containers being written (the temporary-root stack): the value copy passes its top to the write
// barrier as the container. Inline, as every copy of an array or object value and every element store use it.
struct GCRootStack {
    ZZObjectBase** items;
    int32_t count;
    int32_t capacity;
};
extern GCRootStack g_GCRoots;
// The push when the stack is full: it grows by doubling (a failed growth pushes nothing).
void GC_PushRootGrowing(ZZObjectBase* object);
inline void GC_PushRoot(ZZObjectBase* object)
{
    if (g_GCRoots.count < g_GCRoots.capacity)
        g_GCRoots.items[g_GCRoots.count++] = object;
    else
        GC_PushRootGrowing(object);
}
inline void GC_PopRoots(int count) // never below empty
{
    g_GCRoots.count = count >= g_GCRoots.count ? 0 : g_GCRoots.count - count;
}
inline void GC_PopRoot()
{
    GC_PopRoots(1);
}
inline ZZObjectBase* GC_RootTop() // null when empty
{
    return g_GCRoots.count > 0 ? g_GCRoots.items[g_GCRoots.count - 1] : nullptr;
}
inline int32_t GC_RootDepth()
{
    return g_GCRoots.count;
}
// The barrier with the top of the temporary-root stack as the container, as the value copy runs it. On the main
// thread with the stack empty there is no container: nothing to do.
void GC_WriteBarrierToRootTop(ZZObjectBase* stored);
inline bool GC_RootTopBarrierApplies()
{
    return !Thread_IsMainThread() || g_GCRoots.count > 0;
}
// Keeps an object on the temporary-root stack for a C++ scope; the pop also happens when a script exception
// unwinds the scope.
class GCRootScope {
public:
    explicit GCRootScope(ZZObjectBase* object) { GC_PushRoot(object); }
    ~GCRootScope() { GC_PopRoot(); }
    GCRootScope(const GCRootScope&) = delete;
    GCRootScope& operator=(const GCRootScope&) = delete;
};
// An array, object or accessor reference overwritten with undefined: the next automatic pass covers at least
// the generation after the dropped object's, up to 3 (null ignored).
void GC_NoteDroppedObject(ZZObjectBase* object);
int32_t GC_DroppedObjectHint(); // -1 when nothing was dropped since the last pass choice
// Erases the object from the remembered sets of generations 0 up to its own (before recycling it by hand).
void GC_RemoveFromRememberedSets(ZZObjectBase* object);

// --- the keep-alive container (objects referenced only from native structures)
GCObjectContainer* GC_KeepAliveContainer(); // made on first use; forgotten by GC_Shutdown
void GC_KeepAlive(ZZObjectBase* object);
void ObjectContainer_Remove(ZZObjectBase* object);

// --- marking (the objects' Mark operations call these)
// Queues an object for marking unless it is queued, marked in this epoch, or (without ignoreGenerations) of a
// generation outside the pass. An entry queued with ignoreGenerations is marked whatever its generation.
void GC_Grey(ZZObjectBase* object, bool ignoreGenerations);
// Greys what a value references: an array's holder, the object of an object or accessor value.
void RValue_GCMark(const RValue* value, ZZObjectBase* owner);
// The start of an object's Mark: false when it is already marked in this epoch or lies outside the pass (and
// was not queued as a root); else records the epoch, counts it and clears the dispose bit.
bool GC_BeginMark(ZZObjectBase* object);

// --- collecting
// One collector step (the end of every frame's step and draw passes runs GC_CollectGenerations(-1)). n from 0 to
// 4 abandons a pass that is marking (one already sweeping is finished first: some of its dead may be freed) and runs
// a pass over generations 0..n without time budget; a negative n continues the pass in progress or starts the
// automatic choice. Nothing while automatic steps are off, unless gc_collect asked.
void GC_CollectGenerations(int32_t n);
// A complete collection now, waiting for the collector thread; nothing when headless.
void GC_Collect();
// GC_Collect, also when headless: for tests and tools that must collect in a headless process.
void GC_CollectFull();
// Between steps: true while a pass is marking or sweeping.
bool GC_PassInProgress();
// True for an object that the pass being swept found dead and has not freed yet: weak references read it as gone.
bool GC_IsCondemned(const ZZObjectBase* object);

// --- settings (the collector built-ins and debug_event)
void GC_SetAutomatic(bool on); // gc_enable
bool GC_IsAutomatic();
// Microseconds per step; a negative budget asks for the adaptive one (the time left in the frame, at least its
// magnitude).
void GC_SetTargetFrameTime(int64_t micros);
int64_t GC_GetTargetFrameTime();
// gc_collect: the next step abandons a marking pass and collects generations 0..3 without budget, also while
// automatic steps are off.
void GC_RequestCollection();
// "MultithreadGCOn" / "MultithreadGCOff": takes effect at the next sweep with no batch outstanding.
void GC_SetThreadRequested(bool on);
// The frame clock the adaptive budget and the thread's cycle follow: the frame's start, the target rate, and the
// time the previous frame's work ended (-1 when unknown). Until the first call the frame timer counts as stopped.
void GC_SetFrameTiming(int64_t frameStart, double framesPerSecond, int64_t previousWorkEnd);

// The choice of the next automatic pass after a completed pass over generations 0..n, from that pass's figures
// (and its record's reference figures) and the previous pass time of generation n - 1: 0 after a small pass, n + 1
// (at most 3) when the survivors grew past twice the reference, when the freed-per-marked ratio dropped below half
// the reference ratio, or when the pass took more than twice as long as the younger one's; else 0. The reference
// ratio decays by 1.1 at each ratio test.
struct GCPassFigures {
    int32_t marked;
    int32_t freed;
    int32_t refMarked;
    int32_t refFreed;
    float ratio;      // the reference freed-per-marked ratio, updated by the choice
    int64_t passTime; // microseconds
};
int32_t GC_ChooseNextGenerations(int32_t n, GCPassFigures* figures, int64_t youngerPassTime);

// --- statistics (gc_get_stats)
struct GCStats {
    int32_t objectsTouched;   // marked by the last pass, when the last step completed one; else 0
    int32_t objectsCollected; // freed by it
    int64_t traversalTime;    // microseconds it took
    uint32_t collectionTime;  // microseconds of the collector thread's last cycle of work
    int32_t gcFrame;          // the step counter
    int32_t generationCollected;
    int32_t objectsInGeneration[GC_GENERATION_COUNT]; // live objects of the table per generation
};
GCStats GC_GetStats();

// --- freeing contents on the collector thread (virtual slot 7 of the objects)
struct GCHandOver;
// A string or array value whose release is left to the main thread: the hand-over takes a copy, and the value's
// place may be reused at once.
void GC_HandOverRelease(GCHandOver* handOver, RValue* value);
// A pool cell (PropertyMap.h) freed on the collector thread.
void GC_HandOverCell(GCHandOver* handOver, RValue* cell);
// An array holder whose element storage must outlive the released values: deleted with the next batch.
void GC_HandOverArray(GCHandOver* handOver, GCArrayThing* holder);
