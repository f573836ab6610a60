// The layer and element records of the room chunk ("ROOM"), which the room writer (Chunk_ROOM.h) places after a
// room record and refers to by their absolute positions.
//
// Layer list: u32 count, count u32 positions. Layer record: 0 name (0: none), 4 i32 id, 8 i32 type (1 background,
// 2 instances, 3 assets, 4 tilemap, 6 effect), 12 i32 depth, 16 f32 x offset, 20 f32 y offset, 24 f32 h speed,
// 28 f32 v speed, 32 i32 visible, 36 i32 effect enabled, 40 effect type name (0: none), 44 i32 n, 48 n x {i32
// property type 0 number / 1 colour / 2 texture, name, value (0: none)}, then the type data:
//   1 background: i32 visible, foreground, sprite, h tiled, v tiled, stretch; u32 colour; f32 image index, image
//     speed; i32 speed type
//   2 instances: i32 count, count i32 instance ids
//   3 assets: five u32 list positions (0: none) of tiles, sprites, sequences, particle systems, texts; a list is
//     i32 count and count u32 record positions; records of 48, 44, 44, 36 and 80 bytes
//   4 tilemap: i32 tile set, i32 width, i32 height, then the cells in their run-length form
//   6 effect: nothing
#pragma once

#include "Writer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace datafile {

enum RoomLayerType : int32_t {
    ROOM_LAYER_BACKGROUND = 1,
    ROOM_LAYER_INSTANCES = 2,
    ROOM_LAYER_ASSETS = 3,
    ROOM_LAYER_TILEMAP = 4,
    ROOM_LAYER_EFFECT = 6,
};

struct EffectPropertyRecord {
    int32_t type = 0; // 0 number, 1 colour, 2 texture
    std::string name;
    std::optional<std::string> value;
};

struct BackgroundLayerRecord {
    bool visible = true;
    bool foreground = false;
    int32_t sprite = -1;
    bool htiled = false, vtiled = false, stretch = false;
    uint32_t colour = 0xFFFFFFFF;
    float imageIndex = 0, imageSpeed = 1;
    int32_t speedType = 0;
};

struct TileRecordData {
    int32_t x = 0, y = 0;
    int32_t sprite = -1;
    int32_t left = 0, top = 0, width = 0, height = 0;
    int32_t depth = 0;
    int32_t tileId = 0;
    float xscale = 1, yscale = 1;
    uint32_t colour = 0xFFFFFFFF;
};

struct SpriteRecordData {
    std::string name;
    int32_t sprite = -1;
    int32_t x = 0, y = 0;
    float xscale = 1, yscale = 1;
    uint32_t colour = 0xFFFFFFFF;
    float imageSpeed = 1;
    int32_t speedType = 0;
    float frame = 0;
    float angle = 0;
};

struct SequenceRecordData {
    std::string name;
    int32_t sequence = -1;
    int32_t x = 0, y = 0;
    float xscale = 1, yscale = 1;
    uint32_t colour = 0xFFFFFFFF;
    float speedScale = 1;
    int32_t speedType = 0;
    float headPosition = 0;
    float angle = 0;
};

struct ParticleRecordData {
    std::string name;
    int32_t systemId = -1;
    int32_t asset = -1;
    int32_t x = 0, y = 0;
    float xscale = 1, yscale = 1;
    uint32_t colour = 0xFFFFFFFF;
    float angle = 0;
};

struct TextRecordData {
    std::string name;
    int32_t x = 0, y = 0;
    int32_t font = -1;
    float xscale = 1, yscale = 1, angle = 0;
    uint32_t colour = 0xFFFFFFFF;
    float xorigin = 0, yorigin = 0;
    std::string text;
    uint8_t hAlign = 0, vAlign = 0;
    float charSpacing = 0, lineSpacing = 0, paragraphSpacing = 0;
    float frameWidth = -1, frameHeight = -1;
    bool wrap = false;
    int32_t wrapMode = 0;
    int32_t origin = 0;
};

// A list left out is written as position 0.
struct AssetsLayerRecord {
    std::optional<std::vector<TileRecordData>> tiles;
    std::optional<std::vector<SpriteRecordData>> sprites;
    std::optional<std::vector<SequenceRecordData>> sequences;
    std::optional<std::vector<ParticleRecordData>> particles;
    std::optional<std::vector<TextRecordData>> texts;
};

struct TilemapLayerRecord {
    int32_t tileset = 0;
    int32_t width = 0, height = 0;
    std::vector<uint8_t> cells; // the run-length form (TilemapCells_Encode)
};

struct RoomLayerRecord {
    std::string name; // empty: none
    int32_t id = 0;
    int32_t type = ROOM_LAYER_ASSETS;
    int32_t depth = 0;
    float xoffset = 0, yoffset = 0, hspeed = 0, vspeed = 0;
    bool visible = true;
    bool effectEnabled = true;
    std::optional<std::string> effectType;
    std::vector<EffectPropertyRecord> properties;
    BackgroundLayerRecord background;
    std::vector<int32_t> instances;
    AssetsLayerRecord assets;
    TilemapLayerRecord tilemap;
};

// The layer list with its records at the writer's position: that position.
uint32_t WriteRoomLayers(Writer& writer, const std::vector<RoomLayerRecord>& layers);

// A visible background layer "Background" at depth 100 that fills the room with opaque black each frame: the plain
// backdrop of fixture rooms whose pictures are read back.
RoomLayerRecord BlackBackgroundLayer(int32_t id);

// Cells in the run-length form: runs of up to 128 equal words as one group, other words in groups of up to 127.
std::vector<uint8_t> TilemapCells_Encode(const std::vector<uint32_t>& words);

} // namespace datafile
