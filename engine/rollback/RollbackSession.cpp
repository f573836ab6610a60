/*
 * Runs the game's fixed frames through whichever backend the global session holds, and reports
 * events to a SessionListener. The free functions at the end forward to that backend, so starting
 * a session must come before adding players, input or preferences. For each frame, input is added,
 * SynchronizeInput hands it out and AdvanceFrame closes the frame. In the sync test AdvanceFrame
 * also loads the last verified frame and has the listener simulate it again. That replay re-enters
 * SynchronizeInput and AdvanceFrame, and m_rollingBack tells the two passes apart.
 */
#include "rollback/RollbackSession.h"

#include "objects/Instance_Hooks.h"
#include "rollback/Rollback_Hooks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

RollbackSession* g_RollbackSession = nullptr;

namespace {

constexpr int32_t kPredictionFrames = 8;

void StopAfterDesync()
{
    Rollback_Hooks().endGame(1);
}

// One handler for the whole process, so it outlives any single backend; SetDesyncHandler(nullptr)
// puts the default back.
SyncTestBackend::DesyncHandler g_desyncHandler = StopAfterDesync;

void SendEvent(SessionListener* listener, int32_t code, int32_t value1, int32_t value2, const void* payload,
               size_t bytes)
{
    SessionEvent event;
    event.code = code;
    event.value1 = value1;
    event.value2 = value2;
    // A payload longer than the event's buffer is cut to fit; with a null payload the buffer is
    // left as SessionEvent initialises it, whatever size value2 names.
    if (payload)
        std::memcpy(event.payload, payload, std::min(bytes, sizeof event.payload));
    listener->OnEvent(event);
}

RollbackSession& Session()
{
    if (!g_RollbackSession)
        g_RollbackSession = new RollbackSession();
    return *g_RollbackSession;
}

// Runs the call on the current backend, or returns `none` when there is no session or no backend.
// GetConfirmedFrame passes -1 for it, because 1 would look like a frame number.
template <typename Call>
int32_t Forward(Call call, int32_t none = ROLLBACK_NO_SESSION)
{
    if (!g_RollbackSession || !g_RollbackSession->backend)
        return none;
    return call(*g_RollbackSession->backend);
}

} // namespace

// --- the local backends

int32_t LocalBackend::Poll()
{
    // Preferences hold the start back just as a manual start does: with either on, polling does
    // nothing until StartGame has set m_startRequested. The event goes out before m_running is
    // set, so a listener reacting to it still finds the backend not running.
    if (!m_running && ((!m_manualStart && !m_usePrefs) || m_startRequested)) {
        SendEvent(m_listener, 1003, 0, 0, nullptr, 0);
        m_running = true;
    }
    return ROLLBACK_OK;
}

int32_t LocalBackend::StartGame()
{
    // The start is refused until SendPrefs has succeeded once, so the game cannot begin without
    // any preferences when they are in use. The caller may try again later.
    if (m_usePrefs && !m_prefsSent)
        return ROLLBACK_INVALID_STATE;
    m_startRequested = true;
    return ROLLBACK_OK;
}

int32_t LocalBackend::Chat(const char* text, int32_t recipient)
{
    char message[kChatBytes] = {};
    std::strncpy(message, text ? text : "", sizeof message);
    SendEvent(m_listener, 1013, 0, recipient, message, sizeof message);
    return ROLLBACK_OK;
}

int32_t LocalBackend::SendPrefs(const uint8_t* bytes, int32_t size, int32_t player)
{
    // Preferences are accepted only up to the start; they may be sent repeatedly before it, each
    // time raising a new event.
    if (!m_usePrefs || m_running)
        return ROLLBACK_INVALID_STATE;
    if (size < 0 || size > kPlayerPrefsBytes)
        return ROLLBACK_TOO_LARGE;
    SendEvent(m_listener, 1014, player, size, bytes, size_t(size));
    m_prefsSent = true;
    return ROLLBACK_OK;
}

SinglePlayerBackend::SinglePlayerBackend(SessionListener* listener, bool manualStart, bool usePrefs)
    : LocalBackend(listener, manualStart, usePrefs)
{
}

int32_t SinglePlayerBackend::AddPlayer(const RollbackPlayerRecord& player, int32_t* handle)
{
    if (player.number != 1)
        return ROLLBACK_PLAYER_OUT_OF_RANGE;
    *handle = 0;
    return ROLLBACK_OK;
}

int32_t SinglePlayerBackend::AddLocalInput(int32_t, const uint8_t* bytes, int32_t size)
{
    if (!m_running)
        return ROLLBACK_NOT_RUNNING;
    // Bits are merged with OR, so several calls within one frame add up: 0x01 then 0x04 gives
    // 0x05. A negative size adds nothing.
    for (int32_t i = 0; i < std::min(size, GAMEINPUT_MAX_BYTES); ++i)
        m_input.bits[i] |= bytes[i];
    return ROLLBACK_OK;
}

