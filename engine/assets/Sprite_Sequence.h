// What sprites with a sequence of their own (sequence-backed sprites) ask of the sequences, which stand above the
// graphic assets and install these at start-up. The sprite holds its sequence as a collected object it keeps alive;
// sprite elements and instances animate it through the same entries. Unset: an embedded sequence is checked to lie
// in the file but not read, and no sprite has one. Main thread only.
#pragma once

#include "core/GameData_Chunk.h"

#include <cstdint>
#include <vector>

class ZZObjectBase;

// The embedded sequence of a sprite defined at run time (texturegroup_add): its settings, its broadcast messages in
// order (frame, text or null) and its sprite-frames keys (frame, length, image index).
struct SpriteSequenceDef {
    float playbackSpeed;
    int32_t playbackSpeedType;
    float length;
    float xorigin, yorigin;
    float width, height;
    struct Message {
        double frame;
        const char* text;
    };
    struct FrameKey {
        double frame, length;
        int32_t image;
    };
    std::vector<Message> messages;
    std::vector<FrameKey> frames;
};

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
    // The sequence's message keys crossed by a head moving from previous to position at the frame rate fps (its
    // speed scaled by factor unless 0), queued for the sprite-event broadcast with the owner id.
    void (*queueMessages)(ZZObjectBase* sequence, int32_t owner, double fps, float factor, float direction,
                          float previous, float position) = nullptr;
    // A new looping sequence of the definition, kept alive while the collector runs: runs of messages at equal frames
    // become one message key each (a run at a frame already keyed is dropped); one sprite-frames track of the keys.
    ZZObjectBase* (*build)(const SpriteSequenceDef& def) = nullptr;
};

void Sprite_SetSequenceHooks(const SpriteSequenceHooks& hooks);
const SpriteSequenceHooks& Sprite_SequenceHooks();
