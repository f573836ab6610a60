// What the start-up order and the chunk walk call of rooms, backgrounds and tilesets. Cameras, backgrounds and tile
// sets are not built yet: their entry points do nothing until the rooms issue fills them; the room tables are
// Room_Assets.h's. Main thread only.
#pragma once

#include <cstdint>

// The camera and view built-ins (Run_PreInit, before Function_RegisterAll).
void Camera_RegisterBuiltins();
// After the graphics device started.
void Tileset_InitTextures();
// Start of the chunk walk and the end of a game: the room tables emptied (running copies first, with no current
// room), and the background table.
void Room_FreeAll();
void Background_FreeAll();
// The header's room order: count u32 room indices in place in the data file.
void Room_LoadOrder(const uint8_t* indices, uint32_t count);
// "Room_Prepare() " of PrepareGame: always succeeds.
void Room_Prepare();
