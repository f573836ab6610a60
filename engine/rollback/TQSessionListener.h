// The game's side of a rollback session: saves, loads, logs and compares states, advances re-simulated frames, and
// turns session events into the game's rollback event (Other 78) with a parameter struct. One instance lives for the
// process (Rollback_GetSessionListener). Main thread only.
#pragma once

#include "rollback/SessionListener.h"

#include <cstdint>
#include <vector>

namespace Rollback {

class TQSessionListener final : public SessionListener {
public:
    bool SaveGameState(uint8_t** state, int32_t* stateSize, uint8_t** ids, int32_t* idsSize) override;
    bool CompressState(const uint8_t* bytes, int32_t size, uint8_t** out, int32_t* outSize) override;
    // A state that does not read cleanly is refused whole (a script error naming the offset) and changes nothing.
    bool LoadGameState(const uint8_t* state, int32_t stateSize, const uint8_t* ids, int32_t idsSize) override;
    bool DecompressState(const uint8_t* bytes, int32_t size, uint8_t** out, int32_t* outSize) override;
    bool LogGameState(const char* fileName, const uint8_t* state, int32_t size) override;
    bool CompareGameStates(const uint8_t* first, int32_t firstSize, const uint8_t* second,
                           int32_t secondSize) override;
    uint8_t* AllocBuffer(int32_t size) override;
    void FreeBuffer(uint8_t* block) override;
    bool AdvanceGameFrame() override;
    bool OnEvent(const SessionEvent& event) override;
    bool SpritesReady() override;

private:
    size_t m_lastStateBytes = 0; // a save starts with room for the one before it, so that it seldom grows
    std::vector<uint8_t> m_ids;
};

} // namespace Rollback