int32_t SinglePlayerBackend::SynchronizeInput(uint8_t* out, int32_t size, int32_t* disconnectFlags)
{
    std::memcpy(out, m_input.bits, size_t(std::clamp(size, 0, GAMEINPUT_MAX_BYTES)));
    if (disconnectFlags)
        *disconnectFlags = 0;
    return ROLLBACK_OK;
}

int32_t SinglePlayerBackend::AdvanceFrame()
{
    ++m_frame;
    // The input must be cleared here, because AddLocalInput only sets bits and a released key
    // would otherwise stay down.
    std::memset(m_input.bits, 0, sizeof m_input.bits);
    return ROLLBACK_OK;
}

SyncTestBackend::SyncTestBackend(SessionListener* listener, const char*, int32_t players, int32_t inputSize,
                                 bool manualStart, bool usePrefs)
    : LocalBackend(listener, manualStart, usePrefs), m_players(players), m_inputSize(inputSize),
      m_current(size_t(players)), m_last(size_t(players)), m_saved(size_t(players))
{
    // All three input lists hold one entry per player, indexed by the handle, which is the player
    // number less one.
    m_sync.Init({listener, kPredictionFrames, 0, 0});
}

void SyncTestBackend::SetDesyncHandler(DesyncHandler handler)
{
    g_desyncHandler = handler ? handler : StopAfterDesync;
}

int32_t SyncTestBackend::AddPlayer(const RollbackPlayerRecord& player, int32_t* handle)
{
    if (player.number < 1 || player.number > m_players)
        return ROLLBACK_PLAYER_OUT_OF_RANGE;
    *handle = player.number - 1;
    return ROLLBACK_OK;
}

int32_t SyncTestBackend::AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size)
{
    if (!m_running)
        return ROLLBACK_NOT_RUNNING;
    if (handle < 0 || handle >= m_players)
        return ROLLBACK_PLAYER_OUT_OF_RANGE;
    for (int32_t i = 0; i < std::min(size, GAMEINPUT_MAX_BYTES); ++i)
        m_current[size_t(handle)].bits[i] |= bytes[i];
    return ROLLBACK_OK;
}

int32_t SyncTestBackend::SynchronizeInput(uint8_t* out, int32_t, int32_t* disconnectFlags)
{
    // A replay takes the inputs kept from the first pass; fresh or random input would make the two
    // results differ for reasons other than the scripts.
    const std::vector<GameInput>* source = &m_saved;
    if (!m_rollingBack) {
        // The first frame has no earlier AdvanceFrame behind it, so its starting state is saved
        // here.
        if (m_sync.FrameCount() == 0)
            m_sync.SaveCurrentFrame();
        // Player 0 keeps its real input; the others have whatever was added for them overwritten
        // by random bytes.
        if (m_randomInput && m_players >= 2) {
            for (int32_t p = 1; p < m_players; ++p) {
                for (int32_t i = 0; i < m_inputSize; ++i)
                    m_current[size_t(p)].bits[i] = uint8_t(std::rand() & 0xFF);
            }
        }
        source = &m_current;
    }
    // AdvanceFrame clears m_current before it stores the inputs for the replay, so it relies on
    // this copy. The output is packed by player: with 4 bytes each, player 2 starts at byte 8.
    m_last = *source;
    for (int32_t p = 0; p < m_players; ++p)
        std::memcpy(out + size_t(p) * size_t(m_inputSize), m_last[size_t(p)].bits, size_t(m_inputSize));
    if (disconnectFlags)
        *disconnectFlags = 0;
    return ROLLBACK_OK;
}

int32_t SyncTestBackend::SetRandomInput(bool on)
{
    m_randomInput = on;
    return ROLLBACK_OK;
}

int32_t SyncTestBackend::SyncOnFrame(bool)
{
    m_syncFrame = m_sync.FrameCount();
    return ROLLBACK_OK;
}

int32_t SyncTestBackend::GetConfirmedFrame()
{
    // The frame being simulated counts as confirmed only during its replay: at frame count 5 the
    // first pass reports 4 and the replay 5.
    return std::max(0, m_sync.FrameCount() - (m_rollingBack ? 0 : 1));
}

