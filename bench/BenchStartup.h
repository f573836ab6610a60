// The start the engine's benchmark programs share: the process as the runner has it before any game code (the
// main thread named, the memory manager and its lock, the clock).
#pragma once

#include "core/MainThread.h"
#include "core/MemoryManager.h"
#include "core/Timing.h"

inline void Bench_StartProcess()
{
    Thread_SetMainThread();
    MemoryManager::Init();
    MemoryManagerMutex_Init();
    Timing_Init();
}
