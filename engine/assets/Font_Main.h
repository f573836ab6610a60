// The font table: fonts by index with their asset names, and the reader of the data file's FONT chunk.
//
// Three parallel tables: the live fonts (null for an empty slot), their names, and the fonts exactly as the FONT
// chunk made them. Indices are never reused: fonts added at run time go to the end ("__newfont%d" with their index)
// and a deleted font leaves an empty slot. The data-file fonts belong to the data-file table: deleting or
// replacing one empties or refills only its live slot, so Font_Restore always finds it whole; they are destroyed
// with the table. A data-file font points into the loaded data file (its page entry and glyph records) and must
// not outlive it.
//
// FONT body: u32 count n, n u32 record positions (0: an empty slot); the record layouts are those of
// datafile/Chunk_FONT.h, switched by the header's format version (17 and above, or below). Every position, count
// and glyph is checked before anything changes: a record, glyph or kerning run past the file, a glyph position of
// 0 or an odd one, or glyphs out of character order fail the load with an error naming FONT and the offset.
// Main thread only.
#pragma once

#include "core/GameData_Chunk.h"

#include <cstdint>
#include <vector>

class CFontTQ;

bool Font_Load(const GameDataChunk& chunk);

// Null outside [0, count) and for an empty slot.
CFontTQ* Font_Data(int32_t index);
bool Font_Exists(int32_t index);
// Slots, used or empty.
int32_t Font_Count();
int32_t Font_CountUsed();
// "<undefined>" outside the table or for an empty slot.
const char* Font_GetName(int32_t index);
// The lowest index in use whose name equals the text byte for byte; -1 when none.
int32_t Font_Find(const char* name);
// Appends every index in use, ascending.
void Font_GetIds(std::vector<int32_t>* ids);

// A new font at the end of the table: its index, or -1 (the table unchanged) when it could not be made.
int32_t Font_AddFile(const char* fileName, float size, bool bold, bool italic, int32_t first, int32_t last);
// Sprite fonts (Font_Sprite.cpp): the map is the characters first, first + 1, ... one per frame, or a UTF-8 text.
int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation);
int32_t Font_AddSpriteExt(int32_t sprite, const char* map, bool proportional, int32_t separation);
// The slot's font replaced by a new sprite font (Font_ReplaceFont).
bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t first, bool proportional, int32_t separation);
bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, const char* map, bool proportional, int32_t separation);
// Adds a font made elsewhere; destroyed and -1 when it is not valid.
int32_t Font_AddFont(CFontTQ* font);
// Puts a valid new font in place of the slot's font, keeping the name; false (the new font destroyed, the slot
// as it was) outside the table or for a font that is not valid.
bool Font_ReplaceFont(int32_t index, CFontTQ* font);
// Destroys the font of a slot in use (a data-file font only leaves its slot) and frees its name; false outside
// the table or for an empty slot.
bool Font_Delete(int32_t index);
// Below the data-file count the slot takes back the font the FONT chunk made for it.
void Font_Restore(int32_t index);

// What the texture groups and the asset lookup ask of the fonts: a texture group added at run time gives its fonts
// back when deleted (a data-file font takes its slot back, a later one is deleted), and the table's lookups.
void Font_InstallHooks();

// The start of every data-file load: FreeType made anew and the table emptied (Assets_Startup.h).
void Font_InitFreeType();
// Shutdown: every font's texture page released, every font destroyed, the table emptied, the SDF shaders forgotten.
void Font_FreeAll();

// font_texture_page_size: the starting side of new glyph cache pages (1024 at start).
int32_t Font_GetTexturePageSize();
void Font_SetTexturePageSize(int32_t size);
// font_add_enable_aa: whether font_add makes anti-aliased glyphs (on at start).
bool Font_GetAddAntialias();
void Font_SetAddAntialias(bool on);
