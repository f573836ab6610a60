// The process entry of the runner: ties the platform layer, the engine and the game together.
#include "core/MemoryManager.h"
#include "shell/Console.h"
#include "shell/MainThread.h"
#include "shell/Timing.h"

int main(int argc, char** argv)
{
    Thread_SetMainThread();
    MemoryManager::Init();
    MemoryManagerMutex_Init();
    Timing_Init();
    g_DiagnosticsConsole.Output("Failed to load the game\n");
    return 1;
}
