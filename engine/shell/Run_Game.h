// The start and the end of a game: Run_Start enters the game once the start-up is done; Run_Shutdown ends it
// when the main loop stops (and before a restart), and Run_Finish and Run_FreeAll release what it had.
// Main thread only.
#pragma once

// The last start-up step: the game runs from now on (the running flag) and Run_StartGame; then the main loop's clock
// starts ("Entering main loop.").
void Run_Start();
// The render states, the object event lists, the extensions' initialisation, the travelling instances a restart
// keeps, and the first room of the room order started with Game Start (none while the order is empty, which ends the
// run with exit code 1; "Game ended before loading first room\n" when the end was asked for first); a room asked for
// during that start follows at once. False when an extension's initialisation failed or the order is empty.
bool Run_StartGame(bool restart);
// The end of a game: the room ends with Game End, every running room is freed, the extensions are finalised, and
// (when that succeeds) the sounds stop and the collector collects every generation.
void Run_Shutdown();
// Input shut down after the main loop (a script exception inside is handled as unhandled).
void Run_Finish();
// Frees everything the game loaded, in this order: the built-in functions, rooms, sprites, the temporary folder, the
// script vertex buffers and formats (the batch flushed first), backgrounds, the texture pages, the scripts and code
// blocks, the variable tables, the draw state (back to the default draw colour, opaque), the loader state, the
// render states the game pushed, audio, the graphics device, then the queued asynchronous requests, buffers, data
// structures, and the collector's objects. Also the unhandled-exception path's release.
void Run_FreeAll();
