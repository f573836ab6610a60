// The collector. A pass over generations 0..n (the pass's "generation count" n):
//   1. new pass: epoch + 1; generation n's remembered set and the extra roots are queued on the grey list as roots;
//   2. marking: the grey list is drained in steps, each bounded by the frame budget; the write barrier greys
//      what is stored into already marked (or new) containers meanwhile;
//   3. sweep: in-use slots of the pass's slot range without a mark bit are dead; objects of generations above n
//      and objects created during the pass are left alone. From here the dead are condemned: weak references read
//      them as gone until they are freed;
//   4. dispose: the first death of an object with a "@@Dispose@@" method calls it and ends the pass without
//      freeing anything (the method may bring the object back);
//   5. free: at once on the main thread, or handed to the "GC Thread" in batches (a pooled object whose variables
//      fit its kept map is recycled by the sweep itself: cheaper than the trip to the thread and back);
//   6. the remembered sets shift and the young generations are compacted and promoted (only as far as n - 2,
//      so that an older object never references a younger one that no set records). A pass that promotes
//      nothing frees and compacts in one ascending walk.
// Steps 3 to 6 walk the table in budgeted steps like the marking (a promoting compaction excepted, which runs
// whole); the work of a step is counted in units (an object marked, disposed of, freed or moved, a 32-slot word
// walked), and the clock is read every 32 units once the step's minimum work is done (the packing walk counts a
// word's objects at the word's end, so a step of it ends at a word's end).
// The records of dead arrays outlive every release of the dead objects of their pass (a released array value lowers
// its record's count), whichever thread or batch frees them.
#include "core/GC.h"

#include "core/Code_Variable.h"
#include "core/Console.h"
#include "core/MainThread.h"
#include "core/MemoryManager.h"
#include "core/Method_Call.h"
#include "core/ObjectContainer.h"
#include "core/PropertyMap.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "core/Timing.h"
#include "core/ZZObjectBase.h"
#include "platform/os/CThread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

void GC_CollectMain(int32_t n, int32_t stepCounter, bool unbounded);

constexpr int32_t kInitialSlots = 128;
constexpr int32_t kNoGenerationLimit = GC_GENERATION_COUNT; // the mark limit outside a pass
constexpr int32_t kAutomaticMaxGenerations = 3;             // automatic passes never reach generation 4
constexpr int64_t kDefaultBudget = 100;
constexpr int64_t kAdaptiveMargin = 2000;
constexpr int32_t kClockInterval = 32; // a power of two
constexpr double kMinWorkWeight = 0.02;
constexpr double kMinWorkFactor = 3.0;
constexpr int32_t kSmallPassLive = 200;
constexpr int64_t kSmallPassTime = 500;
constexpr double kSurvivorGrowth = 2.0;
constexpr double kRatioGuard = 4.0;
constexpr double kRatioDrop = 0.5;
constexpr float kRatioDecay = 1.1f;
constexpr double kTimeGrowth = 2.0;
constexpr float kInitialRatio = 4096.0f;
constexpr double kCompactionSlotsPerMarked = 2.0;
constexpr int32_t kRememberedCapacity = 16;
constexpr int64_t kThreadCycleMax = 40000;
constexpr double kSleepShare = 0.7;
constexpr double kSleepDrift = 0.02;

const char kAllocateOnThread[] = "You are allocating a struct/array on a thread - this can also be caused by putting "
                                 "an object/array into a data structure (i.e. a ds_map) on a thread";
const char kCopyOnThread[] = "You are copying a struct/array to another struct/array or a data structure on a thread";

// A growable array of trivially copyable entries, doubling from 1.
template <typename T>
struct GrowList {
    T* items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    bool Reserve(int32_t wanted)
    {
        if (wanted <= capacity)
            return true;
        int32_t grown = capacity == 0 ? 1 : capacity;
        while (grown < wanted)
            grown *= 2;
        void* block = MemoryManager::ReAlloc(items, sizeof(T) * uint64_t(grown), __FILE__, __LINE__, false);
        if (!block)
            return false;
        items = static_cast<T*>(block);
        capacity = grown;
        return true;
    }
    void Push(const T& item)
    {
        if (Reserve(count + 1))
            items[count++] = item;
    }
};

bool BitSet(const uint32_t* bits, int32_t slot)
{
    return (bits[slot >> 5] >> (slot & 31)) & 1u;
}

// --- the object table: slots handed out from a stack of free ranges, then by a circular scan from the last slot
// given.
struct FreeRange {
    int32_t first;
    int32_t last;
};

struct ObjectTable {
    ZZObjectBase** slots = nullptr;
    int32_t capacity = 0;
    int32_t live = 0;
    int32_t rover = 0;
    GrowList<FreeRange> ranges;
    uint32_t* inUse = nullptr;
    // A byte per 32-slot word whose slots changed since the address index last caught up (1: changed): a store
    // beside the in-use bit, so that registering pays next to nothing for an index only pointers of unknown origin
    // need.
    uint8_t* changed = nullptr;
    bool anyChanged = false;

    bool Grow(int32_t newCapacity)
    {
        void* grownSlots = MemoryManager::ReAlloc(slots, sizeof(ZZObjectBase*) * uint64_t(newCapacity), __FILE__,
                                                  __LINE__, true);
        void* grownBits = MemoryManager::ReAlloc(inUse, sizeof(uint32_t) * uint64_t(Words(newCapacity)),
                                                 __FILE__, __LINE__, true);
        void* grownChanged = MemoryManager::ReAlloc(changed, uint64_t(Words(newCapacity)), __FILE__, __LINE__, true);
        if (grownSlots)
            slots = static_cast<ZZObjectBase**>(grownSlots);
        if (grownBits)
            inUse = static_cast<uint32_t*>(grownBits);
        if (grownChanged)
            changed = static_cast<uint8_t*>(grownChanged);
        if (!grownSlots || !grownBits || !grownChanged || !ranges.Reserve(newCapacity))
            return false;
        ranges.Push(FreeRange{capacity, newCapacity - 1});
        capacity = newCapacity;
        return true;
    }

    int32_t TakeFromRanges()
    {
        while (ranges.count > 0) {
            FreeRange& top = ranges.items[ranges.count - 1];
            int32_t slot = top.first;
            if (top.first == top.last)
                --ranges.count;
            else
                ++top.first;
            if (!slots[slot])
                return slot;
        }
        return -1;
    }

    int32_t TakeByScan()
    {
        for (int32_t i = 0; i < capacity; ++i) {
            int32_t slot = (rover + i) % capacity;
            if (!slots[slot])
                return slot;
        }
        return -1;
    }

    int32_t Register(ZZObjectBase* object)
    {
        if (capacity == 0 && !Grow(kInitialSlots))
            return -1;
        if (live == capacity && !Grow((capacity * 3 + 3) / 2))
            return -1;
        int32_t slot = TakeFromRanges();
        if (slot < 0)
            slot = TakeByScan();
        if (slot < 0)
            return -1;
        slots[slot] = object;
        rover = slot;
        inUse[slot >> 5] |= 1u << (slot & 31);
        NoteChange(slot);
        ++live;
        return slot;
    }

    static int32_t Words(int32_t capacity) { return (capacity + 31) / 32; }
    void NoteChange(int32_t slot)
    {
        changed[slot >> 5] = 1;
        anyChanged = true;
    }

    // offer: the slot goes on the range stack at once (a walk that packs the table hands its slots out itself).
    void Release(int32_t slot, bool offer = true)
    {
        slots[slot] = nullptr;
        if (offer)
            ranges.Push(FreeRange{slot, slot});
        inUse[slot >> 5] &= ~(1u << (slot & 31));
        NoteChange(slot);
        --live;
    }

    // The count slots of one word whose objects a walk freed (their slots already emptied), in one update.
    void ReleaseWord(int32_t word, uint32_t freed, int32_t count)
    {
        inUse[word] &= ~freed;
        changed[word] = 1;
        anyChanged = true;
        live -= count;
    }

    // Compaction: the object at from moves down to the free slot to.
    void Move(int32_t from, int32_t to)
    {
        ZZObjectBase* object = slots[from];
        slots[to] = object;
        slots[from] = nullptr;
        inUse[to >> 5] |= 1u << (to & 31);
        inUse[from >> 5] &= ~(1u << (from & 31));
        NoteChange(to);
        NoteChange(from);
        object->m_slot = to;
    }
};

// The table's objects by address, for pointers of unknown origin: they are looked up, never followed. Each look-up
// first catches up with the words the table changed since the last one, so it costs the changes, not the table.
struct AddressIndex {
    // Made on first use and never destroyed, like the remembered sets: it may be asked about until the process ends.
    CHashMap<const ZZObjectBase*, int32_t>* slotOf = nullptr;
    ZZObjectBase** seen = nullptr; // what each slot held at the last catch-up
    int32_t seenCapacity = 0;

    void CatchUpWord(const ObjectTable& table, int32_t word)
    {
        int32_t end = std::min(table.capacity, (word + 1) * 32);
        for (int32_t slot = word * 32; slot < end; ++slot) {
            ZZObjectBase* now = table.slots[slot];
            ZZObjectBase*& before = seen[slot];
            if (before == now)
                continue;
            // The address may already stand for another slot (a move, or a new object in freed memory).
            const int32_t* at = before ? slotOf->Find(before) : nullptr;
            if (at && *at == slot)
                slotOf->Remove(before);
            if (now)
                slotOf->Insert(now, slot);
            before = now;
        }
    }

    bool CatchUp(ObjectTable& table)
    {
        if (!slotOf)
            slotOf = new CHashMap<const ZZObjectBase*, int32_t>(1024);
        if (!table.anyChanged)
            return true;
        if (seenCapacity < table.capacity) {
            void* grown = MemoryManager::ReAlloc(seen, sizeof(ZZObjectBase*) * uint64_t(table.capacity), __FILE__,
                                                 __LINE__, true);
            if (!grown)
                return false;
            seen = static_cast<ZZObjectBase**>(grown);
            seenCapacity = table.capacity;
        }
        uint8_t* const end = table.changed + ObjectTable::Words(table.capacity);
        for (uint8_t* at = table.changed; (at = static_cast<uint8_t*>(std::memchr(at, 1, size_t(end - at)))); ++at) {
            CatchUpWord(table, int32_t(at - table.changed));
            *at = 0;
        }
        table.anyChanged = false;
        return true;
    }
};

