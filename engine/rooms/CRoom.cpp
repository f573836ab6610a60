#include "rooms/CRoom.h"

#include "core/GC.h"
#include "objects/CInstance.h"
#include "objects/Instance_Lists.h"

#include <algorithm>

namespace {
CRoom* g_currentRoom = nullptr;

const std::vector<CInstance*>* CurrentInstances()
{
    return g_currentRoom ? &g_currentRoom->m_activeInstances : nullptr;
}

void LeaveCurrent(CInstance* instance)
{
    if (g_currentRoom)
        g_currentRoom->RemoveInstance(instance);
}

} // namespace

CRoom::CRoom(const char* name) : m_pName(name) {}

void CRoom::AddInstance(CInstance* instance)
{
    m_activeInstances.push_back(instance);
    GC_KeepAlive(instance);
}

void CRoom::RemoveInstance(CInstance* instance)
{
    auto at = std::find(m_activeInstances.begin(), m_activeInstances.end(), instance);
    if (at == m_activeInstances.end())
        return;
    m_activeInstances.erase(at);
    ObjectContainer_Remove(instance);
}

CRoom* Room_GetCurrent()
{
    return g_currentRoom;
}

void Room_SetCurrent(CRoom* room)
{
    // A room becomes current only here, so the instances see the current room whenever there is one.
    Instance_SetRoomHooks(InstanceRoomHooks{CurrentInstances, LeaveCurrent});
    g_currentRoom = room;
}
