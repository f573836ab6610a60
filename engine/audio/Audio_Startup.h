// What the start-up order and the end of a game call of the audio library. Audio is not built yet: each entry
// point does nothing until the audio issue fills it.
#pragma once

// "Audio_Init()" of PrepareGame.
void Audio_Init();
// Stops the audio (end of the game, Window_PostQuit); may run off the main thread.
void Audio_Quit();
// The system-status event raised once the game has started.
void Audio_RaiseSystemStatus();