using PointerSet = CHashMap<ZZObjectBase*, ZZObjectBase*>;

// What one generation's passes measured, and its slot range.
struct GCGeneration {
    int32_t lowSlot = INT32_MAX; // conservative range of this generation's slots
    int32_t highSlot = -1;
    int32_t lastPassStep = -1; // the step counter at the last pass over this generation count
    int32_t refMarked = 0;
    int32_t refFreed = 0;
    int32_t marked = 0;
    int32_t freed = 0;
    float ratio = kInitialRatio; // reference freed-per-marked ratio
    int64_t passTime = 0;        // the current (or last completed) pass, accumulated over its steps
    int64_t previousPassTime = 0;

    void Widen(int32_t slot)
    {
        lowSlot = std::min(lowSlot, slot);
        highSlot = std::max(highSlot, slot);
    }
    void ClearRange()
    {
        lowSlot = INT32_MAX;
        highSlot = -1;
    }
};

struct GreyEntry {
    ZZObjectBase* object; // null once the object left the table before it was marked
    uint8_t kind;         // always 0: an object
    uint8_t root;         // marked even when its generation lies outside the pass
};

enum PassState : int32_t {
    kIdle = 0,
    kMarking = 1,
    kDisposeEnded = 2, // dispose methods ran: the pass ends without freeing
    kSweeping = 3,     // marking ended: the dead objects are being disposed of or freed, step by step
};

enum SweepPhase : int32_t {
    kSweepDispose = 0, // ascending walk of the pass range: dispose methods of the dead
    kSweepFree = 1,    // descending walk: the dead are freed (the order a dead list walked from its end gives)
    kSweepDone = 2,    // the frees are done; a promoting compaction and the pass's end follow in the same step
    kSweepPack = 3,    // a pass that promotes nothing: one ascending walk frees the dead and moves the living down
};

struct CacheRegistration {
    GCForgetCache forget;
    void* context;
};

// The choice of passes and what past passes measured; GC_Reset starts it afresh.
struct GCSchedule {
    int32_t state = kIdle;
    int32_t markLimit = kNoGenerationLimit; // objects of a higher generation are not marked
    int32_t target = 0;
    int32_t stepCounter = 0;
    bool forced = false;
    int32_t lastCollected = 0;
    bool passCompleted = false;
    int32_t droppedHint = -1;
    GCGeneration generations[GC_GENERATION_COUNT];
};

// The "GC Thread". Its stop flag lives under "TermMutex"; the condition wakes it for a batch or the stop, and
// wakes the main thread when a batch is done.
struct GCWorker {
    CThread* thread = nullptr;
    std::mutex termMutex;
    std::condition_variable_any wake;
    bool stop = false;
    std::atomic<int32_t> requests{0};
    std::atomic<int32_t> done{0};
    std::atomic<uint32_t> cycleTime{0};
    std::atomic<int32_t> frameRate{0};
    bool stopsAtExit = false; // the process's end stops the thread (StopThreadAtExit registered)
};

int32_t ClampGeneration(int32_t generation)
{
    return std::clamp(generation, 0, GC_GENERATION_COUNT - 1);
}

bool IsPooledKind(int32_t kind)
{
    return kind == OBJECT_KIND_STRUCT || kind == OBJECT_KIND_ACCESSOR || kind == OBJECT_KIND_PROPERTY;
}

} // namespace

// The hand-over between the main thread and the "GC Thread" (the thread fills the lists below while done <
// requests; the main thread empties them afterwards).
struct GCHandOver {
    // What a released string or array value held: the place it came from may be reused before the release.
    struct Decrement {
        void* payload;
        uint32_t kind;
    };
    GrowList<ZZObjectBase*> objects; // the batch; count published for the thread
    int32_t count = 0;
    ZZObjectBase* kindHead[OBJECT_KIND_COUNT] = {}; // recycled objects of the pooled kinds
    ZZObjectBase* kindTail[OBJECT_KIND_COUNT] = {};
    GrowList<Decrement> decrements;
    RValue* cellHead = nullptr; // freed variable cells, linked through their payload
    RValue* cellTail = nullptr;
    uint64_t cellCount = 0;
    GrowList<GCArrayThing*> arrays;     // holders the thread emptied; their records wait for the releases
    GrowList<GCArrayThing*> ripeArrays; // holders the thread deletes at the start of its next batch
};

namespace {

// Everything the collector keeps, in one place.
struct GCState {
    ObjectTable table;
    AddressIndex addresses;
    PointerSet* remembered[GC_GENERATION_COUNT] = {}; // made on first use; a reset empties them
    GCSchedule schedule;
    GrowList<GreyEntry> grey;
    int32_t greyResume = 0;
    uint32_t* markBits = nullptr;
    int32_t markWords = 0;
    GrowList<GCArrayThing*> deadArrays; // freed by this pass on the main thread, emptied once its frees are done
    // Emptied holders: a dead object's array value lowers its record's count when released, so the records of a
    // pass's dead arrays stay until no release of a dead object is outstanding.
    GrowList<GCArrayThing*> waitingArrays;
    GrowList<ZZObjectBase*> extraRoots[GC_GENERATION_COUNT];
    GrowList<GCExtraRootSource> extraRootSources;
    GrowList<CacheRegistration> caches;
    GCObjectContainer* keepAlive = nullptr;
    ZZObjectBase* global = nullptr;

    // Settings.
    bool automatic = true;
    bool headless = false; // automatic steps start off after load, and GC_Collect does nothing
    int64_t budget = kDefaultBudget;
    bool threadRequested = true;
    bool threadActive = true;

    // The pass in progress.
    uint32_t epoch = 1;
    int32_t allocGeneration = 0;
    int32_t passGenerations = 0; // n of the pass in progress
    bool markingRoot = false;    // the entry being marked was queued as a root
    int32_t passMarked = 0;
    int32_t passLow = INT32_MAX;
    int32_t passHigh = -1;
    bool inStep = false; // a step runs: a collection asked by a dispose method waits for the next one
    // The sweep in progress.
    int32_t sweepPhase = kSweepDispose;
    int32_t sweepCursor = 0;  // the next slot to walk
    int32_t disposeId = -1;   // the variable id of "@@Dispose@@" (-1: none, nothing to call)
    bool disposeCalled = false;
    int32_t sweepFreed = 0;
    int32_t lowestFreed = -1;
    // The compaction in progress: slots below the cursor are done, and write is the lowest slot it may fill.
    int32_t compactCursor = 0;
    int32_t compactWrite = 0;
    int32_t compactHigh = -1;
    double minWorkAverage = 0.0;
    double minWorkUnweighted = 1.0; // (1 - weight) to the power of the steps averaged: the start's missing share
    int32_t madeSinceStep = 0; // objects registered since the previous step

    // The frame clock.
    bool frameRunning = false;
    int64_t frameStart = 0;
    double framesPerSecond = 0.0;
    int64_t previousFrameTail = -1; // the previous frame's work after its collector step
    int64_t lastStepEnd = -1;

