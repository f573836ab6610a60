// Fuzzes the reader of filter and effect definitions. An input that is a data file has each of its "FEDS" chunks read
// as the loader hands them, with the file as the image; any other input is both the image and the chunk's body, so
// its offsets point into itself. No input may make the reader look outside it; a definition that is read must parse
// without running away in time or memory.
#include "core/GameData_Chunk.h"
#include "rooms/EffectInfo.h"
#include "rooms/EffectsManager.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The chunks of a container: true when the input is one ("FORM" and a length), whatever its chunks hold.
bool ReadContainer(std::vector<uint8_t>& image)
{
    if (image.size() < 8 || std::memcmp(image.data(), "FORM", 4) != 0)
        return false;
    const uint32_t tag = GameData_Tag("FEDS");
    for (uint64_t at = 8; at + 8 <= image.size();) {
        const uint32_t length = GameData_U32(&image[at + 4]);
        if (at + 8 + length > image.size())
            break;
        if (GameData_U32(&image[at]) == tag)
            Effects_Load(GameDataChunk{tag, uint32_t(at + 8), length, &image[at + 8]});
        at += 8 + uint64_t(length);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > UINT32_MAX)
        return 0;
    // A copy of exactly the input's size, so that the sanitizer sees any read past it.
    std::vector<uint8_t> image(data, data + size);
    GameData_SetImage(image.data(), uint32_t(size));
    if (!ReadContainer(image))
        Effects_Load(GameDataChunk{GameData_Tag("FEDS"), 0, uint32_t(size), image.data()});
    g_EffectsManager.ClearInfos();
    GameData_SetImage(nullptr, 0);
    return 0;
}
