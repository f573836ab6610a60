// The room chunk ("ROOM"): u32 count N, N u32 record positions (absolute; 0 for a missing room), then each present
// room: its record and the lists it names.
//
// Record (little-endian, from its start): 0x00 name, 0x04 caption (string references; 0 for no caption), 0x08 i32
// width, 0x0C i32 height, 0x10 i32 speed, 0x14 u32 persistent, 0x18 2 x u32 (0), 0x20 i32 creation code index,
// 0x24 u16 flags (bit 0 views on, bit 1 clear the view background, bit 2 do not clear the display), 0x26 i16 record
// version V, 0x28 old background list, 0x2C view list, 0x30 placed-instance list, 0x34 old tile list, 0x38 creation
// order (V >= 4, else 0), 0x3C u32 physics world, 0x40 4 x u32 (0), 0x50 f32 gravity x, 0x54 f32 gravity y, 0x58 f32
// metres per pixel, 0x5C layer list (V >= 2), 0x60 sequence list (V >= 3). List positions are absolute; a list is u32
// count then count u32 record positions (the creation order: count i32 ids); the layer and sequence lists are written
// empty. View record: 14 x i32. Placed instance: 48 bytes - i32 x, y, object, id, creation code, f32 x scale, y scale,
// image speed, i32 image index, u32 colour, f32 angle, i32 pre-create code.
#pragma once

#include "Writer.h"

#include <optional>
#include <string>
#include <vector>

namespace datafile {

struct RoomView {
    bool enabled = false;
    int32_t viewX = 0, viewY = 0, viewWidth = 640, viewHeight = 480;
    int32_t portX = 0, portY = 0, portWidth = 640, portHeight = 480;
    int32_t borderX = 32, borderY = 32;
    int32_t speedX = -1, speedY = -1;
    int32_t object = -1;
};

struct RoomInstance {
    int32_t x = 0, y = 0;
    int32_t object = 0;
    int32_t id = 100001;
    int32_t creationCode = -1;
    float xscale = 1, yscale = 1;
    float imageSpeed = 1;
    int32_t imageIndex = 0;
    uint32_t colour = 0xFFFFFFFF;
    float angle = 0;
    int32_t preCreateCode = -1;
};

struct RoomRecord {
    std::string name;
    std::optional<std::string> caption;
    int32_t width = 640, height = 480;
    int32_t speed = 30;
    bool persistent = false;
    int32_t creationCode = -1;
    bool viewsEnabled = false;
    bool clearViewBackground = false;
    bool clearDisplay = true;
    int16_t version = 4;
    std::vector<RoomView> views;
    std::vector<RoomInstance> instances;
    std::vector<int32_t> creationOrder; // written from version 4
    bool physicsWorld = false;
    float gravityX = 0, gravityY = 10, metresPerPixel = 0.1f;
    // Entries of the lists this runner refuses (their positions are written as 0).
    uint32_t oldBackgrounds = 0, oldTiles = 0;
};

// Slots without a value are missing rooms.
void WriteROOM(Writer& writer, const std::vector<std::optional<RoomRecord>>& slots);

} // namespace datafile
