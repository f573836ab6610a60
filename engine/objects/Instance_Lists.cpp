/*
 * Keeps the current room pointer, the links of a room's two instance lists and the changes that
 * wait until a pass is over, and searches these lists for scripts. The CInstance methods here set
 * flags and fields at once but only queue the list moves: ChangeObject records the new object, and
 * Instance_ApplyObjectChanges later relinks the instance. All pending lists live in the one
 * g_pending and hold plain pointers, so Free takes an instance out of them before anything else.
 */
#include "objects/Instance_Lists.h"

#include "core/Hash.h"
#include "core/RValue.h"
#include "core/Runtime_Error.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"

#include <algorithm>

namespace {

// An unordered set that keeps its element order in a vector: positions stay valid for an iteration while nothing
// leaves it, and a removal moves the last element into the gap.
class InstanceSet {
public:
    void Add(CInstance* instance)
    {
        if (m_position.Find(instance))
            return;
        m_position.Insert(instance, int32_t(m_items.size()));
        m_items.push_back(instance);
    }
    void Remove(CInstance* instance)
    {
        int32_t* at = m_position.Find(instance);
        if (!at)
            return;
        // The index is copied out first, since `at` points at the value held by the map entry that
        // is removed next.
        size_t index = size_t(*at);
        m_position.Remove(instance);
        // With A, B, C and A removed, C is copied to index 0 and its position entered again as 0,
        // then the tail is popped, leaving C, B. When the last element itself leaves, only the pop
        // is needed. Loops over Items by index must therefore not remove on the way.
        if (index + 1 != m_items.size()) {
            m_items[index] = m_items.back();
            m_position.Insert(m_items[index], int32_t(index));
        }
        m_items.pop_back();
    }
    void Clear()
    {
        m_items.clear();
        m_position.Clear();
    }
    const std::vector<CInstance*>& Items() const { return m_items; }

private:
    std::vector<CInstance*> m_items;
    CHashMap<CInstance*, int32_t> m_position{8};
};

struct PendingLists {
    InstanceSet activation;
    std::vector<CInstance*> changedObjects;
    std::vector<CInstance*> layerChanges;
};

PendingLists g_pending;
CRoomInstances* g_currentRoom = nullptr;

void Erase(std::vector<CInstance*>& list, CInstance* instance)
{
    auto at = std::find(list.begin(), list.end(), instance);
    if (at != list.end())
        list.erase(at);
}

void MarkListsChanged()
{
    if (g_currentRoom) {
        g_currentRoom->m_activeListChanged = true;
        g_currentRoom->m_deactiveListChanged = true;
    }
}

} // namespace

// --- a room's lists

void CInstanceList::Append(CInstance* instance)
{
    // Both links are overwritten without a look at their old values, so the instance must have
    // been unlinked from its former list before.
    instance->m_pNext = nullptr;
    instance->m_pPrevious = m_pLast;
    if (m_pLast)
        m_pLast->m_pNext = instance;
    else
        m_pFirst = instance;
    m_pLast = instance;
    ++m_count;
}

bool CInstanceList::Holds(const CInstance* instance) const
{
    // The links are shared by both lists: an instance with a predecessor, or the first, is in the list that the
    // caller chose by its flag 0x80000.
    return instance == m_pFirst || instance->m_pPrevious != nullptr;
}

bool CInstanceList::Unlink(CInstance* instance)
{
    if (!Holds(instance))
        return false;
    (instance->m_pPrevious ? instance->m_pPrevious->m_pNext : m_pFirst) = instance->m_pNext;
    (instance->m_pNext ? instance->m_pNext->m_pPrevious : m_pLast) = instance->m_pPrevious;
    // Holds takes a set m_pPrevious as proof of membership, so a link left behind would make an
    // instance outside both lists look listed.
    instance->m_pNext = nullptr;
    instance->m_pPrevious = nullptr;
    --m_count;
    return true;
}

void Instance_SetCurrentRoom(CRoomInstances* room)
{
    g_currentRoom = room;
}

CRoomInstances* Instance_CurrentRoom()
{
    return g_currentRoom;
}

// --- the pending lists

void ActivationChangeSet_Add(CInstance* instance)
{
    g_pending.activation.Add(instance);
}

const std::vector<CInstance*>& ActivationChangeSet_Items()
{
    return g_pending.activation.Items();
}

void ActivationChangeSet_Clear()
{
    g_pending.activation.Clear();
}

const std::vector<CInstance*>& ChangedObjectList_Items()
{
    return g_pending.changedObjects;
}

