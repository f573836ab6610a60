// Saved games: game_save and game_save_buffer write the run state into a buffer, game_load and game_load_buffer queue
// one, and the start of the next frame restores it. Not built yet: each entry point saves and queues nothing (the
// buffer forms answer false, no load is ever pending) until the saves issue fills it. Main thread only.
#pragma once

#include <cstdint>

// game_save: the saved game into the named file of the save area.
void Game_Save(const char* fileName);
// game_save_buffer: into the buffer at its position; false when the id names no buffer.
bool Game_SaveBuffer(int32_t buffer);
// game_load: the named file queued for the next frame.
void Game_Load(const char* fileName);
// game_load_buffer: the buffer queued for the next frame; false when it is not queued.
bool Game_LoadBuffer(int32_t buffer);
// The first step of every frame: a queued load restored; true when one was restored completely.
bool Game_ProcessPendingLoad();
