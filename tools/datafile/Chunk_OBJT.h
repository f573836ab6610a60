// The object chunk ("OBJT"): u32 count N, N u32 record positions (absolute; 0 for an empty slot), then each present
// object: its record, its event-type list and its events.
//
// Record by format version V (little-endian, from the record's start):
//   0 name (string reference), 4 i32 sprite, 8 u32 visible, 12 u32 managed, 16 u32 solid, 20 i32 depth,
//   24 u32 persistent, 28 i32 parent, 32 i32 mask;
//   V >= 6: 36 u32 uses physics, 40 u32 sensor, 44 i32 shape, 48 f32 density, 52 f32 restitution, 56 i32 group,
//   60 f32 linear damping, 64 f32 angular damping, 68 i32 vertex count C;
//   V >= 9: 72 f32 friction, 76 u32 awake, 80 u32 kinematic;
//   then C x {f32 x, f32 y} (at 72 for V 6 to 8, at 84 from 9); below 6 nothing after the mask.
// After the record: u32 T (event types 0 .. T-1), T u32 list positions; a list is u32 E and E u32 event record
// positions; an event record is i32 subtype, u32 action count (1), u32 action position; an action is 36 bytes of which
// only the i32 at byte 32, the code index (-1: no code), is read.
#pragma once

#include "Writer.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace datafile {

struct ObjectEvent {
    int32_t type = 0;
    int32_t subtype = 0;
    int32_t codeIndex = -1;
};

struct ObjectPhysics {
    bool uses = false;
    bool sensor = false;
    int32_t shape = 0;
    float density = 0.5f;
    float restitution = 0.1f;
    int32_t group = 0;
    float linearDamping = 0.1f;
    float angularDamping = 0.1f;
    float friction = 0.2f; // written from version 9
    bool awake = true;     // written from version 9
    bool kinematic = false; // written from version 9
    std::vector<std::pair<float, float>> vertices;
};

struct ObjectRecord {
    std::string name;
    int32_t sprite = -1; // the word as written
    bool visible = true;
    bool managed = false;
    bool solid = false;
    int32_t depth = 0;
    bool persistent = false;
    int32_t parent = -1;
    int32_t mask = -1;
    ObjectPhysics physics; // written from version 6
    std::vector<ObjectEvent> events;
};

// Slots without a value are empty.
void WriteOBJT(Writer& writer, uint8_t version, const std::vector<std::optional<ObjectRecord>>& slots);

} // namespace datafile
