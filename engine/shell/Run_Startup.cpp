#include "shell/Run_Startup.h"

#include "assets/Assets_Startup.h"
#include "assets/Font_Main.h"
#include "assets/Function_Resource.h"
#include "audio/Audio_Startup.h"
#include "audio/Audio_Interface.h"
#include "extensions/Extension_Call.h"
#include "extensions/Extension_Library.h"
#include "extensions/Extension_RunnerInterface.h"
#include "extensions/Extension_Startup.h"
#include "net/Network_Sockets.h"
#include "audio/Function_Sound.h"
#include "core/Console.h"
#include "core/GC.h"
#include "core/GameHeader.h"
#include "core/JobManager.h"
#include "core/MainThread.h"
#include "core/MemoryManager.h"
#include "core/Timing.h"
#include "core/Variable_BuiltIn.h"
#include "data/Async_Requests.h"
#include "data/Data_Startup.h"
#include "data/Function_Data_Structures.h"
#include "data/Function_File.h"
#include "data/IBuffer.h"
#include "data/LoadSave.h"
#include "debug/DebugView.h"
#include "debug/Debug_Link.h"
#include "input/Gesture.h"
#include "input/IO_Frame.h"
#include "input/IO_Startup.h"
#include "input/IO_WindowToRoom.h"
#include "net/HTTP_Request.h"
#include "objects/CGrid.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/Event_Dispatch.h"
#include "objects/Event_Names.h"
#include "objects/Instance_Hooks.h"
#include "objects/Object_Startup.h"
#include "objects/Variable_Target.h"
#include "particles/Particle_Startup.h"
#include "render/GR_Surface.h"
#include "render/GR_CullRect.h"
#include "render/GR_Primitives.h"
#include "render/GR_Surface.h"
#include "render/Render_BufferHooks.h"
#include "render/Render_Startup.h"
#include "physics/Physics_Startup.h"
#include "rollback/Rollback_Frame.h"
#include "rooms/CBackground.h"
#include "rooms/CCameraManager.h"
#include "rooms/CRoom.h"
#include "rooms/Room_Assets.h"
#include "rooms/Room_Builtins.h"
#include "rooms/Room_Startup.h"
#include "rooms/Views.h"
#include "script/Code_Function.h"
#include "script/Code_Main.h"
#include "script/Event_Numbers.h"
#include "script/Script_Error.h"
#include "script/Script_Main.h"
#include "script/VM_Exec.h"
#include "script/Variable_Global.h"
#include "script/Variable_RunState.h"
#include "sequences/AnimCurve.h"
#include "sequences/Sequence_Events.h"
#include "sequences/Sequence_Load.h"
#include "sequences/Sequence_Manager.h"
#include "sequences/Sequence_Startup.h"
#include "shell/CommandLine.h"
#include "shell/Debug_Event.h"
#include "shell/Debug_Hooks.h"
#include "debug/DebugInfo.h"
#include "shell/OS_Main.h"
#include "shell/Entry.h"
#include "shell/FrameTimer.h"
#include "shell/HighScore.h"
#include "shell/Input_Hooks.h"
#include "shell/InputQuery.h"
#include "shell/MainLoop.h"
#include "shell/Platform_Init.h"
#include "shell/RunState.h"
#include "shell/Run_Draw.h"
#include "shell/Run_Game.h"
#include "shell/Run_Step.h"
#include "shell/Runner_Builtins.h"
#include "shell/Runner_Form.h"
#include "shell/Splash.h"
#include "shell/Wallpaper.h"
#include "shell/Window_Geometry.h"
#include "shell/Window_Main.h"
#include "skeleton/CSkeletonInstance.h"
#include "skeleton/Skeleton_Startup.h"

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

bool Run_InitGraphics();
bool PrepareGame();

constexpr int kSplashFrames = 5;

// A step of the start-up or of PrepareGame: its label (null: none), the console it goes to, its work (false ends
// the start-up) and, for PrepareGame, the message box of its failure.
struct StartupStep {
    const char* label;
    tagIConsole* console;
    bool (*work)();
    const char* failure;
};

