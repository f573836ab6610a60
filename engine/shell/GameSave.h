// Saved games: game_save and game_save_buffer write the whole run state of the game into a byte buffer, game_load
// and game_load_buffer queue one, and the start of the next frame (Game_ProcessPendingLoad, first in
// Run_StepAndDraw) replaces the running game with it.
//
// Format (the typed values of data/SavedValues.h, little-endian, no header, length or checksum):
//   run state   s32 854, game id, current room, requested next room, transition kind, score; show_score and
//               whether it was set; caption_score; lives, show_lives, caption_lives; f64 health; show_health,
//               caption_health; cursor_sprite; frames run; drawing enabled
//   globals     data/Variable_Global_Save.h
//   cameras     CCameraManager::Serialise
//   rooms       s32 slot count, instance id counter, tile id counter; per slot s32 1 and the room
//               (CRoom::Serialise) or s32 0
//   input       the input block
//
// A load reads and checks the whole buffer into state of its own first and applies it only when every section was
// read to its end: counts and lengths are bounded by the bytes left, room slots by the room assets, the current
// room's slot must hold a room and the requested next room must be a code or a room. A refused load prints
// "WARNING: Game load failed, ..." naming the section and the byte offset, and changes nothing (a buffer made for
// a file load is still deleted). The load raises no event; the requested next room is carried out at the end of
// the frame. Main thread only.
#pragma once

#include <cstdint>

// game_save: the saved game into the named file of the save area (a script error and no file for a room with
// physics).
void Game_Save(const char* fileName);
// game_save_buffer: into the buffer at its position; false when the id names no buffer or a room refused.
bool Game_SaveBuffer(int32_t buffer);
// game_load: the named file (save area first, then the program's folder) queued for the next frame.
void Game_Load(const char* fileName);
// game_load_buffer: the buffer itself queued for the next frame (the game keeps it alive until then); false when
// the id names no buffer or a file load is queued.
bool Game_LoadBuffer(int32_t buffer);
// The first step of every frame: a queued load restored; true when one was restored completely.
bool Game_ProcessPendingLoad();
// A queued load forgotten (its file buffer deleted): the end of a game.
void Game_ForgetPendingLoad();
