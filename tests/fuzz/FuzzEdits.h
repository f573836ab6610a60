// The edits of a seed that the fuzz targets of the in-game readers apply: each three bytes of the input (a 16-bit
// offset, a value) set one byte of the seed; a lone last byte cuts it to that share of its length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<uint8_t> Fuzz_Edited(const std::vector<uint8_t>& seed, const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes = seed;
    size_t edits = size / 3;
    for (size_t e = 0; e < edits && !bytes.empty(); ++e) {
        size_t at = (size_t(data[3 * e]) | size_t(data[3 * e + 1]) << 8) % bytes.size();
        bytes[at] = data[3 * e + 2];
    }
    if (size % 3 == 1)
        bytes.resize(bytes.size() * data[size - 1] / 255);
    return bytes;
}
