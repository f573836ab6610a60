/*
 * Moves instances into, between and out of a room's active and deactivated lists, keeping the id
 * table, the layers, the object lists and the collision state in step with them. New instances go
 * through Enter and then onto a layer. Destruction and deactivation only set flags, which
 * RemoveDestroyedInstances and ProcessActivation later turn into list changes, so code walking the
 * lists meets flagged instances until those passes run. The purge relies on the shared counters in
 * g_InstanceCounters to know whether there is work and when to stop. The current room and the
 * physics hooks are plain globals kept here.
 */
#include "rooms/CRoom.h"

#include "core/GC.h"
#include "core/Runtime_Error.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/Collision_Trees.h"
#include "objects/Event_Dispatch.h"
#include "objects/Instance_Hooks.h"
#include "objects/ManagedObjectGuard.h"
#include "rooms/Layer_Manager.h"
#include "script/Event_Numbers.h"

namespace {

CRoom* g_currentRoom = nullptr;

constexpr uint32_t kCollisionInterest = OBJECT_COLLISION_EVENTS | OBJECT_COLLISION_QUERIED;
constexpr int32_t kPurgeRebuildThreshold = 250;

// An object whose ancestor takes part in collisions keeps its instances where the collision queries find them.
void InheritCollisionInterest(CObject* object)
{
    // An object with either bit is left as it is, so after the first marked instance later ones of
    // the same object stop here.
    if (!object || (object->m_flags & kCollisionInterest))
        return;
    // The nearest ancestor with either bit decides, and only the object itself is changed. With a
    // grandparent that has collision events and a parent with neither bit, the child gets the
    // queried mark and the parent stays unmarked.
    for (CObject* a = object->m_pParent; a; a = a->m_pParent) {
        if (a->m_flags & kCollisionInterest) {
            object->m_flags |= OBJECT_COLLISION_QUERIED;
            return;
        }
    }
}

// Alive, last in the active list, in the id table.
void Enter(CRoom& room, CInstance* instance)
{
    GC_KeepAlive(instance);
    room.m_Active.Append(instance);
    Instance_AddToIdMap(instance);
}

CInstanceList& ListHolding(CRoom& room, const CInstance* instance)
{
    // The flag names the list, not INSTANCE_DEACTIVATED, which can already have changed while the
    // instance waits for ProcessActivation to move it.
    return (instance->m_Instflags & INSTANCE_IN_DEACTIVATED_LIST) ? room.m_Deactive : room.m_Active;
}

// The rollback session's deferred destructions whose frame is due.
int32_t PerformDueDestructions(CRoom& room, bool fromRollback)
{
    // The comparison below is strict, so in rollback at frame 10 due is 11: a destruction set for
    // frame 10 runs and one for frame 11 waits.
    int64_t due = fromRollback ? Instance_RollbackFrame() + 1 : Instance_RollbackBackendFrame();
    int32_t performed = 0;
    for (CInstance* instance = room.m_Active.m_pFirst; instance && g_InstanceCounters.deferredDestroys > 0;
         instance = instance->m_pNext) {
        uint32_t& flags = instance->m_Instflags;
        if (!(flags & INSTANCE_DESTROY_PENDING) || instance->m_pendingDestroyFrame >= due)
            continue;
        // Mark and counter go down together before any event runs, which keeps the loop's stop
        // condition matched to the marks still set.
        flags &= ~uint32_t(INSTANCE_DESTROY_PENDING);
        --g_InstanceCounters.deferredDestroys;
        ++performed;
        if (flags & INSTANCE_DESTROY_PENDING_EVENTS) {
            CInstance::DestroyWithEvents(instance);
            continue;
        }
        PerformEventOwn(instance, instance, EVENT_CLEAN_UP, 0);
        // Set along with the purge count, so that the purge following in the same
        // RemoveDestroyedInstances call also takes this instance.
        flags |= INSTANCE_DESTROYED;
        ++g_InstanceCounters.purgeCount;
    }
    return performed;
}

// Every destroyed instance of the list leaves the room; the number left to find goes down.
void PurgeList(CRoom& room, CInstanceList& list, int32_t& remaining)
{
    for (CInstance* instance = list.m_pFirst; instance && remaining > 0;) {
        // Read first because DeleteInstance unlinks the instance.
        CInstance* next = instance->m_pNext;
        if (instance->m_Instflags & INSTANCE_DESTROYED) {
            room.DeleteInstance(instance, true);
            --remaining;
        }
        instance = next;
    }
}

} // namespace

CRoom::CRoom(const char* name) : m_pName(name)
{
    Reset();
}

CRoom::~CRoom()
{
    // Runs before the base class destructors, so the world goes while the room's layers still
    // exist.
    FreePhysicsWorld();
}

void CRoom::AddInstance(CInstance* instance)
{
    Enter(*this, instance);
    Layer_AddInstance(this, instance);
    InheritCollisionInterest(instance->m_pObject);
    Instance_RefreshCollision(instance);
}

namespace {

// Refused before anything is made, so that nothing is left half in the lists.
bool ManagedRefused(int32_t objectIndex)
{
    const CObject* object = Object_FindByIndex(objectIndex);
    // An unknown object index is not refused here, so creation goes on with it.
    if (!object || !(object->m_flags & OBJECT_MANAGED) || g_ManagedObjectGuard.readOnlyDepth <= 0)
        return false;
    Runtime_Error("Unable to create managed object during draw or destroy event and before the rollback start "
                  "event. %s",
                  g_ManagedObjectGuard.reason);
    return true;
}

} // namespace