    GCWorker worker;
    GCHandOver handOver;
    GrowList<ZZObjectBase*> pending; // freed objects waiting for the next batch
    // What the free walk in progress recycled, chained as its pool chains objects: the chains join the pools at
    // the walk's end, before anything can be made.
    ZZObjectBase* recycledHead[OBJECT_KIND_COUNT] = {};
    ZZObjectBase* recycledTail[OBJECT_KIND_COUNT] = {};
    int32_t decrementsDone = 0;      // of the finished batch's decrement list, released so far (from its end)
};

GCState g_gc;

PointerSet& Remembered(int32_t generation)
{
    PointerSet*& set = g_gc.remembered[generation];
    if (!set)
        set = new PointerSet(kRememberedCapacity);
    return *set;
}

// --- remembered sets

void Remember(int32_t generation, ZZObjectBase* object)
{
    Remembered(generation).Insert(object, object);
}

void Forget(int32_t generation, ZZObjectBase* object)
{
    if (PointerSet* set = g_gc.remembered[generation])
        set->Remove(object);
}

[[gnu::always_inline]] inline void LeaveRememberedSets(ZZObjectBase* object)
{
    int32_t flags = object->m_flags;
    if (!(flags & (GCFLAG_REMEMBERED | GCFLAG_CONTAINER)))
        return;
    int32_t generation = ClampGeneration(object->m_generation);
    if (flags & GCFLAG_CONTAINER) {
        for (int32_t g = 0; g <= generation; ++g)
            Forget(g, object);
    } else if (flags & GCFLAG_REMEMBERED) {
        Forget(generation, object);
    }
    object->m_flags &= ~(GCFLAG_REMEMBERED | GCFLAG_CONTAINER);
}

void LeaveGreyList(ZZObjectBase* object)
{
    if (!(object->m_flags & GCFLAG_GREY))
        return;
    for (int32_t i = g_gc.greyResume; i < g_gc.grey.count; ++i) {
        if (g_gc.grey.items[i].object == object)
            g_gc.grey.items[i].object = nullptr;
    }
    object->m_flags &= ~GCFLAG_GREY;
}

[[gnu::always_inline]] inline void ReleaseTableSlot(ZZObjectBase* object, bool offer = true)
{
    int32_t slot = object->m_slot;
    if (slot >= 0 && slot < g_gc.table.capacity && g_gc.table.slots[slot] == object)
        g_gc.table.Release(slot, offer);
    object->m_slot = -1;
}

// A container older than the stored object goes into the sets of the generations between the two. One written again
// and again (an instance, the global object) is in them already: the look-up costs less than the store it spares.
void RememberContainer(ZZObjectBase* container, int32_t fromGeneration, int32_t toGeneration)
{
    for (int32_t g = fromGeneration; g <= toGeneration; ++g) {
        container->m_flags |= GCFLAG_REMEMBERED | GCFLAG_CONTAINER;
        PointerSet& set = Remembered(g);
        if (!set.Find(container))
            set.Insert(container, container);
    }
}

// A set far emptier than its capacity shrinks to the next power of two at or above max(16, count x 5/3).
void ShrinkSparseSet(int32_t generation)
{
    PointerSet* set = g_gc.remembered[generation];
    if (!set || set->Capacity() <= kRememberedCapacity || set->Count() * 16 >= set->Capacity())
        return;
    int32_t wanted = std::max(kRememberedCapacity, int32_t(set->Count() * 1.6666666));
    int32_t capacity = kRememberedCapacity;
    while (capacity < wanted)
        capacity *= 2;
    if (capacity >= set->Capacity())
        return;
    auto* smaller = new PointerSet(capacity);
    for (auto [key, value] : *set)
        smaller->Insert(key, value);
    delete set;
    g_gc.remembered[generation] = smaller;
}

// After a pass over n > 1 promoted generations 0..n-2 by one, their sets move up with them.
void ShiftRememberedSets(int32_t n)
{
    PointerSet& emptied = Remembered(n - 2);
    PointerSet& above = Remembered(n - 1);
    for (auto [key, value] : emptied)
        above.Insert(key, value);
    emptied.Clear();
    PointerSet* reused = g_gc.remembered[n - 2];
    for (int32_t g = n - 2; g >= 1; --g)
        g_gc.remembered[g] = g_gc.remembered[g - 1];
    g_gc.remembered[0] = reused;
}

// --- the frame clock and the budget

int64_t StepBudget(int64_t now)
{
    if (g_gc.budget >= 0)
        return g_gc.budget;
    int64_t magnitude = -g_gc.budget;
    if (!g_gc.frameRunning || g_gc.framesPerSecond <= 0.0)
        return magnitude;
    int64_t left = g_gc.frameStart + int64_t(1000000.0 / g_gc.framesPerSecond) - now - kAdaptiveMargin;
    if (g_gc.previousFrameTail > 0)
        left -= g_gc.previousFrameTail;
    return std::max(magnitude, left);
}

// The work done before the first clock check follows the allocation rate: a moving average of the objects made
// since the previous step, times 3. (Following the growth of the live count instead, the minimum settles where
// the live count still grows by a quarter of what is made, and a steady stream of garbage outgrows any memory.)
// The average starts from nothing, so it is corrected for its start (divided by the weight its steps have had so
// far): otherwise it would stay far below the allocation rate for the first hundred steps, and the garbage of a
// game's first seconds would pile up meanwhile.
int32_t MinimumWork()
{
    g_gc.minWorkAverage =
        (1.0 - kMinWorkWeight) * g_gc.minWorkAverage + double(g_gc.madeSinceStep) * kMinWorkFactor * kMinWorkWeight;
    g_gc.madeSinceStep = 0;
    g_gc.minWorkUnweighted *= 1.0 - kMinWorkWeight;
    return int32_t(g_gc.minWorkAverage / (1.0 - g_gc.minWorkUnweighted));
}

// --- the collector thread

bool ThreadActive()
{
    return g_gc.threadActive && g_gc.worker.thread;
}

// Acquire on both: the thread then sees the batch the main thread published, the main thread what it freed.
bool BatchOutstanding()
{
    return g_gc.worker.done.load(std::memory_order_acquire) < g_gc.worker.requests.load(std::memory_order_acquire);
}

void WaitForThread()
{
    if (!g_gc.worker.thread)
        return;
    std::unique_lock<std::mutex> lock(g_gc.worker.termMutex);
    g_gc.worker.wake.wait(lock, [] { return !BatchOutstanding(); });
}

void PublishBatch()
{
    g_gc.handOver.count = g_gc.handOver.objects.count;
    {
        std::lock_guard<std::mutex> lock(g_gc.worker.termMutex);
        g_gc.worker.requests.fetch_add(1, std::memory_order_release);
    }
    g_gc.worker.wake.notify_all();
}

void PushThreadPool(ZZObjectBase* object)
{
    int32_t kind = object->m_kind;
    object->m_pPoolNext = g_gc.handOver.kindHead[kind];
    object->m_pPoolPrevious = nullptr;
    if (g_gc.handOver.kindHead[kind])
        g_gc.handOver.kindHead[kind]->m_pPoolPrevious = object;
    else
        g_gc.handOver.kindTail[kind] = object;
    g_gc.handOver.kindHead[kind] = object;
}

void GC_FreeObjectOnThread(ZZObjectBase* object)
{
    if (IsPooledKind(object->m_kind)) {
        object->ZZObjectBase::FreeOnGCThread(true, &g_gc.handOver);
        PushThreadPool(object);
    } else if (ZZObjectBase_IsPlain(object)) {
        object->FreeOnGCThread(false, &g_gc.handOver);
        delete object;
    } else {
        object->FreeOnGCThread(false, &g_gc.handOver); // derived classes delete themselves
    }
}

// Emptied array holders whose records no release needs any more (on the thread: those the main thread found ripe).
void DeleteArrays(GrowList<GCArrayThing*>& holders)
{
    for (int32_t i = holders.count - 1; i >= 0; --i) {
        GCArrayThing* holder = holders.items[i];
        if (!holder) {
            g_DebugConsole.Output("NULL array found in free list\n");
            continue;
        }
        if (!holder->m_pArray)
            g_DebugConsole.Output("Array in free list is malformed\n");
        delete holder;
    }
    holders.count = 0;
}

void ProcessBatch()
{
    DeleteArrays(g_gc.handOver.ripeArrays);
    for (int32_t i = 0; i < g_gc.handOver.count; ++i)
        GC_FreeObjectOnThread(g_gc.handOver.objects.items[i]);
}

// The cycle's deadline keeps the thread in step with the frames; its sleep drifts towards 0.7 of the time left.
void GC_ThreadMain(void*)
{
    bool first = true;
    int64_t previousCycle = 0;
    double sleep = 0.0;
    for (;;) {
        int64_t now = Timing_GetTimeMicros();
        bool pending = BatchOutstanding();
        int64_t deadline = now;
        if (!first) {
            int64_t period = 1000000 / std::max(1, g_gc.worker.frameRate.load(std::memory_order_relaxed));
            int64_t x = pending ? std::min(period, now - previousCycle) : period;
            deadline = now + std::min(kThreadCycleMax, x);
        }
        previousCycle = now;
        if (pending) {
            ProcessBatch();
            g_gc.worker.cycleTime.store(uint32_t(Timing_GetTimeMicros() - now), std::memory_order_relaxed);
            {
                std::lock_guard<std::mutex> lock(g_gc.worker.termMutex);
                g_gc.worker.done.fetch_add(1, std::memory_order_release);
            }
            g_gc.worker.wake.notify_all();
        }
        if (!first) {
            double left = double(deadline - Timing_GetTimeMicros());
            sleep = sleep > kSleepShare * left ? kSleepShare * left : sleep + kSleepDrift * (left - sleep);
            sleep = std::max(0.0, sleep);
        }
        first = false;
        std::unique_lock<std::mutex> lock(g_gc.worker.termMutex);
        g_gc.worker.wake.wait_for(lock, std::chrono::microseconds(int64_t(sleep)),
                              [] { return g_gc.worker.stop || BatchOutstanding(); });
        if (g_gc.worker.stop)
            return;
    }
}

// --- the work of one step: counted in units (an object marked or freed, a 32-slot word of the table walked);
// once the minimum work is done the clock is read every 32 units, and the step ends past its budget.

struct StepClock {
    StepClock(int64_t startTime, int64_t stepBudget, int32_t minimumWork, bool isUnbounded)
        : start(startTime), budget(stepBudget), unbounded(isUnbounded),
          nextCheck(isUnbounded ? INT32_MAX : std::max(minimumWork, kClockInterval))
    {
    }

    int64_t start;
    int64_t budget;
    bool unbounded;
    int32_t processed = 0;

    // True when the step must stop. Every unit passes here, so the one test tells whether the clock is due.
    bool Tick(int32_t units)
    {
        processed += units;
        return processed >= nextCheck && PastBudget();
    }

private:
    // The work of the first reading, then of each next one.
    int32_t nextCheck;

