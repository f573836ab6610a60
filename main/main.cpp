// The process entry of the runner: ties the platform layer, the engine and the game together.
#include "core/MemoryManager.h"
#include "script/Code_Function.h"
#include "script/Variable_BuiltIn.h"
#include "shell/CommandLine.h"
#include "shell/Console.h"
#include "shell/Entry.h"
#include "shell/MainThread.h"
#include "shell/Runner_Form.h"
#include "shell/Timing.h"

namespace {

int LoadGame()
{
    if (!RunnerLoadGame())
        return 1;
    // The variable and function chunks resolve their names against the built-in tables.
    Variable_BuiltIn_Init();
    bool loaded = GameData_ReadHeader(GameData_Image(), GameData_ImageSize());
    // The save area, where crash reports go by default, is known once the header names the project.
    if (loaded && g_RunOptions.crashHandling)
        Entry_InstallCrashHandler();
    if (loaded)
        Function_RegisterAll();
    loaded = loaded && LoadGameData();
    if (!loaded)
        g_DiagnosticsConsole.Output("Failed to load the game\n");
    GameData_Free();
    return loaded ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    Thread_SetMainThread();
    MemoryManager::Init();
    MemoryManagerMutex_Init();
    char* commandLine = CommandLine_FromArguments(argc, argv);
    Entry_TidyWorkingDirectory();

    Entry_ChooseDefaultGameFile();
    CommandLine_Parse(commandLine);
    if (g_RunOptions.crashHandling)
        Entry_InstallCrashHandler();
    Entry_MakeGameFileAbsolute();
    Timing_Init();
    if (g_RunOptions.priorityBoost)
        Entry_RaisePriority();
    int exitCode = LoadGame();
    MemoryManager::Free(commandLine);
    return exitCode;
}
