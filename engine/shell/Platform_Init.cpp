/*
 * Brings up the memory manager first, then the shared runner block.
 */
#include "shell/Platform_Init.h"

#include "core/MemoryManager.h"
#include "shell/Runner_Relaunch.h"

void Platform_EarlyInit()
{
    MemoryManager::Init();
    SharedRunnerBlock_Init();
}