    bool PastBudget()
    {
        nextCheck = processed + kClockInterval;
        return Timing_GetTimeMicros() > start + budget;
    }
};

// --- marking

bool MarkWithinBudget(StepClock& clock)
{
    while (g_gc.greyResume < g_gc.grey.count) {
        GreyEntry entry = g_gc.grey.items[g_gc.greyResume++];
        if (entry.object) {
            g_gc.markingRoot = entry.root != 0;
            entry.object->Mark(g_gc.markBits, g_gc.markWords * 32);
            g_gc.markingRoot = false;
            entry.object->m_flags &= ~GCFLAG_GREY;
        }
        if (clock.Tick(1))
            return false;
    }
    g_gc.grey.count = 0;
    g_gc.greyResume = 0;
    return true;
}

void ResizeMarkBits(bool clearAll)
{
    int32_t words = (g_gc.table.capacity + 31) / 32;
    if (words > g_gc.markWords) {
        void* grown = MemoryManager::ReAlloc(g_gc.markBits, sizeof(uint32_t) * uint64_t(words), __FILE__, __LINE__,
                                             true);
        if (grown) {
            g_gc.markBits = static_cast<uint32_t*>(grown);
            g_gc.markWords = words;
        }
    }
    if (clearAll && g_gc.markBits)
        std::memset(g_gc.markBits, 0, sizeof(uint32_t) * size_t(g_gc.markWords));
}

// The entries marked already have their flag cleared: only those waiting are walked.
void DropGreyList()
{
    for (int32_t i = g_gc.greyResume; i < g_gc.grey.count; ++i) {
        if (ZZObjectBase* object = g_gc.grey.items[i].object)
            object->m_flags &= ~GCFLAG_GREY;
    }
    g_gc.grey.count = 0;
    g_gc.greyResume = 0;
}

void QueueRoot(ZZObjectBase* object)
{
    if (object && !(object->m_flags & GCFLAG_GREY) && object->m_markedEpoch != g_gc.epoch)
        GC_Grey(object, true);
}

// The extra roots of the pass's generation, asked anew at every step and queued as roots.
void RebuildExtraRoots(int32_t n)
{
    GrowList<ZZObjectBase*>& roots = g_gc.extraRoots[n];
    roots.count = 0;
    for (int32_t i = 0; i < g_gc.extraRootSources.count; ++i)
        g_gc.extraRootSources.items[i]();
    for (int32_t i = 0; i < roots.count; ++i)
        QueueRoot(roots.items[i]);
}

void BeginPass(int32_t n)
{
    ++g_gc.epoch;
    g_gc.passGenerations = n;
    GCGeneration& record = g_gc.schedule.generations[n];
    record.previousPassTime = record.passTime;
    record.passTime = 0;
    g_gc.passLow = INT32_MAX;
    g_gc.passHigh = -1;
    for (int32_t g = 0; g <= n; ++g) {
        g_gc.passLow = std::min(g_gc.passLow, g_gc.schedule.generations[g].lowSlot);
        g_gc.passHigh = std::max(g_gc.passHigh, g_gc.schedule.generations[g].highSlot);
    }
    DropGreyList();
    g_gc.passMarked = 0;
    g_gc.schedule.state = kMarking;
    g_gc.schedule.markLimit = n;
    for (auto [key, object] : Remembered(n))
        QueueRoot(object);
}

// --- the hand-over to the collector thread

// The objects freed since the last batch go to the thread, once it has acknowledged that batch and the main
// thread has completed it.
void PublishPending()
{
    std::swap(g_gc.handOver.objects, g_gc.pending);
    g_gc.pending.count = 0;
    PublishBatch();
}

// Main-thread completion of the acknowledged batch: recycled objects back into their pools, the decrement list
// released from its end (within the step's budget when a clock is given), the freed cells back into the cell pool.
// True when the batch is completed.
bool GC_ProcessFreedObjects(StepClock* clock)
{
    GCHandOver& handOver = g_gc.handOver;
    for (int32_t kind = 0; kind < OBJECT_KIND_COUNT; ++kind) {
        if (handOver.kindHead[kind])
            ZZObjectBase_SplicePool(kind, handOver.kindHead[kind], handOver.kindTail[kind]);
        handOver.kindHead[kind] = nullptr;
        handOver.kindTail[kind] = nullptr;
    }
    while (g_gc.decrementsDone < handOver.decrements.count) {
        GCHandOver::Decrement entry = handOver.decrements.items[handOver.decrements.count - 1 - g_gc.decrementsDone];
        ++g_gc.decrementsDone;
        RValue value;
        RValue_InitUnset(&value);
        value.kind = entry.kind;
        value.ptr = entry.payload;
        if (entry.kind == VALUE_STRING || entry.kind == VALUE_ARRAY)
            RValue_FreePayload(&value);
        else
            g_DebugConsole.Output("Invalid rval found in decref list\n");
        if (clock && clock->Tick(1))
            return false;
    }
    if (handOver.cellHead)
        VarCell_SpliceFree(handOver.cellHead, handOver.cellTail, handOver.cellCount);
    handOver.cellHead = nullptr;
    handOver.cellTail = nullptr;
    handOver.cellCount = 0;
    handOver.decrements.count = 0;
    g_gc.decrementsDone = 0;
    handOver.objects.count = 0;
    handOver.count = 0;
    for (int32_t i = 0; i < handOver.arrays.count; ++i)
        g_gc.waitingArrays.Push(handOver.arrays.items[i]);
    handOver.arrays.count = 0;
    return true;
}

// No value of a dead object waits for its release: no free walk is under way, nothing waits for the thread, and
// no batch is out or half completed.
bool NoReleaseOutstanding()
{
    bool walking = g_gc.schedule.state == kSweeping &&
                   (g_gc.sweepPhase == kSweepFree || g_gc.sweepPhase == kSweepPack);
    return !walking && g_gc.pending.count == 0 && !BatchOutstanding() && g_gc.handOver.count == 0 &&
           g_gc.handOver.decrements.count == 0;
}

// The waiting holders go once no release needs their records: with the thread's next batch, or at once without it.
void RipenArrays()
{
    if (g_gc.waitingArrays.count == 0 || !NoReleaseOutstanding())
        return;
    GrowList<GCArrayThing*>& ripe = g_gc.handOver.ripeArrays;
    if (ThreadActive()) {
        for (int32_t i = 0; i < g_gc.waitingArrays.count; ++i)
            ripe.Push(g_gc.waitingArrays.items[i]);
        g_gc.waitingArrays.count = 0;
    } else {
        DeleteArrays(ripe);
        DeleteArrays(g_gc.waitingArrays);
    }
}

// Moves the hand-over on as far as the step allows: completes the acknowledged batch and publishes the objects
// freed since. Without a clock it waits for the thread and goes on until nothing is left. True when no batch is
// outstanding and nothing waits.
bool AdvanceHandOver(StepClock* clock)
{
    for (;;) {
        if (BatchOutstanding()) {
            if (clock)
                return false;
            WaitForThread();
        }
        if (!GC_ProcessFreedObjects(clock))
            return false;
        RipenArrays();
        if (g_gc.pending.count == 0 && g_gc.handOver.ripeArrays.count == 0)
            return true;
        if (!g_gc.worker.thread) {
            // The thread is gone: whatever waits for it is freed here.
            for (int32_t i = 0; i < g_gc.pending.count; ++i)
                GC_FreeObjectOnThread(g_gc.pending.items[i]);
            g_gc.pending.count = 0;
            DeleteArrays(g_gc.handOver.ripeArrays);
            continue;
        }
        PublishPending();
        if (clock)
            return false;
    }
}

// --- sweeping and freeing

bool Collectable(const ZZObjectBase* object, int32_t n)
{
    return object->m_createdEpoch != g_gc.epoch && object->m_generation <= n;
}

// The dead slots of a table word: in use and not marked in this pass.
uint32_t DeadBits(int32_t word)
{
    uint32_t marks = word < g_gc.markWords ? g_gc.markBits[word] : 0u;
    return g_gc.table.inUse[word] & ~marks;
}

// The bits of a word for the slots low..high.
uint32_t SlotMask(int32_t word, int32_t low, int32_t high)
{
    int32_t first = std::max(low - (word << 5), 0);
    int32_t last = std::min(high - (word << 5), 31);
    if (first > last)
        return 0;
    uint32_t upTo = last == 31 ? ~0u : (1u << (last + 1)) - 1u;
    return upTo & ~((1u << first) - 1u);
}

// Calls the dispose method of one dead object, when it has one that was not called for this death. The state
// changes before the first call, so that a method storing objects meets no marking barrier, and a script exception
// thrown out of a method leaves the collector consistent.
void DisposeOne(ZZObjectBase* object, int32_t n)
{
    if (!Collectable(object, n) || (object->m_flags & GCFLAG_DISPOSED))
        return;
    RValue* cell = object->GetDisposeMethod();
    if (!cell || cell->Kind() == VALUE_UNSET)
        return;
    if (!g_gc.disposeCalled) {
        g_gc.schedule.state = kDisposeEnded;
        g_gc.disposeCalled = true;
    }
    object->m_flags |= GCFLAG_DISPOSED;
    RValue method;
    RValue_InitObject(&method, cell->obj);
    RValue result;
    RValue_InitUndefined(&result);
    // A script exception skips the pops of the frames it leaves; the stack must not keep a dead container.
    struct RootDepth {
        int32_t depth = g_GCRoots.count;
        ~RootDepth() { g_GCRoots.count = std::min(g_GCRoots.count, depth); }
    } rootDepth;
    Method_Call(object, &result, &method, 0, nullptr);
    RValue_Free(&result);
}

// The dispose walk, from the cursor up. Once a method was called the walk goes on to its end within the step: the
// pass then frees nothing, and no object brought back may stay condemned. It counts a unit per word of dead bits,
// not per dead object: looking for a method is cheap beside a free, and a unit per object would spend the step's
// minimum work on the walk, leaving the frees of the pass behind the allocation. True when the walk is done.
bool DisposeWithinBudget(int32_t n, int32_t low, int32_t high, StepClock& clock)
{
    if (g_gc.disposeId < 0)
        return true;
    for (int32_t word = g_gc.sweepCursor >> 5; word <= high >> 5; ++word) {
        uint32_t dead = DeadBits(word) & SlotMask(word, std::max(low, g_gc.sweepCursor), high);
        while (dead) {
            int32_t slot = (word << 5) + __builtin_ctz(dead);
            dead &= dead - 1;
            g_gc.sweepCursor = slot + 1;
            DisposeOne(g_gc.table.slots[slot], n);
        }
        g_gc.sweepCursor = std::max(g_gc.sweepCursor, (word + 1) << 5);
        if (!g_gc.disposeCalled && clock.Tick(1))
            return false;
    }
    return true;
}

// An array holder freed on the main thread is deleted only after every dead object has released its values:
// with reference counting on, a release lowers the count of an array record that may belong to another dead
// holder.
void FreeOnMainThread(ZZObjectBase* object)
{
    if (object->m_kind != OBJECT_KIND_ARRAY) {
        object->Recycle(true);
        return;
    }
    object->ClearWeakRefs();
    ReleaseTableSlot(object);
    g_gc.deadArrays.Push(static_cast<GCArrayThing*>(object));
}

// The arrays this pass freed on the main thread release their elements and variables, then wait with the others.
void EmptyDeadArrays()
{
    for (int32_t i = 0; i < g_gc.deadArrays.count; ++i)
        g_gc.deadArrays.items[i]->ReleaseElements();
    for (int32_t i = 0; i < g_gc.deadArrays.count; ++i) {
        GCArrayThing* holder = g_gc.deadArrays.items[i];
        holder->ZZObjectBase::Free(false);
        g_gc.waitingArrays.Push(holder);
    }
    g_gc.deadArrays.count = 0;
}

// The weak references of a dead object lose their target. Pooled kinds are of the base class: without weak references
// they have nothing to clear.
void ClearDeadWeakRefs(ZZObjectBase* object)
{
    if (object->HasWeakRefs() || !IsPooledKind(object->m_kind))
        object->ClearWeakRefs();
}

// The header of a pooled object as the pool expects it; the thread frees the rest.
void PrepareForThread(ZZObjectBase* object, bool offerSlot)
{
    ClearDeadWeakRefs(object);
    ReleaseTableSlot(object, offerSlot);
    if (IsPooledKind(object->m_kind)) {
        object->m_generation = 0;
        object->m_pClassName = nullptr;
        object->m_flags = OBJECT_FLAG_EXTENSIBLE;
    }
    g_gc.pending.Push(object);
}

// A pooled object whose variables fit the map it keeps is recycled where the sweep finds it, also with the thread:
// freeing it costs less than handing it over, whose cache lines would travel to the thread and back.
[[gnu::always_inline]] inline bool RecyclesInPlace(const ZZObjectBase* object)
{
    const PropertyMap* variables = object->m_pVariables;
    return IsPooledKind(object->m_kind) && (!variables || variables->IsSmall());
}

// The object's part of recycling in place: its header as the pool expects it, its map emptied, and its place at
// the head of its kind's chain.
[[gnu::always_inline]] inline void ResetAndChain(ZZObjectBase* object)
{
    object->m_slot = -1;
    object->m_generation = 0;
    object->m_flags = OBJECT_FLAG_EXTENSIBLE;
    if (object->m_pVariables)
        object->m_pVariables->ReleaseSmall(true);
    ZZObjectBase*& head = g_gc.recycledHead[object->m_kind];
    object->m_pPoolNext = head;
    object->m_pPoolPrevious = nullptr;
    if (head)
        head->m_pPoolPrevious = object;
    else
        g_gc.recycledTail[object->m_kind] = object;
    head = object;
}

// The base class's Free with the map kept (a small one: RecyclesInPlace), its weak references cleared just before.
[[gnu::always_inline]] inline void RecycleInPlace(ZZObjectBase* object, int32_t slot, bool offerSlot)
{
    ClearDeadWeakRefs(object);
    g_gc.table.Release(slot, offerSlot);
    ResetAndChain(object);
}

// A dead object recycled in place that is in no remembered set and has no weak reference: freeing it needs nothing
// beyond its own block and its table slot.
[[gnu::always_inline]] inline bool RecyclesPlainly(const ZZObjectBase* object)
{
    return !(object->m_flags & (GCFLAG_REMEMBERED | GCFLAG_CONTAINER)) && !object->HasWeakRefs() &&
           RecyclesInPlace(object);
}

// The objects a walk recycled go in front of their pools, the last recycled first, as one at a time would have.
void JoinRecycled()
{
    for (int32_t kind = 0; kind < OBJECT_KIND_COUNT; ++kind) {
        if (ZZObjectBase* head = g_gc.recycledHead[kind]) {
            ZZObjectBase_SplicePool(kind, head, g_gc.recycledTail[kind]);
            g_gc.recycledHead[kind] = nullptr;
            g_gc.recycledTail[kind] = nullptr;
        }
    }
}

// The object a walk met in its table slot (which its m_slot names). offerSlot: the freed slot goes on the range
// stack at once (the packing walk hands its slots out itself).
[[gnu::always_inline]] inline void FreeOne(ZZObjectBase* object, int32_t slot, bool onThread, bool offerSlot)
{
    g_gc.lowestFreed = slot;
    LeaveRememberedSets(object);
    if (RecyclesInPlace(object))
        RecycleInPlace(object, slot, offerSlot);
    else if (onThread)
        PrepareForThread(object, offerSlot);
    else
        FreeOnMainThread(object);
    ++g_gc.sweepFreed;
}

// The free walk, from the cursor down. True when the walk is done.
bool FreeWithinBudget(int32_t n, int32_t low, bool onThread, StepClock& clock)
{
    for (int32_t word = g_gc.sweepCursor >> 5; word >= (low >> 5) && g_gc.sweepCursor >= low; --word) {
        uint32_t dead = DeadBits(word) & SlotMask(word, low, g_gc.sweepCursor);
        while (dead) {
            int32_t bit = 31 - __builtin_clz(dead);
            dead &= ~(1u << bit);
            int32_t slot = (word << 5) + bit;
            g_gc.sweepCursor = slot - 1;
            ZZObjectBase* object = g_gc.table.slots[slot];
            if (!Collectable(object, n))
                continue;
            FreeOne(object, slot, onThread, true);
            if (clock.Tick(1))
                return false;
        }
        g_gc.sweepCursor = std::min(g_gc.sweepCursor, (word << 5) - 1);
        if (clock.Tick(1))
            return false;
    }
    return true;
}

// A pass over n <= 1 compacts when its range holds more than two slots per marked object.
bool CompactsWithoutPromotion(int32_t n)
{
    return n <= 1 && g_gc.passHigh >= g_gc.passLow &&
           double(g_gc.passHigh - g_gc.passLow + 1) > kCompactionSlotsPerMarked * g_gc.passMarked;
}

// Compaction moves the objects of the young generations down into the lowest free slots (keeping sweeps short)
// and promotes those below n - 1 by one generation. BeginCompaction takes the range (false: nothing to compact).
// A pass over n <= 1 promotes nothing: its compaction is the pack walk, spread over steps (the slots it has passed
// are handed to new objects meanwhile); a promoting one runs whole in one step (Compact), so that no store between
// steps meets a generation half promoted.
bool BeginCompaction(int32_t n, int32_t lowestFreed)
{
    int32_t limit;
    if (n > 1)
        limit = n - 2;
    else if (CompactsWithoutPromotion(n))
        limit = n;
    else
        return false;
    int32_t low = INT32_MAX;
    int32_t high = -1;
    for (int32_t g = 0; g <= limit; ++g) {
        low = std::min(low, g_gc.schedule.generations[g].lowSlot);
        high = std::max(high, g_gc.schedule.generations[g].highSlot);
        g_gc.schedule.generations[g].ClearRange();
    }
    if (lowestFreed >= 0 && lowestFreed < low)
        low = lowestFreed;
    high = std::min(high, g_gc.table.capacity - 1);
    // Without promotion the walk stops at the slots the pass swept: the objects made since, all of generation 0,
    // stay where they are, in generation 0's range.
    if (n <= 1 && high > g_gc.passHigh) {
        g_gc.schedule.generations[0].Widen(g_gc.passHigh + 1);
        g_gc.schedule.generations[0].Widen(high);
        high = g_gc.passHigh;
    }
    g_gc.compactHigh = high;
    g_gc.compactCursor = low;
    g_gc.compactWrite = low;
    return g_gc.compactHigh >= low;
}

// The end of a step of a compacting walk. Unfinished, the slots between the packed part and the cursor are free,
// and new objects may take them meanwhile; finished, every slot from the packed part up is offered. True when the
// walk is done.
bool EndCompactionStep()
{
    int32_t high = g_gc.compactHigh;
    int32_t& write = g_gc.compactWrite;
    int32_t slot = g_gc.compactCursor;
    if (slot <= high) {
        if (write < slot)
            g_gc.table.ranges.Push(FreeRange{write, slot - 1});
        return false;
    }
    while (write <= high && BitSet(g_gc.table.inUse, write))
        ++write;
    g_gc.table.ranges.count = 0;
    if (write < g_gc.table.capacity)
        g_gc.table.ranges.Push(FreeRange{write, g_gc.table.capacity - 1});
    return true;
}

// A living object moves down into the lowest free slot below it, and its generation's range takes its new slot.
void MoveDown(ZZObjectBase* object, int32_t slot)
{
    int32_t& write = g_gc.compactWrite;
    while (write < slot && BitSet(g_gc.table.inUse, write))
        ++write;
    if (write < slot)
        g_gc.table.Move(slot, write);
    g_gc.schedule.generations[ClampGeneration(object->m_generation)].Widen(object->m_slot);
}

// The promoting compaction, whole.
void Compact(int32_t n)
{
    int32_t high = g_gc.compactHigh;
    int32_t& slot = g_gc.compactCursor;
    for (; slot <= high; ++slot) {
        if (g_gc.table.inUse[slot >> 5] == 0) {
            slot |= 31;
            continue;
        }
        if (!BitSet(g_gc.table.inUse, slot))
            continue;
        ZZObjectBase* object = g_gc.table.slots[slot];
        if (object->m_generation < n - 1)
            ++object->m_generation;
        MoveDown(object, slot);
    }
    EndCompactionStep();
}

// The plain frees of one word of the packing walk: their table bits and counts are applied together, before
// anything else uses the table (a move looks for free slots in it, a general free releases its own slot).
struct PlainFrees {
    int32_t word;
    uint32_t bits = 0;
    int32_t count = 0; // the bits set: counted as they are, a popcount being a library call on this target

