// What the header pass and the game's start and end call of the extension packages. They are not built yet: the
// "EXTN" chunk is accepted, nothing is loaded, and initialising and finalising succeed until the extensions issue
// fills these. Main thread only.
#pragma once

struct GameDataChunk;

// The "EXTN" chunk's reader; false (reported) fails the load.
bool Extension_Load(const GameDataChunk& chunk);
// Loads the packages' native libraries.
void Extension_Load_DLLs();
// The packages' initialisation at every game start and their finalisation at its end; false when one failed.
bool Extension_Initialize();
bool Extension_Finalize();
