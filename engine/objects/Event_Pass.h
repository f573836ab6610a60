// An event pass: for each object listed for the event (ObjectEventLists: the objects that have it, inherited or
// their own), each instance in that object's own instance list that is alive (none of 0x100003) and was made
// before the pass. The caller advances the pass counter once and hands the value read; the next link is read before
// the instance is visited, so a visit may make or mark instances (they stay listed until the deferred changes and the
// purge). Main thread only.
#pragma once

#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/Event_Dispatch.h"

#include <cstdint>

template <typename Visit>
void Event_VisitListed(int32_t type, int32_t subtype, int64_t pass, Visit visit)
{
    const ObjectEventList& list = ObjectLists_Get(type, subtype);
    for (int32_t i = 0; i < list.count; ++i) {
        CObject* object = Object_FindByIndex(list.items[i]);
        for (CObjectInstanceNode* node = object ? object->m_instances.m_pHead : nullptr; node;) {
            CObjectInstanceNode* next = node->m_pNext;
            CInstance* instance = node->m_pInstance;
            if (instance->IsAlive() && instance->m_creationStamp <= pass)
                visit(instance, object);
            node = next;
        }
    }
}

// The pass of one event: the counter advances, then every listed instance gets the event.
template <typename Visit>
void Event_RunPass(int32_t type, int32_t subtype, Visit visit)
{
    Event_VisitListed(type, subtype, Event_AdvancePassStamp(), visit);
}