bool RunSteps(const StartupStep* steps, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const StartupStep& step = steps[i];
        if (step.label)
            step.console->Output("%s", step.label);
        if (step.work())
            continue;
        if (step.failure)
            Window_MessageBox(step.failure);
        return false;
    }
    return true;
}

template <size_t N>
bool RunSteps(const StartupStep (&steps)[N])
{
    return RunSteps(steps, N);
}

// --- the error path

void EndGameAfterError()
{
    IO_Clear();
    g_RunState.nextRoom.store(kNextRoomChangeGame);
    Window_PostQuit();
}

const char* CurrentRoomName()
{
    CRoom* room = Room_GetCurrent();
    return room ? room->m_pName : nullptr;
}

void ReleaseAllForExit(int32_t exitCode)
{
    Run_SetExitCode(exitCode);
    Run_FreeAll();
}

// --- Run_PreInit

bool CurrentRoomSize(int32_t* width, int32_t* height)
{
    const CRoom* room = Room_GetCurrent();
    if (!room)
        return false;
    *width = room->m_width;
    *height = room->m_height;
    return true;
}

void ClientSize(int32_t* width, int32_t* height)
{
    *width = Window_GetClientWidth();
    *height = Window_GetClientHeight();
}

// The renderer reaches the window, the rooms and the texture pages, which lie above it, through these.
void InstallRenderHooks()
{
    GR_SetRoomSizeQuery(CurrentRoomSize);
    GR_ShellHooks hooks;
    hooks.messageBox = Window_MessageBox;
    hooks.processMessages = Window_ProcessMessages;
    hooks.appSurfaceRect = Window_GetAppSurfaceRect;
    hooks.clientSize = ClientSize;
    hooks.placeWindow = Window_PlaceForReset;
    hooks.showWindow = Window_Show;
    hooks.keepOnMonitor = Window_KeepOnMonitor;
    hooks.roomToFrame = [](float x, float y, int32_t* outX, int32_t* outY) {
        IO_Room_To_Port(g_VariableRunState.viewCurrent, x, y, outX, outY);
    };
    GR_SetShellHooks(hooks);
    Views_InstallSurfaceHooks();
    Camera_InstallRenderHooks();
    Assets_InstallHooks();
    Render_InstallBufferHooks();
}

void SetLocales()
{
    std::setlocale(LC_CTYPE, "C.UTF-8");
    std::setlocale(LC_NUMERIC, "C");
    std::setlocale(LC_TIME, "C.UTF-8");
}

// What the shell and the data subsystem answer for the built-in variables (the other subsystems install their
// entries when they are built).
// The map of the event being raised: a skeleton's animation event, a sequence's broadcast message, else a gesture's.
int32_t EventData()
{
    if (const int32_t event = Skeleton_EventData(); event >= 0)
        return event;
    const int32_t message = Sequence_EventData();
    return message >= 0 ? message : Gesture_EventData();
}

// The mouse of device 0 as the reading self sees it: an instance on a GUI-space UI layer reads the window position
// through the window-to-GUI mapping, everything else the room position.
template <int32_t Axis>
float MouseFor(ZZObjectBase* self)
{
    if (self && self->m_kind == OBJECT_KIND_INSTANCE &&
        (static_cast<const CInstance*>(self)->m_Instflags & INSTANCE_UI_GUI_SPACE)) {
        float x = 0, y = 0;
        Display_WindowToGUI(float(IO_GetMouseWindowX(0)), float(IO_GetMouseWindowY(0)), &x, &y);
        return Axis == 0 ? x : y;
    }
    return float(Axis == 0 ? IO_Device_Mouse_X(0) : IO_Device_Mouse_Y(0));
}

