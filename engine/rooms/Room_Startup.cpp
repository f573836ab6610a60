#include "rooms/Room_Startup.h"

void Camera_RegisterBuiltins() {}

void Tileset_InitTextures() {}

void Background_FreeAll() {}

void Room_Prepare() {}
