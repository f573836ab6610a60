// The room section of saved games: running room copies with their settings, views, layers and instances, in the
// typed values of data/SavedValues.h (s32, u32, f32, texts; a bool is an s32 0 or 1).
//
// Room record: caption; width, height, speed; persistent; creation code name; views enabled; 8 view records;
// L and L layer records in list order; A and the active instances; D and the deactivated instances (the instance
// records of CInstance::SaveState).
// View record: visible; view x, y, width, height (s32, truncated toward zero); port x, y, width, height; f32 angle;
// borders, speeds, followed object, surface, camera id.
// Layer record: id; name; depth; f32 x and y offset, h and v speed; visible; dynamic; begin and end script (-1 for a
// method); effect (-1 for undefined or an object); shader; then counts and records of the background, tilemap,
// sprite and tile elements, each group in the layer's element order. Elements of other kinds are not written.
// The layer records are read back by Layer_ReadSaved (Layer_Build.h). Main thread only.
#pragma once

#include <cstdint>

class CLayer;
class IBuffer;
struct CLayerBackgroundData;
struct CView;

class CRoom;

// False, with "ERROR: game_save unavailable for rooms using physics" raised, for a room with a physics world.
bool Room_CanSave(const CRoom& room);

// The least bytes a layer record and an instance record take (the bound of their counts).
constexpr int32_t ROOM_SAVED_LAYER_BYTES = 65;
constexpr int32_t ROOM_SAVED_INSTANCE_BYTES = 188;
