#include "shell/Run_Room.h"

#include "core/Console.h"
#include "core/Debug_MessageQueueHook.h"
#include "core/GC.h"
#include "core/RValue.h"
#include "core/Runtime_Error.h"
#include "core/ZZObjectBase.h"
#include "debug/Debug_Link.h"
#include "input/Gamepad_Devices.h"
#include "input/IO_Startup.h"
#include "input/IO_VirtualKeys.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/Collision_Trees.h"
#include "objects/Event_Dispatch.h"
#include "objects/GameEnd.h"
#include "objects/Instance_Lists.h"
#include "particles/Particle_Effects.h"
#include "particles/Particle_Layers.h"
#include "rooms/CCameraManager.h"
#include "rooms/CLayer.h"
#include "rooms/CRoom.h"
#include "rooms/EffectsManager.h"
#include "rooms/Layer_Manager.h"
#include "rooms/Room_Assets.h"
#include "rooms/Room_Builtins.h"
#include "rooms/Views.h"
#include "script/Builtin_Args.h"
#include "script/Code_Event.h"
#include "script/Code_Main.h"
#include "script/Event_Numbers.h"
#include "script/Variable_RunState.h"
#include "sequences/Sequence_Startup.h"
#include "sequences/TimeSource.h"
#include "shell/CommandLine.h"
#include "shell/GameSave.h"
#include "shell/RunState.h"
#include "shell/Run_Game.h"
#include "shell/Run_Step.h"
#include "shell/Runner_Relaunch.h"
#include "ui/UILayer.h"

#include <iterator>
#include <string>
#include <unordered_map>