CInstance* CRoom::CreateInstanceAtDepth(float x, float y, int32_t depth, int32_t objectIndex)
{
    if (ManagedRefused(objectIndex))
        return nullptr;
    auto* instance = new CInstance(x, y, Instance_TakeNextId(), objectIndex, true);
    // The depth must be set before AddInstance, which may pick the layer by it.
    instance->i_depth = float(depth);
    instance->RebuildPhysicsBody();
    AddInstance(instance);
    return instance;
}

CInstance* CRoom::CreateInstanceOnLayer(float x, float y, CLayer* layer, int32_t objectIndex)
{
    if (!layer || ManagedRefused(objectIndex))
        return nullptr;
    auto* instance = new CInstance(x, y, Instance_TakeNextId(), objectIndex, true);
    instance->i_depth = float(layer->depth);
    instance->RebuildPhysicsBody();
    // Enter is called directly instead of AddInstance, because the layer is given and must not be
    // chosen by depth.
    Enter(*this, instance);
    Layer_AddInstanceToLayer(this, layer, instance, 0);
    InheritCollisionInterest(instance->m_pObject);
    Instance_RefreshCollision(instance);
    return instance;
}

CLayer* CRoom::FindLayerById(int32_t id)
{
    return Layer_FindById(this, id);
}

CLayer* CRoom::FindLayerByName(const char* name)
{
    return Layer_FindByName(this, name);
}

void CRoom::RemoveDestroyedInstances(bool fromRollback)
{
    if (g_InstanceCounters.deferredDestroys > 0)
        PerformDueDestructions(*this, fromRollback);
    // Read after the due destructions, which can raise the count.
    int32_t remaining = g_InstanceCounters.purgeCount;
    // Many at once: one rebuild costs less than as many removals from the trees.
    const bool rebuild = remaining > kPurgeRebuildThreshold;
    // With 250 waiting the trees are updated one by one, with 251 they are dropped. The choice is
    // fixed beforehand because remaining counts down during the purge.
    if (rebuild)
        Collision_DropTrees();
    if (remaining > 0)
        PurgeList(*this, m_Active, remaining);
    // Only what the active list did not account for is still looked for here.
    if (remaining > 0)
        PurgeList(*this, m_Deactive, remaining);
    if (rebuild)
        Collision_RebuildTrees(false);
    g_InstanceCounters.purgeCount = 0;
}

void CRoom::DeleteInstance(CInstance* instance, bool dropKeepAlive)
{
    Layer_RemoveInstance(this, instance);
    Instance_RemoveFromIdMap(instance);
    // Looked up while the list flag is still set; clearing it earlier would select the active list
    // for a deactivated instance.
    CInstanceList& list = ListHolding(*this, instance);
    instance->Free();
    if (dropKeepAlive)
        ObjectContainer_Remove(instance);
    list.Unlink(instance);
    instance->m_Instflags &= ~uint32_t(INSTANCE_IN_DEACTIVATED_LIST);
}

void CRoom::UnlinkCarried(CInstance* instance)
{
    if (!(instance->m_Instflags & INSTANCE_UI_ROOM_SPACE))
        Layer_RemoveInstance(this, instance);
    Instance_RemoveFromIdMap(instance);
    Instance_RemoveFromActiveLists(instance);
    if (instance->m_pListedIn)
        Object_RemoveInstance(instance->m_pListedIn, instance);
    ListHolding(*this, instance).Unlink(instance);
    instance->m_Instflags &= ~uint32_t(INSTANCE_IN_DEACTIVATED_LIST);
}

void CRoom::ProcessActivation()
{
    // Activations go first. An instance moved here has INSTANCE_DEACTIVATED clear, so the second
    // loop passes over it and none moves twice in one call.
    for (CInstance* instance = m_Deactive.m_pFirst; instance;) {
        CInstance* next = instance->m_pNext;
        if (!(instance->m_Instflags & INSTANCE_DEACTIVATED)) {
            m_Deactive.Unlink(instance);
            m_Active.Append(instance);
            instance->m_Instflags &= ~uint32_t(INSTANCE_IN_DEACTIVATED_LIST);
            if (!instance->m_pListedIn)
                Object_AddInstance(instance->m_pObject, instance);
            // Called once the lists and the flag agree, so the element is placed by the instance's
            // new state.
            Layer_ReorderInstanceElement(this, instance);
        }
        instance = next;
    }
    for (CInstance* instance = m_Active.m_pFirst; instance;) {
        // Append relinks the instance into the other list, so its old successor has to be saved.
        CInstance* next = instance->m_pNext;
        if (instance->m_Instflags & INSTANCE_DEACTIVATED) {
            m_Active.Unlink(instance);
            m_Deactive.Append(instance);
            if (instance->m_pListedIn)
                Object_RemoveInstance(instance->m_pListedIn, instance);
            instance->m_Instflags |= INSTANCE_IN_DEACTIVATED_LIST;
            Layer_ReorderInstanceElement(this, instance);
        }
        instance = next;
    }
}

namespace {
// Both pointers are null until hooks are set, so a caller has to test them before calling.
RoomPhysicsHooks g_physicsHooks{};
} // namespace

void Room_SetPhysicsHooks(const RoomPhysicsHooks& hooks)
{
    g_physicsHooks = hooks;
}

const RoomPhysicsHooks& Room_PhysicsHooks()
{
    // Refers to the global itself, so a reference kept by a caller shows hooks set later.
    return g_physicsHooks;
}

CRoom* Room_GetCurrent()
{
    return g_currentRoom;
}

void Room_SetCurrent(CRoom* room)
{
    // The pointer changes first, so both calls below already find the new room as current, or null
    // between rooms.
    g_currentRoom = room;
    Layer_ElementMapChanged();
    Instance_SetCurrentRoom(room);
}
