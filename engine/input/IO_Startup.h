// What the start-up order, the end of a game and the error path call of the input subsystem. Input is not built
// yet: each entry point does nothing until the input issue fills it.
#pragma once

// "IO Init": opens the "-record" or "-playback" file.
void IO_Init();
// The gamepad interfaces (from PrepareGame).
void IO_InitXInput();
// Clears all keyboard, mouse, character and touch state; the error path calls it from any thread.
void IO_Clear();
// Releases the gamepads and the recording file (Run_Finish).
void IO_Shutdown();
