// Fuzzes the reader of extension packages (FuzzChunks.h). No offset or count may make the reader look outside the
// chunk or allocate beyond what the chunk can describe.
#include "FuzzChunks.h"

#include "extensions/Extension_Package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_ReadChunks(
        data, size, "EXTN", [](const GameDataChunk& chunk) { Extension_Load(chunk); }, [] { Extension_ClearPackages(); });
    return 0;
}
