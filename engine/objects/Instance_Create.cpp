/*
 * Creates, copies, changes, destroys, counts and finds instances, and hands out the table of
 * script built-ins for doing so. The built-ins unpack their arguments and call workers that go
 * through the current room, the object lists or an InstanceIterator. A target is one integer: -1
 * is self, -2 other, -3 the whole room, numbers from INSTANCE_FIRST_ID are instance ids and lower
 * ones object indices. Creation puts the instance in the room first, then runs PreCreate, copies
 * the struct's variables and runs Create. Destruction only sets flags and counts, leaving the
 * instance linked for a later purge, so walks over the lists can continue.
 */
#include "objects/Instance_Create.h"

#include "core/GC.h"
#include "core/Property.h"
#include "core/PropertyMap.h"
#include "core/RValue.h"
#include "core/Runtime_Error.h"
#include "core/ScriptRef.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/Event_Dispatch.h"
#include "objects/Instance_Hooks.h"
#include "objects/Instance_Iterator.h"
#include "objects/Instance_Lists.h"
#include "objects/ManagedObjectGuard.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"
#include "script/Event_Numbers.h"
#include "script/Variable_BuiltIn_Rows.h"
#include "script/Variable_Clone.h"

#include <cfloat>
#include <iterator>

namespace {

// Defined in later stretches of this unnamed namespace; the built-ins call them before that point.
CInstance* Instance_Nearest(float x, float y, int32_t target);
CInstance* Instance_Furthest(float x, float y, int32_t target);
void Instance_DestroyAtPosition(float x, float y);
void Instance_CopyStructVariables(CInstance* instance, ZZObjectBase* variables);
CInstance* Instance_Copy(ZZObjectBase* self, bool runEvents);
void Instance_ChangeAtPosition(float x, float y, int32_t objectIndex, bool runEvents);
bool Instance_AnyAlive(ZZObjectBase* self, ZZObjectBase* other, int32_t target);

// The result for "none found" in the find, nearest, furthest and id queries and for a failed
// instance_create_layer. A failed instance_create_depth answers -1 instead.
constexpr int32_t kNoInstance = -4;
constexpr uint32_t kSequenceOwned = INSTANCE_MADE_BY_SEQUENCE | INSTANCE_IN_SEQUENCE | INSTANCE_SEQUENCE_OWNED;
// Counted by an object: alive and not waiting for an object change.
constexpr uint32_t kNotCountedInObjectList = INSTANCE_NOT_ALIVE | INSTANCE_OBJECT_CHANGED;

// Null both for a null object and for one of another kind. The kind check is what makes the
// static_cast valid, so objects from scripts go through here before they are used as instances.
CInstance* AsInstance(ZZObjectBase* object)
{
    return object && object->m_kind == OBJECT_KIND_INSTANCE ? static_cast<CInstance*>(object) : nullptr;
}

// True only while the guard's depth is above zero and the instance's object is managed. An
// instance without an object is never held back.
bool ManagedAndGuarded(const CInstance* instance)
{
    return instance->m_pObject && (instance->m_pObject->m_flags & OBJECT_MANAGED) &&
           g_ManagedObjectGuard.readOnlyDepth > 0;
}

// The instance is both self and other of the event. Whether the event ran is dropped;
// FinishCreation calls PerformEventOwn directly because it needs that answer.
void Run(CInstance* instance, int32_t type)
{
    PerformEventOwn(instance, instance, type, 0);
}

// What follows the room's making of an instance; without `always`, only when PreCreate was not refused.
void FinishCreation(CInstance* instance, ZZObjectBase* owner, ZZObjectBase* variables, bool always)
{
    if (owner) {
        // Ownership is recorded before the first event, so PreCreate can already see it.
        instance->m_Instflags |= kSequenceOwned;
        instance->m_pSequenceInstance = owner;
        // The instance now refers to the owner, and the garbage collector has to be told of each
        // such new reference.
        GC_WriteBarrier(instance, owner);
    }
    // The event runs in either case; `always` only decides whether its answer counts.
    bool preCreateRan = PerformEventOwn(instance, instance, EVENT_PRE_CREATE, 0);
    // A refused instance stays in the room, but without the struct's variables,
    // INSTANCE_CREATE_DONE or a Create event.
    if (!always && !preCreateRan)
        return;
    // Between the two events on purpose: the struct's values replace what PreCreate set, and
    // Create can already read them.
    Instance_CopyStructVariables(instance, variables);
    instance->m_Instflags |= INSTANCE_CREATE_DONE;
    Run(instance, EVENT_CREATE);
}

bool ObjectExistsOrReport(int32_t objectIndex)
{
    if (Object_Exists(objectIndex))
        return true;
    Runtime_Error("Creating instance for non-existing object: %d", objectIndex);
    return false;
}

CInstance* CreateOnLayer(CRoomInstances* room, CLayer* layer, int32_t objectIndex, float x, float y,
                         ZZObjectBase* owner, ZZObjectBase* variables)
{
    // The instance is returned even when PreCreate was refused, since it is in the room by then.
    // Null means that the room made none.
    CInstance* instance = room->CreateInstanceOnLayer(x, y, layer, objectIndex);
    if (instance)
        FinishCreation(instance, owner, variables, false);
    return instance;
}

// Writes the pointer but not the value's kind, so m_boundSelf must already hold an object;
// Instance_CopyStructVariables checks this before it clones. The barrier has to accompany the
// store.
void Rebind(CScriptRef* method, CInstance* instance)
{
    method->m_boundSelf.obj = instance;
    GC_WriteBarrier(method, instance);
}

// The alive instances of a room list or an object list, for the distance queries.
template <typename Visit>
void ForEachAliveForDistance(int32_t target, Visit visit)
{
    // Not checked for null here: Closest returns early without a room.
    CRoomInstances* room = Instance_CurrentRoom();
    if (target == -3) {
        for (CInstance* i = room->m_Active.m_pFirst; i; i = i->m_pNext) {
            if (i->IsAlive())
                visit(i);
        }
        return;
    }
    // An instance id yields no object and therefore an empty walk, so the distance queries find
    // nothing for it.
    CObject* object = target < INSTANCE_FIRST_ID ? Object_FindByIndex(target) : nullptr;
    for (CObjectInstanceNode* node = object ? object->m_descendantInstances.m_pHead : nullptr; node;
         node = node->m_pNext) {
        if (node->m_pInstance->IsAlive())
            visit(node->m_pInstance);
    }
}

// The instance whose distance `better` prefers over the best so far, starting from `start`.
template <typename Better>
CInstance* Closest(float x, float y, int32_t target, float start, Better better)
{
    if (!Instance_CurrentRoom())
        return nullptr;
    CInstance* found = nullptr;
    // The start value must lose to every real distance, or an instance could be passed over.
    float best = start;
    ForEachAliveForDistance(target, [&](CInstance* instance) {
        float dx = instance->i_x - x;
        float dy = instance->i_y - y;
        // Squared distances order the same way as real ones, so no root is taken: offsets of 3 and
        // 4 give 25, not 5.
        float distance = dx * dx + dy * dy;
        if (better(distance, best)) {
            best = distance;
            found = instance;
        }
    });
    return found;
}

bool SelfOrOtherAlive(ZZObjectBase* object)
{
    CInstance* instance = AsInstance(object);
    return instance && instance->IsAlive();
}

// A target argument: an instance value gives its id, anything else its integer.
int32_t TargetOf(const RValue& value)
{
    if (value.Kind() == VALUE_OBJECT) {
        if (CInstance* instance = AsInstance(value.obj))
            return instance->m_id;
    }
    return RValue_ToInt32(&value);
}

// --- the built-ins

void SetInstanceRef(RValue& result, int32_t id)
{
    BuiltinResult_Ref(&result, "instance", id);
}

void SetNumber(RValue& result, double number)
{
    BuiltinResult_Number(&result, number);
}

// The optional fifth argument of the creation built-ins: a struct, or nothing for undefined.
ZZObjectBase* StructArgument(int argc, RValue* args)
{
    // A missing or undefined fifth argument quietly means no variables; anything else that is not
    // an object is reported. The count is tested first because args[4] may not exist.
    if (argc < 5 || args[4].Kind() == VALUE_UNDEFINED)
        return nullptr;
    if (args[4].Kind() == VALUE_OBJECT && args[4].obj)
        return args[4].obj;
    Runtime_Error("argument 5 needs to be a struct");
    return nullptr;
}

void F_InstanceCreateDepth(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // Set before the checks, so that leaving early still gives the script a defined result.
    SetInstanceRef(result, -1);
    if (argc < 4) {
        Runtime_Error("Insufficient arguments for instance_create_depth");
        return;
    }
    ZZObjectBase* variables = StructArgument(argc, args);
    // Scripts pass x, y, depth, object, while the worker takes the object first.
    CInstance* instance =
        Instance_CreateDepth(ZZGI32(args, 3), ZZGF(args, 0), ZZGF(args, 1), ZZGI32(args, 2), nullptr, variables);
    SetInstanceRef(result, instance ? instance->m_id : -1);
}

void F_InstanceCreateLayer(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    SetInstanceRef(result, -1);
    if (argc < 4) {
        Runtime_Error("Insufficient arguments for instance_create_layer");
        return;
    }
    ZZObjectBase* variables = StructArgument(argc, args);
    int32_t objectIndex = ZZGI32(args, 3);
    float x = ZZGF(args, 0);
    float y = ZZGF(args, 1);
    // A string selects the overload that looks the layer up by name; every other kind is read as a
    // layer id.
    CInstance* instance = args[2].Kind() == VALUE_STRING
                              ? Instance_CreateOnLayer(objectIndex, x, y, ZZGS(args, 2), nullptr, variables)
                              : Instance_CreateOnLayer(objectIndex, x, y, ZZGI32(args, 2), nullptr, variables);
    SetInstanceRef(result, instance ? instance->m_id : kNoInstance);
}

void F_InstanceCopy(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    if (!Instance_CurrentRoom()) {
        SetNumber(result, -1);
        return;
    }
    CInstance* copy = Instance_Copy(self, ZZGB(args, 0));
    // When the source is not an instance there is no copy, and the result stays as the caller set
    // it.
    if (copy)
        SetInstanceRef(result, copy->m_id);
}

void F_InstanceChange(RValue&, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    if (!Instance_DeprecatedAllowed()) {
        Runtime_Error("Calling instance_change when it is marked as deprecated");
        return;
    }
    CInstance* instance = AsInstance(self);
    if (!instance) {
        Runtime_Error("instance_change() can only be called from an instance\n");
        return;
    }
    // Checked before anything is changed, so a guarded instance keeps its object and runs no
    // events.
    if (ManagedAndGuarded(instance)) {
        Runtime_Error("Unable to change managed object: %s", g_ManagedObjectGuard.reason);
        return;
    }
    CInstance::ChangeObjectWithEvents(instance, ZZGI32(args, 0), ZZGB(args, 1));
}

void F_PositionDestroy(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Instance_DestroyAtPosition(ZZGF(args, 0), ZZGF(args, 1));
}

void F_PositionChange(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (!Instance_DeprecatedAllowed()) {
        Runtime_Error("Calling position_change when it is marked as deprecated");
        return;
    }
    Instance_ChangeAtPosition(ZZGF(args, 0), ZZGF(args, 1), ZZGI32(args, 2), ZZGB(args, 3));
}

void F_InstanceDestroy(RValue&, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    // Without arguments the caller itself (-1) is destroyed, with its events.
    if (argc == 0) {
        Instance_Destroy(self, other, -1, true, false);
        return;
    }
    // Events run unless a second argument says otherwise; the count is tested first so that a
    // missing args[1] is never read.
    Instance_Destroy(self, other, TargetOf(args[0]), argc < 2 || ZZGB(args, 1), false);
}

bool ExistsValue(ZZObjectBase* self, ZZObjectBase* other, const RValue& value)
{
    switch (value.Kind()) {
    case VALUE_OBJECT: {
        // The search goes by the instance's id rather than this pointer, so an instance the
        // iterator no longer finds does not exist. A struct or other object is simply a no.
        CInstance* instance = AsInstance(value.obj);
        return instance && Instance_AnyAlive(self, other, instance->m_id);
    }
    case VALUE_REF: {
        // A reference keeps its type in the upper 32 bits, and v32 reads the index. References to
        // other kinds of things are answered with no, even if their index matches an instance.
        int32_t type = int32_t(uint64_t(value.v64) >> 32);
        return (type == REFTYPE_INSTANCE || type == REFTYPE_ASSET) && Instance_AnyAlive(self, other, value.v32);
    }
    // These answer no directly instead of being turned into a number, which could happen to name a
    // target.
    case VALUE_UNDEFINED:
    case VALUE_ARRAY:
        return false;
    default:
        return Instance_AnyAlive(self, other, RValue_ToInt32(&value));
    }
}

void F_InstanceExists(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int, RValue* args)
{
    SetNumber(result, ExistsValue(self, other, args[0]) ? 1 : 0);
}

void F_InstanceFind(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int, RValue* args)
{
    int32_t target = ZZGI32(args, 0);
    int32_t wanted = ZZGI32(args, 1);
    int32_t n = 0;
    InstanceIterator iterator;
    for (iterator.Init(target, self, other); ZZObjectBase* object = iterator.Current(); iterator.Next()) {
        CInstance* instance = AsInstance(object);
        if (!instance || !instance->IsAlive())
            continue;
        // Only living instances are numbered, from 0. With A alive, B dead, then C and D alive,
        // wanted 2 gives D. A negative number matches nothing and ends in kNoInstance.
        if (n++ == wanted) {
            SetInstanceRef(result, instance->m_id);
            return;
        }
    }
    SetInstanceRef(result, kNoInstance);
}

void F_InstanceNumber(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int, RValue* args)
{
    // Goes through the compiled form because Instance_Count has no self or other with which to
    // resolve -1 and -2.
    SetNumber(result, Compiled_InstanceNumber(self, other, ZZGI32(args, 0)));
}

void F_InstanceNearest(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CInstance* found = Instance_Nearest(ZZGF(args, 0), ZZGF(args, 1), ZZGI32(args, 2));
    SetInstanceRef(result, found ? found->m_id : kNoInstance);
}

void F_InstanceFurthest(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CInstance* found = Instance_Furthest(ZZGF(args, 0), ZZGF(args, 1), ZZGI32(args, 2));
    SetInstanceRef(result, found ? found->m_id : kNoInstance);
}

void F_InstanceIdGet(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CInstance* instance = Instance_IdGet(ZZGI32(args, 0));
    SetInstanceRef(result, instance ? instance->m_id : kNoInstance);
}

} // namespace

