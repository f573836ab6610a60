/*
 * Gives scripts the rollback functions and variables, and turns their calls into settings in
 * g_Rollback and calls on the session. Settings are gathered first, and many of them are refused
 * once a game was created or joined. Creating a game locks them, picks the session type, fills in
 * the default input, starts a backend and then adds the players with their default preferences.
 * From then on the functions mostly read g_Rollback, which holds the player records, the
 * preferences and the running flag. The tables at the end tie script names to handlers.
 */
#include "rollback/Rollback_Builtins.h"

#include "assets/Sprite_Dynamic.h"
#include "assets/Sprite_Table.h"
#include "core/Code_Variable.h"
#include "core/Console.h"
#include "core/RValue.h"
#include "core/Random.h"
#include "core/Runtime_Error.h"
#include "core/Struct.h"
#include "core/ZZObjectBase.h"
#include "objects/CInstance.h"
#include "objects/Collision_Trees.h"
#include "objects/ManagedObjectGuard.h"
#include "rollback/RollbackContext.h"
#include "rollback/RollbackInput.h"
#include "rollback/RollbackSession.h"
#include "rollback/Rollback_Frame.h"
#include "rollback/Rollback_Hooks.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"
#include "script/Variable_BuiltIn_Rows.h"

#include <iterator>
#include <string>

