// The main of every test program: starts the process the way the runner does before any game code.
#include "core/MainThread.h"
#include "core/MemoryManager.h"
#include "core/Timing.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    Thread_SetMainThread();
    MemoryManager::Init();
    MemoryManagerMutex_Init();
    Timing_Init();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
