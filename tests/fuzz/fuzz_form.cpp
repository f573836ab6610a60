// Fuzzes the data file's container walk and header reader: no input may crash them.
#include "core/MemoryManager.h"
#include "shell/MainThread.h"
#include "shell/Runner_Form.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Thread_SetMainThread();
    MemoryManager::Init();
    MemoryManagerMutex_Init();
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
    GameData_Free();
    return 0;
}