    void Add(uint32_t bit)
    {
        bits |= bit;
        ++count;
    }
    void Apply()
    {
        if (!bits)
            return;
        g_gc.table.ReleaseWord(word, bits, count);
        g_gc.sweepFreed += count;
        g_gc.lowestFreed = (word << 5) + 31 - __builtin_clz(bits); // the last freed, as one at a time leaves it
        bits = 0;
        count = 0;
    }
};

// The packing walk fetches the block of the object this many slots ahead: the young it walks were made a frame
// ago, and what a loaded machine has evicted of them meanwhile then arrives while the objects before it are freed.
// Written out in the loop: behind a call the compiler counts the fetches as no work and drops them.
constexpr int32_t kFetchAhead = 8;

// A pass that promotes nothing frees and compacts in one ascending walk, from the lowest slot of the young
// generations up to the pass's highest: a dead object is freed, a living one moves down into the lowest free slot.
// Each object is visited once, and the objects made between its steps take the slots it has packed past (so the
// walk never meets them). A step ends only at a word's end: the walk's common object, a plain struct dead young,
// then costs no more than its own block and its bit. True when the walk is done.
bool PackWithinBudget(int32_t n, bool onThread, StepClock& clock)
{
    const int32_t high = g_gc.compactHigh;
    int32_t& slot = g_gc.compactCursor;
    ZZObjectBase** slots = g_gc.table.slots;
    bool stop = false;
    while (slot <= high && !stop) {
        int32_t word = slot >> 5;
        // The word's bits are read once: a move or a free changes only the bits of its own slot and lower ones.
        uint32_t used = g_gc.table.inUse[word] & SlotMask(word, slot, high);
        uint32_t marks = word < g_gc.markWords ? g_gc.markBits[word] : 0u;
        if (!used) {
            slot = (word + 1) << 5;
            stop = clock.Tick(1);
            continue;
        }
        PlainFrees plain{word};
        int32_t visited = 0;
        for (; used; used &= used - 1, ++visited) {
            uint32_t bit = used & (0u - used);
            int32_t at = (word << 5) + __builtin_ctz(used);
            // An empty slot ahead holds null, and an address made from null is undefined even when only fetched.
            if (at + kFetchAhead <= high) {
                if (const char* ahead = reinterpret_cast<const char*>(slots[at + kFetchAhead])) {
                    __builtin_prefetch(ahead);
                    __builtin_prefetch(ahead + 64);
                }
            }
            ZZObjectBase* object = slots[at];
            bool dead = !(marks & bit) && Collectable(object, n);
            if (dead && RecyclesPlainly(object)) {
                slots[at] = nullptr;
                plain.Add(bit);
                ResetAndChain(object);
            } else {
                plain.Apply();
                if (dead)
                    FreeOne(object, at, onThread, false);
                else
                    MoveDown(object, at);
            }
        }
        plain.Apply();
        slot = (word + 1) << 5;
        stop = clock.Tick(visited);
    }
    return EndCompactionStep();
}

// A larger generation count was collected since generation n's last pass.
bool LargerPassSince(int32_t n)
{
    for (int32_t g = n + 1; g < GC_GENERATION_COUNT; ++g) {
        if (g_gc.schedule.generations[g].lastPassStep > g_gc.schedule.generations[n].lastPassStep)
            return true;
    }
    return false;
}

void RecordPass(int32_t n, int32_t stepCounter, int32_t freed)
{
    GCGeneration& record = g_gc.schedule.generations[n];
    record.marked = g_gc.passMarked;
    record.freed = freed;
    if (record.lastPassStep < 0) {
        record.refMarked = g_gc.passMarked;
        record.refFreed = freed;
    } else if (stepCounter - record.lastPassStep > 1 && LargerPassSince(n)) {
        record.refMarked = g_gc.passMarked;
        record.ratio = g_gc.passMarked > 0 ? float(freed) / float(g_gc.passMarked) : kInitialRatio;
    }
    record.lastPassStep = stepCounter;
}

// Marking is over: the sweep starts. The objects it frees wait for the thread's next batch, so a batch the thread
// is still working on holds the sweep back only when the GC-thread setting is to change (it changes with no batch
// outstanding). False when it has to wait for a later step.
bool BeginSweep(int32_t n, StepClock& clock)
{
    bool settingChanges = g_gc.threadActive != g_gc.threadRequested;
    if (ThreadActive() && (settingChanges || clock.unbounded) &&
        !AdvanceHandOver(clock.unbounded ? nullptr : &clock))
        return false;
    g_gc.threadActive = g_gc.threadRequested;
    if (!ThreadActive())
        DeleteArrays(g_gc.handOver.ripeArrays); // the thread was switched off before it had them
    g_gc.schedule.markLimit = kNoGenerationLimit;
    g_gc.schedule.state = kSweeping;
    g_gc.sweepPhase = kSweepDispose;
    g_gc.sweepCursor = g_gc.passLow;
    g_gc.disposeId = Variable_FindSlot("@@Dispose@@");
    g_gc.disposeCalled = false;
    g_gc.sweepFreed = 0;
    g_gc.lowestFreed = -1;
    return true;
}

// The frees are done: the dead arrays are emptied, and the remembered sets shift.
void EndFrees(int32_t n)
{
    EmptyDeadArrays();
    if (g_gc.sweepFreed == 0 || !ThreadActive())
        g_gc.worker.cycleTime.store(0, std::memory_order_relaxed);
    if (n > 1)
        ShiftRememberedSets(n);
    g_gc.sweepPhase = kSweepDone;
    RipenArrays();
}

// The walk that follows the dispose walk: the packing walk when the pass compacts without promoting, else the
// descending free walk.
void BeginFrees(int32_t n, int32_t high)
{
    if (CompactsWithoutPromotion(n)) {
        g_gc.sweepPhase = kSweepPack;
        if (!BeginCompaction(n, -1))
            g_gc.compactCursor = g_gc.compactHigh + 1;
    } else {
        g_gc.sweepPhase = kSweepFree;
        g_gc.sweepCursor = high;
    }
}

void FinishPass(int32_t n, int32_t stepCounter)
{
    RecordPass(n, stepCounter, g_gc.sweepFreed);
    g_gc.schedule.state = kIdle;
    g_gc.schedule.passCompleted = true;
}

// One step of the sweep. Dispose calls end the pass without freeing (state 2).
void SweepWithinBudget(int32_t n, int32_t stepCounter, StepClock& clock)
{
    int32_t low = g_gc.passLow;
    int32_t high = std::min(g_gc.passHigh, g_gc.table.capacity - 1);
    if (g_gc.sweepPhase == kSweepDispose) {
        bool done = high < low || DisposeWithinBudget(n, low, high, clock);
        if (g_gc.disposeCalled) {
            g_gc.passLow = INT32_MAX;
            g_gc.passHigh = -1;
            return;
        }
        if (!done)
            return;
        BeginFrees(n, high);
    }
    bool onThread = ThreadActive() && !clock.unbounded;
    bool pack = g_gc.sweepPhase == kSweepPack;
    bool done = pack ? PackWithinBudget(n, onThread, clock) : high < low || FreeWithinBudget(n, low, onThread, clock);
    JoinRecycled();
    if (onThread)
        AdvanceHandOver(&clock);
    if (!done)
        return;
    EndFrees(n);
    if (!pack && BeginCompaction(n, g_gc.lowestFreed))
        Compact(n);
    FinishPass(n, stepCounter);
}

// The pass that ended after dispose calls counts as a step of its own.
void EndDisposePass()
{
    g_gc.schedule.lastCollected = g_gc.schedule.target;
    g_gc.schedule.state = kIdle;
    ++g_gc.schedule.stepCounter;
}

void ChooseNextTarget(int32_t n)
{
    GCGeneration& record = g_gc.schedule.generations[n];
    GCPassFigures figures{record.marked, record.freed, record.refMarked, record.refFreed, record.ratio,
                          record.passTime};
    int64_t youngerPassTime = n > 0 ? g_gc.schedule.generations[n - 1].passTime : 0;
    g_gc.schedule.target = GC_ChooseNextGenerations(n, &figures, youngerPassTime);
    record.ratio = figures.ratio;
    if (g_gc.schedule.target == kAutomaticMaxGenerations && n + 1 >= GC_GENERATION_COUNT - 1)
        g_gc.schedule.generations[3].refMarked = g_gc.schedule.generations[3].marked;
    ++g_gc.schedule.stepCounter;
}

void AbandonPass()
{
    g_gc.schedule.state = kIdle;
    g_gc.schedule.markLimit = kNoGenerationLimit;
}

// A sweep that has begun is never abandoned (some of its dead are freed, and those left must stay unreachable):
// it runs to its end at once, with the bookkeeping of a completed pass.
void FinishSweepInProgress()
{
    if (g_gc.schedule.state != kSweeping)
        return;
    int32_t n = g_gc.passGenerations;
    GC_CollectMain(n, g_gc.schedule.stepCounter, true);
    if (g_gc.schedule.state == kDisposeEnded) {
        EndDisposePass();
    } else if (g_gc.schedule.passCompleted) {
        g_gc.schedule.lastCollected = n;
        ChooseNextTarget(n);
    }
}

// Every object of the table inside its generation's range again (the ranges were emptied).
void RebuildRanges()
{
    for (int32_t slot = 0; slot < g_gc.table.capacity; ++slot) {
        if (ZZObjectBase* object = g_gc.table.slots[slot]) {
            object->m_flags &= ~(GCFLAG_REMEMBERED | GCFLAG_CONTAINER);
            g_gc.schedule.generations[ClampGeneration(object->m_generation)].Widen(slot);
        }
    }
}

} // namespace

