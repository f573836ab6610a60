// What the start-up order and the chunk walk call of rooms, backgrounds and tilesets; the room tables are
// Room_Assets.h's, the tile sets CBackground.h's. Main thread only.
#pragma once

#include <cstdint>

// The 34 camera and 14 view built-ins (Run_PreInit, before Function_RegisterAll; Camera_Builtins.cpp).
void Camera_RegisterBuiltins();
// After the graphics device started: each tile set's own texture and page entry.
void Tileset_InitTextures();
// Start of the chunk walk and the end of a game: the room tables emptied (running copies first, with no current
// room), and the background table (own textures unloaded).
void Room_FreeAll();
void Background_FreeAll();
// The header's room order: count u32 room indices in place in the data file.
void Room_LoadOrder(const uint8_t* indices, uint32_t count);
// "Room_Prepare() " of PrepareGame: always succeeds.
void Room_Prepare();