BuiltinVariableSources VariableSources()
{
    BuiltinVariableSources sources{};
    sources.asyncLoad = Async_GetLoadMap;
    sources.saveDirectory = GetSavePrePend;
    sources.tempDirectory = TempDirectory_Get;
    sources.cacheDirectory = CacheDirectory_Get;
    sources.programPath = Program_GetPath;
    sources.mainAudioBus = Audio_MainBusObject;
    sources.raiseEventAll = PerformEventAll;
    sources.frameRate = [] { return g_FrameTimer.GetFPS(); };
    sources.setFrameRate = [](double rate) { g_FrameTimer.SetFPS(rate); };
    sources.framesLastSecond = [] { return MainLoop_State().fps; };
    sources.frameWorkRate = MainLoop_WorkRate;
    sources.frameDelta = [] { return MainLoop_State().deltaTime; };
    sources.requestRoom = [](int32_t room, int32_t) { Room_RequestChange(room); };
    sources.applicationSurface = GR_Surface_AppSurfaceId;
    sources.fontTexturePageSize = Font_GetTexturePageSize;
    sources.setFontTexturePageSize = Font_SetTexturePageSize;
    sources.mouseX = MouseFor<0>;
    sources.mouseY = MouseFor<1>;
    sources.mouseButton = [] { return IO_GetMouseButton(0); };
    sources.setMouseButton = [](int32_t button) { IO_SetMouseButton(button, 0); };
    sources.mouseLastButton = [] { return IO_GetLastMouseButton(0); };
    sources.setMouseLastButton = [](int32_t button) { IO_SetLastMouseButton(button, 0); };
    sources.currentKey = IO_GetCurrentKey;
    sources.setCurrentKey = IO_SetCurrentKey;
    sources.lastKey = IO_GetLastKey;
    sources.setLastKey = IO_SetLastKey;
    sources.lastChar = IO_GetLastChar;
    sources.setLastChar = IO_SetLastChar;
    sources.keyboardString = IO_GetKeyboardString;
    sources.eventData = EventData;
    sources.applicationSurface = GR_Surface_AppSurfaceId;
    sources.setKeyboardString = IO_SetKeyboardString;
    return sources;
}

void RoomIds(std::vector<int32_t>& ids)
{
    for (int32_t i = 0; i < Room_GetAssetCount(); ++i) {
        if (Room_Exists(i))
            ids.push_back(i);
    }
}

// The asset lookup's tables of the subsystems that do not lie below the graphic assets or that they do not own: the
// sounds, the rooms, the paths, the timelines and the tile sets.
void InstallAssetTables()
{
    // The lookup asks the sounds only while the audio library runs: a name that names no sound is no warning.
    Asset_SetTable(ASSET_SOUND, {[](const char* name) { return Audio_IsReady() ? Audio_Find(name) : -1; },
                                 [](int32_t index) { return Audio_IsReady() && Audio_SoundExists(index); },
                                 Audio_SoundGetName, nullptr});
    Asset_SetTable(ASSET_ROOM, {Room_FindByName, Room_Exists, Room_GetName, RoomIds});
    Asset_SetTable(ASSET_PATH, {Path_FindByName, Path_Exists, Path_GetName, Path_GetIndices});
    Asset_SetTable(ASSET_TIMELINE, {TimeLine_Find, TimeLine_Exists, TimeLine_GetName, TimeLine_GetIndices});
    Asset_SetTable(ASSET_TILESET,
                   {Background_FindByName, Background_Exists, Background_GetName, Background_ListExisting});
    Asset_SetTable(ASSET_SEQUENCE, {Sequence_FindByName, Sequence_Exists, Sequence_GetName, Sequence_CollectIds});
    Asset_SetTable(ASSET_ANIMCURVE,
                   {AnimCurve_FindByName, AnimCurve_Exists, AnimCurve_GetName, AnimCurve_CollectIds});
}

// What the instances ask of the run state and draw through the renderer, the grid copy of ds_grid_to_mp_grid, and the
// asynchronous results that reach them: the playing sequences of the current room first, then the instances.
void InstallInstanceHooks()
{
    InstanceRunHooks run{};
    run.roomChangePending = [] { return g_RunState.nextRoom.load() != kNextRoomNone; };
    run.requestGameEnd = [] { g_RunState.nextRoom.store(kNextRoomEndGame); };
    run.nextRoom = [] { return g_RunState.nextRoom.load(); };
    run.setNextRoom = [](int32_t room) { g_RunState.nextRoom.store(room); };
    run.gameSpeed = [] { return g_FrameTimer.GetFPS(); };
    Instance_SetRunHooks(run);
    Instance_SetDrawHooks({GR_Draw_LineStrip, [](float x1, float y1, float x2, float y2, uint32_t colour) {
                               GR_Draw_RectangleColour(x1, y1, x2, y2, colour, colour, colour, colour, false);
                           }});
    DS_SetMpGridConversion(MpGrid_FromDsGrid);
    AsyncHooks async{};
    async.reapHttp = HttpRequest_ReapThreads;
    async.runOverlayCalls = DebugOverlay_RunQueuedCalls;
    async.instanceEvent = [](int32_t subtype) {
        Sequence_PerformRoomEvent(EVENT_OTHER, subtype);
        Instance_PerformAsyncEvent(subtype);
    };
    Async_SetHooks(async);
}

