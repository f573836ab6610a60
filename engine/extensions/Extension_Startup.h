// What the header pass calls of the extension packages. They are not built yet: the "EXTN" chunk is accepted and
// nothing is loaded until the extensions issue fills these. Main thread only.
#pragma once

struct GameDataChunk;

// The "EXTN" chunk's reader; false (reported) fails the load.
bool Extension_Load(const GameDataChunk& chunk);
// Loads the packages' native libraries.
void Extension_Load_DLLs();
