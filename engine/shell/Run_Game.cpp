#include "shell/Run_Game.h"

#include "assets/Assets_Startup.h"
#include "audio/Audio_Startup.h"
#include "core/Code_Variable.h"
#include "core/GC.h"
#include "core/Variable_BuiltIn.h"
#include "data/Async_Requests.h"
#include "data/Buffer_Manager.h"
#include "data/DS_Ids.h"
#include "data/LoadSave.h"
#include "input/IO_Startup.h"
#include "objects/CObject.h"
#include "render/GR_D3D.h"
#include "rooms/Room_Startup.h"
#include "script/Code_Function.h"
#include "script/Code_Main.h"
#include "script/Script_Main.h"
#include "script/Variable_Global.h"
#include "shell/RunState.h"
#include "shell/Runner_Form.h"
#include "shell/Window_Main.h"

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

void Run_Finish()
{
    Run_CatchScriptException([] { IO_Shutdown(); });
}

void Run_FreeAll()
{
    Run_CatchScriptException([] {
        GR_FreeWhiteTexture();
        // The queued requests go before the buffers and maps they hold.
        Async_FreeAll();
        Buffer_FreeAll();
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
        Variable_Global_FreeScopeTable();
        GameData_Free();
        Audio_Quit();
        Window_Destroy();
        // Without the global object nothing roots the game's objects: the collections free them all. A headless run
        // collects here too (its GC_Collect does nothing), or every finished game would stay in memory.
        GC_Shutdown();
        GC_CollectFull();
        Object_FreeAll();
        GC_CollectFull();
        GC_Reset();
    });
}