// --- creation

CInstance* Instance_CreateDepth(int32_t objectIndex, float x, float y, int32_t depth, ZZObjectBase* owner,
                                ZZObjectBase* variables)
{
    CRoomInstances* room = Instance_CurrentRoom();
    // Without a room this returns null silently; a missing object is reported.
    if (!room || !ObjectExistsOrReport(objectIndex))
        return nullptr;
    CInstance* instance = room->CreateInstanceAtDepth(x, y, depth, objectIndex);
    // Passing true makes Create run here whatever PreCreate answered, unlike creation on a layer.
    if (instance)
        FinishCreation(instance, owner, variables, true);
    return instance;
}

CInstance* Instance_CreateOnLayer(int32_t objectIndex, float x, float y, int32_t layerId, ZZObjectBase* owner,
                                  ZZObjectBase* variables)
{
    if (!ObjectExistsOrReport(objectIndex))
        return nullptr;
    CRoomInstances* room = Instance_CurrentRoom();
    // Having no room leaves the layer null, so that case is reported as a missing layer too.
    CLayer* layer = room ? room->FindLayerById(layerId) : nullptr;
    if (!layer) {
        Runtime_Error("instance_create_layer :: specified layer (%d) does not exist", layerId);
        return nullptr;
    }
    return CreateOnLayer(room, layer, objectIndex, x, y, owner, variables);
}

