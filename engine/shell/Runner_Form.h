// The data file: found, read whole once and used in place for the whole game.
//
// Container (little-endian): "FORM" (not tested), u32 L, then chunks back to back up to offset L + 8,
// which must be the file's size. A chunk is a u32 tag (four letters read as one little-endian number),
// a u32 body length N and N bytes of body. A string is referred to by the u32 offset (from the start of
// the file) of its first character; the text is NUL-terminated UTF-8 after a u32 length; 0 is no string.
//
// Two passes read the chunks: the header pass (GameData_ReadHeader) and the chunk walk
// (GameData_ProcessChunks), which hands each chunk to the reader of its tag. Every length, offset and
// count taken from the file is checked against what holds it, and a record is read once however many positions
// name it (GameDataRecords); a bad one is a load error that names the chunk, the offset and what was expected, and
// the load fails.
// Main thread only.
#pragma once

#include "core/GameData_Chunk.h"

#include <cstdint>

// --- Loading (start-up)
// Makes the compiled game's link record, chooses the data file (the one inside the program when the link
// record carries one, else the given one, read from the bundle or else the save area), notes "options.ini" beside
// it, reads its debug-information file (debug/DebugInfo.h) and reads the data file whole. False when no data
// file could be read: the process must then end with exit code 1 (the messages are out).
bool RunnerLoadGame(const char* gameFile);
// The header pass: the size check, the code chunk found (its body is where the code tables' chains may run), then,
// empty chunks skipped, the string list, the code and variable tables, the header chunk (with the built-in functions
// registered after it: "InitTSLFunctions"; a second header chunk is a load error) and the extension packages. False
// when the file cannot be loaded (reported).
bool GameData_ReadHeader(uint8_t* image, uint32_t size);
// Logs "LoadGameData()" and walks the chunks of the loaded image.
bool LoadGameData();
// The chunk walk: the asset tables emptied, the link record's globals registered, the global object made (the
// chunks' objects go into the oldest generation meanwhile), then every chunk to the reader of its tag, and
// after them, whatever the chunks held, the fallback texture, the font shaders and the link record's names. False
// when a chunk was unknown or malformed or a reader failed (a second "GEN8" too); every other chunk is still read
// unless the container itself is broken (a size that differs from the stored length walks no chunk).
bool GameData_ProcessChunks(uint8_t* image, uint32_t size);
// Frees the image (unless it lies inside the program) and everything kept from it, and unlinks the code.
void GameData_Free();

// --- What the loader keeps (all pointing into the image)
uint32_t GameData_StringCount();           // "STRG"
const char* GameData_String(uint32_t index); // null outside the list
// "GLOB": code indices ("TQEN" is the objects subsystem's: objects/GameEnd.h).
uint32_t GameData_GlobalScriptCount();
const uint8_t* GameData_GlobalScripts();   // u32 each
// "FEAT": feature names (entries may be null).
uint32_t GameData_FeatureCount();
const char* GameData_Feature(uint32_t index);
