/*
 * Drives a rollback game from the shell's step callback. Each step polls the session, gathers
 * input and then either updates a game that has not started, with managed objects locked, or lets
 * RunningStep raise the start event, create the player objects and advance one frame. All parts
 * share g_Rollback, and the game's random generator is swapped in around everything but drawing.
 * Rollback_AdvanceFrame runs one synchronised frame, including a room change. Stopping only sets
 * flags; the next step callback does the teardown through Rollback_Reset.
 */
#include "core/Console.h"
#include "core/GC.h"
#include "core/Random.h"
#include "core/Runtime_Error.h"
#include "core/Struct.h"
#include "core/Timing.h"
#include "core/ZZObjectBase.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/Event_Dispatch.h"
#include "objects/Instance_Hooks.h"
#include "objects/ManagedObjectGuard.h"
#include "rollback/RollbackContext.h"
#include "rollback/RollbackDeserializer.h"
#include "rollback/RollbackInput.h"
#include "rollback/RollbackSerializer.h"
#include "rollback/RollbackSession.h"
#include "rollback/Rollback_Frame.h"
#include "rollback/Rollback_Hooks.h"
#include "rollback/TQSessionListener.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Manager.h"
#include "script/Event_Numbers.h"

#include <cstring>

namespace {

void Rollback_CreatePlayerObjects();

} // namespace

RollbackContext g_Rollback;