// --- game lifecycle

void GC_SetAllocGeneration(int32_t generation)
{
    g_gc.allocGeneration = ClampGeneration(generation);
}

int32_t GC_GetAllocGeneration()
{
    return g_gc.allocGeneration;
}

void GC_InitGlobalObject(ZZObjectBase* global)
{
    g_gc.global = global;
    if (!global)
        return;
    global->AddObject("@@ObjectContainer@@", GC_KeepAliveContainer(), 0);
    global->m_flags |= GCFLAG_REMEMBERED | GCFLAG_CONTAINER;
    Remember(GC_GENERATION_COUNT - 1, global);
    g_gc.automatic = !g_gc.headless;
    g_gc.budget = kDefaultBudget;
}

void GC_SetHeadless(bool headless)
{
    g_gc.headless = headless;
}

ZZObjectBase* GC_GetGlobalObject()
{
    return g_gc.global;
}

// A process that ends without GC_StopThread (std::exit, a return from main) runs this before it destroys the
// statics the thread reads (its lock, its condition, the clock): they were made before it was registered.
void StopThreadAtExit()
{
    GC_StopThread();
}

void GC_StartThread()
{
    if (g_gc.worker.thread)
        return;
    if (!g_gc.worker.stopsAtExit)
        g_gc.worker.stopsAtExit = std::atexit(StopThreadAtExit) == 0;
    g_gc.worker.stop = false;
    auto* thread = new CThread();
    if (thread->Start(GC_ThreadMain, nullptr, "GC Thread", CThread::kNormal))
        g_gc.worker.thread = thread;
    else
        delete thread;
}

