#include "shell/Run_Game.h"

#include "assets/Assets_Startup.h"
#include "assets/Font_Main.h"
#include "assets/GR_Text.h"
#include "audio/Audio_Startup.h"
#include "core/Code_Variable.h"
#include "core/Console.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/Variable_BuiltIn.h"
#include "core/GameHeader.h"
#include "data/Buffer_Manager.h"
#include "data/Function_File.h"
#include "data/DS_Ids.h"
#include "data/LoadSave.h"
#include "debug/Debug_Link.h"
#include "debug/Debug_MessageQueue.h"
#include "debug/Profiler.h"
#include "extensions/Extension_Startup.h"
#include "input/Gesture.h"
#include "input/IO_Startup.h"
#include "net/HTTP_Request.h"
#include "net/Network_Sockets.h"
#include "objects/CGrid.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/Collision_Trees.h"
#include "objects/CPath.h"
#include "objects/CTimeLine.h"
#include "objects/Event_Dispatch.h"
#include "particles/Particle_Startup.h"
#include "render/GR_Batch.h"
#include "render/GR_D3D.h"
#include "render/GR_DrawState.h"
#include "render/RenderStateManager.h"
#include "render/Shader.h"
#include "render/VertexBuffer.h"
#include "render/VertexFormat.h"
#include "physics/Physics_Startup.h"
#include "rooms/EffectsManager.h"
#include "rooms/Room_Assets.h"
#include "rooms/Room_Startup.h"
#include "script/Code_Function.h"
#include "script/Code_Main.h"
#include "script/Script_Main.h"
#include "script/Variable_Global.h"
#include "sequences/Sequence_Manager.h"
#include "sequences/TimeSource.h"
#include "shell/GameSave.h"
#include "shell/CommandLine.h"
#include "shell/HighScore.h"
#include "shell/MainLoop.h"
#include "shell/RunState.h"
#include "shell/Run_Draw.h"
#include "shell/Run_Room.h"
#include "shell/Runner_Form.h"
#include "shell/Window_Main.h"
#include "ui/FlexNode.h"
#include "ui/UILayer.h"
#include "video/Video_Builtins.h"

void Run_Start()
{
    if (!g_RunState.running) {
        g_RunState.running = true;
        Run_StartGame(false);
    }
    g_RunState.waitingForDebugger = false;
    // A quiet data file is neither profiled nor dumped.
    if (GameHeader_Get().debuggerMessagesOff == 0)
        Profiler_Start(g_RunOptions.gameFileName, g_RunOptions.profileDumpFile, g_RunOptions.profileDumpSeconds);
    MainLoop_Enter();
    Window_ProcessMessages();
    g_DebugConsole.Output("**********************************.\n");
    g_DebugConsole.Output("Entering main loop.\n");
    g_DebugConsole.Output("**********************************.\n");
    MainLoop_MarkFrameEnd();
}

namespace {

// The travelling instances a new start finds: at a first start none goes on; at a restart only the persistent ones
// are dropped (those on UI layers go into the first room).
void DropTravellers(bool restart)
{
    std::vector<CInstance*>& travellers = Run_PersistentInstances();
    if (travellers.empty())
        return;
    g_DebugConsole.Output("Doing Persistent Instances\n");
    std::vector<CInstance*> kept;
    for (CInstance* instance : travellers) {
        if (restart && !(instance->m_Instflags & INSTANCE_PERSISTENT))
            kept.push_back(instance);
        else
            ObjectContainer_Remove(instance);
    }
    travellers.swap(kept);
    g_DebugConsole.Output("Done Persistent Instances\n");
}

} // namespace

bool Run_StartGame(bool restart)
{
    g_EffectsManager.Init();
    g_DebugConsole.Output("Done g_EffectsManager.Init()\n");
    if (RenderStateManager::StackDepth() > 0)
        RenderStateManager::PopStates(false);
    RenderStateManager::PushStates();
    g_DebugConsole.Output("Done RenderStateManager\n");
    ObjectLists_Build();
    g_DebugConsole.Output("Done ObjectLists\n");
    if (!Extension_Initialize())
        return false;
    g_DebugConsole.Output("Done Extension_Initialize\n");
    Room_SetFirstRoomBuilt(false);
    DropTravellers(restart);
    if (restart)
        tq::uilayer::UILayer_Reload();
    if (g_RunState.waitingForDebugger)
        return true;
    int32_t next = g_RunState.nextRoom.load();
    if (next == kNextRoomChangeGame || next == kNextRoomEndGame) {
        g_DebugConsole.Output("Game ended before loading first room\n");
        g_RunState.running = false;
        return true;
    }
    int32_t first = Room_GetFirst();
    if (first < 0) {
        // A game without a room order has nowhere to start: the run failed.
        g_ReleaseConsole.Output("Unable to start the game: the room order is empty\n");
        g_RunState.running = false;
        Run_SetExitCode(1);
        return false;
    }
    g_DebugConsole.Output("About to startroom\n");
    Room_Start(first, true);
    next = g_RunState.nextRoom.load();
    if (next >= 0)
        Room_Switch(next);
    MemoryManager::DumpStats(nullptr, nullptr, false);
    return true;
}

