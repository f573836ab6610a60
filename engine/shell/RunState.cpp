#include "shell/RunState.h"

#include "assets/Assets_Startup.h"
#include "audio/Audio_Startup.h"
#include "core/Code_Variable.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/Variable_BuiltIn.h"
#include "core/ZZObjectBase.h"
#include "data/LoadSave.h"
#include "input/IO_Startup.h"
#include "objects/CObject.h"
#include "rooms/Room_Startup.h"
#include "script/Code_Function.h"
#include "script/Code_Main.h"
#include "script/Script_Error.h"
#include "script/Script_Main.h"
#include "script/Variable_Global.h"
#include "shell/CommandLine.h"
#include "shell/Runner_Form.h"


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
    Run_CatchScriptException([] { IO_Shutdown(); });
}

void Run_FreeAll()
{
    Run_CatchScriptException([] {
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
        Variable_Global_FreeScopeTable();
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

void SharedRunnerBlock_Init() {}

