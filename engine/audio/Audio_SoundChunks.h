// The sound assets of a game: the data file's chunks "SOND" (the sounds), "AGRP" (the audio groups) and "AUDO"
// (the encoded samples of group 0), and the audio group files beside the data file (a chunk file whose first
// chunk is "AUDO"), loaded and unloaded at run time.
//
// Every count, offset and block length of a chunk or a group file is checked against its image before anything
// of it reaches the library: a bad chunk is a load error naming the chunk, the offset and what was expected, a bad
// group file "Format error loading %s, id=%08x, size=%08x\n" on standard output, and nothing is handed over.
//
// The chunk readers run while the data file loads, before Audio_Init (the library's tables take entries before
// it starts); with audio off they read nothing and the walk goes on. Main thread only.
#pragma once

#include "core/GameData_Chunk.h"

#include <cstdint>

bool Sound_LoadChunk(const GameDataChunk& chunk);
bool AudioGroup_LoadChunk(const GameDataChunk& chunk);
// Group 0's samples; the block offsets count from the start of the data file.
bool AudioData_LoadChunk(const GameDataChunk& chunk);

// audio_group_load: reads and checks the group's file and starts its load; false for group 0, an id at or past
// the group count, a group that is not unloaded (with its state on the debug console), a file that is missing
// ("Failed to load %s\n") or malformed (the format error), or a load the library refused.
bool Audio_GroupLoad(int32_t group);
// Hands every group file read and not yet handed over to the library (Audio_Tick, Audio_GroupLoad).
void Audio_ProcessGroupFiles();
// The files still waiting are freed (Audio_Quit).
void Audio_FreeGroupFiles();
// True when the image is a group file whose every count, offset and block lies inside it.
bool Audio_GroupFileIsValid(const uint8_t* image, uint32_t size);