CInstance* Instance_CreateOnLayer(int32_t objectIndex, float x, float y, const char* layerName, ZZObjectBase* owner,
                                  ZZObjectBase* variables)
{
    if (!ObjectExistsOrReport(objectIndex))
        return nullptr;
    CRoomInstances* room = Instance_CurrentRoom();
    // A null name finds no layer and is printed as an empty string in the message.
    CLayer* layer = room && layerName ? room->FindLayerByName(layerName) : nullptr;
    if (!layer) {
        Runtime_Error("instance_create_layer :: specified layer \"%s\" does not exist", layerName ? layerName : "");
        return nullptr;
    }
    return CreateOnLayer(room, layer, objectIndex, x, y, owner, variables);
}

namespace {

// Every variable of the struct (slot order) into the instance; a method bound to the struct comes out as a copy
// bound to the instance, and the struct's own method is bound to the instance too.
void Instance_CopyStructVariables(CInstance* instance, ZZObjectBase* variables)
{
    if (!variables || !variables->m_pVariables || variables->m_pVariables->Count() == 0)
        return;
    for (auto [id, cell] : *variables->m_pVariables) {
        // A variable the instance does not accept is skipped whole, including the method handling
        // below.
        if (!instance->SetVariable(id, INDEX_WHOLE_VALUE, cell))
            continue;
        ZZObjectBase* object = cell->Kind() == VALUE_OBJECT ? cell->obj : nullptr;
        if (!object || object->m_kind != OBJECT_KIND_METHOD)
            continue;
        auto* method = static_cast<CScriptRef*>(object);
        // Only methods bound to this very struct are rebound; one bound to another object keeps
        // its self and is shared as it is.
        if (method->m_boundSelf.Kind() != VALUE_OBJECT || method->m_boundSelf.obj != variables)
            continue;
        // The clone is bound before it is stored, then takes the place of the method that
        // SetVariable has just put there, with the cell's flags carried over.
        CScriptRef* bound = Clone_Method(method);
        Rebind(bound, instance);
        instance->AddObjectById(id, bound, cell->flags);
        Rebind(method, instance);
    }
}

// instance_copy: a copy of self with a new id, added to the room; with events PreCreate, flag 4, Create. Null without
// a room; "instance_copy : source is not an instance" for a self that is none.
CInstance* Instance_Copy(ZZObjectBase* self, bool runEvents)
{
    CRoomInstances* room = Instance_CurrentRoom();
    if (!room)
        return nullptr;
    CInstance* source = AsInstance(self);
    if (!source) {
        Runtime_Error("instance_copy : source is not an instance");
        return nullptr;
    }
    int32_t id = Instance_TakeNextId();
    auto* copy = new CInstance(source->i_x, source->i_y, id, source->i_objectindex, true);
    copy->CopyFrom(source, true);
    // Set again after CopyFrom, so that the copy holds its own id whatever was copied. AddInstance
    // must see the new id, hence the order.
    copy->m_id = id;
    // The copy has not been placed on a layer yet, whatever its source's flags say, so the bit is
    // cleared before the room adds it.
    copy->m_Instflags &= ~uint32_t(INSTANCE_ON_LAYER);
    room->AddInstance(copy);
    if (runEvents) {
        // PreCreate's answer is not consulted, so Create follows in any case.
        Run(copy, EVENT_PRE_CREATE);
        copy->m_Instflags |= INSTANCE_CREATE_DONE;
        Run(copy, EVENT_CREATE);
    }
    return copy;
}

} // namespace

