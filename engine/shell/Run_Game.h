// The start and the end of a game: Run_Start enters the game once the start-up is done; Run_Shutdown ends it
// when the main loop stops. Rooms and instances are not built yet: Run_StartGame enters no room until the
// game-start issue fills it. Main thread only.
#pragma once

// The last start-up step: the game runs from now on (the running flag), and Run_StartGame.
void Run_Start();
// The effects, render states, object lists, extensions and the first room; false when an extension's
// initialisation failed.
bool Run_StartGame(bool restart);
// The end of a game: the collector collects every generation.
void Run_Shutdown();