// The run options the lower layers follow, handed over once the command line is read.
void HandOverRunOptions()
{
    GC_SetHeadless(g_RunOptions.headless);
    Timing_SetSleepMargin(g_RunOptions.sleepMargin);
    Code_SetExecutionOff(g_RunOptions.codeExecutionOff);
    Function_SetReleaseModeLocked(g_RunOptions.wallpaper);
    VM_SetWallpaperMode(g_RunOptions.wallpaper);
    Buffer_SetClearOnFree(g_RunOptions.wallpaper);
    Audio_SetRunOptions({g_RunOptions.audioOff, g_RunOptions.wallpaper, &g_DebugOverlayFlags});
    Network_SetRunOptions({g_RunOptions.wallpaper, g_RunOptions.networkDebug});
    Extension_SetCallsOff(g_RunOptions.extensionCallsOff);
    Extension_SetWallpaperMode(g_RunOptions.wallpaper);
    Extension_SetRunnerHooks({Window_MessageBox});
}

bool PreInitSteps()
{
    HandOverRunOptions();
    Variable_BuiltIn_SetSources(VariableSources());
    GR_BuiltinImage_Register();
    Timing_Init();
    Platform_EarlyInit();
    TempDirectory_Create();
    GR_InitCircleTable();
    SetLocales();
    Display_InitDefaults();
    Particle_InitTables();
    RunState_Init();
    Run_InstallErrorHooks();
    Error_ClearAborting();
    TimeSource_CreateRoots();
    Variable_BuiltIn_SetMessageBox(Window_MessageBox);
    Runner_InitBuiltInVariables();
    Path_ResetTable();
    HighScore_Reset();
    Run_ClearFrameRequests();
    Camera_RegisterBuiltins();
    Data_InstallHooks();
    InstallInstanceHooks();
    Run_InstallRollbackHooks();
    Rollback_InstallHooks();
    InstallAssetTables();
    File_SetParameterSource(CommandLine_ArgumentCount, CommandLine_Argument);
    InstallRenderHooks();
    Run_InstallRoomHooks();
    Input_InstallHooks();
    Debug_InstallHooks();
    Sequence_InstallHooks();
    Physics_InstallHooks();
    Skeleton_InstallHooks();
    Window_ProcessMessages();
    return true;
}

// --- Run_Startup steps

bool Nothing()
{
    return true;
}

bool StartWorkers()
{
    JobManager_Start();
    TextureLoadManager_Create();
    MemoryManagerMutex_Init();
    return true;
}

// The header pass reports what it refused; the game cannot load then.
bool ReadTheHeader()
{
    if (GameData_ReadHeader(GameData_Image(), GameData_ImageSize()))
        return true;
    g_DiagnosticsConsole.Output("Failed to load the game\n");
    return false;
}

bool CreateWindow()
{
    const GameHeader& header = GameHeader_Get();
    return Window_Create(header.windowWidth, header.windowHeight);
}

bool InitIO()
{
    IO_Init({g_RunOptions.recordInput, g_RunOptions.playbackInput, g_RunOptions.inputFileName});
    return true;
}

bool ProcessMessages()
{
    Window_ProcessMessages();
    return true;
}

bool ShowSplash()
{
    if (g_RunOptions.headless || !Splash_IsAvailable())
        return true;
    for (int32_t frame = 0; frame < kSplashFrames; ++frame) {
        Start_Frame();
        Splash_Draw(frame);
        Window_ProcessMessages();
    }
    Splash_Draw(-1);
    return true;
}

bool StartFrame()
{
    Start_Frame();
    return true;
}

bool CreateParticleTextures()
{
    Particle_CreateTextures();
    return true;
}

