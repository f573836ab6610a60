#include "shell/Run_Main.h"

#include "audio/Audio_Startup.h"
#include "core/Console.h"
#include "core/GC.h"
#include "core/MainThread.h"
#include "core/MemoryManager.h"
#include "data/LoadSave.h"
#include "platform/os/Clock.h"
#include "shell/CommandLine.h"
#include "shell/Entry.h"
#include "shell/MainLoop.h"
#include "shell/RunState.h"
#include "shell/Run_Game.h"
#include "shell/Run_Startup.h"
#include "shell/Window_Main.h"

#include <atomic>

namespace {

constexpr int32_t kMinimumTimerPeriod = int32_t(kOSTimerResolutionMicros / 1000);
constexpr int32_t kMaximumTimerPeriod = 1000000;

char* g_commandLine = nullptr;
std::atomic<bool> g_quitPosted{false};

struct TimerPeriod {
    bool inForce;
    int32_t period;
    int32_t savedSleepMargin;
};
TimerPeriod g_timer{};

void EndTimerPeriod()
{
    if (!g_timer.inForce)
        return;
    g_DiagnosticsConsole.Output("Unsetting previous scheduler resolution of %d\n", g_timer.period);
    g_RunOptions.sleepMargin = g_timer.savedSleepMargin;
    g_timer.inForce = false;
}

} // namespace

void Run_ReplaceCommandLine(const char* commandLine)
{
    MemoryManager::Free(g_commandLine);
    g_commandLine = MemoryManager::StrDup(commandLine);
}

bool Run_BeginPass()
{
    Entry_ChooseDefaultGameFile();
    CommandLine_Parse(g_commandLine);
    if (g_RunOptions.crashHandling)
        Entry_InstallCrashHandler();
    Entry_MakeGameFileAbsolute();
    if (!Run_PreInit())
        return false;
    Timer_SetResolution(kMinimumTimerPeriod);
    if (g_RunOptions.priorityBoost)
        Entry_RaisePriority();
    bool started = Run_Startup();
    // The save area, where crash reports go by default, is known once the header names the project.
    if (g_RunOptions.crashHandling)
        Entry_InstallCrashHandler();
    Window_ArmFrameTimer();
    return started;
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
    g_quitPosted.store(false);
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
        while (started && !g_RunOptions.headless && g_RunState.running) {
            MainLoop_Tick();
            Window_ProcessMessages();
        }
        again = Run_EndPass() && started;
    }
    EndTimerPeriod();
    GC_StopThread();
    MemoryManager::Free(g_commandLine);
    g_commandLine = nullptr;
    return Run_GetExitCode();
}

void Window_ProcessMessages()
{
    if (!Thread_IsMainThread())
        return;
    if (!g_quitPosted.exchange(false))
        return;
    g_RunState.running = false;
    g_RunState.quitRequested = true;
}

void Window_PostQuit()
{
    Audio_Quit();
    g_quitPosted.store(true);
}

void Timer_SetResolution(int32_t milliseconds)
{
    EndTimerPeriod();
    if (milliseconds <= 0)
        return;
    int32_t period = milliseconds < kMinimumTimerPeriod ? kMinimumTimerPeriod : milliseconds;
    if (period > kMaximumTimerPeriod)
        period = kMaximumTimerPeriod;
    g_timer = TimerPeriod{true, period, g_RunOptions.sleepMargin};
    g_DiagnosticsConsole.Output("Setting scheduler resolution to %d\n", period);
    if (uint32_t(g_RunOptions.sleepMargin) > uint32_t(period))
        g_RunOptions.sleepMargin = period;
}

int32_t Timer_GetResolution()
{
    return g_timer.inForce ? g_timer.period : -1;
}

bool Splash_IsAvailable()
{
    return LoadSave_FileExists("splash.png");
}

void Splash_Draw(int32_t) {}

void Platform_EarlyInit()
{
    MemoryManager::Init();
    SharedRunnerBlock_Init();
}
