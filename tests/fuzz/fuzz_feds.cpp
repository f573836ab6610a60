// Fuzzes the reader of filter and effect definitions: the input is both the image and the chunk's body, so its
// offsets point into itself. No input may make the reader look outside it; a definition that is read must parse
// without running away in time or memory.
#include "core/GameData_Chunk.h"
#include "rooms/EffectInfo.h"
#include "rooms/EffectsManager.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > UINT32_MAX)
        return 0;
    // A copy of exactly the input's size, so that the sanitizer sees any read past it.
    std::vector<uint8_t> image(data, data + size);
    GameData_SetImage(image.data(), uint32_t(size));
    const GameDataChunk chunk{GameData_Tag("FEDS"), 0, uint32_t(size), image.data()};
    Effects_Load(chunk);
    g_EffectsManager.ClearInfos();
    GameData_SetImage(nullptr, 0);
    return 0;
}
