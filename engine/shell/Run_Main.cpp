#include "shell/Run_Main.h"

#include "core/GC.h"
#include "core/JobManager.h"
#include "core/MemoryManager.h"
#include "core/Timing.h"
#include "data/LoadSave.h"
#include "input/IO_Main.h"
#include "platform/os/Clock.h"
#include "shell/CommandLine.h"
#include "shell/Entry.h"
#include "shell/MainLoop.h"
#include "shell/RunState.h"
#include "shell/Run_Game.h"
#include "shell/Run_Startup.h"
#include "shell/Window_Main.h"
#include "shell/Window_Wallpaper.h"

#include <cstdio>

namespace {

bool Run_PrepareGameChange();

constexpr int kCommandLineBytes = 4096;

char* g_commandLine = nullptr;

// The command line of the next pass (a copy is kept).
void Run_ReplaceCommandLine(const char* commandLine)
{
    MemoryManager::Free(g_commandLine);
    g_commandLine = MemoryManager::StrDup(commandLine);
}

// The steps of one pass, for the engine's in-process tests as for the runner.
// From the command line to the started game: the data file of the pass is settled once here (the command line's,
// else "data.win" beside the program; absolute) and handed to Run_Startup. Returns whether the game started;
// false when the process must end.
bool Run_BeginPass()
{
    CommandLine_Parse(g_commandLine);
    if (g_RunOptions.crashHandling)
        Entry_InstallCrashHandler();
    // The data file of the pass, settled once: the command line's, else the one beside the program; absolute.
    Entry_ChooseDefaultGameFile();
    Entry_MakeGameFileAbsolute();
    if (!Run_PreInit())
        return false;
    Timer_SetResolution(int32_t(kOSTimerResolutionMicros / 1000));
    if (g_RunOptions.priorityBoost)
        Entry_RaisePriority();
    bool started = Run_Startup(g_RunOptions.gameFileName);
    // The save area, where crash reports go by default, is known once the header names the project.
    if (g_RunOptions.crashHandling)
        Entry_InstallCrashHandler();
    Window_ArmFrameTimer();
    return started;
}

} // namespace

void Run_MainLoop()
{
    while (g_RunState.running) {
        IO_CopyPointerSlots();
        if (Window_MouseHookActive())
            Window_RunTimerFrame();
        else
            MainLoop_Tick();
        // Without a display there is no window to show the frames in: the game ends after its first frame, as it
        // does when its window is closed.
        if (!Window_OnDisplay())
            Window_PostQuit();
        Window_ProcessMessages();
    }
}

bool Run_EndPass()
{
    if (!g_RunState.running)
        Run_Shutdown();
    Run_Finish();
    Window_PostQuit();
    Run_FreeAll();
    bool again = Run_PrepareGameChange();
    RunState_Free();
    Window_ForgetQuit();
    return again;
}

int Run_Main(int argc, char** argv)
{
    Run_SetExitCode(0);
    g_commandLine = CommandLine_FromArguments(argc, argv);
    Entry_TidyWorkingDirectory();
    bool again = true;
    while (again) {
        bool started = Run_BeginPass();
        // A game that could not start is a failed run, whatever the shutdown does after it.
        if (!started && Run_GetExitCode() == 0)
            Run_SetExitCode(1);
        if (started && !g_RunOptions.headless)
            Run_MainLoop();
        // Headless the game ends once it has entered its first room, and ends whole: the room's end, the extensions'
        // end functions, the sounds.
        if (started && g_RunOptions.headless)
            g_RunState.running = false;
        again = Run_EndPass() && started;
    }
    Timer_SetResolution(0);
    GC_StopThread();
    JobManager_Stop();
    MemoryManager::Free(g_commandLine);
    g_commandLine = nullptr;
    return Run_GetExitCode();
}

namespace {

// A game started with "-exit": the next pass runs that game ("-game \"<file>\"" as the new command line) with
// the save area and project name forgotten. True when another pass follows.
bool Run_PrepareGameChange()
{
    bool again = false;
    Run_CatchScriptException([&again] {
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

} // namespace
