// What the start-up order and the chunk walk call of the graphic assets. The asset subsystem is not built yet:
// each entry point does nothing until the graphic-assets issue fills it. Main thread only.
#pragma once

// Records the built-in embedded images (particle shapes, overlay) and sums their sizes; first step of Run_PreInit.
void GR_BuiltinImage_Register();
// The texture load manager and its "TextureLoadMutex" (start-up step 3).
void TextureLoadManager_Create();
// After the graphics device started.
void Sprite_InitTextures();
// Start of the chunk walk: the sprite table emptied and FreeType started.
void Sprite_FreeAll();
void Font_InitFreeType();
// After the chunk walk: the fallback texture and the SDF font shaders.
void GR_Texture_FindFallback();
void Font_InitSDFShaders();
