// Fuzzes the reader of extension packages. An input that is a data file has each of its "EXTN" chunks read as the
// loader hands them, with the file as the image; any other input is both the image and the chunk's body, so its
// offsets point into itself. No offset or count may make the reader look outside the chunk or allocate beyond what
// the chunk can describe.
#include "core/GameData_Chunk.h"
#include "extensions/Extension_Package.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

bool ReadContainer(std::vector<uint8_t>& image)
{
    if (image.size() < 8 || std::memcmp(image.data(), "FORM", 4) != 0)
        return false;
    const uint32_t tag = GameData_Tag("EXTN");
    for (uint64_t at = 8; at + 8 <= image.size();) {
        const uint32_t length = GameData_U32(&image[at + 4]);
        if (at + 8 + length > image.size())
            break;
        if (GameData_U32(&image[at]) == tag)
            Extension_Load(GameDataChunk{tag, uint32_t(at + 8), length, &image[at + 8]});
        at += 8 + uint64_t(length);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > UINT32_MAX)
        return 0;
    std::vector<uint8_t> image(data, data + size);
    GameData_SetImage(image.data(), uint32_t(size));
    if (!ReadContainer(image))
        Extension_Load(GameDataChunk{GameData_Tag("EXTN"), 0, uint32_t(size), image.data()});
    Extension_ClearPackages();
    GameData_SetImage(nullptr, 0);
    return 0;
}