namespace {

constexpr const char* kBeforeStart = "Managed object can't be changed before the game has started";
constexpr const char* kDuringDraw = "Managed object can't be changed during the draw event";

// The managed-object write lock: while up, managed instances refuse changes with the reason.
class WriteLock {
public:
    explicit WriteLock(const char* reason) : m_previous(g_ManagedObjectGuard.reason)
    {
        ++g_ManagedObjectGuard.readOnlyDepth;
        g_ManagedObjectGuard.reason = reason;
    }
    // Locks nest: with a second lock inside a first, the depth goes 1, 2, 1 and the outer reason
    // comes back. A copy would lower the depth twice, so copying is deleted.
    ~WriteLock()
    {
        --g_ManagedObjectGuard.readOnlyDepth;
        g_ManagedObjectGuard.reason = m_previous;
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

private:
    const char* m_previous;
};

// The game's generator in place of the outside one, and back.
RandomState g_outside;

// Must be paired with LeaveGameRandom. Entering twice in a row would overwrite the saved outside
// state with the game's own, and the outside sequence would be lost.
void EnterGameRandom()
{
    Random_GetState(&g_outside);
    Random_SetState(&g_Rollback.gameRandomState);
    g_RandomSeedLock = true;
}

void LeaveGameRandom()
{
    g_RandomSeedLock = false;
    Random_GetState(&g_Rollback.gameRandomState);
    Random_SetState(&g_outside);
}

ZZObjectBase* StartStruct(bool firstStart)
{
    ZZObjectBase* s = ZZObjectBase_Alloc(8);
    Struct_InitObject(s);
    s->AddReal("num_players", g_Rollback.numPlayers, 0);
    s->AddReal("player_id", g_Rollback.localPlayerId, 0);
    s->AddBool("first_start", firstStart, 0);
    // Only the first start can report a late join; the starts raised after a room change pass
    // false.
    s->AddBool("late_join", firstStart ? g_Rollback.lateJoin : false, 0);
    return s;
}

void RaiseStart(bool firstStart)
{
    g_Rollback.eventId = 0;
    // The parameter must be in place before the event is performed, as the event's code runs
    // inside the next call.
    Rollback_SetEventParam(StartStruct(firstStart));
    PerformEventAll(EVENT_OTHER, OTHER_ROLLBACK_START);
}

void AdvanceOrGiveInput()
{
    // With no local player (-1) there is no input to hand in, so the frame advances at once.
    // Otherwise the frame runs only if the session accepts the local input; if it refuses, this
    // step leaves the game where it is and the next step tries again.
    if (g_Rollback.localPlayerId == -1) {
        Rollback_AdvanceFrame();
        return;
    }
    const uint8_t* local = RollbackInput_GatherLocal();
    if (RollbackSession_AddLocalInput(g_Rollback.localPlayerId, local, RollbackInput_GetSize()) == ROLLBACK_OK)
        Rollback_AdvanceFrame();
}

void RunningStep()
{
    if (!g_Rollback.firstStartPosted) {
        // Set before the event is raised, so the first start is raised once even if this step ends
        // early below.
        g_Rollback.firstStartPosted = true;
        RaiseStart(true);
        // If the start event asked for another room, the step ends here. playerObjectsPending is
        // left as it was, so the next step carries on from the player objects.
        if (Instance_NextRoomRequest() != -1)
            return;
    }
    if (g_Rollback.playerObjectsPending) {
        g_Rollback.playerObjectsPending = false;
        Rollback_CheckPersistentReferences();
        if (!g_Rollback.lateJoin)
            Rollback_CreatePlayerObjects();
    }
    AdvanceOrGiveInput();
}

} // namespace

// Holds one event struct at a time: the former one is taken out of the object container before the
// new one is kept alive for the collector. Null just lets go of the former one.
void Rollback_SetEventParam(ZZObjectBase* param)
{
    if (g_Rollback.eventParam)
        ObjectContainer_Remove(g_Rollback.eventParam);
    g_Rollback.eventParam = param;
    if (param)
        GC_KeepAlive(param);
}

void Rollback_StepCallback(void*)
{
    const RollbackShellHooks& shell = Rollback_Hooks();
    // The teardown runs here, at the start of a step, before anything uses the session.
    if (g_Rollback.sessionStopped) {
        Rollback_Reset();
        return;
    }
    if (!g_RollbackSession)
        return;
    EnterGameRandom();
    shell.framePrologue();
    RollbackSession_Poll();
    // A value above 0 is a deadline in microseconds. Until it passes, a step still polls the
    // session and collects, but takes no input, runs no frame and draws nothing. This early return
    // must also put the outside generator back.
    if (g_Rollback.resyncWaitUntil > 0) {
        if (Timing_GetTimeMicros() < g_Rollback.resyncWaitUntil) {
            shell.collectPhase();
            LeaveGameRandom();
            return;
        }
        g_Rollback.resyncWaitUntil = 0;
    }
    shell.inputPhase();
    if (!g_Rollback.gameRunning) {
        WriteLock lock(kBeforeStart);
        shell.update();
    } else {
        RunningStep();
    }
    // Drawing uses the outside generator, so random numbers drawn there do not move the game's
    // sequence, which must not depend on how often a machine draws.
    LeaveGameRandom();
    {
        WriteLock lock(kDuringDraw);
        shell.drawPhase();
    }
    EnterGameRandom();
    shell.collectPhase();
    LeaveGameRandom();
}

// Runs one frame with the session's synchronised inputs and returns true only if the frame counter
// and the session both moved on. The order matters: inputs, update, stop check, sync or room
// request, counter, room change, session.
bool Rollback_AdvanceFrame()
{
    const RollbackShellHooks& shell = Rollback_Hooks();
    int32_t flags = 0;
    if (RollbackSession_SynchronizeInput(RollbackInput_GetSynced(), RollbackInput_GetAllSize(), &flags) != 0)
        return false;
    RollbackInput_Commit();
    shell.update();
    // Events run by the update may have stopped the session, so nothing below may touch it.
    if (g_Rollback.sessionStopped)
        return false;
    int32_t nextRoom = Instance_NextRoomRequest();
    // A sync asked for by the game leaves the counter alone and drops any room request, so the
    // same frame is run again and can ask for the room anew.
    if (g_Rollback.syncRequested) {
        g_ReleaseConsole.Output("sync_on_frame called from user, so rerun frame: %d.\n",
                                int32_t(g_Rollback.currentFrame));
        g_Rollback.syncRequested = false;
        Instance_SetNextRoomRequest(-1);
        return false;
    }
    if (nextRoom != -1) {
        // The room changes only if the session can sync on this frame. At frame 41 with room 3
        // requested, success moves the counter to 42 and then changes the room; failure keeps 41,
        // clears the request to -1 and returns false.
        if (RollbackSession_SyncOnFrame(true) != 0) {
            g_ReleaseConsole.Output("Failed sync_on_frame: %ld, skip changing rooms to %d and rerun the frame.\n",
                                    long(g_Rollback.currentFrame), nextRoom);
            Instance_SetNextRoomRequest(-1);
            return false;
        }
        g_ReleaseConsole.Output("Success sync_on_frame: %ld, change room to %d.\n", long(g_Rollback.currentFrame),
                                nextRoom);
    }
    ++g_Rollback.currentFrame;
    // The instances' hooks get the new frame before the room change, so instances created or
    // destroyed during it are dealt with under the new frame number.
    Rollback_SetCurrentFrame(g_Rollback.currentFrame);
    Rollback_SetConfirmedFrame(RollbackSession_GetConfirmedFrame());
    if (nextRoom != -1) {
        if (shell.handleRoomChange())
            return false;
        Rollback_CheckPersistentReferences();
        Rollback_CreatePlayerObjects();
        RaiseStart(false);
    }
    // The session moves on last, when the new room, its player objects and the start event are
    // done.
    RollbackSession_AdvanceFrame();
    return true;
}

namespace {

void Rollback_CreatePlayerObjects()
{
    g_ReleaseConsole.Output("Creating %d player objects in room.\n", int32_t(g_Rollback.playerInstances.size()));
    CRoom* room = Room_GetCurrent();
    const char* name = g_Rollback.playerLayerName.empty() ? "Instances" : g_Rollback.playerLayerName.c_str();
    CLayer* layer = room ? Layer_FindByName(room, name) : nullptr;
    if (!layer) {
        Runtime_Error("Could not get the layer to create players. You should pass layer name to the "
                      "rollback_define_player function or create Instances layer.");
        return;
    }
    // The player numbers are copied first because each creation writes to playerInstances and runs
    // game events, which could disturb a loop over the map itself.
    std::vector<int32_t> players;
    for (const auto& [player, instance] : g_Rollback.playerInstances)
        players.push_back(player);
    for (int32_t player : players)
        Rollback_CreatePlayerObject(layer, player);
}

} // namespace

void Rollback_CreatePlayerObject(CLayer* layer, int32_t player)
{
    g_ReleaseConsole.Output("Creating player object for player %d.\n", player);
    if (g_Rollback.playerObject == -1) {
        g_ReleaseConsole.Output("If player objects are created manually, make sure they are managed or multiplayer "
                                "may not work correctly.\n");
        return;
    }
    if (!Object_Exists(g_Rollback.playerObject)) {
        g_ReleaseConsole.Output("Could not find the provided player object: %d.\n", g_Rollback.playerObject);
        return;
    }
    CRoom* room = Room_GetCurrent();
    CInstance* instance = room ? room->CreateInstanceOnLayer(0, 0, layer, g_Rollback.playerObject) : nullptr;
    if (!instance)
        return;
    if (!(instance->m_Instflags & INSTANCE_MANAGED))
        Runtime_Error("Player objects must be managed when running multiplayer games.");
    g_Rollback.playerInstances[player] = instance->m_id;
    auto info = g_Rollback.playerInfo.find(player);
    bool local = g_Rollback.numPlayers == 1 || g_Rollback.sessionType == SESSION_SYNC_TEST;
    RollbackPlayer empty;
    // Refers to the stored record or to the empty one, so the fields below can be read either way.
    // It is last used before the events run.
    const RollbackPlayer& record = info != g_Rollback.playerInfo.end() ? info->second : empty;
    if (info != g_Rollback.playerInfo.end())
        instance->AddString("player_name", record.name.c_str(), 0);
    else if (local)
        instance->AddString("player_name", ("local player " + std::to_string(player)).c_str(), 0);
    else
        Runtime_Error("Failed to get user info for player_id %d.", player);
    instance->AddReal("player_id", player, 0);
    instance->AddBool("player_local", player == g_Rollback.localPlayerId, 0);
    instance->AddString("player_avatar_url", record.avatarUrl.c_str(), 0);
    instance->AddReal("player_avatar_sprite", info != g_Rollback.playerInfo.end() ? record.avatarSprite : 0, 0);
    instance->AddString("player_user_id", record.userId.c_str(), 0);
    instance->AddString("player_type", record.guest ? "Guest" : "User", 0);
    RValue prefs;
    RValue_InitUndefined(&prefs);
    auto stored = g_Rollback.playerPrefs.find(player);
    if (stored != g_Rollback.playerPrefs.end())
        PlayerPrefs_Deserialize(stored->second, &prefs);
    // Stays undefined when nothing was stored for the player.
    instance->AddValue("player_prefs", &prefs, 0);
    RValue_Free(&prefs);
    // The player variables are set before both events, so Pre-Create and Create code can read
    // them. The created flag goes up between the two.
    PerformEventOwn(instance, instance, EVENT_PRE_CREATE, 0);
    instance->m_Instflags |= INSTANCE_CREATE_DONE;
    PerformEventOwn(instance, instance, EVENT_CREATE, 0);
}

void Rollback_SetPlayerStatus(int32_t player, const char* status)
{
    auto info = g_Rollback.playerInfo.find(player);
    if (info != g_Rollback.playerInfo.end())
        info->second.status = status;
}

// Only raises flags, because it can be reached from within a running frame: Rollback_AdvanceFrame
// sees sessionStopped after its update and leaves, and the next step callback resets.
void Rollback_StopGame()
{
    g_Rollback.sessionStopped = true;
    g_Rollback.gameRunning = false;
}

void Rollback_Reset()
{
    g_ReleaseConsole.Output("Resetting the game state\n");
    RollbackSession_Delete();
    // Settings and the game's generator state are carried over; everything else falls back to the
    // context's defaults.
    RollbackContext fresh;
    fresh.playerObject = g_Rollback.playerObject;
    fresh.playerLayerName = g_Rollback.playerLayerName;
    fresh.displayEvents = g_Rollback.displayEvents;
    fresh.manualStart = g_Rollback.manualStart;
    fresh.randomInput = g_Rollback.randomInput;
    fresh.useLateJoin = g_Rollback.useLateJoin;
    fresh.inputFrameDelay = g_Rollback.inputFrameDelay;
    fresh.extraLatency = g_Rollback.extraLatency;
    fresh.gameRandomState = g_Rollback.gameRandomState;
    // Must come before the assignment, which would overwrite the pointer and leave the old struct
    // held with no way to release it.
    Rollback_SetEventParam(nullptr);
    g_Rollback = std::move(fresh);
    Rollback_Hooks().setStepCallback(nullptr, nullptr, 0);
    Rollback_SetActive(false);
    Rollback_SetCurrentFrame(0);
    Rollback_SetConfirmedFrame(-1);
    g_RandomSeedLock = false;
    RollbackInput_Clear();
}

void Rollback_PlatformMessage(const char*, ...) {}

// Fails without touching the record when the value needs more bytes than the buffer holds; an
// exact fit passes. For a 40-byte value, size becomes 40 and the rest of the buffer is zero, so no
// old bytes remain behind it.
bool PlayerPrefs_Serialize(const RValue* value, PlayerPrefsRecord* record)
{
    StateWriter out;
    Rollback_WriteLoneValue(out, value);
    if (out.Position() > sizeof record->data)
        return false;
    std::memset(record->data, 0, sizeof record->data);
    std::memcpy(record->data, out.Data(), out.Position());
    record->size = uint32_t(out.Position());
    record->set = 1;
    return true;
}

void PlayerPrefs_Deserialize(const PlayerPrefsRecord& record, RValue* result)
{
    // An unset record, or a size beyond the buffer, gives undefined, which keeps the read within
    // data.
    if (!record.set || record.size > sizeof record.data) {
        RValue_SetUndefined(result);
        return;
    }
    Rollback_ReadLoneValue(record.data, record.size, result);
}
