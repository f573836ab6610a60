// Fuzzes the reader of filter and effect definitions (FuzzChunks.h). No input may make the reader look outside it; a
// definition that is read must parse without running away in time or memory.
#include "FuzzChunks.h"

#include "rooms/EffectInfo.h"
#include "rooms/EffectsManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_ReadChunks(
        data, size, "FEDS", [](const GameDataChunk& chunk) { Effects_Load(chunk); },
        [] { g_EffectsManager.ClearInfos(); });
    return 0;
}
