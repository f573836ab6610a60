#include "shell/MainLoop.h"

#include "core/Console.h"
#include "shell/Window_Main.h"

void Game_Prepare() {}

void MainLoop_Tick()
{
    Window_PostQuit();
    // The frame's log lines reach the log files at its end.
    Console_Flush();
}

void Run_ClearFrameRequests() {}
