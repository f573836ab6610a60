/*
 * Keeps a session's frame counter together with a ring of saved states and gives each of them a
 * checksum. Init must come first, because saving and loading go through the listener it stores.
 * Advancing the counter saves at once into the slot picked by the frame number, while loading sets
 * the counter back, so the following saves overwrite the slots of the abandoned frames.
 */
#include "rollback/Sync.h"

#include "rollback/Rollback_Log.h"

#include <cstring>

namespace {

constexpr int32_t kWordsPerFold = 360;

// The sums wrap as 32-bit signed values and shift arithmetically; unsigned arithmetic gives the same bits.
int32_t Fold(int32_t x)
{
    return int32_t(uint32_t(x & 0xFFFF) + uint32_t(x >> 16));
}

int32_t Add(int32_t a, int32_t b)
{
    return int32_t(uint32_t(a) + uint32_t(b));
}

} // namespace

void GameInput::Init(const uint8_t* source, int32_t new_size)
{
    ROLLBACK_ASSERT(new_size);
    ROLLBACK_ASSERT(new_size <= GAMEINPUT_MAX_BYTES * GAMEINPUT_MAX_PLAYERS);
    frame = -1;
    size = new_size;
    std::memset(bits, 0, sizeof bits);
    if (source)
        std::memcpy(bits, source, size_t(new_size));
}

void InputQueue::Init(int32_t playerIndex, int32_t inputSize)
{
    player = playerIndex;
    head = tail = length = 0;
    firstFrame = 1;
    lastAddedFrame = firstIncorrectFrame = lastFrameRequested = -1;
    frameDelay = 0;
    for (GameInput& input : inputs)
        input.Init(nullptr, inputSize);
}

Sync::Sync(void*) {}

Sync::~Sync()
{
    // Without Init there is no listener, and then no slot can hold a block.
    if (!m_listener)
        return;
    for (SavedFrame& slot : m_ring) {
        if (slot.state)
            m_listener->FreeBuffer(slot.state);
        if (slot.ids)
            m_listener->FreeBuffer(slot.ids);
    }
}

void Sync::Init(const SyncConfig& config)
{
    m_config = config;
    m_listener = config.listener;
    m_frameCount = 0;
    m_queues.reset();
    if (config.players <= 0)
        return;
    m_queues = std::make_unique<InputQueue[]>(size_t(config.players));
    for (int32_t i = 0; i < config.players; ++i)
        m_queues[i].Init(i, config.inputSize);
}

void Sync::IncrementFrame()
{
    ++m_frameCount;
    SaveCurrentFrame();
}

void Sync::SaveCurrentFrame()
{
    // Frame 22 lands in slot 0 again and replaces frame 0.
    SavedFrame& slot = m_ring[m_frameCount % kSyncRingLength];
    // The pointers are cleared after the release so that a save that delivers nothing leaves null
    // behind, not a block the destructor would free twice.
    if (slot.state) {
        m_listener->FreeBuffer(slot.state);
        slot.state = nullptr;
    }
    if (slot.ids) {
        m_listener->FreeBuffer(slot.ids);
        slot.ids = nullptr;
    }
    slot.frame = m_frameCount;
    slot.stateSize = slot.idsSize = 0;
    m_listener->SaveGameState(&slot.state, &slot.stateSize, &slot.ids, &slot.idsSize);
    slot.checksum = Sync_Checksum(slot.state, slot.stateSize);
    Rollback_Log("=== Saved frame info %d (size: %d  checksum: %08x).\n", slot.frame, slot.stateSize, slot.checksum);
    m_lastSavedFrame = m_frameCount;
}

void Sync::LoadFrame(int32_t frame)
{
    // The second modulo keeps negative frames inside the ring: -1 gives slot 21. An unused slot
    // also carries frame -1, so there only the assertion on the state stops the load.
    SavedFrame* state = &m_ring[((frame % kSyncRingLength) + kSyncRingLength) % kSyncRingLength];
    ROLLBACK_ASSERT(state->frame == frame);
    Rollback_Log("=== Loading frame info %d (size: %d  checksum: %08x).\n", frame, state->stateSize, state->checksum);
    ROLLBACK_ASSERT(state->state && state->stateSize);
    m_listener->LoadGameState(state->state, state->stateSize, state->ids, state->idsSize);
    m_frameCount = state->frame;
    m_lastSavedFrame = state->frame;
}

uint32_t Sync_Checksum(const uint8_t* bytes, int32_t size)
{
    int32_t sum1 = 0xFFFF, sum2 = 0xFFFF;
    int32_t words = size / 2;
    const uint8_t* at = bytes;
    while (words > 0) {
        int32_t block = words < kWordsPerFold ? words : kWordsPerFold;
        words -= block;
        for (int32_t i = 0; i < block; ++i, at += 2) {
            // The word is signed: the bytes FF FF add -1, not 65535.
            sum1 = Add(sum1, int16_t(uint16_t(at[0] | (at[1] << 8))));
            sum2 = Add(sum2, sum1);
        }
        sum1 = Fold(sum1);
        sum2 = Fold(sum2);
    }
    if (size & 1) {
        sum1 = Add(sum1, at[0]);
        sum2 = Add(sum2, sum1);
    }
    // Both sums are folded once more and packed. For "abc" they end as 0x62C4 and 0xC525, which
    // gives 0xC52562C4.
    uint32_t high = (uint32_t(sum2) & 0xFFFF0000u) + (uint32_t(sum2) << 16);
    uint32_t low = uint32_t((sum1 >> 16) + (sum1 & 0xFFFF));
    return high | low;
}