bool MainLoopRunning()
{
    return g_RunState.running;
}

float MeasuredFps()
{
    return MainLoop_WorkRate();
}

int32_t FramesLastSecond()
{
    return MainLoop_State().fps;
}

bool PumpForDebugger()
{
    Window_ProcessMessages();
    return !g_RunState.quitRequested;
}

// "-debugserver": the remote debugger's server, on the loopback addresses only.
bool OpenDebugServer()
{
    if (g_RunOptions.debugServerPort < 0)
        return true;
    DebugLinkHooks hooks{PumpForDebugger, Window_BringToFront, MeasuredFps, FramesLastSecond, Run_RequestGameRestart,
                         MainLoopRunning};
    Debug_OpenServer(g_RunOptions.debugServerPort, hooks);
    return true;
}

// An error that would show its dialog goes to a connected debugger instead, and the game waits there.
void ShowErrorOrBreak(const char* framed)
{
    if (Debug_IsConnected()) {
        Debug_ReportError(framed);
        return;
    }
    if (!g_RunOptions.headless && !g_RunOptions.noErrors)
        Dialog_ShowErrorHook(framed);
}

// Bytecode's calls of extension functions; an index no library answers leaves the result undefined.
void CallExtensionFromBytecode(ZZObjectBase* self, ZZObjectBase* other, int32_t index, int32_t argc, RValue* args,
                      RValue* result)
{
    Extension_Function_Call(self, other, index, argc, args, result);
}

bool InitVM()
{
    VM_Init();
    VM_SetHooks(VMHooks{Window_ProcessMessages, Variable_GetOnTarget, Variable_SetOnTarget,
                        Variable_OwnerNameForError, Variable_NotFound, Variable_ClearNotFound,
                        CallExtensionFromBytecode});
    VM_SetTrace(g_RunOptions.vmTrace);
    VM_SetBadRefsIgnored(g_DebugSwitches.badRefsIgnored);
    Code_SetDebugLookup(DebugInfo_CodeLines);
    return true;
}

bool StartWallpaperLink()
{
    if (g_RunOptions.wallpaper) {
        g_DebugConsole.Output("Wallpaper Network\n");
        Wallpaper_StartLink();
    }
    return true;
}

bool DoTheWork()
{
    std::srand(unsigned(std::time(nullptr)));
    return true;
}

bool LoadTheData()
{
    if (LoadGameData())
        return true;
    g_DiagnosticsConsole.Output("Failed to load the game\n");
    return false;
}

bool InitGlobals()
{
    Variable_Global_Init();
    return true;
}

bool StartTheGame()
{
    Run_Start();
    Audio_RaiseSystemStatus();
    return true;
}

tagIConsole* const D = &g_DebugConsole;
tagIConsole* const R = &g_ReleaseConsole;

// Steps 1 to 7; the main-thread marker is set before them.
const StartupStep kBeforeLoadSteps[] = {
    {"Create Error Form\n", D, Nothing, nullptr}, // the error dialog is a message box: it has no form to make
    {nullptr, D, StartWorkers, nullptr},
};

// After RunnerLoadGame.
const StartupStep kLoadSteps[] = {
    {"Get Resolution\n", D, ReadTheHeader, nullptr},
    {"Create Window\n", D, CreateWindow, nullptr},
    {"Init Graphics\n", D, Run_InitGraphics, nullptr},
};

// Steps 8 to 21, once the graphics device started.
const StartupStep kGameSteps[] = {
    {"IO Init\n", D, InitIO, nullptr},
    {"Process Messages\n", D, ProcessMessages, nullptr},
    {"Splash!\n", D, ShowSplash, nullptr},
    {"Start Frame\n", D, StartFrame, nullptr},
    {"Part Create Textures\n", D, CreateParticleTextures, nullptr},
    {"Debug Init Remote Interface\n", D, OpenDebugServer, nullptr},
    {"VM Init\n", D, InitVM, nullptr},
    {nullptr, D, StartWallpaperLink, nullptr},
    {"Create Load Form\n", D, Nothing, nullptr},
    {"Do The Work\n", D, DoTheWork, nullptr},
    {nullptr, D, LoadTheData, nullptr},
    {"Variable_Global_Init()\n", R, InitGlobals, nullptr},
    {"PrepareGame()\n", R, PrepareGame, nullptr},
    {"Run_Start\n", R, StartTheGame, nullptr},
};

