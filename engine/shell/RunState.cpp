#include "shell/RunState.h"

#include "core/GC.h"
#include "core/ZZObjectBase.h"
#include "shell/CommandLine.h"

RunState g_RunState{};

namespace {

int32_t g_exitCode = 0;

} // namespace

void RunState_Init()
{
    g_RunState.running = false;
    g_RunState.quitRequested = false;
    g_RunState.nextRoom.store(kNextRoomNone);
}

void RunState_Free()
{
    RunOptions_SetGameFileName(nullptr);
    RunState_Init();
    GC_InitGlobalObject(nullptr);
    // Also when headless: the game's global object and what it held go with the game.
    GC_CollectFull();
    ZZObjectBase_FreePools();
}

int32_t Run_GetExitCode()
{
    return g_exitCode;
}

void Run_SetExitCode(int32_t code)
{
    g_exitCode = code;
}

void SharedRunnerBlock_Init() {}

