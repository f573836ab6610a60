// The start and the end of a game: Run_Start enters the game once the start-up is done; Run_Shutdown ends it
// when the main loop stops, and Run_Finish and Run_FreeAll release what it had. Rooms and instances are not built yet: Run_StartGame enters no room until the
// game-start issue fills it. Main thread only.
#pragma once

// The last start-up step: the game runs from now on (the running flag), and Run_StartGame.
void Run_Start();
// The effects, render states, object lists, extensions and the first room; false when an extension's
// initialisation failed.
bool Run_StartGame(bool restart);
// The end of a game: the collector collects every generation.
void Run_Shutdown();
// Input shut down after the main loop (a script exception inside is handled as unhandled).
void Run_Finish();
// Frees everything the game loaded, in this order: the built-in functions, rooms, sprites, the temporary folder, the
// script vertex buffers and formats (the batch flushed first), backgrounds, the texture pages, the scripts and code
// blocks, the variable tables, the draw state (back to the default draw colour, opaque), the loader state, the
// render states the game pushed, audio, the graphics device, then the queued asynchronous requests, buffers, data
// structures, and the collector's objects. Also the unhandled-exception path's release.
void Run_FreeAll();