int32_t SyncTestBackend::AdvanceFrame()
{
    int32_t before = m_sync.FrameCount();
    m_sync.IncrementFrame();
    for (GameInput& input : m_current)
        std::memset(input.bits, 0, sizeof input.bits);
    // The nested call made by the replay ends here; going on would start another replay from
    // within it.
    if (m_rollingBack)
        return ROLLBACK_OK;

    int32_t frame = m_sync.FrameCount();
    SavedFrame& saved = m_sync.GetLastSavedFrame();
    m_checkFrame = frame;
    // Inputs, state bytes and checksum are copied, since the replay saves again and the last saved
    // frame is then the replayed one.
    m_saved = m_last;
    m_checkState.assign(saved.state, saved.state + saved.stateSize);
    m_checkChecksum = saved.checksum;
    // The frame on which SyncOnFrame was called and the one after it are accepted without a
    // replay. With m_syncFrame 10, the steps 10 to 11 and 11 to 12 are skipped, and 12 to 13 is
    // checked again. The initial -1 likewise lets the step from frame 0 through.
    if (before == m_syncFrame || before == m_syncFrame + 1) {
        m_lastVerified = frame;
        return ROLLBACK_OK;
    }
    if (frame <= m_lastVerified)
        return ROLLBACK_OK;

    m_sync.LoadFrame(m_lastVerified);
    m_rollingBack = true;
    // The listener must bring the frame count back to m_checkFrame, which the check below tests.
    m_listener->AdvanceGameFrame();
    bool desync = false;
    if (m_checkFrame != m_sync.FrameCount()) {
        std::fprintf(stderr, "Frame number %d does not match saved frame number %d\n", m_sync.FrameCount(),
                     m_checkFrame);
        desync = true;
    }
    SavedFrame& again = m_sync.GetLastSavedFrame();
    if (again.checksum != m_checkChecksum) {
        m_listener->LogGameState("state-original.log", m_checkState.data(), int32_t(m_checkState.size()));
        m_listener->LogGameState("state-rollback.log", again.state, again.stateSize);
        m_listener->CompareGameStates(m_checkState.data(), int32_t(m_checkState.size()), again.state,
                                      again.stateSize);
        std::fprintf(stderr, "Checksum for frame %d does not match saved (%u != %u)\n", frame, again.checksum,
                     m_checkChecksum);
        desync = true;
    }
    // The frame is marked verified even after a mismatch, and replay mode ends before the handler
    // runs, so a handler that returns leaves the backend ready for the next frame.
    m_lastVerified = frame;
    m_rollingBack = false;
    if (desync)
        g_desyncHandler();
    return ROLLBACK_OK;
}

// --- the session

int32_t RollbackSession_StartSinglePlayer(SessionListener* listener, bool manualStart, bool usePrefs)
{
    // The old backend is destroyed only once the new one is built. Players, preferences and the
    // start request belong to the backend, so they have to be given again.
    Session().backend = std::make_unique<SinglePlayerBackend>(listener, manualStart, usePrefs);
    return ROLLBACK_OK;
}

int32_t RollbackSession_StartSyncTest(SessionListener* listener, const char* gameName, int32_t players,
                                      int32_t inputSize, bool manualStart, bool usePrefs)
{
    Session().backend =
        std::make_unique<SyncTestBackend>(listener, gameName, players, inputSize, manualStart, usePrefs);
    return ROLLBACK_OK;
}

void RollbackSession_Delete()
{
    delete g_RollbackSession;
    g_RollbackSession = nullptr;
}

int32_t RollbackSession_Poll()
{
    return Forward([](Backend& b) {
        int32_t result = b.Poll();
        // Neither local backend overrides GetNetworkStats, so with them this call leaves the stats
        // as they were.
        b.GetNetworkStats(&g_RollbackSession->stats);
        return result;
    });
}

int32_t RollbackSession_AddPlayer(const RollbackPlayerRecord& player, int32_t* handle)
{
    return Forward([&](Backend& b) { return b.AddPlayer(player, handle); });
}

int32_t RollbackSession_AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size)
{
    return Forward([&](Backend& b) { return b.AddLocalInput(handle, bytes, size); });
}

int32_t RollbackSession_SynchronizeInput(uint8_t* out, int32_t size, int32_t* disconnectFlags)
{
    return Forward([&](Backend& b) { return b.SynchronizeInput(out, size, disconnectFlags); });
}

int32_t RollbackSession_AdvanceFrame()
{
    return Forward([](Backend& b) { return b.AdvanceFrame(); });
}

int32_t RollbackSession_SetFrameDelay(int32_t frames)
{
    return Forward([&](Backend& b) { return b.SetFrameDelay(frames); });
}

int32_t RollbackSession_SetRandomInput(bool on)
{
    return Forward([&](Backend& b) { return b.SetRandomInput(on); });
}

int32_t RollbackSession_SyncOnFrame(bool on)
{
    return Forward([&](Backend& b) { return b.SyncOnFrame(on); });
}

int32_t RollbackSession_StartGame()
{
    return Forward([](Backend& b) { return b.StartGame(); });
}

int32_t RollbackSession_SetPlayerPrefs(const uint8_t* bytes, int32_t size)
{
    return Forward([&](Backend& b) { return b.SetPlayerPrefs(bytes, size); });
}

int32_t RollbackSession_SetPlayerPrefsFor(const uint8_t* bytes, int32_t size, int32_t player)
{
    return Forward([&](Backend& b) { return b.SetPlayerPrefsFor(bytes, size, player); });
}

int32_t RollbackSession_SetExtraLatency(int32_t milliseconds)
{
    return Forward([&](Backend& b) { return b.SetExtraLatency(milliseconds); });
}

int32_t RollbackSession_GetConfirmedFrame()
{
    return Forward([](Backend& b) { return b.GetConfirmedFrame(); }, -1);
}
