// The language chunk ("LANG"): texts of the game in several languages, kept in place in the data file.
//
// Layout: u32 (not read), i32 language count L, i32 entry count E, E u32 string references (the entries' names),
// then L records of {u32 language name, u32 region, E u32 texts}. With L or E not above 0 there are no languages
// and the current language is -1; otherwise the current language is 0. Nothing else reads the tables.
// Main thread only.
#pragma once

#include <cstdint>

struct GameDataChunk;

// The chunk walk's reader: false (reported) when the chunk is shorter than its counts say or names a string that
// is not there; the tables are then empty.
bool Language_LoadChunk(const GameDataChunk& chunk);
// Forgets the tables (the end of a game).
void Language_Free();

int32_t Language_Count();
int32_t Language_EntryCount();
int32_t Language_Current(); // -1: none
// Null outside the tables (or for a reference of 0).
const char* Language_EntryName(int32_t entry);
const char* Language_Name(int32_t language);
const char* Language_Region(int32_t language);
const char* Language_Text(int32_t language, int32_t entry);