namespace {

// The web-games service's API host: none is built in (a launch parameter names it); no local session calls it.
constexpr const char* kApiHost = "";
// Handed to the sync test, whose constructor ignores it.
constexpr const char* kGameName = "tovrick";

std::string& ApiHost()
{
    // Made on first use and kept for the whole run; rollback_create_game replaces it when the
    // api_env launch parameter is given.
    static std::string host = kApiHost;
    return host;
}

#define ROLLBACK_BUILTIN(name) void name(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)

// A setting made once a game was created or joined raises "<name> must be called before ..." and changes nothing.
bool TooLate(const char* name)
{
    if (!g_Rollback.sessionCreated)
        return false;
    Runtime_Error("%s must be called before rollback_create_game and rollback_join_game.", name);
    return true;
}

bool Present(int argc, RValue* args, int n)
{
    // An argument passed as undefined counts as left out, so a script can skip an optional one.
    // The count is tested first, so args is not read past its end.
    return argc > n && args[n].Kind() != VALUE_UNDEFINED && args[n].Kind() != VALUE_UNSET;
}

ZZObjectBase* StructOrInstance(RValue* args, int n)
{
    // Other object kinds, such as methods, give null, and the callers then leave the input
    // definition as it was.
    if (args[n].Kind() != VALUE_OBJECT || !args[n].obj)
        return nullptr;
    return args[n].obj->m_kind == OBJECT_KIND_STRUCT || args[n].obj->m_kind == OBJECT_KIND_INSTANCE ? args[n].obj
                                                                                                     : nullptr;
}

void SessionCreatedSteps()
{
    // From here on TooLate refuses the settings. rollback_leave_game takes back the guard and the
    // collision change; it does not itself touch sessionCreated or the seed lock.
    g_Rollback.sessionCreated = true;
    g_ManagedObjectGuard.on = true;
    Collision_ExcludeManagedInstances();
    g_RandomSeedLock = true;
}

void CreateLocalPlayer(int32_t index, bool guest)
{
    // The map makes the record when it is missing and otherwise hands back the old one, which is
    // why the avatar address and user id are cleared explicitly.
    RollbackPlayer& player = g_Rollback.playerInfo[index];
    player.index = index;
    player.name = "player " + std::to_string(index);
    player.avatarUrl.clear();
    player.status = "JOINED";
    player.guest = guest;
    player.userId.clear();
    // Each call makes a new sprite, with a default circle drawn into it, as a local player has no
    // picture of its own.
    player.avatarSprite = Sprite_Create(nullptr);
    Sprite_CreateDefaultCircle(player.avatarSprite);
}

void DefaultPrefsFor(int32_t player, bool forPlayer)
{
    // Without defaults nothing is sent, and the backend then refuses to start until
    // rollback_set_player_prefs has delivered some.
    if (!g_Rollback.defaultPrefs.set)
        return;
    const PlayerPrefsRecord& p = g_Rollback.defaultPrefs;
    // The single-player backend does not support the call that names a player, and the sync test's
    // plain call always means player 0, so the caller has to choose the matching form.
    int32_t r = forPlayer ? RollbackSession_SetPlayerPrefsFor(p.data, int32_t(p.size), player)
                          : RollbackSession_SetPlayerPrefs(p.data, int32_t(p.size));
    if (r != ROLLBACK_OK)
        Runtime_Error("rollback_create_game failed to set the default player preferences.");
}

// Preferences serialised into a record; a value too large for the record is refused.
bool SerializePrefs(const RValue* value, PlayerPrefsRecord* record, const char* name)
{
    if (PlayerPrefs_Serialize(value, record))
        return true;
    Runtime_Error("%s: the preferences take more than %d bytes once encoded.", name, kPlayerPrefsBytes);
    return false;
}

ROLLBACK_BUILTIN(F_UseManualStart)
{
    if (!TooLate("rollback_use_manual_start"))
        g_Rollback.manualStart = true;
}

ROLLBACK_BUILTIN(F_UseLateJoin)
{
    if (!TooLate("rollback_use_late_join"))
        g_Rollback.useLateJoin = true;
}

ROLLBACK_BUILTIN(F_Chat)
{
    if (g_Rollback.sessionType == SESSION_MULTIPLAYER && !g_Rollback.serverAssigned) {
        Runtime_Error("Could not call rollback_chat before fully connected to the game. Try waiting for the "
                      "rollback_game_info event.");
        return;
    }
    if (argc > 0)
        ZZGS(args, 0);
    if (argc > 1)
        ZZGI32(args, 1);
}

ROLLBACK_BUILTIN(F_UsePlayerPrefs)
{
    if (TooLate("rollback_use_player_prefs"))
        return;
    // The flag is set even when the default value is missing or too large; the backend reads it at
    // creation and then waits for preferences before it starts.
    g_Rollback.usePlayerPrefs = true;
    if (argc > 0)
        SerializePrefs(&args[0], &g_Rollback.defaultPrefs, "rollback_use_player_prefs");
}

ROLLBACK_BUILTIN(F_SetPlayerPrefs)
{
    if (!g_Rollback.usePlayerPrefs) {
        Runtime_Error("rollback_use_player_prefs must be called before rollback_set_player_prefs.");
        return;
    }
    if (g_Rollback.gameRunning) {
        Runtime_Error("rollback_set_player_prefs has to be called before rollback_start_game.");
        return;
    }
    // Serialised before the destination is chosen, so a value that is too large is refused in the
    // same way with or without a session.
    PlayerPrefsRecord record;
    if (!SerializePrefs(argc > 0 ? &args[0] : nullptr, &record, "rollback_set_player_prefs"))
        return;
    // With no session to send to yet, the record becomes the default, and DefaultPrefsFor sends it
    // when the game is created. In a running sync test session the direct call below reaches
    // player 0 only.
    if (!g_RollbackSession || (g_Rollback.sessionType == SESSION_MULTIPLAYER && !g_Rollback.serverAssigned)) {
        g_Rollback.defaultPrefs = record;
        return;
    }
    if (RollbackSession_SetPlayerPrefs(record.data, int32_t(record.size)) != ROLLBACK_OK)
        Runtime_Error("rollback_set_player_prefs failed to set the preferences.");
}

ROLLBACK_BUILTIN(F_GetPlayerPrefs)
{
    if (!g_Rollback.usePlayerPrefs) {
        Runtime_Error("rollback_use_player_prefs must be called before rollback_get_player_prefs.");
        return;
    }
    int32_t player = Present(argc, args, 0) ? ZZGI32(args, 0) : g_Rollback.localPlayerId;
    // Before the server has assigned the players, the local player's own preferences exist only as
    // the default, so they are answered from there.
    if (g_Rollback.sessionType == SESSION_MULTIPLAYER && !g_Rollback.serverAssigned && g_Rollback.defaultPrefs.set &&
        player == g_Rollback.localPlayerId) {
        PlayerPrefs_Deserialize(g_Rollback.defaultPrefs, &result);
        return;
    }
    auto found = g_Rollback.playerPrefs.find(player);
    // A player whose preferences have not been recorded gives undefined and no error.
    if (found == g_Rollback.playerPrefs.end()) {
        BuiltinResult_Undefined(&result);
        return;
    }
    PlayerPrefs_Deserialize(found->second, &result);
}

ROLLBACK_BUILTIN(F_DefinePlayer)
{
    int32_t object = ZZGI32(args, 0);
    // Naming the same object again is allowed after creation, so one define call may run
    // repeatedly; only a change of object is refused.
    if (object != g_Rollback.playerObject && TooLate("rollback_define_player"))
        return;
    g_Rollback.playerObject = object;
    // Without a string here, an earlier layer name stays in force.
    if (argc > 1 && args[1].Kind() == VALUE_STRING)
        g_Rollback.playerLayerName = ZZGS(args, 1);
}

ROLLBACK_BUILTIN(F_DefineInput)
{
    // The sync test backend takes the input size once, when it is built, so the layout of the
    // input must be settled before that.
    if (TooLate("rollback_define_input"))
        return;
    if (ZZObjectBase* definition = argc > 0 ? StructOrInstance(args, 0) : nullptr)
        RollbackInput_Define(definition);
}

ROLLBACK_BUILTIN(F_DefineMockInput)
{
    if (TooLate("rollback_define_mock_input"))
        return;
    if (ZZObjectBase* definition = argc > 1 ? StructOrInstance(args, 1) : nullptr)
        RollbackInput_DefineMock(ZZGI32(args, 0), definition);
}

ROLLBACK_BUILTIN(F_DefineInputFrameDelay)
{
    g_Rollback.inputFrameDelay = ZZGI32(args, 0);
    // The value is kept first because the call has no effect without a session. Both local
    // backends answer it as unsupported, and the result is not looked at.
    RollbackSession_SetFrameDelay(g_Rollback.inputFrameDelay);
}

ROLLBACK_BUILTIN(F_DefineExtraNetworkLatency)
{
    g_Rollback.extraLatency = ZZGI32(args, 0);
    RollbackSession_SetExtraLatency(g_Rollback.extraLatency);
}

void StartSyncTest(int32_t players)
{
    // Events fire twice because each checked frame is simulated once normally and once more in the
    // replay.
    g_ReleaseConsole.Output("Starting in local synctest mode, all events will fire twice.\n");
    if (g_Rollback.displayEvents)
        Rollback_PlatformMessage("Starting in local synctest mode, all events will fire twice.");
    // The backend must exist before the calls below, which otherwise return ROLLBACK_NO_SESSION
    // and change nothing.
    RollbackSession_StartSyncTest(Rollback_GetSessionListener(), kGameName, players, RollbackInput_GetSize(),
                                  g_Rollback.manualStart, g_Rollback.usePlayerPrefs);
    // A new backend starts with random input on, so a script's earlier choice to turn it off has
    // to be passed again.
    RollbackSession_SetRandomInput(g_Rollback.randomInput);
    Rollback_Hooks().setStepCallback(Rollback_StepCallback, nullptr, 0);
    Rollback_SetActive(true);
    g_Rollback.localPlayerId = 0;
    for (int32_t i = 0; i < players; ++i) {
        // The player record is made before the preferences go out, since sending them raises an
        // event at the listener at once.
        CreateLocalPlayer(i, i > 0);
        int32_t handle = 0;
        // Player numbers count from 1 and indices from 0: index 2 is added as type 1, number 3,
        // and gets handle 2 back. The handle therefore equals the index and is not kept.
        RollbackSession_AddPlayer({i == 0 ? 0 : 1, i + 1}, &handle);
        DefaultPrefsFor(i, true);
    }
}

void StartSinglePlayer()
{
    g_ReleaseConsole.Output("Starting in single player mode.\n");
    if (g_Rollback.displayEvents)
        Rollback_PlatformMessage("Starting in single player mode.");
    // No input size or random setting is passed: this backend merges one player's input and hands
    // it straight back.
    RollbackSession_StartSinglePlayer(Rollback_GetSessionListener(), g_Rollback.manualStart,
                                      g_Rollback.usePlayerPrefs);
    Rollback_Hooks().setStepCallback(Rollback_StepCallback, nullptr, 0);
    g_Rollback.localPlayerId = 0;
    CreateLocalPlayer(0, false);
    int32_t handle = 0;
    RollbackSession_AddPlayer({0, 1}, &handle);
    DefaultPrefsFor(0, false);
}

ROLLBACK_BUILTIN(F_CreateGame)
{
    SessionCreatedSteps();
    auto* instance = self && self->m_kind == OBJECT_KIND_INSTANCE ? static_cast<CInstance*>(self) : nullptr;
    // Only a warning: the game is created all the same.
    if (!instance || !(instance->m_Instflags & INSTANCE_MANAGED))
        g_ReleaseConsole.Output("Warning: Function rollback_create_game is called from an unmanaged instance.\n");
    std::string host = Rollback_GetLaunchParameter("api_env");
    if (!host.empty())
        ApiHost() = host;
    int32_t players = ZZGI32(args, 0);
    g_Rollback.numPlayers = players;
    if (players < 1 || players > 4) {
        Runtime_Error("rollback_create_game, number of players set to %d but must be in the range 1 to 4.", players);
        return;
    }
    // A missing second argument means the sync test. So (2) and (2, true) start a sync test with
    // two players, (1, false) single player, and (3, false) asks for multiplayer.
    bool syncTest = !Present(argc, args, 1) || ZZGB(args, 1);
    g_Rollback.sessionType = syncTest ? SESSION_SYNC_TEST : players == 1 ? SESSION_SINGLE_PLAYER : SESSION_MULTIPLAYER;
    // This has to come before the start, because StartSyncTest reads the input size that results.
    RollbackInput_SetDefaults();
    switch (g_Rollback.sessionType) {
    case SESSION_SYNC_TEST:
        StartSyncTest(players);
        break;
    case SESSION_SINGLE_PLAYER:
        StartSinglePlayer();
        break;
    case SESSION_MULTIPLAYER:
        Runtime_Error("Multiplayer rollback is only supported in the velvetweb target.");
        break;
    default:
        Runtime_Error("Failed to create a game (unknown session type).");
        break;
    }
}

ROLLBACK_BUILTIN(F_JoinGame)
{
    SessionCreatedSteps();
    g_ReleaseConsole.Output("Warning: You can only join multiplayer games in the velvetweb target.\n");
    // The result is always false, so a script can tell that it has not joined a game.
    RValue_Free(&result);
    RValue_InitBool(&result, false);
}

ROLLBACK_BUILTIN(F_StartGame)
{
    // This only asks for the start: the backend begins at its next poll. When preferences are in
    // use but none were sent the request is refused without an error, and the script may call
    // again.
    if (g_RollbackSession && !g_Rollback.gameRunning)
        RollbackSession_StartGame();
}

ROLLBACK_BUILTIN(F_LeaveGame)
{
    // The guard and the collision trees go back to treating managed instances like the others
    // before the game itself is stopped.
    g_ManagedObjectGuard.on = false;
    Collision_IncludeManagedInstances();
    Rollback_StopGame();
}

// The player of rollback_get_input and rollback_get_info: the argument, else the calling instance's player_id.
bool PlayerArgument(ZZObjectBase* self, int argc, RValue* args, const char* what, int32_t* player)
{
    *player = 0;
    if (Present(argc, args, 0)) {
        *player = ZZGI32(args, 0);
        return true;
    }
    RValue* cell = self ? self->FindVarSlotByName("player_id") : nullptr;
    // A variable that exists but was never set counts as missing.
    if (!cell || cell->Kind() == VALUE_UNSET) {
        Runtime_Error("Could not find player_id on this instance, you need to pass it in to %s().", what);
        return true;
    }
    *player = int32_t(RValue_ToReal(cell));
    return true;
}

ROLLBACK_BUILTIN(F_GetInput)
{
    RValue_Free(&result);
    // The result becomes a null object first, so the early exit below still hands back a defined
    // value.
    RValue_InitObject(&result, nullptr);
    if (!g_Rollback.gameRunning) {
        Runtime_Error("Do not read player input before the game has started. Call to rollback_get_input().");
        return;
    }
    int32_t player = 0;
    PlayerArgument(self, argc, args, "rollback_get_input", &player);
    RollbackInput_ToStruct(&result, player, g_Rollback.sessionType == SESSION_SYNC_TEST);
}

ROLLBACK_BUILTIN(F_GetInfo)
{
    RValue_Free(&result);
    RValue_InitObject(&result, nullptr);
    if (!g_Rollback.gameRunning) {
        Runtime_Error("Do not read player info before the game has started. Call to rollback_get_info().");
        return;
    }
    int32_t player = 0;
    PlayerArgument(self, argc, args, "rollback_get_info", &player);
    ZZObjectBase* s = ZZObjectBase_Alloc(8);
    Struct_InitObject(s);
    // The struct is handed over before the range check, so a bad player_id yields an empty struct,
    // whereas calling too early yields a null object.
    RValue_InitObject(&result, s);
    if (player < 0 || player >= g_Rollback.numPlayers) {
        Runtime_Error("Info player_id %d is out of range.", player);
        return;
    }
    auto found = g_Rollback.playerInfo.find(player);
    RollbackPlayer empty;
    empty.avatarSprite = 0;
    const RollbackPlayer& record = found != g_Rollback.playerInfo.end() ? found->second : empty;
    // A player without a record gets a made-up name in local sessions, such as "local player 2";
    // with several players in multiplayer that is an error, as the name should have come from the
    // service.
    if (found != g_Rollback.playerInfo.end())
        s->AddString("player_name", record.name.c_str(), 0);
    else if (g_Rollback.sessionType != SESSION_MULTIPLAYER || g_Rollback.numPlayers == 1)
        s->AddString("player_name", ("local player " + std::to_string(player)).c_str(), 0);
    else
        Runtime_Error("Failed to get user info for player_id %d.", player);
    s->AddString("player_avatar_url", record.avatarUrl.c_str(), 0);
    s->AddInt("player_avatar_sprite", record.avatarSprite, 0);
    s->AddString("player_type", record.guest ? "Guest" : "User", 0);
    s->AddString("player_user_id", record.userId.c_str(), 0);
}

ROLLBACK_BUILTIN(F_UseRandomInput)
{
    g_Rollback.randomInput = ZZGB(args, 0);
    // Applies at once to a running sync test, from the next frame that is not a replay. Before a
    // game exists only the stored value counts, and StartSyncTest passes it on.
    RollbackSession_SetRandomInput(g_Rollback.randomInput);
}

ROLLBACK_BUILTIN(F_DisplayEvents)
{
    // Calling it without an argument turns the display on.
    g_Rollback.displayEvents = !Present(argc, args, 0) || ZZGB(args, 0);
}

ROLLBACK_BUILTIN(F_SyncOnFrame)
{
    // True with either local backend and false without a session. In the sync test it exempts the
    // current frame and the next from comparison; in single player it does nothing.
    bool synced = g_RollbackSession && RollbackSession_SyncOnFrame(true) == ROLLBACK_OK;
    RValue_Free(&result);
    RValue_InitBool(&result, synced);
}

// The names are what scripts call, so changing one breaks them. Handlers with optional arguments
// still check argc themselves.
const BuiltinFunction kRows[] = {
    {"rollback_use_manual_start", F_UseManualStart, 0},
    {"rollback_use_late_join", F_UseLateJoin, 0},
    {"rollback_chat", F_Chat, 2},
    {"rollback_use_player_prefs", F_UsePlayerPrefs, 1},
    {"rollback_set_player_prefs", F_SetPlayerPrefs, 1},
    {"rollback_get_player_prefs", F_GetPlayerPrefs, 1},
    {"rollback_define_player", F_DefinePlayer, 1},
    {"rollback_define_input", F_DefineInput, 1},
    {"rollback_define_mock_input", F_DefineMockInput, 1},
    {"rollback_define_input_frame_delay", F_DefineInputFrameDelay, 1},
    {"rollback_define_extra_network_latency", F_DefineExtraNetworkLatency, 1},
    {"rollback_create_game", F_CreateGame, 1},
    {"rollback_join_game", F_JoinGame, 1},
    {"rollback_start_game", F_StartGame, 1},
    {"rollback_leave_game", F_LeaveGame, 1},
    {"rollback_get_input", F_GetInput, 1},
    {"rollback_get_info", F_GetInfo, 1},
    {"rollback_use_random_input", F_UseRandomInput, 1},
    {"rollback_display_events", F_DisplayEvents, 1},
    {"rollback_sync_on_frame", F_SyncOnFrame, 1},
};

// --- the variables

bool GV_CurrentFrame(ZZObjectBase*, int32_t, RValue* result)
{
    RValue_Free(result);
    RValue_InitInt64(result, g_Rollback.currentFrame);
    return true;
}

bool GV_ConfirmedFrame(ZZObjectBase*, int32_t, RValue* result)
{
    RValue_Free(result);
    // Gives -1 without a session. In the sync test the value is one higher in a frame's replay
    // than in its first pass, so game state that depends on it can itself cause a mismatch.
    RValue_InitInt64(result, RollbackSession_GetConfirmedFrame());
    return true;
}

bool GV_EventId(ZZObjectBase*, int32_t, RValue* result)
{
    RValue_Free(result);
    RValue_InitInt64(result, g_Rollback.eventId);
    return true;
}

bool GV_EventParam(ZZObjectBase*, int32_t, RValue* result)
{
    RValue_Free(result);
    RValue_InitObject(result, g_Rollback.eventParam);
    return true;
}

bool GV_GameRunning(ZZObjectBase*, int32_t, RValue* result)
{
    RValue_Free(result);
    RValue_InitBool(result, g_Rollback.gameRunning);
    return true;
}

bool GV_ApiServer(ZZObjectBase*, int32_t, RValue* result)
{
    // The launch parameter is read again here because ApiHost() takes it over only in
    // rollback_create_game; a script may read this variable before that.
    std::string host = Rollback_GetLaunchParameter("api_env");
    BuiltinResult_String(result, ("https://" + (host.empty() ? ApiHost() : host)).c_str());
    return true;
}

const BuiltinVariableRow kVariableRows[] = {
    {"rollback_current_frame", GV_CurrentFrame, nullptr}, {"rollback_confirmed_frame", GV_ConfirmedFrame, nullptr},
    {"rollback_event_id", GV_EventId, nullptr},           {"rollback_event_param", GV_EventParam, nullptr},
    {"rollback_game_running", GV_GameRunning, nullptr},   {"rollback_api_server", GV_ApiServer, nullptr},
};

} // namespace

void Rollback_RegisterBuiltins()
{
    // Must run before scripts look these functions up; a new function needs only a row in kRows.
    for (const BuiltinFunction& row : kRows)
        Function_Add(row.name, row.handler, row.argc, 0);
}

// The count is taken from the table, so an added row is picked up by itself. A const at namespace
// scope is private to its source file unless declared extern beforehand, so other files depend on
// such a declaration in the header.
const BuiltinVariableRows g_RollbackVariableRows{kVariableRows, int32_t(std::size(kVariableRows))};
