// The process entry and the per-game loop.
//
// Run_Main runs once per process: it converts the arguments into the command line, tidies the "@" files of the
// program's folder, then runs one pass per game: the default data file, the command line, the crash handler,
// Run_PreInit, the timer resolution and priorities, Run_Startup, the main loop (never with "-headless": the game
// starts and the pass ends), the end of the game and the release of everything. A game started with "-exit"
// runs the given game in another pass. Returns the exit code.
// Main thread only, except Window_PostQuit.
#pragma once

#include <cstdint>

int Run_Main(int argc, char** argv);

// The steps of one pass, for the engine's in-process tests as for the runner.
// Steps 1 to 9: returns whether the game started; false when the process must end.
bool Run_BeginPass();
// Steps 12 and 13: the end of the game when it stopped, then Run_Finish, Audio_Quit, the quit message,
// Run_FreeAll, Run_PrepareGameChange and RunState_Free. True when another pass follows.
bool Run_EndPass();

// The command line of the next pass (a copy is kept).
void Run_ReplaceCommandLine(const char* commandLine);

// Pumps the pending messages once (on the main thread; elsewhere nothing): the quit message clears the running
// flag and sets quit requested. The window's own messages join them with the window.
void Window_ProcessMessages();
// Audio_Quit, then posts the quit message; any thread.
void Window_PostQuit();

// Sets the timer period in milliseconds (clamped to 1 .. 1000000; 0 or less only ends the one in force) and
// logs it on the diagnostics console; while a period is in force the sleep margin is at most the period.
void Timer_SetResolution(int32_t milliseconds);
// The period in force, -1 when none.
int32_t Timer_GetResolution();

// "splash.png" is in the game's bundle folder.
bool Splash_IsAvailable();
// Frame n of the splash (below 0 frees it). Draws nothing until the renderer can make textures (rendering issue).
void Splash_Draw(int32_t frame);

// The early platform set-up of Run_PreInit: the memory manager's pools and the shared runner block (the window's
// pointer slots come with the window).
void Platform_EarlyInit();