void Instance_ApplyObjectChanges()
{
    // Nothing called from this loop may queue a further instance, because growing the vector would
    // invalidate the loop. The flag is cleared along with the list so that the next ChangeObject
    // queues the instance again.
    for (CInstance* instance : g_pending.changedObjects) {
        instance->ApplyObjectChange();
        instance->m_Instflags &= ~uint32_t(INSTANCE_OBJECT_CHANGED);
    }
    g_pending.changedObjects.clear();
}

void LayerChangeList_Add(CInstance* instance)
{
    if (std::find(g_pending.layerChanges.begin(), g_pending.layerChanges.end(), instance) ==
        g_pending.layerChanges.end())
        g_pending.layerChanges.push_back(instance);
}

const std::vector<CInstance*>& LayerChangeList_Items()
{
    return g_pending.layerChanges;
}

void LayerChangeList_Clear()
{
    g_pending.layerChanges.clear();
}

void Instance_RemoveFromActiveLists(CInstance* instance)
{
    g_pending.activation.Remove(instance);
    Erase(g_pending.layerChanges, instance);
    // The flag mirrors membership of the changed-object list, which spares the linear search for
    // instances that never changed; flag and entry have to go together.
    if (instance->m_Instflags & INSTANCE_OBJECT_CHANGED) {
        Erase(g_pending.changedObjects, instance);
        instance->m_Instflags &= ~uint32_t(INSTANCE_OBJECT_CHANGED);
    }
}

// --- the instance's side of the pending changes

void CInstance::ChangeObject(int32_t objectIndex)
{
    // The flag keeps the list free of duplicates: a second change before the deferred pass only
    // replaces the object, and the instance keeps its first place in the order.
    if (!(m_Instflags & INSTANCE_OBJECT_CHANGED))
        g_pending.changedObjects.push_back(this);
    m_Instflags |= INSTANCE_OBJECT_CHANGED;
    RemoveTreeEntry();
    i_objectindex = objectIndex;
    m_pObject = Object_FindByIndex(objectIndex);
    if (!m_pObject)
        return;
    SetMaskIndex(m_pObject->m_maskIndex);
    SetSolid(m_pObject->m_flags & OBJECT_SOLID);
    // Visible and persistent are taken over from the new object both ways, so a value that a
    // script had set on the instance before the change is lost.
    m_Instflags = (m_pObject->m_flags & OBJECT_VISIBLE) ? (m_Instflags | INSTANCE_VISIBLE)
                                                        : (m_Instflags & ~uint32_t(INSTANCE_VISIBLE));
    m_Instflags = (m_pObject->m_flags & OBJECT_PERSISTENT) ? (m_Instflags | INSTANCE_PERSISTENT)
                                                           : (m_Instflags & ~uint32_t(INSTANCE_PERSISTENT));
    SetSprite(m_pObject->m_spriteIndex);
    RebuildPhysicsBody();
    m_Instflags |= INSTANCE_BBOX_DIRTY;
    QueueTreeUpdate();
}

void CInstance::ApplyObjectChange()
{
    // A deactivated instance is in no object's lists: the room's activation puts it into its current object's.
    if (!m_pListedIn || m_pListedIn == m_pObject)
        return;
    Object_RemoveInstance(m_pListedIn, this);
    Object_AddInstance(m_pObject, this);
}

void CInstance::Deactivate()
{
    // The set says only that an instance needs a look, not which way it goes. Activate followed by
    // Deactivate on an instance in the deactivated list leaves it in the set with
    // INSTANCE_DEACTIVATED set again, so whoever works through the set must go by the flags.
    if (!(m_Instflags & INSTANCE_IN_DEACTIVATED_LIST))
        ActivationChangeSet_Add(this);
    uint32_t before = m_Instflags;
    m_Instflags |= INSTANCE_DEACTIVATED;
    if (m_Instflags != before)
        MarkListsChanged();
}

void CInstance::Activate()
{
    if (m_Instflags & INSTANCE_IN_DEACTIVATED_LIST)
        ActivationChangeSet_Add(this);
    // This has to be tested before the flag is cleared below; an instance that was active already
    // queues no tree update.
    if (m_Instflags & INSTANCE_DEACTIVATED)
        QueueTreeUpdate();
    uint32_t before = m_Instflags;
    m_Instflags &= ~uint32_t(INSTANCE_DEACTIVATED);
    if (m_Instflags != before)
        MarkListsChanged();
}

