// The process entry and the per-game loop.
//
// Run_Main runs once per process: it converts the arguments into the command line, tidies the "@" files of the
// program's folder, then runs one pass per game: the default data file, the command line, the crash handler,
// Run_PreInit, the timer resolution and priorities, Run_Startup, the main loop (never with "-headless": the game
// starts and the pass ends), the end of the game and the release of everything. A game started with "-exit"
// runs the given game in another pass. Returns the exit code.
// Main thread only.
#pragma once

#include <cstdint>

int Run_Main(int argc, char** argv);

// The main loop of a started game, while it runs: the pointer slots copied, one frame (MainLoop_Tick), the window's
// messages pumped. A runner without a display ends its game after the first frame.
void Run_MainLoop();
// Steps 12 and 13: the end of the game when it stopped, then Run_Finish, Audio_Quit, the quit message,
// Run_FreeAll, Run_PrepareGameChange and RunState_Free. True when another pass follows.
bool Run_EndPass();
