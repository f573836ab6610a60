// The sprite chunk ("SPRT"): u32 count, count u32 positions (absolute; 0 an empty slot) of sprite entries.
//
// An entry (positions from its start, 32-bit words): @0 name (string reference), @4 width, @8 height, @12 bounding
// box left, @16 right, @20 bottom, @24 top, @28 transparent, @32 smooth, @36 preload, @40 bounding box mode, @44
// collision kind, @48 x origin, @52 y origin, @56 frame count (-1: an extended entry).
//   Plain: the frame block at @60, or with a frame count of 0 the count at @60 and the block at @64 (a plain sprite
//   without frames is written that way).
//   Extended: @60 version V, @64 kind, @68 f32 playback speed, @72 speed type, @76 sequence position (V from 2),
//   @80 nine-slice position (V from 3); the kind's data at @76 (V up to 1), @80 (V 2) or @84 (V from 3):
//     kind 0   u32 frame count, then the frame block
//     kind 1   u32 version W; from W 8 a u32 count and the entry positions; then the vector bytes
//     kind 3   u32 version W; from W 1 a u32 count and the entry positions; then the vector bytes
//     kind 2   the skeleton block (WriteSkeletonBlock)
// Frame block: the frames' entry positions (0 none), u32 mask count M, then the masks' bytes back to back.
// Nine-slice block: ten i32 (left, top, right, bottom, enabled, five tile modes). Embedded sequence block: a u32 (0),
// then a sequence record (Chunk_SEQN.h).
#pragma once

#include "Chunk_SEQN.h"
#include "Writer.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace datafile {

// The skeleton block of a kind-2 entry: u32 count and the atlas page entry positions, then u32 version S, u32
// (unused), u32 skeleton text length J, u32 atlas text length A; S up to 1: three u32 page words (unused, width,
// height), then the texts; S 2 or 3: u32 page count P, the texts, P records of three u32 (width, height, unused).
// Both texts are written scrambled (core/GameData_Scramble.h), without a terminating NUL.
struct SkeletonBlock {
    uint32_t version = 2;
    std::string json, atlas;
    std::array<uint32_t, 3> page{};               // S up to 1
    std::vector<std::array<uint32_t, 3>> pages; // S 2 or 3
};
void WriteSkeletonBlock(Writer& writer, const std::vector<uint32_t>& pageEntries, const SkeletonBlock& block);

struct SpriteEntry {
    enum class Form { Plain, CountAfter, Extended };

    std::string name;
    int32_t width = 1, height = 1;
    int32_t bboxLeft = 0, bboxRight = 0, bboxBottom = 0, bboxTop = 0;
    uint32_t transparent = 1, smooth = 0, preload = 1;
    int32_t bboxMode = 0, collisionKind = 1;
    int32_t xOrigin = 0, yOrigin = 0;
    Form form = Form::Plain;
    // Extended entries.
    int32_t version = 1;
    int32_t kind = 0;
    float playbackSpeed = 30;
    int32_t playbackSpeedType = 0;
    std::optional<SequenceRecord> sequence;           // V from 2
    std::optional<std::array<int32_t, 10>> nineSlice; // V from 3
    uint32_t vectorVersion = 0;                       // kinds 1 and 3
    std::vector<uint8_t> vectorData;
    SkeletonBlock skeleton;                           // kind 2
    // Frames (entry positions, 0 none) and masks; for kinds 1 to 3 the entry positions of their pages.
    std::vector<uint32_t> frames;
    uint32_t maskCount = 0;
    std::vector<uint8_t> masks;
};

// An entry that is absent is an empty slot.
void WriteSPRT(Writer& writer, const std::vector<std::optional<SpriteEntry>>& sprites);

} // namespace datafile
