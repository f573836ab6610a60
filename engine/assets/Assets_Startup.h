// What the start-up order, the frame and the end of a game call of the graphic assets; the fonts' entry points live
// in Font_Main.cpp and Font_SDF.cpp. Main thread only.
#pragma once

// The first step of the pre-start: the built-in images registered (BuiltinImages.h).
void GR_BuiltinImage_Register();
// The renderer's calls of the texture pages and the image decoders, and the PNG writer (the renderer lies below);
// what the pages and the image loads ask of the sprites; the asset tables this layer owns or sees.
void Assets_InstallHooks();
// The texture load manager and its "TextureLoadMutex", after the job system (TextureLoadManager.h).
void TextureLoadManager_Create();
// After the graphics device started: the pages and entries of sprites that hold CPU copies of their frames.
void Sprite_InitTextures();
// Start of the chunk walk and end of a game: the sprite table emptied; and FreeType started.
void Sprite_FreeAll();
void Font_InitFreeType();
// After the chunk walk: the fallback texture (EmbeddedTextures.h) and the SDF font shaders.
void GR_Texture_FindFallback();
void Font_InitSDFShaders();
// Once per frame, after the step and before the draw: one state of every queued texture, group and image load.
void TextureLoadManager_Update();
// The end of a game: queued loads, open GIFs, texture groups, embedded textures, every page and surface, the data
// file's entries forgotten and the tags released (before the data file is freed).
void Assets_FreeAll();