namespace {

constexpr int32_t kRefBuffer = 0x8000001;
constexpr uint32_t kOnUILayer = INSTANCE_UI_ROOM_SPACE | INSTANCE_UI_GUI_SPACE;
constexpr uint32_t kNotTravelling = INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_DESTROY_PENDING;

std::vector<CInstance*> g_persistent;
// The name of the data-file layer each travelling instance was on (absent: none).
std::unordered_map<CInstance*, std::string> g_travellerLayers;

void ApplyAndPurge(CRoom* room)
{
    Run_ApplyDeferredChanges();
    room->RemoveDestroyedInstances(false);
}

// A code block of an instance run with the instance as self and other, the current event (object, 14, 0).
void RunInstanceCode(CInstance* instance, CCode* code)
{
    if (!code)
        return;
    CurrentEvent saved = g_CurrentEvent;
    g_CurrentEvent.type = EVENT_PRE_CREATE;
    g_CurrentEvent.subtype = 0;
    g_CurrentEvent.objectIndex = instance->i_objectindex;
    RValue result;
    RValue_InitUnset(&result);
    Code_ExecuteChecked(instance, instance, code, &result);
    RValue_Free(&result);
    g_CurrentEvent = saved;
}

// The room's creation code, with a fresh object as self and other.
void RunRoomCreationCode(CCode* code)
{
    ZZObjectBase* scratch = ZZObjectBase_Alloc(0);
    GCRootScope root(scratch);
    CurrentEvent saved = g_CurrentEvent;
    g_CurrentEvent.objectIndex = -1;
    g_CurrentEvent.type = EVENT_ROOM_CREATION_CODE;
    g_CurrentEvent.subtype = -1;
    RValue result;
    RValue_InitUnset(&result);
    Code_ExecuteChecked(scratch, scratch, code, &result);
    RValue_Free(&result);
    g_CurrentEvent = saved;
}

// --- the end of a room

// The name of the instance's layer in the room, when it is a named (data-file) layer.
void NoteTravellerLayer(CRoom* room, CInstance* instance)
{
    CLayer* layer = Layer_FindById(room, instance->m_layerId);
    if (layer && layer->name)
        g_travellerLayers[instance] = layer->name;
}

// The travelling instances: those on UI layers, and at a room end the persistent ones that are alive.
void CollectTravellers(CRoom* room, bool withPersistent)
{
    g_persistent.clear();
    g_travellerLayers.clear();
    for (CInstance* i = room->m_Active.m_pFirst; i; i = i->m_pNext) {
        bool persistent = withPersistent && (i->m_Instflags & INSTANCE_PERSISTENT) && !(i->m_Instflags & kNotTravelling);
        if ((i->m_Instflags & kOnUILayer) || persistent) {
            g_persistent.push_back(i);
            NoteTravellerLayer(room, i);
        }
    }
    for (CInstance* i = room->m_Deactive.m_pFirst; i; i = i->m_pNext) {
        if (i->m_Instflags & kOnUILayer)
            g_persistent.push_back(i);
    }
    for (CInstance* instance : g_persistent)
        room->UnlinkCarried(instance);
}

// Every body goes, with the joints on it, while the room's world still exists; whichever room comes next gives its
// instances new ones.
void FreeBodies(CRoom* room)
{
    for (CInstance* i = room->m_Active.m_pFirst; i; i = i->m_pNext)
        i->FreePhysicsBody();
    for (CInstance* i = room->m_Deactive.m_pFirst; i; i = i->m_pNext)
        i->FreePhysicsBody();
}

// A persistent room keeps its instances, out of their objects' lists and the id table until it is entered again.
void KeepForReentry(CRoom* room)
{
    for (CInstance* i = room->m_Active.m_pFirst; i; i = i->m_pNext) {
        if (i->m_Instflags & (INSTANCE_PERSISTENT | kOnUILayer | INSTANCE_DESTROYED | INSTANCE_DEACTIVATED))
            continue;
        if (i->m_pListedIn)
            Object_RemoveInstance(i->m_pListedIn, i);
        Instance_RemoveFromIdMap(i);
    }
}

// --- the start of a room

// A kept room entered again: its instances back in their objects' lists and the id table.
void Reenter(CRoom* room)
{
    for (CInstance* i = room->m_Active.m_pFirst; i; i = i->m_pNext) {
        if (!i->m_pListedIn)
            Object_AddInstance(i->m_pObject, i);
        i->RebuildPhysicsBody();
        Instance_AddToIdMap(i);
        i->m_Instflags = (i->m_Instflags & ~uint32_t(INSTANCE_IN_COLLISION_TREE)) | INSTANCE_BBOX_DIRTY;
    }
    for (CInstance* i = room->m_Deactive.m_pFirst; i; i = i->m_pNext) {
        i->RebuildPhysicsBody();
        i->m_Instflags &= ~uint32_t(INSTANCE_IN_COLLISION_TREE);
    }
}

CInstance* ActiveWithId(CRoom* room, int32_t id)
{
    for (CInstance* i = room->m_Active.m_pFirst; i; i = i->m_pNext) {
        if (i->m_id == id)
            return i;
    }
    return nullptr;
}

// A travelling instance enters the room: it takes the place of a placed instance of its id (which takes its state), or
// joins the room itself; either way it gets no creation events.
void PutInTraveller(CRoom* room, CInstance* traveller)
{
    const uint32_t leaving = INSTANCE_IN_COLLISION_TREE;
    if (CInstance* placed = ActiveWithId(room, traveller->m_id)) {
        placed->CopyFrom(traveller, true);
        placed->RebuildPhysicsBody();
        placed->m_Instflags = (placed->m_Instflags & ~(leaving | INSTANCE_ON_LAYER | kOnUILayer)) | INSTANCE_CARRIED_IN;
        // Its tree entry still lies where the placed instance was.
        placed->m_Instflags |= INSTANCE_BBOX_DIRTY;
        placed->QueueTreeUpdate();
        ObjectContainer_Remove(traveller);
        return;
    }
    traveller->RebuildPhysicsBody();
    if (traveller->m_Instflags & INSTANCE_DEACTIVATED) {
        GC_KeepAlive(traveller);
        room->m_Deactive.Append(traveller);
        traveller->m_Instflags |= INSTANCE_IN_DEACTIVATED_LIST;
        Instance_AddToIdMap(traveller);
    } else {
        Object_AddInstance(traveller->m_pObject, traveller);
        room->AddInstance(traveller);
    }
    traveller->m_Instflags = (traveller->m_Instflags & ~leaving) | INSTANCE_BBOX_DIRTY | INSTANCE_CARRIED_IN;
}

// The creation code is skipped while a room change is pending for an instance that does not go on with the game.
bool CodeRuns(const CRoom* room, const CInstance* instance)
{
    if (g_RunState.nextRoom.load() == kNextRoomNone)
        return true;
    return room->m_persistent || (instance->m_Instflags & (INSTANCE_PERSISTENT | kOnUILayer));
}

void CreateInOrder(CRoom* room)
{
    for (int32_t id : room->m_creationOrder) {
        CInstance* instance = Instance_FindById(id);
        if (!instance)
            continue;
        uint32_t& flags = instance->m_Instflags;
        if (flags & INSTANCE_CARRIED_IN) {
            flags &= ~INSTANCE_CARRIED_IN;
            continue;
        }
        if (flags & (INSTANCE_DESTROYED | INSTANCE_DESTROY_PENDING))
            continue;
        PerformEventOwn(instance, instance, EVENT_PRE_CREATE, 0);
        if (CodeRuns(room, instance))
            RunInstanceCode(instance, instance->m_pPreCreateCode);
        flags |= INSTANCE_CREATE_DONE;
        PerformEventOwn(instance, instance, EVENT_CREATE, 0);
        if (CodeRuns(room, instance))
            RunInstanceCode(instance, instance->m_pCreationCode);
    }
    room->m_creationOrder.clear();
    room->m_creationOrder.shrink_to_fit();
}

// What entering a room does once it is current, built or kept: collision trees, cameras, window, layers and the
// travellers.
void SetUpEnteredRoom(CRoom* room)
{
    Collision_RebuildTrees(true);
    g_CameraManager.RoomStart();
    Room_ApplyWindowSize();
    room->AttachPendingLayers();
    tq::uilayer::UILayer_BindAll();
    for (CInstance* traveller : g_persistent)
        PutInTraveller(room, traveller);
    g_persistent.clear();
    g_travellerLayers.clear();
    room->PrepareLayers();
}

// --- the built-ins

void F_GameEnd(RValue&, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    RValue* pointers[1] = {args};
    Compiled_GameEnd(argc > 0 ? 1 : 0, pointers);
}

void F_GameRestart(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Run_RequestGameRestart();
}

void F_GameChange(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (g_RunOptions.wallpaper) {
        Runtime_Error("Error :: %s invalid in a Live Wallpaper\n", "game_change");
        return;
    }
    const char* workingFolder = ZZGS(args, 0);
    const char* arguments = ZZGS(args, 1);
    Runner_Relaunch("", arguments, workingFolder);
}

void F_GameSave(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Game_Save(ZZGS(args, 0));
}

void F_GameLoad(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Game_Load(ZZGS(args, 0));
}

void F_GameSaveBuffer(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Game_SaveBuffer(Arg_RefIndex(args, 0, kRefBuffer, false));
}

void F_GameLoadBuffer(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Game_LoadBuffer(Arg_RefIndex(args, 0, kRefBuffer, false));
}

const BuiltinFunction kRows[] = {
    {"game_end", F_GameEnd, -1},
    {"game_restart", F_GameRestart, 0},
    {"game_load", F_GameLoad, 1},
    {"game_save", F_GameSave, 1},
    {"game_save_buffer", F_GameSaveBuffer, 1},
    {"game_load_buffer", F_GameLoadBuffer, 1},
    {"game_change", F_GameChange, 2},
};

} // namespace

