#include "shell/MainLoop.h"

#include "shell/Window_Main.h"

void Game_Prepare() {}

void MainLoop_Tick()
{
    Window_PostQuit();
}

void Run_ClearFrameRequests() {}
