// A rollback session: one global session running the game in fixed frames through a backend. Two backends: a single
// local player whose input passes straight through, and the sync test (one to four local players) in which every
// frame is loaded back from the previous saved frame, simulated again with the same inputs and compared by checksum,
// so that scripts that are not deterministic are caught. A desync prints both state logs and the difference report
// and stops the game in order with exit code 1. Main thread only.
#pragma once

#include "rollback/SessionListener.h"
#include "rollback/Sync.h"

#include <cstdint>
#include <memory>
#include <vector>

// Result codes of the backend operations.
enum RollbackResult : int32_t {
    ROLLBACK_OK = 0,
    ROLLBACK_NO_SESSION = 1,
    ROLLBACK_PLAYER_OUT_OF_RANGE = 3,
    ROLLBACK_UNSUPPORTED = 5,
    ROLLBACK_NOT_RUNNING = 6,
    ROLLBACK_INVALID_STATE = 11,
    ROLLBACK_TOO_LARGE = 14,
};

constexpr int32_t kPlayerPrefsBytes = 800;
constexpr int32_t kChatBytes = 128;

struct RollbackPlayerRecord {
    int32_t type;   // 0 the first local player, 1 the others
    int32_t number; // from 1
};

struct RollbackNetworkStats {
    int32_t stateBytes = 0; // the instance section of the last saved state
    int32_t instances = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual int32_t Poll() { return ROLLBACK_OK; }
    virtual int32_t AddPlayer(const RollbackPlayerRecord& player, int32_t* handle) = 0;
    virtual int32_t AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) = 0;
    virtual int32_t SynchronizeInput(uint8_t* out, int32_t size, int32_t* disconnectFlags) = 0;
    virtual int32_t AdvanceFrame() { return ROLLBACK_OK; }
    virtual int32_t SetFrameDelay(int32_t) { return ROLLBACK_UNSUPPORTED; }
    virtual int32_t SetRandomInput(bool) { return ROLLBACK_UNSUPPORTED; }
    virtual int32_t SyncOnFrame(bool) { return ROLLBACK_UNSUPPORTED; }
    virtual int32_t StartGame() { return ROLLBACK_UNSUPPORTED; }
    virtual int32_t Chat(const char*, int32_t) { return ROLLBACK_UNSUPPORTED; }
    virtual int32_t SetPlayerPrefsFor(const uint8_t*, int32_t, int32_t) { return ROLLBACK_UNSUPPORTED; }
    virtual int32_t SetPlayerPrefs(const uint8_t*, int32_t) { return ROLLBACK_UNSUPPORTED; }
    virtual int32_t SetExtraLatency(int32_t) { return ROLLBACK_UNSUPPORTED; }
    virtual int32_t GetConfirmedFrame() { return -1; }
    virtual void GetNetworkStats(RollbackNetworkStats*) {}
};

// What both local backends share: the start (event 1003 at the first poll, or once a manual start was asked), the
// preferences (event 1014) and chat (event 1013).
class LocalBackend : public Backend {
public:
    LocalBackend(SessionListener* listener, bool manualStart, bool usePrefs)
        : m_listener(listener), m_manualStart(manualStart), m_usePrefs(usePrefs)
    {
    }
    int32_t Poll() override;
    int32_t StartGame() override;
    int32_t Chat(const char* text, int32_t recipient) override;
    int32_t SetPlayerPrefs(const uint8_t* bytes, int32_t size) override { return SendPrefs(bytes, size, 0); }
    bool Running() const { return m_running; }

protected:
    int32_t SendPrefs(const uint8_t* bytes, int32_t size, int32_t player);

    SessionListener* m_listener;
    bool m_running = false;
    bool m_manualStart;
    bool m_usePrefs;
    bool m_prefsSent = false;
    bool m_startRequested = false;
};

class SinglePlayerBackend final : public LocalBackend {
public:
    SinglePlayerBackend(SessionListener* listener, bool manualStart, bool usePrefs);
    int32_t AddPlayer(const RollbackPlayerRecord& player, int32_t* handle) override;
    int32_t AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) override;
    int32_t SynchronizeInput(uint8_t* out, int32_t size, int32_t* disconnectFlags) override;
    int32_t AdvanceFrame() override;
    int32_t SyncOnFrame(bool) override { return ROLLBACK_OK; }
    int32_t GetConfirmedFrame() override { return m_frame; }

private:
    int32_t m_frame = -1;
    GameInput m_input;
};

class SyncTestBackend final : public LocalBackend {
public:
    SyncTestBackend(SessionListener* listener, const char* gameName, int32_t players, int32_t inputSize,
                    bool manualStart, bool usePrefs);
    int32_t AddPlayer(const RollbackPlayerRecord& player, int32_t* handle) override;
    int32_t AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) override;
    int32_t SynchronizeInput(uint8_t* out, int32_t size, int32_t* disconnectFlags) override;
    int32_t AdvanceFrame() override;
    int32_t SetRandomInput(bool on) override;
    int32_t SyncOnFrame(bool) override;
    int32_t SetPlayerPrefsFor(const uint8_t* bytes, int32_t size, int32_t player) override
    {
        return SendPrefs(bytes, size, player);
    }
    int32_t GetConfirmedFrame() override;

    // What a desync does after its report; by default the game stops with exit code 1.
    using DesyncHandler = void (*)();
    static void SetDesyncHandler(DesyncHandler handler);

private:
    Sync m_sync;
    int32_t m_players;
    int32_t m_inputSize;
    int32_t m_lastVerified = 0;
    int32_t m_syncFrame = -1;
    bool m_rollingBack = false;
    bool m_randomInput = true;
    std::vector<GameInput> m_current, m_last, m_saved;
    int32_t m_checkFrame = 0;
    uint32_t m_checkChecksum = 0;
    std::vector<uint8_t> m_checkState;
};

// The one session; null when none exists.
struct RollbackSession {
    std::unique_ptr<Backend> backend;
    RollbackNetworkStats stats;
};
extern RollbackSession* g_RollbackSession;

// A new backend in the session (made when missing), the previous one deleted.
int32_t RollbackSession_StartSinglePlayer(SessionListener* listener, bool manualStart, bool usePrefs);
int32_t RollbackSession_StartSyncTest(SessionListener* listener, const char* gameName, int32_t players,
                                      int32_t inputSize, bool manualStart, bool usePrefs);
// The session and its backend deleted.
void RollbackSession_Delete();

// Forwarders: 1 without a backend (GetConfirmedFrame -1).
int32_t RollbackSession_Poll();
int32_t RollbackSession_AddPlayer(const RollbackPlayerRecord& player, int32_t* handle);
int32_t RollbackSession_AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size);
int32_t RollbackSession_SynchronizeInput(uint8_t* out, int32_t size, int32_t* disconnectFlags);
int32_t RollbackSession_AdvanceFrame();
int32_t RollbackSession_SetFrameDelay(int32_t frames);
int32_t RollbackSession_SetRandomInput(bool on);
int32_t RollbackSession_SyncOnFrame(bool on);
int32_t RollbackSession_StartGame();
int32_t RollbackSession_SetPlayerPrefs(const uint8_t* bytes, int32_t size);
int32_t RollbackSession_SetPlayerPrefsFor(const uint8_t* bytes, int32_t size, int32_t player);
int32_t RollbackSession_SetExtraLatency(int32_t milliseconds);
int32_t RollbackSession_GetConfirmedFrame();