// --- destruction

void Instance_Destroy(ZZObjectBase* self, ZZObjectBase* other, int32_t target, bool runEvents, bool immediate)
{
    InstanceIterator iterator;
    for (iterator.Init(target, self, other); ZZObjectBase* object = iterator.Current(); iterator.Next()) {
        CInstance* instance = AsInstance(object);
        if (!instance) {
            Runtime_Error("not an instance");
            continue;
        }
        if (ManagedAndGuarded(instance))
            Runtime_Error("Unable to destroy managed object during draw or destroy event and before the rollback "
                          "start event.");
        // A reference, so the writes below reach the instance and also keep the bits that its
        // events set in the meantime.
        uint32_t& flags = instance->m_Instflags;
        if (flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED))
            continue;
        // While rollback is active, a managed instance is only marked, together with the frame of
        // the request; `immediate` bypasses this.
        if (!immediate && (flags & INSTANCE_MANAGED) && Instance_RollbackActive()) {
            // The first request wins: repeating it changes neither the recorded frame nor the
            // choice of events, and does not count the instance twice.
            if (!(flags & INSTANCE_DESTROY_PENDING)) {
                flags |= INSTANCE_DESTROY_PENDING;
                ++g_InstanceCounters.deferredDestroys;
                instance->m_pendingDestroyFrame = Instance_RollbackFrame();
                flags = runEvents ? (flags | INSTANCE_DESTROY_PENDING_EVENTS)
                                  : (flags & ~uint32_t(INSTANCE_DESTROY_PENDING_EVENTS));
            }
            continue;
        }
        if (runEvents) {
            CInstance::DestroyWithEvents(instance);
            continue;
        }
        // Clean Up runs even without events; runEvents only decides about the Destroy event.
        Run(instance, EVENT_CLEAN_UP);
        flags |= INSTANCE_DESTROYED;
        ++g_InstanceCounters.purgeCount;
    }
}

