#include "shell/MainLoop.h"

#include "core/Console.h"
#include "render/GR_D3D.h"
#include "shell/Window_Main.h"

void Game_Prepare() {}

void MainLoop_Tick()
{
    if (Window_OnDisplay()) {
        End_Frame(true);
        Start_Frame();
    } else {
        Window_PostQuit();
    }
    // The frame's log lines reach the log files at its end.
    Console_Flush();
}

void Run_ClearFrameRequests() {}
