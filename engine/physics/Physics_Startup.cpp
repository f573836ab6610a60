#include "physics/Physics_Startup.h"

#include "core/GameHeader.h"
#include "core/Runtime_Error.h"
#include "objects/Instance_Hooks.h"
#include "physics/CPhysicsFixture.h"
#include "physics/CPhysicsWorld.h"
#include "physics/Physics_Variables.h"
#include "rooms/CRoom.h"

namespace {

void ReportKitCheck(const wchar_t* text)
{
    Runtime_Error("%ls", text);
}

// A running room's world: a copy of the source's, else a new one when the source asks for physics, stepped as often
// per second as the game runs frames (the room's speed when the data file gives none).
CPhysicsWorld* CreateRoomWorld(const CRoom* source)
{
    if (source->m_pPhysicsWorld)
        return CPhysicsWorld::CopyConstruct(*source->m_pPhysicsWorld);
    if (!source->m_physicsWorld)
        return nullptr;
    const GameHeader& header = GameHeader_Get();
    const int32_t speed = header.hasGameSpeed ? int32_t(header.gameSpeed) : source->m_speed;
    auto* world = new CPhysicsWorld(source->m_physicsPixToMeters, speed);
    world->SetGravity(float(source->m_physicsGravityX), float(source->m_physicsGravityY));
    return world;
}

void FreeRoomWorld(CPhysicsWorld* world)
{
    delete world;
}

} // namespace

void Physics_InstallHooks()
{
    Instance_SetPhysicsHooks({Physics_CreateBody, Physics_FreeBody});
    Instance_SetPhysicsVariableHooks({PhysicsVariable_Get, PhysicsVariable_Set});
    Room_SetPhysicsHooks({CreateRoomWorld, FreeRoomWorld});
    Kit_SetReport(nullptr);
}

void Physics_Shutdown()
{
    CPhysicsFixture::DeleteAll();
    Kit_SetReport(nullptr);
}

void Physics_SetDebugReports(bool on)
{
    Kit_SetReport(on ? ReportKitCheck : nullptr);
}