void CInstance::SetDeactivated(bool deactivated)
{
    uint32_t flags = deactivated ? (m_Instflags | INSTANCE_DEACTIVATED) : (m_Instflags & ~uint32_t(INSTANCE_DEACTIVATED));
    // Here the flag alone decides: without a change nothing is queued, and with one the instance
    // joins the set whichever room list it stands in.
    if (flags == m_Instflags)
        return;
    m_Instflags = flags;
    if (!deactivated)
        QueueTreeUpdate();
    ActivationChangeSet_Add(this);
    MarkListsChanged();
}

void CInstance::Free()
{
    Instance_RemoveFromActiveLists(this);
    RemoveTreeEntry();
    // The list to leave is that of m_pListedIn, not m_pObject: with an object change still
    // pending, the instance is linked under its old object.
    if (m_pListedIn)
        Object_RemoveInstance(m_pListedIn, this);
    m_pObject = nullptr;
}

// --- finding instances

namespace {

CInstance* FirstActiveMatching(const std::vector<CInstance*>& list, int32_t objectIndex)
{
    for (CInstance* instance : list) {
        if (instance->IsActive() && Object_IsOrDescendsFrom(instance->m_pObject, objectIndex))
            return instance;
    }
    return nullptr;
}

CInstance* FirstActiveInRoom(int32_t objectIndex)
{
    for (CInstance* i = g_currentRoom ? g_currentRoom->m_Active.m_pFirst : nullptr; i; i = i->m_pNext) {
        if (i->IsActive() && Object_IsOrDescendsFrom(i->m_pObject, objectIndex))
            return i;
    }
    return nullptr;
}

CInstance* FirstActiveOfObject(const CObject* object)
{
    for (CObjectInstanceNode* node = object->m_descendantInstances.m_pHead; node; node = node->m_pNext) {
        if (node->m_pInstance->IsActive())
            return node->m_pInstance;
    }
    return nullptr;
}

} // namespace

CInstance* Instance_FindByIdOrObject(int32_t number)
{
    CObject* object = number < INSTANCE_FIRST_ID ? Object_FindByIndex(number) : nullptr;
    CInstance* found = nullptr;
    if (object) {
        found = FirstActiveOfObject(object);
        // Each later search that finds something replaces the earlier result. The room's active
        // list therefore wins over the changed-object list, and that one over the object's own
        // list.
        if (CInstance* changed = FirstActiveMatching(g_pending.changedObjects, number))
            found = changed;
        if (CInstance* inRoom = FirstActiveInRoom(number))
            found = inRoom;
    }
    // A small number can still be an id: when 12 names no object, or one without an active
    // instance, it is looked up as instance 12. Negative numbers are not tried as ids.
    if (!found && number >= 0)
        found = Instance_FindById(number);
    if (!found) {
        const char* name = object && object->m_pName ? object->m_pName : "(null)";
        Runtime_Error("Unable to find any instance for object index '%d' name '%s'", number, name);
    }
    return found;
}

ZZObjectBase* RValue_GetInstance(const RValue* value)
{
    switch (value->Kind()) {
    case VALUE_OBJECT:
        return value->obj;
    case VALUE_NUMBER:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
        break;
    case VALUE_REF: {
        // The upper 32 bits of the payload hold the reference's type. Types other than asset and
        // instance give null here, without a search and without an error.
        int32_t type = int32_t(uint64_t(value->v64) >> 32);
        if (type != REFTYPE_ASSET && type != REFTYPE_INSTANCE)
            return nullptr;
        break;
    }
    default:
        return nullptr;
    }
    return Instance_FindByIdOrObject(int32_t(RValue_ToInt64(value)));
}

CInstance* Instance_IdGet(int32_t i)
{
    if (i < 0)
        return nullptr;
    for (CInstance* instance = g_currentRoom ? g_currentRoom->m_Active.m_pFirst : nullptr; instance;
         instance = instance->m_pNext) {
        // The count drops only when IsActive is true, so inactive instances use up no index: with
        // active, inactive, active in the list, index 1 is the third one. Instance_ActiveCount
        // applies the same test, which makes 0 to count - 1 the valid indices.
        if (instance->IsActive() && i-- == 0)
            return instance;
    }
    return nullptr;
}

int32_t Instance_ActiveCount()
{
    int32_t count = 0;
    for (CInstance* i = g_currentRoom ? g_currentRoom->m_Active.m_pFirst : nullptr; i; i = i->m_pNext)
        count += i->IsActive() ? 1 : 0;
    return count;
}
