#include "rooms/Room_Startup.h"

void Tileset_InitTextures() {}

void Room_FreeAll() {}

void Background_FreeAll() {}

void Room_LoadOrder(const uint8_t*, uint32_t) {}

void Room_Prepare() {}
