/*
 * Runs the events of instances and builds the tables that tell the passes which objects have which
 * event. Script built-ins and frame passes enter through the PerformEvent variants, which differ
 * in the tests they make and in whether they catch a script exception, and all of them end in
 * RunEvent. RunEvent looks the event up, counts the nesting and publishes the running event in
 * g_CurrentEvent, from which Compiled_EventInherited later finds the parent to continue with. The
 * pass counter, the object lists and the collision pairs live in g_dispatch; lists and pairs are
 * empty until ObjectLists_Build has run.
 */
#include "objects/Event_Dispatch.h"
#include "objects/Event_Pass.h"

#include "core/Console.h"
#include "core/GameHeader.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/Runtime_Error.h"
#include "core/Timing.h"
#include "data/Async_Requests.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/Instance_Hooks.h"
#include "objects/Instance_Lists.h"
#include "script/Builtin_Args.h"
#include "script/Code_Event.h"
#include "script/Code_Function.h"
#include "script/Event_Numbers.h"
#include "script/Script_Error.h"

#include <unordered_set>

namespace {

void CreateColPairs();

// The depth is raised before it is compared, so 32 nested events run and the 33rd is reported and
// skipped.
constexpr int32_t kMaxDepth = 32;
// One more than the largest lastSubtype in kListRanges (255), since BuildRange indexes the table
// without a bounds test of its own.
constexpr int32_t kSubtypeCount = 256;
constexpr int32_t kListGrowth = 5;
// The types that still run while a room change is pending.
constexpr uint32_t kRunWhileChanging = 1u << EVENT_CREATE | 1u << EVENT_DESTROY | 1u << EVENT_ALARM |
                                       1u << EVENT_OTHER | 1u << EVENT_PRE_CREATE;
constexpr int32_t kPairFeatureBit = 57;
const char kNotAnInstance[] = "Attempt to dispatch event on non-instance object";

// Which subtypes have lists, by type; Alarm lists every event, the others only events with code.
struct ListRange {
    int32_t type;
    int32_t lastSubtype;
    bool anyEvent;
};

// The last subtype is inclusive: {2, 12, true} fills thirteen lists, 0 to 12. A type with no row
// here, such as 4, keeps empty lists.
const ListRange kListRanges[] = {
    {0, 0, false},    {1, 0, false},    {2, 12, true},    {3, 16, false},  {5, 255, false},
    {6, 128, false},  {7, 128, false},  {8, 77, false},   {9, 255, false}, {10, 255, false},
    {13, 128, false}, {14, 0, false},
};

struct DispatchState {
    int64_t passStamp = 0;
    int32_t depth = 0;
    ObjectEventList lists[kEventTypeCount][kSubtypeCount] = {};
    std::unordered_set<uint64_t> pairs;
};

DispatchState g_dispatch;
const ObjectEventList kNoList{0, 0, nullptr};

// The running event and the depth, restored however the event is left.
class CurrentEventScope {
public:
    // The initialisers copy the outer event before the body overwrites it, so nested events unwind
    // in order, each scope putting back what it found.
    CurrentEventScope(int32_t type, int32_t subtype, int32_t objectIndex)
        : m_type(g_CurrentEvent.type), m_subtype(g_CurrentEvent.subtype), m_object(g_CurrentEvent.objectIndex)
    {
        g_CurrentEvent.type = type;
        g_CurrentEvent.subtype = subtype;
        g_CurrentEvent.objectIndex = objectIndex;
    }
    ~CurrentEventScope()
    {
        g_CurrentEvent.type = m_type;
        g_CurrentEvent.subtype = m_subtype;
        g_CurrentEvent.objectIndex = m_object;
    }
    CurrentEventScope(const CurrentEventScope&) = delete;
    CurrentEventScope& operator=(const CurrentEventScope&) = delete;

private:
    int32_t m_type;
    int32_t m_subtype;
    int32_t m_object;
};

struct DepthScope {
    DepthScope() { ++g_dispatch.depth; }
    ~DepthScope() { --g_dispatch.depth; }
};

bool RunEvent(CInstance* instance, ZZObjectBase* other, int32_t objectIndex, int32_t type, int32_t subtype)
{
    // The instance's own object is at hand; any other is looked up.
    CObject* object =
        objectIndex == instance->i_objectindex ? instance->m_pObject : Object_FindByIndex(objectIndex);
    // A missing object and a missing event both leave by the early return below, before the depth
    // or the current event is touched.
    CEvent* event = object ? object->FindEvent(type, subtype) : nullptr;
    if (!event)
        return true;
    // Counted before the test so that the destructor balances the refused case as well; raising
    // the depth only after the test would need a separate path.
    DepthScope depth;
    if (g_dispatch.depth > kMaxDepth) {
        Runtime_Error("PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
        return true;
    }
    // Publishes the object that defines the event, not the one asked for. If object 7 inherits the
    // event from 4, 4 is published and event_inherited goes on to 4's parent; publishing 7 would
    // make it run 4's code a second time.
    CurrentEventScope current(type, subtype, event->m_objectIndex);
    event->Execute(instance, other);
    return true;
}

// While a room change is pending only persistent instances (or any in a persistent room) get events, and only of the
// types that must still run.
bool RefusedDuringRoomChange(const CInstance* instance, int32_t type)
{
    CRoomInstances* room = Instance_CurrentRoom();
    bool persistent = (instance->m_Instflags & INSTANCE_PERSISTENT) || room->m_persistent;
    // The range tests come before the shift, which is undefined for a negative count or one of 32
    // and up. A Step event (type 3) has no bit in the mask and is refused even for a persistent
    // instance.
    return !persistent || type < 0 || type >= kEventTypeCount || !((kRunWhileChanging >> type) & 1u);
}

// --- the lists

void Append(ObjectEventList& list, int32_t objectIndex)
{
    // Capacity goes 0, 5, 10 and so on; a list that is already large enough is filled without a
    // new allocation.
    if (list.count == list.capacity) {
        int32_t grown = list.capacity + kListGrowth;
        list.items = static_cast<int32_t*>(
            MemoryManager::ReAlloc(list.items, sizeof(int32_t) * uint64_t(grown), __FILE__, __LINE__, false));
        list.capacity = grown;
    }
    list.items[list.count++] = objectIndex;
}

// Appends to whatever the lists hold, so ObjectLists_Build must zero the counts first. Walking the
// objects by rising index is what keeps each list in ascending order.
void BuildRange(const ListRange& range)
{
    for (int32_t subtype = 0; subtype <= range.lastSubtype; ++subtype) {
        ObjectEventList& list = g_dispatch.lists[range.type][subtype];
        for (int32_t index = 0; index < Object_Count(); ++index) {
            CObject* object = Object_FindByIndex(index);
            CEvent* event = object ? object->FindEvent(range.type, subtype) : nullptr;
            if (event && (range.anyEvent || event->m_pCode))
                Append(list, index);
        }
    }
}

bool PairsWanted()
{
    // The two cheap tests come first; the walk over the objects is needed only when neither
    // settles it.
    if (Object_AnyManaged() || ((GameHeader_Get().featureBits >> kPairFeatureBit) & 1u))
        return true;
    for (int32_t index = 0; index < Object_Count(); ++index) {
        CObject* object = Object_FindByIndex(index);
        if (object && object->m_usesPhysics)
            return true;
    }
    return false;
}

// The same key whichever way round the indices come: (3, 9) and (9, 3) both give 9 in the high
// half and 3 in the low half. CollisionPairSet_ForEach relies on this layout.
uint64_t PairKey(int32_t a, int32_t b)
{
    uint32_t larger = uint32_t(a > b ? a : b);
    uint32_t smaller = uint32_t(a > b ? b : a);
    return uint64_t(larger) << 32 | smaller;
}

// --- the built-ins

void SetBool(RValue& result, bool value)
{
    RValue_Free(&result);
    RValue_InitBool(&result, value);
}

void F_EventInherited(RValue&, ZZObjectBase* self, ZZObjectBase* other, int, RValue*)
{
    Compiled_EventInherited(self, other);
}

void F_EventPerform(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int, RValue* args)
{
    SetBool(result, PerformEventOwn(self, other, ZZGI32(args, 0), ZZGI32(args, 1)));
}

void F_EventPerformObject(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int, RValue* args)
{
    // Goes straight to PerformEvent, so unlike event_perform it lets a script exception travel on
    // to the calling script. The first argument is the object whose version of the event runs;
    // self stays the instance.
    SetBool(result, PerformEvent(self, other, ZZGI32(args, 0), ZZGI32(args, 1), ZZGI32(args, 2), false));
}

void F_EventUser(RValue&, ZZObjectBase* self, ZZObjectBase* other, int, RValue* args)
{
    // The argument is an offset from the first user event: 3 performs subtype OTHER_USER0 + 3.
    PerformEventOwn(self, other, EVENT_OTHER, OTHER_USER0 + ZZGI32(args, 0));
}

void F_EventPerformAsync(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // The script passes the map first and the subtype second; the queue takes them the other way
    // round.
    Async_PostMapEvent(ZZGI32(args, 1), ZZGI32(args, 0));
}

} // namespace

// --- the pass counter

int64_t Event_PassStamp()
{
    return g_dispatch.passStamp;
}

int64_t Event_AdvancePassStamp()
{
    // Post-increment: with the counter at 5 the pass receives 5 and leaves 6 behind.
    return g_dispatch.passStamp++;
}

// --- dispatch

namespace {

// PerformEvent past its kind test.
bool PerformOnInstance(CInstance* self, ZZObjectBase* other, int32_t objectIndex, int32_t type, int32_t subtype,
                       bool force)
{
    // This test must stay ahead of RefusedDuringRoomChange, which reads the room without checking
    // it for null.
    if (!Instance_CurrentRoom())
        return false;
    // Clean Up has its own conditions: force does not lift them, and a pending room change does
    // not matter to it.
    if (type == EVENT_CLEAN_UP) {
        if (Error_IsPending() || !(self->m_Instflags & INSTANCE_CREATE_DONE))
            return false;
    } else {
        // An instance that moves with the game rather than the room (flag 0x2000000) takes every event.
        force = force || (self->m_Instflags & INSTANCE_UI_ROOM_SPACE);
        if (!force && Instance_RoomChangePending() && RefusedDuringRoomChange(self, type))
            return false;
    }
    return RunEvent(self, other, objectIndex, type, subtype);
}

} // namespace

bool PerformEvent(ZZObjectBase* instance, ZZObjectBase* other, int32_t objectIndex, int32_t type, int32_t subtype,
                  bool force)
{
    // The kind is tested before the cast below, which is valid only for an instance. A null is
    // reported as an error here, whereas PerformEventOwn returns false for it quietly.
    if (!instance || instance->m_kind != OBJECT_KIND_INSTANCE) {
        Runtime_Error(kNotAnInstance);
        return false;
    }
    return PerformOnInstance(static_cast<CInstance*>(instance), other, objectIndex, type, subtype, force);
}

namespace {

// The frame passes' events: a script exception escaping one goes to the unhandled-exception path.
template <typename Perform>
bool HandlingUnhandled(Perform perform)
{
    try {
        return perform();
    } catch (const DEDUDEvoruvuvu& e) {
        Exception_HandleUnhandled(e.Value());
    }
}

} // namespace

bool PerformEventOwn(ZZObjectBase* instance, ZZObjectBase* other, int32_t type, int32_t subtype)
{
    if (!instance)
        return false;
    // The object index is read only from a real instance; anything else gets -1 and is then
    // reported by PerformEvent's kind test.
    int32_t objectIndex =
        instance->m_kind == OBJECT_KIND_INSTANCE ? static_cast<CInstance*>(instance)->i_objectindex : -1;
    return HandlingUnhandled([&] { return PerformEvent(instance, other, objectIndex, type, subtype, false); });
}

bool PerformEventOwnInstance(CInstance* instance, ZZObjectBase* other, int32_t type, int32_t subtype)
{
    if (!instance)
        return false;
    return HandlingUnhandled(
        [&] { return PerformOnInstance(instance, other, instance->i_objectindex, type, subtype, false); });
}

void PerformEventAll(int32_t type, int32_t subtype)
{
    CRoomInstances* room = Instance_CurrentRoom();
    if (!room || Instance_RoomChangePending())
        return;
    // The next link is read after the event has run, so an instance that the event links in right
    // behind the current one is visited in the same walk. A room change requested midway does not
    // end the walk; PerformEvent then decides for each remaining instance.
    for (CInstance* instance = room->m_Active.m_pFirst; instance; instance = instance->m_pNext) {
        if (instance->IsAlive())
            PerformEvent(instance, instance, instance->i_objectindex, type, subtype, false);
    }
}

namespace {

// PerformEvent from the object look-up on: no instance, room, refusal or Clean Up tests.
bool PerformEventDirect(CInstance* instance, ZZObjectBase* other, int32_t objectIndex, int32_t type, int32_t subtype)
{
    return RunEvent(instance, other, objectIndex, type, subtype);
}

} // namespace

// Climbs one parent per call, because the nested RunEvent publishes the definer it finds. Each
// climb is a nested event and counts towards the depth limit. Where the parent look-up finds no
// object, RunEvent simply treats the event as handled.
void Compiled_EventInherited(ZZObjectBase* self, ZZObjectBase* other)
{
    CObject* object = Object_FindByIndex(g_CurrentEvent.objectIndex);
    if (!object) {
        Runtime_Error(kNotAnInstance);
        return;
    }
    PerformEvent(self, other, object->m_parentIndex, g_CurrentEvent.type, g_CurrentEvent.subtype, false);
}

void Instance_PerformAsyncEvent(int32_t subtype)
{
    Event_RunPass(EVENT_OTHER, subtype, [subtype](CInstance* instance, CObject* object) {
        PerformEventDirect(instance, instance, object->m_index, EVENT_OTHER, subtype);
    });
}

// --- the lists

void ObjectLists_Build()
{
    // Only the counts are reset; arrays and capacities stay for reuse when the lists are built
    // again at a restart.
    for (auto& type : g_dispatch.lists) {
        for (ObjectEventList& list : type)
            list.count = 0;
    }
    for (const ListRange& range : kListRanges)
        BuildRange(range);
    CreateColPairs();
}

void ObjectLists_Free()
{
    for (auto& type : g_dispatch.lists) {
        for (ObjectEventList& list : type) {
            MemoryManager::Free(list.items);
            // Count, capacity and pointer are reset together, so a later build starts from an
            // empty list instead of writing into the freed array.
            list = ObjectEventList{0, 0, nullptr};
        }
    }
    g_dispatch.pairs.clear();
}

const ObjectEventList& ObjectLists_Get(int32_t type, int32_t subtype)
{
    // Tested before indexing the fixed table. A subtype inside the table but beyond its type's
    // range gives that slot's own list, whose count stays 0.
    if (type < 0 || type >= kEventTypeCount || subtype < 0 || subtype >= kSubtypeCount)
        return kNoList;
    return g_dispatch.lists[type][subtype];
}

namespace {

void CreateColPairs()
{
    int64_t start = Timing_GetTimeMicros();
    bool wanted = PairsWanted();
    g_dispatch.pairs.clear();
    g_dispatch.pairs.max_load_factor(1.0f);
    int32_t withCollisions = 0;
    for (int32_t index = 0; index < Object_Count(); ++index) {
        CObject* object = Object_FindByIndex(index);
        if (!object)
            continue;
        bool counted = false;
        for (auto [key, event] : object->m_events) {
            if (EventKey_Type(key) != EVENT_COLLISION)
                continue;
            // The flags are set whether or not pairs are wanted; only the pair set depends on
            // that. Nothing here clears a flag set by an earlier build.
            object->m_flags |= OBJECT_COLLISION_EVENTS;
            CObject* otherObject = Object_FindByIndex(EventKey_Subtype(key));
            if (otherObject)
                otherObject->m_flags |= OBJECT_COLLISION_EVENTS;
            // When two objects each have a collision event with the other, both inserts give the
            // same key and the set keeps one entry.
            if (wanted && otherObject)
                g_dispatch.pairs.insert(PairKey(index, otherObject->m_index));
            // Counts an object once however many collision events it has, even if the other object
            // of the event does not exist.
            if (wanted && !counted) {
                counted = true;
                ++withCollisions;
            }
        }
    }
    int64_t micros = Timing_GetTimeMicros() - start;
    // The seconds are cut to whole milliseconds by the integer division: 1234567 microseconds
    // print as 1.234.
    g_ReleaseConsole.Output("CreateColPairs took %lfs %lld usecs for %d object types obj_col_numb=%d physobjcount=%d "
                            "resizes %d final size %d\n",
                            double(micros / 1000) / 1000.0, static_cast<long long>(micros), Object_Count(), 0,
                            withCollisions, 0, int32_t(g_dispatch.pairs.size()));
}

} // namespace

// Without wanted pairs the set is empty and this is false for every pair, so false alone does not
// prove that the objects lack a collision event.
bool CollisionPairSet_Has(int32_t a, int32_t b)
{
    return g_dispatch.pairs.count(PairKey(a, b)) != 0;
}

int32_t CollisionPairSet_Count()
{
    return int32_t(g_dispatch.pairs.size());
}

// The visitor must not cause ObjectLists_Build or ObjectLists_Free to run, since both clear the
// set this loop is walking.
void CollisionPairSet_ForEach(void (*visit)(int32_t smaller, int32_t larger))
{
    for (uint64_t key : g_dispatch.pairs)
        visit(int32_t(uint32_t(key)), int32_t(uint32_t(key >> 32)));
}

void Event_RegisterBuiltins()
{
    // The first number matches how many arguments each handler reads: F_EventPerformObject uses
    // args 0 to 2 and is registered with 3.
    Function_Add("event_inherited", F_EventInherited, 0, 0);
    Function_Add("event_perform", F_EventPerform, 2, 0);
    Function_Add("event_perform_object", F_EventPerformObject, 3, 0);
    Function_Add("event_user", F_EventUser, 1, 0);
    Function_Add("event_perform_async", F_EventPerformAsync, 2, 0);
}
