#include "assets/Assets_Startup.h"

void GR_BuiltinImage_Register() {}

void TextureLoadManager_Create() {}

void Sprite_InitTextures() {}

void Sprite_FreeAll() {}

void Font_InitFreeType() {}

void GR_Texture_FindFallback() {}

void Font_InitSDFShaders() {}