bool Run_HandleRoomChange()
{
    int32_t next = g_RunState.nextRoom.load();
    switch (next) {
    case kNextRoomEndGame:
    case kNextRoomChangeGame:
        g_RunState.running = false;
        return true;
    case kNextRoomRestart:
        Run_Shutdown();
        // A restarted game starts its time sources afresh: new roots, ids from 3 again.
        TimeSource_Shutdown();
        TimeSource_CreateRoots();
        Gamepad_RaiseDiscovered();
        Run_StartGame(true);
        Debug_RearmAfterRestart();
        return false;
    case kNextRoomNone:
        return false;
    default:
        // A code of no meaning is dropped rather than taken for a room.
        if (next < 0)
            g_RunState.nextRoom.store(kNextRoomNone);
        else
            Room_Switch(next);
        return false;
    }
}

void Room_Switch(int32_t room)
{
    Debug_QueueMessage(2, "Room switch from %s to %s", Room_GetName(g_VariableRunState.currentRoom), Room_GetName(room));
    Room_End(false);
    Room_Start(room, false);
}

void Room_End(bool gameEnding)
{
    CRoom* room = Room_GetCurrent();
    if (!room)
        return;
    IO_VirtualKeys_Clear();
    for (const CView& view : room->m_views) {
        if (CCamera* camera = view.cameraId != -1 ? g_CameraManager.GetCamera(view.cameraId) : nullptr)
            camera->keep = room->m_persistent;
    }
    g_CameraManager.RoomEnd();
    ApplyAndPurge(room);
    int32_t saved = g_RunState.nextRoom.exchange(kNextRoomNone);
    Effect_CallRoomEvent("room_end", nullptr, false);
    PerformEventAll(EVENT_OTHER, OTHER_ROOM_END);
    ApplyAndPurge(room);
    if (gameEnding) {
        PerformEventAll(EVENT_OTHER, OTHER_GAME_END);
        ApplyAndPurge(room);
    }
    g_RunState.nextRoom.store(saved);
    ParticleSystem_RoomEnd();
    room->ProcessActivation();
    ActivationChangeSet_Clear();
    FreeBodies(room);
    CollectTravellers(room, true);
    ApplyAndPurge(room);
    if (room->m_persistent)
        KeepForReentry(room);
    else if (Room_GetRunning(g_VariableRunState.currentRoom) == room)
        Room_FreeRunning(g_VariableRunState.currentRoom);
    Collision_ResetTrees();
    Room_SetCurrent(nullptr);
    ActivationChangeSet_Clear();
}

