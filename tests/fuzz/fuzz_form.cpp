// Fuzzes the data file's container walk and header reader: no input may crash them.
#include "core/GC.h"
#include "core/MainThread.h"
#include "core/MemoryManager.h"
#include "shell/RunState.h"
#include "shell/Run_Game.h"
#include "shell/Runner_Form.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Thread_SetMainThread();
    MemoryManager::Init();
    MemoryManagerMutex_Init();
    // The chunk walk starts the collector thread; it must end before the collector's statics do.
    std::atexit(GC_StopThread);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > UINT32_MAX)
        return 0;
    // The loader reads in place and may write into the image, so it gets a copy of its own; the walk
    // must also hold when the header pass was not run or failed.
    std::vector<uint8_t> image(data, data + size);
    GameData_ReadHeader(image.data(), uint32_t(size));
    GameData_ProcessChunks(image.data(), uint32_t(size));
    // What a game's end frees, so that every input starts from nothing.
    Run_FreeAll();
    RunState_Free();
    return 0;
}
