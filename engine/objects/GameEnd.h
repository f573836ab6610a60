// The game-end code: the code blocks the data file's "TQEN" chunk lists (u32 count, count i32 code indices, kept in
// place), run once when the game ends. Main thread only.
#pragma once

#include <cstdint>

struct GameDataChunk;

// The chunk walk's reader; false (reported) when the list runs past the chunk.
bool GameEnd_Load(const GameDataChunk& chunk);
// The end of a game: the list is forgotten with the image it lies in.
void GameEnd_Free();
// game_end: each listed block made, run with the global object as self and other, and deleted, in order; the list
// then never runs again, and the end of the game is requested. A second game_end from inside the code only sees
// GameEnd_Running.
// Nothing while the remote debugger's restart is under way (GameEnd_SetDebuggerRestart).
void Run_GameEndScripts();
bool GameEnd_Running();
// Set by the remote debugger's restart command, cleared by the debugger once the game has restarted.
void GameEnd_SetDebuggerRestart(bool on);
