#include "shell/Run_Game.h"

#include "core/GC.h"
#include "shell/RunState.h"

void Run_Start()
{
    if (g_RunState.running)
        return;
    g_RunState.running = true;
    Run_StartGame(false);
}

bool Run_StartGame(bool)
{
    return true;
}

void Run_Shutdown()
{
    GC_CollectGenerations(GC_GENERATION_COUNT - 1);
}
