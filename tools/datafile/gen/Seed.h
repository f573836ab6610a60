// The seed of an asset's random choices: the FNV-1a hash of its name, so that the same sources always paint and
// sound the same.
#pragma once

#include <cstdint>
#include <string_view>

namespace datafile::gen {

inline uint64_t Gen_Seed(std::string_view name)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (char c : name) {
        hash ^= uint8_t(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

} // namespace datafile::gen