void GC_StopThread()
{
    if (!g_gc.worker.thread)
        return;
    AdvanceHandOver(nullptr);
    {
        std::lock_guard<std::mutex> lock(g_gc.worker.termMutex);
        g_gc.worker.stop = true;
    }
    g_gc.worker.wake.notify_all();
    g_gc.worker.thread->Join();
    delete g_gc.worker.thread;
    g_gc.worker.thread = nullptr;
    DeleteArrays(g_gc.handOver.ripeArrays);
    RipenArrays();
}

void GC_Shutdown()
{
    FinishSweepInProgress();
    AdvanceHandOver(nullptr);
    if (g_gc.global)
        GC_RemoveFromRememberedSets(g_gc.global);
    g_gc.global = nullptr;
    g_gc.keepAlive = nullptr;
    for (int32_t i = 0; i < g_gc.caches.count; ++i)
        g_gc.caches.items[i].forget(g_gc.caches.items[i].context);
    g_gc.caches.count = 0;
}

void GC_Reset()
{
    FinishSweepInProgress();
    AdvanceHandOver(nullptr);
    DropGreyList();
    for (PointerSet* set : g_gc.remembered) {
        if (set)
            set->Clear();
    }
    g_gc.schedule = GCSchedule{};
    for (GrowList<ZZObjectBase*>& roots : g_gc.extraRoots)
        roots.count = 0;
    // The next game's allocation rate owes nothing to this one's.
    g_gc.minWorkAverage = 0.0;
    g_gc.minWorkUnweighted = 1.0;
    RebuildRanges();
}

void GC_RegisterCache(GCForgetCache forget, void* context)
{
    for (int32_t i = 0; i < g_gc.caches.count; ++i) {
        if (g_gc.caches.items[i].forget == forget && g_gc.caches.items[i].context == context)
            return;
    }
    g_gc.caches.Push(CacheRegistration{forget, context});
}

void GC_RegisterCache(ZZObjectBase** holder)
{
    GC_RegisterCache([](void* context) { *static_cast<ZZObjectBase**>(context) = nullptr; }, holder);
}

void GC_AddExtraRootSource(GCExtraRootSource source)
{
    GrowList<GCExtraRootSource>& sources = g_gc.extraRootSources;
    if (source && std::find(sources.items, sources.items + sources.count, source) == sources.items + sources.count)
        sources.Push(source);
}

void GC_RemoveExtraRootSource(GCExtraRootSource source)
{
    GrowList<GCExtraRootSource>& sources = g_gc.extraRootSources;
    GCExtraRootSource* end = std::remove(sources.items, sources.items + sources.count, source);
    sources.count = int32_t(end - sources.items);
}

