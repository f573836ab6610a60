#include "shell/RunState.h"

#include "assets/Assets_Startup.h"
#include "audio/Audio_Startup.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ZZObjectBase.h"
#include "data/DS_Ids.h"
#include "data/LoadSave.h"
#include "input/IO_Startup.h"
#include "objects/CObject.h"
#include "render/GR_D3D.h"
#include "rooms/Room_Startup.h"
#include "script/Code_Function.h"
#include "script/Code_Main.h"
#include "script/Code_Variable.h"
#include "script/Script_Error.h"
#include "script/Script_Main.h"
#include "script/Variable_BuiltIn.h"
#include "shell/CommandLine.h"
#include "shell/Run_Main.h"
#include "shell/Runner_Form.h"

#include <cstdio>

RunState g_RunState{};

namespace {

constexpr int kCommandLineBytes = 4096;

int32_t g_exitCode = 0;

// Catch site of the script exception for the shutdown steps.
template <typename Work>
void CatchScriptException(Work work)
{
    try {
        work();
    } catch (const DEDUDEvoruvuvu& e) {
        Exception_HandleUnhandled(e.Value());
    }
}

void EndGameAfterError()
{
    IO_Clear();
    g_RunState.nextRoom.store(kNextRoomChangeGame);
    Window_PostQuit();
}

void ReleaseAllForExit(int32_t exitCode)
{
    Run_SetExitCode(exitCode);
    Run_FreeAll();
}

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
    GC_Collect();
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

void Run_Finish()
{
    CatchScriptException([] { IO_Shutdown(); });
}

void Run_FreeAll()
{
    CatchScriptException([] {
        GR_FreeWhiteTexture();
        DS_FreeAll();
        Function_Free();
        Room_FreeAll();
        Sprite_FreeAll();
        TempDirectory_Remove();
        Background_FreeAll();
        // The scripts go before the data image they name.
        Script_Free();
        Code_FreeTable();
        // The names die with the game; until the next game binds its own, script errors are shown, not thrown.
        Variable_InitTables(0, 0);
        Variable_BuiltIn_Free();
        GameData_Free();
        Audio_Quit();
        // Without the global object nothing roots the game's objects: the collections free them all.
        GC_Shutdown();
        GC_Collect();
        Object_FreeAll();
        GC_Collect();
        GC_Reset();
    });
}

bool Run_PrepareGameChange()
{
    bool again = false;
    CatchScriptException([&again] {
        if (!g_RunOptions.exitGame)
            return;
        char commandLine[kCommandLineBytes];
        std::snprintf(commandLine, sizeof commandLine, "-game \"%s\"", g_RunOptions.exitGame);
        Run_ReplaceCommandLine(commandLine);
        MemoryManager::Free(g_RunOptions.exitGame);
        g_RunOptions.exitGame = nullptr;
        // The next game's header names its own project and save area.
        LoadSave_Reset();
        again = true;
    });
    return again;
}

void SharedRunnerBlock_Init() {}

void RunState_InstallErrorHooks()
{
    Error_SetShellHooks(ErrorShellHooks{EndGameAfterError, ReleaseAllForExit});
}
