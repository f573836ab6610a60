#include "rooms/Room_Startup.h"

void Tileset_InitTextures() {}

void Background_FreeAll() {}

void Room_Prepare() {}
