// Building a room's layers: from the layer records of the data file's ROOM chunk into the room assets, as copies of
// an asset room's layers into the running room at room start (CRoomLayers::CopyLayersFrom), and from a saved game.
// The room operations of room start and end (attach, prepare, detach, tear down, free) are CRoomLayers's.
//
// Layer list of a room record: u32 count, count u32 positions of layer records. Layer record: 0 name, 4 id, 8 type
// (1 background, 2 instances, 3 assets, 4 tilemap, 6 effect; others make a layer without elements), 12 depth,
// 16 x offset, 20 y offset, 24 h speed, 28 v speed (f32), 32 visible, 36 effect enabled, 40 effect type name,
// 44 n effect properties, 48 n x {i32 type 0 number / 1 colour / 2 texture, name, value}, then the type data.
// Texts read from the data file are used in place; every position and count is checked against the chunk.
// Main thread only.
#pragma once

#include "core/GameData_Chunk.h"

#include <cstdint>

class CRoom;
class IBuffer;

// The layers of one room asset from the list at body offset listAt of the ROOM chunk (the room reader calls it for
// record versions 2 and up). Starts the layer system when it has not started. False (reported as a load error
// naming the chunk and the offset) when a position, count or record runs outside the chunk, or a tilemap's cells
// do not hold its width x height words.
bool Layer_LoadRoomLayers(CRoom* room, const GameDataChunk& chunk, uint32_t listAt);

// One layer of a saved game's room into the room (null: read and dropped): the layer and its background,
// tilemap, sprite and tile elements, with new element ids; in the current room their run-time parts are made at
// once. False when the buffer ends inside the record (the layer read so far is dropped).
bool Layer_ReadSaved(CRoom* room, IBuffer* buffer);
