// The high-score table: ten places in descending order of value, each a name (UTF-8, may be none) and a 32-bit
// value. The start-up gives every place the default name "<nobody>" and 0; the first high-score built-in loads
// "hiscore.dat" from the save area; highscore_add makes the table dirty; the end of the game writes it back when
// dirty. After highscore_clear the file is not read again in this run.
//
// "hiscore.dat", little-endian:
//   0  "HISC"
//   4  u32 the file's total length in bytes
//   8  ten entries in place order: u32 name length n, the n name bytes, 0xF0 bytes up to the next multiple of
//      four, i32 value. A place without a name is length 0 followed by its value.
// A file is used only when it begins with "HISC" and holds at least its stored length. The file is outside input:
// every read of an entry is bounded by the file, and an entry that runs past its end, or whose name is longer
// than 256 bytes, stops the load there: the places before it hold what was read, it and the later ones keep what
// they held. Main thread only.
#pragma once

#include "script/Code_Function.h"

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int32_t kHighScorePlaces = 10;
constexpr uint32_t kHighScoreMaxName = 256;

// Every place the default name and 0, and the file not read yet (start-up). Not dirty.
void HighScore_Reset();
// The new entry takes the first place whose value is smaller (equal values keep their earlier places); the places
// below move down and the last one drops out. False, nothing changed, when no place's value is smaller.
bool HighScore_Add(const char* name, int32_t value);
// The name at place 1 to 10: null when it has none or the place is outside the table.
const char* HighScore_GetName(int32_t place);
// The value at place 1 to 10; 0 outside the table.
int32_t HighScore_GetValue(int32_t place);
bool HighScore_IsDirty();

// The table as "hiscore.dat" holds it.
std::vector<uint8_t> HighScore_Encode();
// Reads the file's bytes into the table as the header says (refused files change nothing). The number of places
// read; -1 for a refused file.
int32_t HighScore_Decode(const uint8_t* bytes, size_t size);
// Writes "hiscore.dat" into the save area when dirty (silently skipped when it cannot be written); clean afterwards.
void HighScore_Save();

// highscore_clear, highscore_add, highscore_value, highscore_name and draw_highscore, for the interaction group.
const BuiltinFunction* HighScore_BuiltinRows(size_t* count);
