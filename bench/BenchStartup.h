// The start the engine's benchmark programs share: the process as the runner has it before any game code (the
// main thread named, the memory manager and its lock, the clock).
#pragma once

#include "core/GC.h"
#include "core/MainThread.h"
#include "core/MemoryManager.h"
#include "core/Struct.h"
#include "core/Timing.h"
#include "core/ZZObjectBase.h"

inline void Bench_StartProcess()
{
    Thread_SetMainThread();
    MemoryManager::Init();
    MemoryManagerMutex_Init();
    Timing_Init();
}

// A game's objects as the loader leaves them: the global object made in generation 4, new objects in
// generation 0.
inline void Bench_MakeGlobalObject()
{
    GC_SetAllocGeneration(4);
    ZZObjectBase* global = ZZObjectBase_Alloc(8);
    Struct_InitObject(global);
    GC_InitGlobalObject(global);
    GC_SetAllocGeneration(0);
}