void GC_AddExtraRootsInSpans(const GCSpan* spans, int32_t count)
{
    // What a word may name: every registered object, and the record of every array holder.
    std::unordered_map<const void*, ZZObjectBase*> named;
    named.reserve(size_t(g_gc.table.live) * 2);
    for (int32_t slot = 0; slot < g_gc.table.capacity; ++slot) {
        ZZObjectBase* object = g_gc.table.slots[slot];
        if (!object)
            continue;
        named.emplace(object, object);
        if (object->m_kind == OBJECT_KIND_ARRAY) {
            if (RefArray* record = static_cast<GCArrayThing*>(object)->m_pArray)
                named.emplace(record, object);
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        for (const uint8_t* p = spans[i].begin; p + sizeof(void*) <= spans[i].end; p += 4) {
            const void* word = nullptr;
            std::memcpy(&word, p, sizeof word);
            auto found = word ? named.find(word) : named.end();
            if (found != named.end())
                GC_AddExtraRoot(found->second);
        }
    }
}

void GC_AddExtraRoot(ZZObjectBase* object)
{
    if (object)
        g_gc.extraRoots[ClampGeneration(g_gc.passGenerations)].Push(object);
}

// --- the object table

int32_t GC_RegisterObject(ZZObjectBase* object)
{
    Thread_CheckMainThread(kAllocateOnThread);
    int32_t slot = g_gc.table.Register(object);
    if (slot >= 0)
        g_gc.schedule.generations[g_gc.allocGeneration].Widen(slot);
    ++g_gc.madeSinceStep;
    return slot;
}

void GC_ReleaseSlot(ZZObjectBase* object)
{
    LeaveRememberedSets(object);
    LeaveGreyList(object);
    ReleaseTableSlot(object);
}

int32_t GC_LiveObjectCount()
{
    return g_gc.table.live;
}

uint32_t GC_GetMarkEpoch()
{
    return g_gc.epoch;
}

// --- stores of references

namespace {

// The barrier's work once a store may need it: a pass marks, or the container is older than the stored object.
[[gnu::noinline]] void WriteBarrierSlow(ZZObjectBase* container, ZZObjectBase* stored)
{
    bool marking = g_gc.schedule.state == kMarking && stored->m_createdEpoch != g_gc.epoch &&
                   stored->m_markedEpoch != g_gc.epoch && stored->m_generation <= g_gc.passGenerations;
    bool greyed = false;
    if (marking && (container->m_markedEpoch == g_gc.epoch || container->m_createdEpoch == g_gc.epoch)) {
        GC_Grey(stored, false);
        greyed = true;
    }
    int32_t storedGeneration = ClampGeneration(stored->m_generation);
    int32_t containerGeneration = ClampGeneration(container->m_generation);
    if (containerGeneration <= storedGeneration)
        return;
    // A plain 0x20 object is in its own generation's set already; a container (0x60) may not be.
    if ((stored->m_flags & (GCFLAG_REMEMBERED | GCFLAG_CONTAINER)) != GCFLAG_REMEMBERED) {
        stored->m_flags |= GCFLAG_REMEMBERED;
        Remember(storedGeneration, stored);
    }
    if (marking && !greyed)
        GC_Grey(stored, false);
    RememberContainer(container, storedGeneration + 1, containerGeneration - 1);
}

} // namespace

void GC_WriteBarrier(ZZObjectBase* container, ZZObjectBase* stored)
{
    Thread_CheckMainThread(kCopyOnThread);
    if (!container || !stored)
        return;
    // The common store: no pass marks, and the container is no older than the stored object.
    if (g_gc.schedule.state != kMarking && container->m_generation <= stored->m_generation)
        return;
    WriteBarrierSlow(container, stored);
}

GCRootStack g_GCRoots = {};

void GC_WriteBarrierToRootTop(ZZObjectBase* stored)
{
    GC_WriteBarrier(GC_RootTop(), stored);
}

void GC_PushRootGrowing(ZZObjectBase* object)
{
    const int32_t grown = g_GCRoots.capacity == 0 ? 16 : g_GCRoots.capacity * 2;
    void* block = MemoryManager::ReAlloc(g_GCRoots.items, sizeof(ZZObjectBase*) * uint64_t(grown), __FILE__,
                                         __LINE__, false);
    if (!block)
        return;
    g_GCRoots.items = static_cast<ZZObjectBase**>(block);
    g_GCRoots.capacity = grown;
    g_GCRoots.items[g_GCRoots.count++] = object;
}

void GC_NoteDroppedObject(ZZObjectBase* object)
{
    if (object && object->m_generation > g_gc.schedule.droppedHint)
        g_gc.schedule.droppedHint = object->m_generation;
}

int32_t GC_DroppedObjectHint()
{
    return g_gc.schedule.droppedHint;
}

void GC_RemoveFromRememberedSets(ZZObjectBase* object)
{
    int32_t generation = ClampGeneration(object->m_generation);
    for (int32_t g = 0; g <= generation; ++g)
        Forget(g, object);
    object->m_flags &= ~(GCFLAG_REMEMBERED | GCFLAG_CONTAINER);
}

// --- the keep-alive container

GCObjectContainer* GC_KeepAliveContainer()
{
    if (!g_gc.keepAlive)
        g_gc.keepAlive = new GCObjectContainer();
    return g_gc.keepAlive;
}

void GC_KeepAlive(ZZObjectBase* object)
{
    GCObjectContainer* container = GC_KeepAliveContainer();
    container->Insert(object);
    GC_WriteBarrier(container, object);
}

void ObjectContainer_Remove(ZZObjectBase* object)
{
    GC_KeepAliveContainer()->Remove(object);
}

// --- marking

void GC_Grey(ZZObjectBase* object, bool ignoreGenerations)
{
    if (!object || (object->m_flags & GCFLAG_GREY) || object->m_markedEpoch == g_gc.epoch)
        return;
    if (!ignoreGenerations && object->m_generation > g_gc.schedule.markLimit)
        return;
    object->m_flags |= GCFLAG_GREY;
    g_gc.grey.Push(GreyEntry{object, 0, uint8_t(ignoreGenerations)});
}

void RValue_GCMark(const RValue* value, ZZObjectBase* owner)
{
    switch (value->Kind()) {
    case VALUE_ARRAY:
        if (value->arr)
            GC_Grey(value->arr->holder, false);
        break;
    case VALUE_OBJECT:
    case VALUE_ACCESSOR:
        GC_Grey(value->obj, false);
        break;
    default:
        break;
    }
}

bool GC_BeginMark(ZZObjectBase* object)
{
    if (object->m_generation > g_gc.schedule.markLimit && !g_gc.markingRoot)
        return false;
    if (object->m_markedEpoch >= g_gc.epoch)
        return false;
    object->m_markedEpoch = g_gc.epoch;
    object->m_flags &= ~GCFLAG_DISPOSED;
    ++g_gc.passMarked;
    return true;
}

// --- collecting

void GC_CollectGenerations(int32_t n)
{
    if (g_gc.inStep)
        return;
    struct StepScope {
        StepScope() { g_gc.inStep = true; }
        ~StepScope() { g_gc.inStep = false; }
    } step;
    g_gc.schedule.passCompleted = false;
    if (g_gc.schedule.state == kDisposeEnded)
        EndDisposePass(); // a dispose method threw out of the last step
    if (!g_gc.automatic && !g_gc.schedule.forced)
        return;
    bool unbounded = false;
    if (g_gc.schedule.forced || n >= 0) {
        FinishSweepInProgress();
        AbandonPass();
        unbounded = true;
    }
    g_gc.schedule.forced = false;
    if (g_gc.schedule.state == kIdle) {
        if (n < 0) {
            n = g_gc.schedule.target;
            int32_t hinted = std::min(g_gc.schedule.droppedHint + 1, kAutomaticMaxGenerations);
            if (hinted > n)
                n = hinted;
            g_gc.schedule.droppedHint = -1;
        }
        if (n < GC_GENERATION_COUNT)
            g_gc.schedule.target = n;
    } else {
        n = g_gc.passGenerations;
    }
    for (int32_t g = 0; g < n && g < GC_GENERATION_COUNT; ++g)
        ShrinkSparseSet(g);
    g_gc.schedule.passCompleted = false;
    GC_CollectMain(n, g_gc.schedule.stepCounter, unbounded);
    if (g_gc.schedule.state == kMarking || g_gc.schedule.state == kSweeping)
        return;
    if (g_gc.schedule.state == kDisposeEnded) {
        EndDisposePass();
        return;
    }
    if (!g_gc.schedule.passCompleted)
        return;
    g_gc.schedule.lastCollected = n;
    ChooseNextTarget(n);
}

namespace {

// The pass itself: marks, then disposes, frees and compacts, each within the step's budget (or without one when
// unbounded); a step does at least the minimum work, which follows a moving average of the objects made (corrected
// for its start, so that it follows them from the first steps).
void GC_CollectMain(int32_t n, int32_t stepCounter, bool unbounded)
{
    int64_t stepStart = Timing_GetTimeMicros();
    ResizeMarkBits(g_gc.schedule.state == kIdle);
    if (g_gc.schedule.state == kIdle) {
        if (n < 0 || n >= GC_GENERATION_COUNT) {
            g_gc.lastStepEnd = stepStart;
            return;
        }
        BeginPass(n);
    }
    n = g_gc.passGenerations;
    GCGeneration& record = g_gc.schedule.generations[n];
    int64_t spentBefore = record.passTime;
    StepClock clock{stepStart, StepBudget(stepStart), MinimumWork(), unbounded};
    // The batch the thread finished since the last step is completed first, within the same budget.
    if (g_gc.worker.thread && !unbounded)
        AdvanceHandOver(&clock);
    if (g_gc.schedule.state == kMarking) {
        RebuildExtraRoots(n);
        bool exhausted = MarkWithinBudget(clock);
        int64_t elapsed = Timing_GetTimeMicros() - stepStart;
        // The sweep waits for the next step when the previous pass says it would not fit in what is left.
        bool postponed = !exhausted || (clock.processed > 0 && !unbounded && spentBefore > 0 &&
                                        record.previousPassTime - (spentBefore + elapsed) > clock.budget - elapsed);
        if (postponed || !BeginSweep(n, clock)) {
            record.passTime += elapsed;
            g_gc.lastStepEnd = stepStart + elapsed;
            return;
        }
    }
    if (g_gc.schedule.state == kSweeping)
        SweepWithinBudget(n, stepCounter, clock);
    g_gc.lastStepEnd = Timing_GetTimeMicros();
    record.passTime += g_gc.lastStepEnd - stepStart;
}

} // namespace

void GC_Collect()
{
    if (!g_gc.headless)
        GC_CollectFull();
}

void GC_CollectFull()
{
    // The setting comes back also when a dispose method throws the script exception out of the pass.
    struct AutomaticForTheCall {
        bool saved = g_gc.automatic;
        AutomaticForTheCall() { g_gc.automatic = true; }
        ~AutomaticForTheCall() { g_gc.automatic = saved; }
    } automatic;
    GC_CollectGenerations(GC_GENERATION_COUNT - 1);
    AdvanceHandOver(nullptr);
}

bool GC_PassInProgress()
{
    return g_gc.schedule.state == kMarking || g_gc.schedule.state == kSweeping;
}

bool GC_HoldsObject(const ZZObjectBase* object, int32_t slot)
{
    if (!object || slot < 0 || slot >= g_gc.table.capacity || g_gc.table.slots[slot] != object)
        return false;
    return !GC_IsCondemned(object);
}

ZZObjectBase* GC_FindObject(const void* address)
{
    if (!address || !g_gc.addresses.CatchUp(g_gc.table))
        return nullptr;
    const int32_t* slot = g_gc.addresses.slotOf->Find(static_cast<const ZZObjectBase*>(address));
    ZZObjectBase* object = slot ? g_gc.table.slots[*slot] : nullptr;
    return object && GC_HoldsObject(object, *slot) ? object : nullptr;
}

bool GC_IsCondemned(const ZZObjectBase* object)
{
    return g_gc.schedule.state == kSweeping && object && object->m_slot >= 0 &&
           object->m_markedEpoch != g_gc.epoch && Collectable(object, g_gc.passGenerations);
}

int32_t GC_ChooseNextGenerations(int32_t n, GCPassFigures* figures, int64_t youngerPassTime)
{
    double marked = figures->marked;
    double freed = figures->freed;
    if (figures->marked <= kSmallPassLive && figures->passTime <= kSmallPassTime)
        return 0;
    bool promote = false;
    int32_t referenceLive = figures->refMarked - figures->refFreed;
    if (referenceLive > 0 && (marked - freed) / referenceLive > kSurvivorGrowth)
        promote = true;
    if (!promote && n < 3 && figures->marked > 0) {
        double share = freed / marked;
        if (figures->ratio == 0.0f)
            promote = true;
        else if (figures->ratio > 0.0f && share < kRatioGuard && share / figures->ratio < kRatioDrop)
            promote = true;
        if (figures->ratio != 0.0f)
            figures->ratio *= kRatioDecay;
    }
    if (!promote && (n == 1 || n == 2) && youngerPassTime > 0)
        promote = double(figures->passTime) / double(youngerPassTime) > kTimeGrowth;
    return promote ? std::min(n + 1, kAutomaticMaxGenerations) : 0;
}

// --- settings

void GC_SetAutomatic(bool on)
{
    g_gc.automatic = on;
}

bool GC_IsAutomatic()
{
    return g_gc.automatic;
}

void GC_SetTargetFrameTime(int64_t micros)
{
    g_gc.budget = micros;
}

int64_t GC_GetTargetFrameTime()
{
    return g_gc.budget;
}

void GC_RequestCollection()
{
    g_gc.schedule.forced = true;
    g_gc.schedule.target = kAutomaticMaxGenerations;
}

void GC_SetThreadRequested(bool on)
{
    g_gc.threadRequested = on;
}

void GC_SetFrameTiming(int64_t frameStart, double framesPerSecond, int64_t previousWorkEnd)
{
    g_gc.frameRunning = framesPerSecond > 0.0;
    g_gc.frameStart = frameStart;
    g_gc.framesPerSecond = framesPerSecond;
    g_gc.worker.frameRate.store(int32_t(framesPerSecond), std::memory_order_relaxed);
    g_gc.previousFrameTail = previousWorkEnd >= 0 && g_gc.lastStepEnd >= 0 ? previousWorkEnd - g_gc.lastStepEnd : -1;
}

// --- statistics

GCStats GC_GetStats()
{
    GCStats stats = {};
    int32_t seen = 0;
    for (int32_t slot = 0; slot < g_gc.table.capacity && seen < g_gc.table.live; ++slot) {
        ZZObjectBase* object = g_gc.table.slots[slot];
        if (!object)
            continue;
        ++seen;
        if (object->m_generation >= 0 && object->m_generation < GC_GENERATION_COUNT)
            ++stats.objectsInGeneration[object->m_generation];
    }
    int32_t last = g_gc.schedule.lastCollected;
    if (g_gc.schedule.passCompleted && last >= 0 && last < GC_GENERATION_COUNT) {
        stats.objectsTouched = g_gc.schedule.generations[last].marked;
        stats.objectsCollected = g_gc.schedule.generations[last].freed;
        stats.traversalTime = g_gc.schedule.generations[last].passTime;
    }
    stats.collectionTime = g_gc.worker.cycleTime.load(std::memory_order_relaxed);
    stats.gcFrame = g_gc.schedule.stepCounter;
    stats.generationCollected = last;
    return stats;
}

// --- hand-over from the collector thread (a null hand-over: the caller is the main thread, work done at once)

void GC_HandOverRelease(GCHandOver* handOver, RValue* value)
{
    if (handOver)
        handOver->decrements.Push(GCHandOver::Decrement{value->ptr, value->Kind()});
    else
        RValue_Free(value);
    RValue_InitUnset(value);
}

void GC_HandOverCell(GCHandOver* handOver, RValue* cell)
{
    if (!handOver) {
        VarCell_Free(cell);
        return;
    }
    cell->ptr = handOver->cellHead;
    handOver->cellHead = cell;
    if (!handOver->cellTail)
        handOver->cellTail = cell;
    ++handOver->cellCount;
}

void GC_HandOverArray(GCHandOver* handOver, GCArrayThing* holder)
{
    if (handOver)
        handOver->arrays.Push(holder);
    else
        delete holder;
}
