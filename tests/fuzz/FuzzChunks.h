// The fuzz targets' way into one chunk reader: an input that is a data file ("FORM" and a length) has each chunk of
// the tag handed to the reader as the loader hands it, with the file as the image; any other input is both the image
// and the chunk's body, so its offsets point into itself. The image is a copy of exactly the input's size, so that
// the sanitizer sees any read past it. release frees what the reader made while the image is still the one read
// (readers use texts in the image in place).
#pragma once

#include "core/GameData_Chunk.h"

#include <cstdint>
#include <cstring>
#include <vector>

template <typename Reader, typename Release>
void Fuzz_ReadChunks(const uint8_t* data, size_t size, const char (&tagText)[5], Reader read, Release release)
{
    if (size > UINT32_MAX)
        return;
    std::vector<uint8_t> image(data, data + size);
    GameData_SetImage(image.data(), uint32_t(size));
    const uint32_t tag = GameData_Tag(tagText);
    if (image.size() < 8 || std::memcmp(image.data(), "FORM", 4) != 0) {
        read(GameDataChunk{tag, 0, uint32_t(size), image.data()});
    } else {
        for (uint64_t at = 8; at + 8 <= image.size();) {
            const uint32_t length = GameData_U32(&image[at + 4]);
            if (at + 8 + length > image.size())
                break;
            if (GameData_U32(&image[at]) == tag)
                read(GameDataChunk{tag, uint32_t(at + 8), length, &image[at + 8]});
            at += 8 + uint64_t(length);
        }
    }
    release();
    GameData_SetImage(nullptr, 0);
}