void Room_Start(int32_t index, bool gameStart)
{
    g_RunState.nextRoom.store(kNextRoomNone);
    if (gameStart)
        IO_Clear();
    ParticleEffect_Clear();
    g_VariableRunState.currentRoom = index;
    CRoom* room = Room_GetRunning(index);
    bool built = room == nullptr;
    if (built) {
        room = new CRoom();
        Room_SetRunning(index, room);
        Room_SetCurrent(room);
        room->CopyFrom(Room_GetAsset(index), false, true, g_persistent);
    } else {
        Room_SetCurrent(room);
        Reenter(room);
    }
    SetUpEnteredRoom(room);
    ParticleSystem_RoomStart();
    if (built)
        CreateInOrder(room);
    ApplyAndPurge(room);
    if (gameStart) {
        PerformEventAll(EVENT_OTHER, OTHER_GAME_START);
        ApplyAndPurge(room);
    }
    if (built && room->m_pCreationCode)
        RunRoomCreationCode(room->m_pCreationCode);
    PerformEventAll(EVENT_OTHER, OTHER_ROOM_START);
    Effect_CallRoomEvent("room_start", nullptr, false);
    ApplyAndPurge(room);
}

void Room_LeaveForLoad()
{
    if (CRoom* room = Room_GetCurrent())
        CollectTravellers(room, false);
}

void Room_EnterLoaded(int32_t index)
{
    CRoom* room = Room_GetRunning(index);
    Room_SetCurrent(room);
    Reenter(room);
    SetUpEnteredRoom(room);
}

std::vector<CInstance*>& Run_PersistentInstances()
{
    return g_persistent;
}

void Compiled_GameEnd(int argc, RValue** args)
{
    if (argc > 0)
        Run_SetExitCode(RValue_ToInt32(args[0]));
    if (GameEnd_Running())
        return;
    Run_GameEndScripts();
    g_DebugConsole.Output("###game_end###%d\n", Run_GetExitCode());
}

const BuiltinFunction* Run_GameRows(size_t* count)
{
    *count = std::size(kRows);
    return kRows;
}