void CInstance::DestroyWithEvents(ZZObjectBase* object)
{
    CInstance* instance = AsInstance(object);
    if (!instance) {
        Runtime_Error("not an instance");
        return;
    }
    // Stops recursion: an instance that destroys itself in its own Destroy event comes back here
    // and returns. The flag therefore has to be set before the first event runs.
    if (instance->m_Instflags & INSTANCE_DESTROYING)
        return;
    instance->m_Instflags |= INSTANCE_DESTROYING;
    Run(instance, EVENT_DESTROY);
    Run(instance, EVENT_CLEAN_UP);
    // Set only after both events, so during them the instance is marked as being destroyed but not
    // yet as destroyed.
    instance->m_Instflags |= INSTANCE_DESTROYED;
    ++g_InstanceCounters.purgeCount;
    if (CRoomInstances* room = Instance_CurrentRoom()) {
        room->m_activeListChanged = true;
        room->m_deactiveListChanged = true;
    }
}

void CInstance::ChangeObjectWithEvents(ZZObjectBase* object, int32_t objectIndex, bool runEvents)
{
    if (!Object_Exists(objectIndex)) {
        Runtime_Error("Asking to change into non-existing object: %d", objectIndex);
        return;
    }
    CInstance* instance = AsInstance(object);
    // Changing into the object it already has does nothing, and no events run.
    if (instance && instance->i_objectindex == objectIndex)
        return;
    if (!instance) {
        Runtime_Error("not an instance");
        return;
    }
    // An instance changed from within its own destruction has those events running already, so
    // they are not started again.
    if (runEvents && !(instance->m_Instflags & INSTANCE_DESTROYING)) {
        Run(instance, EVENT_DESTROY);
        Run(instance, EVENT_CLEAN_UP);
    }
    // Destroy and Clean Up run while the instance still has its old object, PreCreate and Create
    // once it has the new one.
    instance->ChangeObject(objectIndex);
    if (runEvents) {
        Run(instance, EVENT_PRE_CREATE);
        Run(instance, EVENT_CREATE);
    }
}

