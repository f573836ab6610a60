// What the header pass and the game's start and end call of the extension packages. Main thread only.
#pragma once

#include "extensions/Extension_Package.h"

// Loads the packages' native libraries.
void Extension_Load_DLLs();
// The packages' initialisation at every game start and their finalisation at its end; false when one failed.
bool Extension_Initialize();
bool Extension_Finalize();
