// The reversible byte scramble of the texts that the data file's skeleton blocks carry, shared by the reader and the
// data-file writer: a one-byte running key that starts again from the seed at the first byte of each text and steps
// after every byte. Writing adds the key to a byte, reading subtracts it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t kGameDataScrambleSeed = 0xA5;

// An odd increment and a multiplier of 1 mod 4 walk all 256 keys before one repeats.
inline uint8_t GameData_ScrambleStep(uint8_t key)
{
    return uint8_t(key * 5u + 0x3Bu);
}

inline void GameData_Scramble(uint8_t* bytes, size_t length)
{
    uint8_t key = kGameDataScrambleSeed;
    for (size_t i = 0; i < length; ++i, key = GameData_ScrambleStep(key))
        bytes[i] = uint8_t(bytes[i] + key);
}

inline void GameData_Descramble(uint8_t* bytes, size_t length)
{
    uint8_t key = kGameDataScrambleSeed;
    for (size_t i = 0; i < length; ++i, key = GameData_ScrambleStep(key))
        bytes[i] = uint8_t(bytes[i] - key);
}