// The walks keep the next instance before acting: events may add instances at the list's end, and what they destroy
// or deactivate stays linked until the deferred changes and the purge.
template <typename Act>
void ForEachAtPosition(float x, float y, Act act)
{
    CRoomInstances* room = Instance_CurrentRoom();
    for (CInstance* instance = room ? room->m_Active.m_pFirst : nullptr; instance;) {
        // An instance added while the last one is handled is not visited, because next is already
        // null; one added earlier in the walk is reached.
        CInstance* next = instance->m_pNext;
        if (instance->CollisionPoint(x, y, true))
            act(instance);
        instance = next;
    }
}

namespace {

// position_destroy: every instance of the room's active list that contains the point (precisely) is destroyed with
// its events; one deactivated during this step is still on that list, one deactivated earlier is not.
void Instance_DestroyAtPosition(float x, float y)
{
    ForEachAtPosition(x, y, [](CInstance* instance) { CInstance::DestroyWithEvents(instance); });
}

// position_change: every such instance changed into the object (CInstance::ChangeObjectWithEvents).
void Instance_ChangeAtPosition(float x, float y, int32_t objectIndex, bool runEvents)
{
    ForEachAtPosition(x, y, [&](CInstance* instance) {
        CInstance::ChangeObjectWithEvents(instance, objectIndex, runEvents);
    });
}

} // namespace

void Compiled_InstanceDestroy(ZZObjectBase* self, ZZObjectBase* other, int argc, RValue** args)
{
    // Follows the same rules as F_InstanceDestroy, but compiled code passes an array of pointers
    // to values.
    if (argc <= 0) {
        Instance_Destroy(self, other, -1, true, false);
        return;
    }
    Instance_Destroy(self, other, TargetOf(*args[0]), argc < 2 || RValue_ToBool(args[1]), false);
}

// --- queries

namespace {

// True at the first alive instance of the target.
bool Instance_AnyAlive(ZZObjectBase* self, ZZObjectBase* other, int32_t target)
{
    InstanceIterator iterator;
    for (iterator.Init(target, self, other); ZZObjectBase* object = iterator.Current(); iterator.Next()) {
        CInstance* instance = AsInstance(object);
        if (instance && instance->IsAlive())
            return true;
    }
    return false;
}

} // namespace

