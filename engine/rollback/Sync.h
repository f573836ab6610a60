// The saved-frame ring of a rollback session: the frame count and the last 22 saved game states, each with its
// checksum, so that a backend can go back to an earlier frame and compare a re-simulated frame with the first run.
// The states themselves are made, loaded and freed by the session listener; the ring only keeps them. A load of a
// frame the ring no longer holds (or never held) is a broken session and stops the process through the rollback
// assertion. Main thread only.
#pragma once

#include "rollback/SessionListener.h"

#include <cstdint>
#include <memory>

constexpr int32_t GAMEINPUT_MAX_BYTES = 30;
constexpr int32_t GAMEINPUT_MAX_PLAYERS = 1;
constexpr int32_t kSyncRingLength = 22;
constexpr int32_t kInputQueueLength = 129;

// One frame's input of one player: at most 30 bytes of input bits.
struct GameInput {
    int32_t frame = -1;
    int32_t size = 0;
    uint8_t bits[GAMEINPUT_MAX_BYTES] = {};

    // Asserts a size of 1 to 30 bytes; frame -1; the bits cleared, then the given ones copied.
    void Init(const uint8_t* source, int32_t new_size);
};

struct InputQueue {
    int32_t player = 0;
    int32_t head = 0, tail = 0, length = 0;
    int32_t firstFrame = 1, lastAddedFrame = -1, firstIncorrectFrame = -1, lastFrameRequested = -1;
    int32_t frameDelay = 0;
    GameInput inputs[kInputQueueLength];

    void Init(int32_t playerIndex, int32_t inputSize);
};

struct SavedFrame {
    uint8_t* state = nullptr;
    int32_t stateSize = 0;
    uint8_t* ids = nullptr;
    int32_t idsSize = 0;
    int32_t frame = -1;
    uint32_t checksum = 0;
};

struct SyncConfig {
    SessionListener* listener = nullptr;
    int32_t frameWindow = 0;
    int32_t players = 0;
    int32_t inputSize = 0;
};

class Sync {
public:
    explicit Sync(void* unused = nullptr);
    virtual ~Sync();
    Sync(const Sync&) = delete;
    Sync& operator=(const Sync&) = delete;

    // Takes the configuration and its listener, frame count 0, one input queue per configured player.
    void Init(const SyncConfig& config);
    // Frame count + 1, then that frame saved.
    void IncrementFrame();
    // The current frame count saved into its ring slot (replacing what the slot held) with its checksum.
    void SaveCurrentFrame();
    // The frame's slot handed to the listener to load; it becomes the frame count and the last saved frame.
    void LoadFrame(int32_t frame);
    // The slot written or loaded last.
    SavedFrame& GetLastSavedFrame() { return m_ring[m_lastSavedFrame % kSyncRingLength]; }
    int32_t FrameCount() const { return m_frameCount; }

private:
    SessionListener* m_listener = nullptr;
    SavedFrame m_ring[kSyncRingLength];
    int32_t m_lastSavedFrame = -1;
    SyncConfig m_config;
    int32_t m_frameCount = 0;
    std::unique_ptr<InputQueue[]> m_queues;
};

// The state checksum: a Fletcher-32 form over little-endian signed 16-bit words (32-bit signed sums that wrap),
// folded after every 360 words; an odd last byte is added unsigned without a fold. "abc" gives 0xC52562C4, no bytes
// 0xFFFFFFFF.
uint32_t Sync_Checksum(const uint8_t* bytes, int32_t size);
