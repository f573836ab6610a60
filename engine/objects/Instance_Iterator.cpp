/*
 * Walks the instances a target number designates, as a small state machine: Init picks the
 * starting mode, Current gives the instance under the cursor, and Next moves the cursor of the
 * mode in force. For an object index the mode only moves forward, from the object's list through
 * the two pending lists to the deactivated list or the end. The cursor skips unsuitable pending
 * entries inside Current, not inside Next, so each Next has to follow a Current; two in a row
 * could pass over an instance untested.
 */
#include "objects/Instance_Iterator.h"

#include "core/GC.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/Instance_Lists.h"

void InstanceIterator::Init(int32_t target, ZZObjectBase* self, ZZObjectBase* other, bool includeDeactivated)
{
    *this = InstanceIterator{};
    m_target = target;
    m_includeDeactivated = includeDeactivated;
    switch (target) {
    case -1:
        m_mode = MODE_SINGLE;
        m_pSingle = self;
        return;
    case -2:
        m_mode = MODE_SINGLE;
        m_pSingle = other;
        return;
    case -5:
        m_mode = MODE_SINGLE;
        m_pSingle = GC_GetGlobalObject();
        return;
    case -3: {
        CRoomInstances* room = Instance_CurrentRoom();
        m_mode = MODE_ALL;
        m_pActive = room ? room->m_Active.m_pFirst : nullptr;
        return;
    }
    default:
        break;
    }
    if (target >= INSTANCE_FIRST_ID) {
        m_mode = MODE_SINGLE;
        m_pSingle = Instance_FindById(target);
        return;
    }
    m_pObject = Object_FindByIndex(target);
    // An index without an object keeps the MODE_END that the reset gave, so the first Current
    // returns null.
    if (!m_pObject)
        return;
    m_pNode = m_pObject->m_descendantInstances.m_pHead;
    // A node without an instance ends the list just as a missing node does. The pending lists are
    // walked even then, because an instance just changed into this object is not in its list yet.
    if (m_pNode && m_pNode->m_pInstance)
        m_mode = MODE_OBJECT_LIST;
    else
        EnterPendingLists();
}

ZZObjectBase* InstanceIterator::Current()
{
    switch (m_mode) {
    case MODE_SINGLE:
        return m_pSingle;
    case MODE_ALL:
        return m_pActive;
    case MODE_OBJECT_LIST:
        return m_pNode->m_pInstance;
    case MODE_CHANGED_OBJECTS:
    case MODE_ACTIVATION_SET:
    case MODE_DEACTIVATED_LIST:
        return ScanPending();
    default:
        return nullptr;
    }
}

void InstanceIterator::Next()
{
    switch (m_mode) {
    case MODE_SINGLE:
        m_pSingle = nullptr;
        return;
    case MODE_ALL:
        if (m_pActive)
            m_pActive = m_pActive->m_pNext;
        return;
    case MODE_OBJECT_LIST:
        m_pNode = m_pNode->m_pNext;
        if (!m_pNode || !m_pNode->m_pInstance)
            EnterPendingLists();
        return;
    case MODE_CHANGED_OBJECTS:
    case MODE_ACTIVATION_SET:
        ++m_position;
        return;
    case MODE_DEACTIVATED_LIST:
        if (m_pDeactive)
            m_pDeactive = m_pDeactive->m_pNext;
        return;
    default:
        return;
    }
}

bool InstanceIterator::Matches(const CInstance* instance) const
{
    // Tests the object the instance has now. ChangeObject sets it at once, so a waiting instance
    // already matches under its new object.
    return Object_IsOrDescendsFrom(instance->m_pObject, m_target);
}

void InstanceIterator::EnterPendingLists()
{
    m_mode = MODE_CHANGED_OBJECTS;
    m_position = 0;
}

// Moves forward to the next matching instance of the pending lists (and then of the deactivated list) and gives it.
ZZObjectBase* InstanceIterator::ScanPending()
{
    if (m_mode == MODE_CHANGED_OBJECTS) {
        const std::vector<CInstance*>& changed = ChangedObjectList_Items();
        // A hit leaves m_position where it is, so repeated calls of Current give the same instance
        // until Next steps past it.
        for (; m_position < int32_t(changed.size()); ++m_position) {
            if (Matches(changed[size_t(m_position)]))
                return changed[size_t(m_position)];
        }
        m_mode = MODE_ACTIVATION_SET;
        m_position = 0;
    }
    if (m_mode == MODE_ACTIVATION_SET) {
        const std::vector<CInstance*>& activation = ActivationChangeSet_Items();
        for (; m_position < int32_t(activation.size()); ++m_position) {
            CInstance* instance = activation[size_t(m_position)];
            // The set also holds instances waiting to leave the active list; the flag lets through
            // only those that stand in the deactivated one.
            if ((instance->m_Instflags & INSTANCE_IN_DEACTIVATED_LIST) && Matches(instance))
                return instance;
        }
        CRoomInstances* room = Instance_CurrentRoom();
        if (!m_includeDeactivated || !room) {
            m_mode = MODE_END;
            return nullptr;
        }
        m_mode = MODE_DEACTIVATED_LIST;
        m_pDeactive = room->m_Deactive.m_pFirst;
    }
    for (; m_pDeactive; m_pDeactive = m_pDeactive->m_pNext) {
        if (Matches(m_pDeactive))
            return m_pDeactive;
    }
    return nullptr;
}
