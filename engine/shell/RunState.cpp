/*
 * Resets the state of a game through one routine, RunState_Init, at its set-up and again at its
 * end. The exit code is kept outside g_RunState, so that reset leaves it alone.
 */
#include "shell/RunState.h"

#include "core/GC.h"
#include "core/ZZObjectBase.h"
#include "render/GR_Surface.h"
#include "script/Variable_BuiltIn_Rows.h"
#include "script/Variable_RunState.h"
#include "shell/CommandLine.h"

RunState g_RunState{};

namespace {

int32_t g_exitCode = 0;

} // namespace

void RunState_Init()
{
    g_RunState.running = false;
    g_RunState.waitingForDebugger = false;
    g_RunState.quitRequested = false;
    g_RunState.nextRoom.store(kNextRoomNone);
    Variable_RunState_Reset();
}

void RunState_Free()
{
    RunOptions_SetGameFileName(nullptr);
    Variable_ForgetProgramDirectory();
    RunState_Init();
    GR_Surface_SetAppSurfaceId(kAppSurfaceUnset);
    // Dropped before the full collection, so that it no longer keeps the game's objects reachable.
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

