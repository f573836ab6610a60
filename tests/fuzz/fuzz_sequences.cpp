// Fuzzes the readers of sequences and animation curves: every SEQN and ACRV chunk of an input data file goes to its
// reader as the loader hands it over. No input may make them read outside their chunk, recurse without bound or
// allocate what the chunk cannot hold. What a read made is collected after each input.
#include "core/GC.h"
#include "core/GameData_Chunk.h"
#include "core/MainThread.h"
#include "core/MemoryManager.h"
#include "core/Struct.h"
#include "sequences/AnimCurve.h"
#include "sequences/Sequence_Load.h"
#include "sequences/Sequence_Manager.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Thread_SetMainThread();
    MemoryManager::Init();
    MemoryManagerMutex_Init();
    GC_SetAllocGeneration(4);
    ZZObjectBase* global = ZZObjectBase_Alloc(8);
    Struct_InitObject(global);
    GC_InitGlobalObject(global);
    GC_SetAllocGeneration(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input's size, so that the sanitizer sees any read past it.
    std::vector<uint8_t> image(data, data + size);
    if (size < 8 || size > UINT32_MAX)
        return 0;
    GameData_SetImage(image.data(), uint32_t(size));
    for (uint64_t at = 8; at + 8 <= size;) {
        const uint32_t tag = GameData_U32(&image[at]);
        const uint32_t length = GameData_U32(&image[at + 4]);
        if (length > size - at - 8)
            break;
        const GameDataChunk chunk{tag, uint32_t(at + 8), length, &image[at + 8]};
        if (tag == GameData_Tag("SEQN"))
            Sequence_LoadChunk(chunk);
        else if (tag == GameData_Tag("ACRV"))
            AnimCurve_LoadChunk(chunk);
        at += 8 + uint64_t(length);
    }
    Sequence_Shutdown();
    GC_CollectFull();
    return 0;
}
