// The rollback layer's shared state, its frame step and its players.
//
// While a session exists its step callback replaces the frame's step and draw: before the game starts it runs
// ordinary updates with managed objects locked; once the game runs it hands the local input to the session and
// advances exactly one synchronised frame when the session allows it; it draws with managed objects locked and the
// game's random generator swapped out, so that nothing drawing does changes the simulated world. A room change is
// carried out only on a frame the session synchronises. When the session stops, the next step resets everything and
// the frame runs normally again. Main thread only.
#pragma once

#include "core/RValue.h"
#include "core/Random.h"

#include <cstdint>
#include <map>
#include <string>

class CLayer;

struct PlayerPrefsRecord {
    uint32_t size = 0;
    uint8_t set = 0;
    uint8_t data[800] = {};
};

struct RollbackPlayer {
    int32_t index = 0;
    std::string name;
    std::string avatarUrl;
    int32_t avatarSprite = -1;
    std::string status;
    bool guest = false;
    std::string userId;
};

enum RollbackSessionType : int32_t {
    SESSION_SINGLE_PLAYER = 0,
    SESSION_SYNC_TEST = 1,
    SESSION_MULTIPLAYER = 2,
    SESSION_NONE = 3,
};

struct RollbackContext {
    int32_t sessionType = SESSION_NONE;
    bool sessionCreated = false;
    bool sessionStopped = false;
    bool serverAssigned = false;
    bool gameRunning = false;
    bool lateJoin = false;
    bool playerObjectsPending = true;
    bool firstStartPosted = false;
    int32_t numPlayers = 0;
    int32_t localPlayerId = -1;
    uint32_t randomSeed = 0;
    int32_t playerObject = -1;
    std::string playerLayerName;
    std::map<int32_t, int32_t> playerInstances;
    std::map<int32_t, RollbackPlayer> playerInfo;
    std::map<int32_t, PlayerPrefsRecord> playerPrefs;
    PlayerPrefsRecord defaultPrefs;
    bool usePlayerPrefs = false;
    bool displayEvents = true;
    int64_t currentFrame = 0;
    int64_t eventId = 0;
    ZZObjectBase* eventParam = nullptr; // kept alive while it is the parameter (Rollback_SetEventParam)
    int64_t resyncWaitUntil = 0;
    RandomState gameRandomState{};
    bool syncRequested = false;

    // Settings made before a game.
    bool manualStart = false;
    bool randomInput = true;
    bool useLateJoin = false;
    int32_t inputFrameDelay = 0;
    int32_t extraLatency = 0;
};

extern RollbackContext g_Rollback;

// Event parameter structs stay alive while they are the current parameter.
void Rollback_SetEventParam(ZZObjectBase* param);

// The installed step (the argument block is not read).
void Rollback_StepCallback(void* argument);
// One synchronised frame; true when it ran and was counted.
bool Rollback_AdvanceFrame();
void Rollback_CreatePlayerObject(CLayer* layer, int32_t player);
void Rollback_SetPlayerStatus(int32_t player, const char* status);
void Rollback_StopGame();
// The rollback state back to no session: the session deleted, every field at its start value but the settings that
// outlive a session (player object and layer, display events), the step removed and the input cleared.
void Rollback_Reset();
// Messages for the platform's own display; nothing here.
void Rollback_PlatformMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

class SessionListener;
SessionListener* Rollback_GetSessionListener();

// PlayerPrefsRecord from a value (the rollback value encoding); false (record untouched) when it would exceed 800
// bytes.
bool PlayerPrefs_Serialize(const RValue* value, PlayerPrefsRecord* record);
// The record's value (undefined for an invalid record).
void PlayerPrefs_Deserialize(const PlayerPrefsRecord& record, RValue* result);

// The state summary and the diff report, on the console.
void Rollback_DumpStateSummary(const uint8_t* state, int32_t size);
