// The gamepad built-ins (the "Gamepad.." group): every one addresses a pad by its slot in the pad table
// (input/Gamepad.h) and names buttons and axes by the script constants. A slot outside the table reads as the
// built-in's default, without a message. Registering them also fills the mapping database, which lives as long as
// the process: SDL's own rows and the other system's "xinput" row (once, into an empty database), then at every
// game start "gamecontrollerdb.txt" (save area, then the program's folder) and the row in the environment variable
// SDL_GAMECONTROLLERCONFIG.
// Main thread only.
#pragma once

void Gamepad_RegisterBuiltins();
// Fills the mapping database as the registration does (also on its own, for the pads' tests).
void Gamepad_LoadMappings();
