/*
 * Keeps one table of callbacks for each subsystem and lets instance code reach them without
 * linking to their providers. Installers copy a table in; the run and rollback entries are then
 * called through wrappers that test for null and supply a default. The other tables are handed out
 * as they stand, so their callers must test an entry before calling it.
 */
#include "objects/Instance_Hooks.h"

namespace {

struct HookState {
    InstanceRunHooks run{};
    InstanceRollbackHooks rollback{};
    InstanceSpriteHooks sprites{};
    InstanceSkeletonHooks skeletons{};
    InstancePhysicsHooks physics{};
    InstanceDrawHooks draw{};
    InstanceSequenceHooks sequences{};
    PhysicsVariableHooks physicsVariables{};
    bool deprecatedAllowed = true;
};

// Constant-initialised, so an installer run from another file's static initialiser is not
// overwritten later.
HookState g_hooks;

} // namespace

void Instance_SetRunHooks(const InstanceRunHooks& hooks)
{
    // Replaces the whole table: an entry null in the new one drops the earlier callback.
    g_hooks.run = hooks;
}

bool Instance_RoomChangePending()
{
    return g_hooks.run.roomChangePending && g_hooks.run.roomChangePending();
}

void Instance_RequestGameEnd()
{
    if (g_hooks.run.requestGameEnd)
        g_hooks.run.requestGameEnd();
}


int32_t Instance_NextRoomRequest()
{
    // Without the hook the answer equals the hook's own "none", so callers need no separate case.
    return g_hooks.run.nextRoom ? g_hooks.run.nextRoom() : -1;
}

void Instance_SetNextRoomRequest(int32_t room)
{
    if (g_hooks.run.setNextRoom)
        g_hooks.run.setNextRoom(room);
}

double Instance_GameSpeed()
{
    // Callers that divide by the speed must handle 0.
    return g_hooks.run.gameSpeed ? g_hooks.run.gameSpeed() : 0.0;
}

void Instance_SetRollbackHooks(const InstanceRollbackHooks& hooks)
{
    g_hooks.rollback = hooks;
}

bool Instance_RollbackActive()
{
    return g_hooks.rollback.active && g_hooks.rollback.active();
}

int64_t Instance_RollbackFrame()
{
    // 0 can also be a real frame; Instance_RollbackActive tells the two apart.
    return g_hooks.rollback.currentFrame ? g_hooks.rollback.currentFrame() : 0;
}

int64_t Instance_RollbackBackendFrame()
{
    return g_hooks.rollback.confirmedFrame ? g_hooks.rollback.confirmedFrame() : 0;
}

void Instance_SetSpriteHooks(const InstanceSpriteHooks& hooks)
{
    g_hooks.sprites = hooks;
}

const InstanceSpriteHooks& Instance_SpriteHooks()
{
    // Refers to the stored table itself, so a later install shows through a kept reference.
    return g_hooks.sprites;
}

void Instance_SetSkeletonHooks(const InstanceSkeletonHooks& hooks)
{
    g_hooks.skeletons = hooks;
}

const InstanceSkeletonHooks& Instance_SkeletonHooks()
{
    return g_hooks.skeletons;
}

void Instance_SetPhysicsHooks(const InstancePhysicsHooks& hooks)
{
    g_hooks.physics = hooks;
}

const InstancePhysicsHooks& Instance_PhysicsHooks()
{
    return g_hooks.physics;
}

void Instance_SetSequenceHooks(const InstanceSequenceHooks& hooks)
{
    g_hooks.sequences = hooks;
}

const InstanceSequenceHooks& Instance_SequenceHooks()
{
    return g_hooks.sequences;
}

void Instance_SetDrawHooks(const InstanceDrawHooks& hooks)
{
    g_hooks.draw = hooks;
}

const InstanceDrawHooks& Instance_DrawHooks()
{
    return g_hooks.draw;
}

void Instance_SetDeprecatedAllowed(bool allowed)
{
    g_hooks.deprecatedAllowed = allowed;
}

bool Instance_DeprecatedAllowed()
{
    // True until the setter is first called.
    return g_hooks.deprecatedAllowed;
}

void Instance_SetPhysicsVariableHooks(const PhysicsVariableHooks& hooks)
{
    g_hooks.physicsVariables = hooks;
}

const PhysicsVariableHooks& Instance_PhysicsVariableHooks()
{
    return g_hooks.physicsVariables;
}