// --- PrepareGame steps

bool InitAudio()
{
    Audio_Init();
    // Headless the game ends before its first frame: the devices are looked for only if a script reads the pads.
    if (g_RunOptions.headless)
        IO_InitXInputOnFirstRead(!g_RunOptions.noDirectInput);
    else
        IO_InitXInput(!g_RunOptions.noDirectInput);
    return true;
}

bool PrepareTheGame()
{
    Game_Prepare();
    return true;
}

bool GameEndRequested()
{
    return g_RunState.nextRoom.load() == kNextRoomEndGame;
}

// "-debugwait": the scripts are prepared by now, so a debugger can set breakpoints in them before any runs.
void WaitForDebugger()
{
    g_RunState.waitingForDebugger = true;
    Debug_WaitForDebugger();
    g_RunState.waitingForDebugger = false;
}

bool PrepareScripts()
{
    Script_SetGameEndQuery(GameEndRequested);
    Script_SetDebuggerWait(g_RunOptions.debugWait && Debug_Server() ? WaitForDebugger : nullptr);
    return Script_Prepare(GameData_GlobalScriptCount(), GameData_GlobalScripts());
}

bool PrepareRooms()
{
    Room_Prepare();
    return true;
}

bool PushRenderStates()
{
    RenderStateManager::PushStates();
    return true;
}

const StartupStep kPrepareSteps[] = {
    {"Audio_Init()\n", R, InitAudio, nullptr},
    {"Game_Prepare()\n", R, PrepareTheGame, nullptr},
    {"Script_Prepare() \n", R, PrepareScripts, "Failed to compile the scripts."},
    {"TimeLine_Prepare() \n", R, TimeLine_Prepare, "Failed to compile the actions in the time lines."},
    {"Object_Prepare() \n", R, Object_Prepare, "Failed to compile the actions in the objects."},
    {"Room_Prepare() \n", R, PrepareRooms, nullptr},
    {nullptr, R, Sequence_Prepare, "Failed to prepare Sequences"},
    {nullptr, R, PushRenderStates, nullptr},
    {"Finished PrepareGame() \n", R, Nothing, nullptr},
};

} // namespace

void Run_InstallErrorHooks()
{
    Error_SetRaise(Error_Show);
    Error_SetContextNames(ErrorContextNames{nullptr, nullptr, Event_GetName, Object_GetName,
                                            CurrentRoomName});
    bool dialogs = !g_RunOptions.headless && !g_RunOptions.noErrors;
    bool debugger = g_RunOptions.debugServerPort >= 0;
    Error_SetShellHooks(ErrorShellHooks{EndGameAfterError, ReleaseAllForExit,
                                        debugger  ? ShowErrorOrBreak
                                        : dialogs ? Dialog_ShowErrorHook
                                                  : nullptr});
}

bool Run_PreInit()
{
    return Run_CatchScriptException(PreInitSteps);
}

bool Run_Startup(const char* gameFile)
{
    return Run_CatchScriptException([gameFile] {
        Thread_SetMainThread();
        return RunSteps(kBeforeLoadSteps) && RunnerLoadGame(gameFile) && RunSteps(kLoadSteps) &&
               RunSteps(kGameSteps);
    });
}

namespace {

// The graphics device, then the tileset and sprite textures; false when the device did not start.
bool Run_InitGraphics()
{
    g_DebugConsole.Output("GR_D3D_Init()\n");
    const GameHeader& header = GameHeader_Get();
    if (!GR_D3D_Init(Window_GetSDLWindow(), header.windowWidth, header.windowHeight, header.flags))
        return false;
    g_DebugConsole.Output("Tileset_InitTextures()\n");
    Tileset_InitTextures();
    g_DebugConsole.Output("Sprite_InitTextures()\n");
    Sprite_InitTextures();
    return true;
}

// Audio, the game, scripts, timelines, objects, rooms, sequences and render states; false (after the failed
// step's message box) when a step failed.
bool PrepareGame()
{
    return RunSteps(kPrepareSteps);
}

} // namespace
