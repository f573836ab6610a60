// What sprites with a sequence of their own (sequence-backed sprites) ask of the sequences, which stand above the
// graphic assets and install these at start-up. The sprite holds its sequence as a collected object it keeps alive;
// sprite elements and instances animate it through the same entries. Unset: an embedded sequence is checked to lie
// in the file but not read, and no sprite has one. Main thread only.
#pragma once

#include "core/GameData_Chunk.h"

#include <cstdint>

class ZZObjectBase;

struct SpriteSequenceHooks {
    // The embedded sequence block at the absolute position (a word not read, then a sequence record) read into a new
    // sequence, kept alive; its origin written. Null (reported) when the block does not fit the chunk.
    ZZObjectBase* (*load)(const GameDataChunk& chunk, uint32_t block, float* xorigin, float* yorigin) = nullptr;
    // The sequence's play mode applied to a moved head (a ping-pong turns the direction).
    void (*wrapHead)(ZZObjectBase* sequence, float* head, float* direction) = nullptr;
    // False when the sequence's first track is no sprite-frames track with a store; else the frame of the key that
    // holds the head (a head parked on the end shows the last key), or -1 when no key does.
    bool (*frameAt)(ZZObjectBase* sequence, float head, float* frame) = nullptr;
    // The first track's keys when it is a sprite-frames track: their count (0 otherwise), and one's position and
    // length (false outside the count).
    int32_t (*frameKeyCount)(ZZObjectBase* sequence) = nullptr;
    bool (*frameKey)(ZZObjectBase* sequence, int32_t index, float* position, float* length) = nullptr;
};

void Sprite_SetSequenceHooks(const SpriteSequenceHooks& hooks);
const SpriteSequenceHooks& Sprite_SequenceHooks();