void Run_Shutdown()
{
    Run_CatchScriptException([] {
        tq::uilayer::UILayer_FreeAll();
        Room_End(true);
        Room_FreeAllRunning();
        Physics_Shutdown();
        g_EffectsManager.Shutdown();
        Gesture_FreeAll();
        if (!Extension_Finalize())
            return;
        Audio_SoundStopAll(true);
        GC_CollectGenerations(GC_GENERATION_COUNT - 1);
    });
}

void Run_Finish()
{
    Run_CatchScriptException([] {
        IO_Shutdown();
        Profiler_DumpAtEnd();
    });
}

namespace {

// The instances still travelling between rooms (the last room's persistent ones) go with the game.
void ForgetTravellers()
{
    for (CInstance* instance : Run_PersistentInstances())
        ObjectContainer_Remove(instance);
    Run_PersistentInstances().clear();
}

// The game's script vertex buffers and formats, once the batch holds none of their vertices.
void FreeVertexBuffers()
{
    GR_Batch_Flush();
    VertexBuffer_FreeAll();
    VertexFormat_FreeAll();
}

// The UI layers and the chunk they were read from, which lies in the data file.
void FreeUILayers()
{
    tq::uilayer::UILayer_FreeAll();
    tq::uilayer::UILayer_ForgetChunk();
}

// The script table and the code blocks it names (before the data image they point into).
void FreeScripts()
{
    Script_Free();
    Code_FreeTable();
}

// The names die with the game; until the next game binds its own, script errors are shown, not thrown.
void FreeVariableTables()
{
    Variable_InitTables(0, 0);
    Variable_BuiltIn_Free();
    Variable_Global_FreeScopeTable();
}

// The draw state as a new game finds it: the default draw colour, opaque.
void ResetDrawState()
{
    GR_Draw_SetColour(GR_GetDrawState().defaultColour);
    GR_Draw_SetAlpha(1.0f);
}

// The fonts (their pages went with all others) and the text state with the built-in font.
void FreeFontsAndText()
{
    Font_FreeAll();
    GR_Text_Shutdown();
}

// The render states the game pushed, the one of its start among them: a game leaves no row on the stack, or the
// stack fills up after a few dozen games in one process.
void PopGameRenderStates()
{
    while (RenderStateManager::StackDepth() > 0)
        RenderStateManager::PopStates(false);
}

// Without the global object nothing roots the game's objects: the collections free them all. A headless run collects
// here too (its GC_Collect does nothing), or every finished game would stay in memory.
void CollectEverything()
{
    GC_Shutdown();
    GC_CollectFull();
    Object_FreeAll();
    GC_CollectFull();
    GC_Reset();
}

// The layers' FX objects, the owner of effect structs, the surface pool and the definitions.
void ResetEffects()
{
    g_EffectsManager.Shutdown();
    g_EffectsManager.ClearInfos();
}

// Every subsystem's tables, in the order the end of a game releases them.
void (*const kFreeSteps[])() = {
    // The debugger goes first: its break words lie in the code about to be freed.
    Debug_CloseServer,
    HighScore_Save,
    Function_Free,
    MpGrid_FreeAll,
    ObjectLists_Free,
    ResetEffects,
    Room_FreeAll,
    // The systems' elements went with the rooms; the shape textures go before the device.
    Particle_Shutdown,
    ForgetTravellers,
    Collision_DropTrees,
    // Emptied rooms leave no playing sequence; sprites let their own sequences go.
    Sequence_Shutdown,
    // Callbacks and argument copies of the time sources leave the keep-alive container before the collector ends.
    TimeSource_Shutdown,
    // UI layers own the nodes of their trees, which go before the rest of the nodes.
    FreeUILayers,
    // Layout nodes hold their data structs and measure functions in the keep-alive container too.
    FlexNode_FreeAll,
    Sprite_FreeAll,
    TempDirectory_Remove,
    FreeVertexBuffers,
    Background_FreeAll,
    // The pages and their loads, open GIFs and groups go before the data file they lie in.
    Assets_FreeAll,
    FreeFontsAndText,
    // The shaders' names and texts lie in the data file.
    Shader_FreeAll,
    FreeScripts,
    FreeVariableTables,
    ResetDrawState,
    Run_ForgetDrawSize,
    TimeLine_FreeAll,
    Path_FreeAll,
    GameData_Free,
    PopGameRenderStates,
    // The video's sound plays through the audio library, its frames through a surface.
    Video_Shutdown,
    Audio_Quit,
    GR_FreeWhiteTexture,
    // Sockets close before the buffers their last events hold.
    Network_FreeAllSockets,
    // Running HTTP transfers end first; files open for writing are written back; the queued requests go before the
    // buffers and maps they hold.
    HttpRequest_FreeAll,
    File_CloseAll,
    Game_ForgetPendingLoad,
    Buffer_FreeAll,
    DS_FreeAll,
    CollectEverything,
    Profiler_Shutdown,
    // The debugger's link ends with the game's sockets: what it did not take of the game's messages goes too.
    Debug_FreeMessages,
    // Last: the GL context the steps above release their resources in lives as long as the window.
    Window_Destroy,
};

} // namespace

void Run_FreeAll()
{
    Run_CatchScriptException([] {
        for (void (*step)() : kFreeSteps)
            step();
    });
}
