// The process entry of the runner: ties the platform layer, the engine and the game together.
#include "Game_Link.h"
#include "core/MemoryManager.h"
#include "shell/Run_Main.h"
#include "shell/Runner_Code.h"

int main(int argc, char** argv)
{
    // The command line is the first thing the runner allocates.
    MemoryManager::Init();
    MemoryManagerMutex_Init();
    Runner_SetGameLink(LinkCompiledGame);
    return Run_Main(argc, argv);
}
