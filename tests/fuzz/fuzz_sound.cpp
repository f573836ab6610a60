// Fuzzes the readers of audio group files: the check that every count, offset and block of an image lies inside
// it, and, for an image it accepts, the walk over its blocks as the group's load makes it. No input may make
// them read outside the image.
#include "audio/Audio_SoundChunks.h"
#include "core/GameData_Chunk.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input's size, so that the sanitizer sees any read past it.
    std::vector<uint8_t> image(data, data + size);
    if (size > UINT32_MAX || !Audio_GroupFileIsValid(image.data(), uint32_t(size)))
        return 0;
    uint32_t count = GameData_U32(image.data() + 16);
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = GameData_U32(image.data() + 20 + 4 * i);
        if (offset == 0)
            continue;
        uint32_t length = GameData_U32(image.data() + offset);
        for (uint32_t b = 0; b < length; ++b)
            total += image[offset + 4 + b];
    }
    return total == UINT64_MAX;
}
