// The sprite table: sprites by index, their names (owned by the table) and a map from name to index that compares
// the texts. Slots below the data-file count hold the SPRT chunk's sprites; sprites made at run time are appended;
// a deleted sprite leaves an empty slot that is never taken again.
//
// SPRT chunk: u32 entry count N, N u32 entry positions (absolute; 0 an empty slot). An entry (positions from its
// start, little-endian 32-bit words): @0 name (string reference), @4 width, @8 height, @12 bounding box left, @16
// right, @20 bottom, @24 top, @28 transparent, @32 smooth, @36 preload (non-zero true), @40 bounding box mode,
// @44 collision kind, @48 x origin, @52 y origin, @56 frame count, or -1 for an extended entry.
//   Plain entry: kind bitmap, the frame block at @60; a frame count of 0 takes the count from @60 and the block
//   from @64.
//   Extended entry: @60 version V, @64 kind, @68 f32 playback speed, @72 speed type, @76 embedded sequence position
//   (V 2 and on), @80 nine-slice block position (V 3 and on); the kind's data D at @76 (V up to 1), @80 (V 2),
//   @84 (V 3 and on). Kind 0: D holds the frame count, then the frame block. Kinds 1 and 3: a version word W, then
//   (kind 1 from W 8, kind 3 from W 1) a count C and C entry positions, then the vector data. Kind 2: C and C entry
//   positions (the atlas pages), then the skeleton header: version S, a word, the skeleton and atlas text lengths.
//   Frame block: F entry positions (0: a frame without an entry), a mask count M, then M masks back to back, each
//   R rows of B bytes over the entry's box (B = (int(right - left + 1) + 7) / 8, R = int(bottom - top + 1)); one
//   mask per frame when M equals F, else one mask serves every frame.
//   Nine-slice block: ten i32: left, top, right, bottom, enabled, five tile modes.
//   Embedded sequence block: a word not read, then a sequence record, read by the sequences (Sprite_Sequence.h); the
//   sprite's origin becomes the sequence's.
// Every position, count and mask size is checked against the file before it is used; a bad one fails the load with
// a line naming the chunk, the offset and what was expected. Entries are used in place: the sprites point at the
// file's page entries and mask bytes.
//
// Main thread only.
#pragma once

#include "core/GameData_Chunk.h"
#include "core/RValue.h"

#include <cstdint>
#include <vector>

class CSprite;

// Sprite references: asset refs of type 1.
constexpr int32_t kRefSprite = REFTYPE_ASSET + 1;

// --- the data file
// Reads the SPRT chunk into slots 0 .. N - 1.
bool Sprite_Load(const GameDataChunk& chunk);

// --- slots
// Appends a sprite named `name` (null: "__newsprite" and the new index), entered in the name map; its index.
int32_t Sprite_Create(const char* name);
// Appends a slot holding a new empty sprite named "__newsprite<index>", not yet in the name map (the loads of
// Sprite_Add enter it once they succeed); its index.
int32_t Sprite_AppendSlot();
// Gives up the last slot again (a load that failed): the next sprite takes its index.
void Sprite_GiveUpSlot(int32_t index);
// The slot's name entered (again) in the name map.
void Sprite_EnterName(int32_t index);
// Puts a sprite into an empty slot (sprite_replace and sprite_assign of a deleted sprite): the sprite made, named
// after the slot's text, which is made when the slot has none.
CSprite* Sprite_FillSlot(int32_t index);
// Null below 0, past the count, or for an empty slot.
CSprite* Sprite_Data(int32_t index);
bool Sprite_Exists(int32_t index);
// -1 when no sprite bears the name.
int32_t Sprite_Find(const char* name);
// "<undefined>" for an index out of range or an empty slot.
const char* Sprite_GetName(int32_t index);
// False for an index out of range or an empty slot; else its image loads cancelled, the sprite deleted, the slot
// emptied and the name forgotten. The count stays.
bool Sprite_Delete(int32_t index);
// Appends every index whose slot holds a sprite, ascending.
void Sprite_GetIds(std::vector<int32_t>& ids);
int32_t Sprite_Count();
int32_t Sprite_DataFileCount();
// Slots holding a sprite.
int32_t Sprite_CountInUse();

// --- the game's lifetime (Assets_Startup.h declares the start-up and end steps: Sprite_FreeAll, the release of
// every sprite and name before the chunk walk and at game end, and Sprite_InitTextures)
// The texture pages, the image loads and the instances ask the sprites through these (installed with the table).
void Sprite_InstallHooks();

// --- script arguments
// Argument n as a sprite reference, checked against the table unless the range is not checked ("%s argument %d
// invalid reference to (%s) - requested %d max is %d"); a quiet type reads undefined, structs and references of
// other types as -1 without the type error. The index either way.
int32_t Sprite_ArgIndex(RValue* args, int n, bool checkRange = true, bool quietType = false);
// The result becomes a sprite reference to the index.
void Sprite_SetRefResult(RValue* result, int32_t index);
