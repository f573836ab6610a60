// Embedded textures: images the data file names (EMBI chunk), among them the fallback texture drawn in place of a
// page that is missing. EMBI: u32 version (only 1 is read: another leaves the table empty), u32 count, count pairs
// {name, texture page entry} of positions in the file (0: none). Names and entries stay in the loaded file.
// Main thread only.
#pragma once

#include "core/GameData_Chunk.h"
#include "render/GR_TexturePage.h"

#include <cstdint>

struct EmbeddedTexture {
    const char* name;
    const TexturePageEntry* entry;
};

// Fills the table; false for a version other than 1 and, after a load error naming the chunk and the offset, for a
// name or an entry outside the file.
bool EmbeddedTextures_Load(const GameDataChunk& chunk);
// The chunk walk's reader: an unread version is no failure.
bool EmbeddedTextures_ReadChunk(const GameDataChunk& chunk);
int32_t EmbeddedTextures_Count();
// The first embedded texture whose name equals the name (or contains it, with substring); null for none or a null
// name.
const EmbeddedTexture* GR_Texture_FindEmbedded(const char* name, bool substring);
// After the chunk walk: the first embedded texture whose name contains "fallbacktexture" becomes the fallback.
void GR_Texture_FindFallback();
const TexturePageEntry* EmbeddedTextures_Fallback();
// Empties the table and forgets the fallback (game end).
void EmbeddedTextures_Free();
