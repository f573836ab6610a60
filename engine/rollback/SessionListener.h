// The one road from a rollback session to the game: the saved-frame ring saves, loads and frees states through it,
// the sync-test backend re-simulates, logs and compares through it, and every backend reports its events to it.
// Blocks it hands out are released with FreeBuffer. Main thread only.
#pragma once

#include <cstdint>

// The record of a session event: the code (1000..1016), three values whose meaning depends on the code, and a
// payload (the chat text, or a player's preferences bytes, their count in value2).
struct SessionEvent {
    int32_t code = 0;
    int32_t value1 = 0;
    int32_t value2 = 0;
    uint8_t payload[800] = {};
};

class SessionListener {
public:
    virtual ~SessionListener() = default;
    virtual bool SaveGameState(uint8_t** state, int32_t* stateSize, uint8_t** ids, int32_t* idsSize) = 0;
    virtual bool CompressState(const uint8_t* bytes, int32_t size, uint8_t** out, int32_t* outSize) = 0;
    virtual bool LoadGameState(const uint8_t* state, int32_t stateSize, const uint8_t* ids, int32_t idsSize) = 0;
    virtual bool DecompressState(const uint8_t* bytes, int32_t size, uint8_t** out, int32_t* outSize) = 0;
    virtual bool LogGameState(const char* fileName, const uint8_t* state, int32_t size) = 0;
    virtual bool CompareGameStates(const uint8_t* first, int32_t firstSize, const uint8_t* second,
                                   int32_t secondSize) = 0;
    virtual uint8_t* AllocBuffer(int32_t size) = 0;
    virtual void FreeBuffer(uint8_t* block) = 0;
    virtual bool AdvanceGameFrame() = 0;
    virtual bool OnEvent(const SessionEvent& event) = 0;
    virtual bool SpritesReady() = 0;
};
