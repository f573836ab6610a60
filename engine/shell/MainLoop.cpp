#include "shell/MainLoop.h"

#include "render/GR_D3D.h"
#include "shell/Window_Main.h"

void Game_Prepare() {}

void MainLoop_Tick()
{
    if (!Window_OnDisplay()) {
        Window_PostQuit();
        return;
    }
    End_Frame(true);
    Start_Frame();
}

void Run_ClearFrameRequests() {}