// Counts living instances for -3, an instance id or an object index; without a room the count is
// 0. An id can only give 0 or 1. For an object, three sources are added up, because its own list
// does not show changes that are still waiting.
int32_t Instance_Count(int32_t target)
{
    CRoomInstances* room = Instance_CurrentRoom();
    if (!room)
        return 0;
    int32_t count = 0;
    if (target == -3) {
        for (CInstance* i = room->m_Active.m_pFirst; i; i = i->m_pNext)
            count += i->IsAlive() ? 1 : 0;
        return count;
    }
    if (target >= INSTANCE_FIRST_ID) {
        CInstance* instance = Instance_FindById(target);
        return instance && instance->IsAlive() ? 1 : 0;
    }
    CObject* object = Object_FindByIndex(target);
    if (!object)
        return 0;
    // Instances waiting for an object change are left out here and counted in the next loop, so
    // none is counted twice. Of five listed, with one dead and two waiting, this adds two.
    for (CObjectInstanceNode* node = object->m_descendantInstances.m_pHead; node; node = node->m_pNext)
        count += (node->m_pInstance->m_Instflags & kNotCountedInObjectList) ? 0 : 1;
    // These are judged by the object they hold now: if one of the two waiting ones descends from
    // the target, the count rises from two to three.
    for (CInstance* instance : ChangedObjectList_Items())
        count += instance->IsAlive() && Object_IsOrDescendsFrom(instance->m_pObject, target) ? 1 : 0;
    for (CInstance* instance : ActivationChangeSet_Items()) {
        // Only entries still in the deactivated list are added from the change set; the others are
        // passed over.
        bool waiting = instance->m_Instflags & INSTANCE_IN_DEACTIVATED_LIST;
        count += waiting && instance->IsAlive() && Object_IsOrDescendsFrom(instance->m_pObject, target) ? 1 : 0;
    }
    return count;
}

namespace {

// The alive instance (-3: of the room; an object index: of it and its descendants, in list order) at the least or the
// greatest squared distance, the first in list order among equals; null without a room or for another target.
CInstance* Instance_Nearest(float x, float y, int32_t target)
{
    // Starts at FLT_MAX, so an instance whose squared distance overflows to infinity is never
    // chosen.
    return Closest(x, y, target, FLT_MAX, [](float distance, float best) { return distance < best; });
}

CInstance* Instance_Furthest(float x, float y, int32_t target)
{
    // Squares are never negative, so starting at -1 lets an instance exactly at the point, with
    // distance 0, still be found.
    return Closest(x, y, target, -1.0f, [](float distance, float best) { return distance > best; });
}

} // namespace

bool Compiled_InstanceExists(ZZObjectBase* self, ZZObjectBase* other, int32_t target)
{
    // Self and other are settled here, since Instance_Count is not given them. Each is judged by
    // its own state, and a struct as self or other does not exist as an instance.
    if (target == -2)
        return SelfOrOtherAlive(other);
    if (target == -1)
        return SelfOrOtherAlive(self);
    return Instance_Count(target) != 0;
}

int32_t Compiled_InstanceNumber(ZZObjectBase* self, ZZObjectBase* other, int32_t target)
{
    if (target == -2)
        return SelfOrOtherAlive(other) ? 1 : 0;
    if (target == -1)
        return SelfOrOtherAlive(self) ? 1 : 0;
    return Instance_Count(target);
}

const BuiltinFunction* Instance_BuiltinRows(size_t* count)
{
    // The last value is the number of arguments, or -1 for the functions that look at argc
    // themselves; the others read their args unchecked, so the number must match what they read.
    // The table is static, so the returned pointer stays valid.
    static const BuiltinFunction kRows[] = {
        {"instance_create_depth", F_InstanceCreateDepth, -1},
        {"instance_create_layer", F_InstanceCreateLayer, -1},
        {"instance_copy", F_InstanceCopy, 1},
        {"instance_change", F_InstanceChange, 2},
        {"instance_destroy", F_InstanceDestroy, -1},
        {"position_destroy", F_PositionDestroy, 2},
        {"position_change", F_PositionChange, 4},
        {"instance_exists", F_InstanceExists, 1},
        {"instance_find", F_InstanceFind, 2},
        {"instance_number", F_InstanceNumber, 1},
        {"instance_nearest", F_InstanceNearest, 3},
        {"instance_furthest", F_InstanceFurthest, 3},
        {"instance_id_get", F_InstanceIdGet, 1},
    };
    *count = std::size(kRows);
    return kRows;
}
