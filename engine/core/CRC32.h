// CRC-32 with the reflected polynomial 0xEDB88320, the register preset to 0xFFFFFFFF and no final
// inversion: the complement of zlib's crc32 figure. zlib computes it for 48 bytes and more; shorter inputs (map
// keys, names) fold eight bytes at a time through tables of their own. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Null bytes count as none.
uint32_t CRC32_Update(const void* bytes, size_t length);
// Feeds more bytes into a register (one of CRC32_Update's results): data digested in pieces gives the same
// figure as in one.
uint32_t CRC32_Continue(uint32_t crc, const void* bytes, size_t length);
// Over a zero-terminated text, terminator excluded; a null text answers 0xFFFFFFFF.
uint32_t CRC32_UpdateText(const char* text);

// --- the short path, inline for map keys: fewer than CRC32_kLibraryFrom bytes fold eight at a time
constexpr size_t CRC32_kLibraryFrom = 48;

// Table k: the register change of a byte followed by k zero bytes.
struct CRC32SliceTables {
    uint32_t t[8][256];
};
extern const CRC32SliceTables g_CRC32Slices;

// The n (0 to 8) bytes at p as a little-endian word, the bytes past them zero; reads no byte past p + n.
inline uint64_t CRC32_LoadWord(const void* p, size_t n)
{
    const auto* bytes = static_cast<const unsigned char*>(p);
    uint64_t word = 0;
    if (n == 8) {
        std::memcpy(&word, bytes, 8);
    } else if (n >= 4) {
        uint32_t low;
        uint32_t high;
        std::memcpy(&low, bytes, 4);
        std::memcpy(&high, bytes + n - 4, 4);
        word = low | uint64_t(high) << (8 * (n - 4));
    } else {
        for (size_t i = 0; i < n; ++i)
            word |= uint64_t(bytes[i]) << (8 * i);
    }
    return word;
}

// The register after n (1 to 8) bytes held in a word as CRC32_LoadWord gives them. Bytes fed into a register go
// in xored with its low bytes as into a zero register, the register bits no byte met moving down; and zero bytes
// before them into a zero register change nothing: so the bytes move up to end an eight-byte block, and one
// look-up per byte of the block, without a branch on n.
inline uint32_t CRC32_FoldWord(uint32_t crc, uint64_t word, size_t n)
{
    const auto& t = g_CRC32Slices.t;
    uint64_t x = word ^ crc;
    if (n < 8)
        x = (x & ((uint64_t(1) << (8 * n)) - 1)) << (8 * (8 - n));
    const uint32_t rest = n < 4 ? crc >> (8 * n) : 0;
    return rest ^ t[7][x & 0xFF] ^ t[6][(x >> 8) & 0xFF] ^ t[5][(x >> 16) & 0xFF] ^ t[4][(x >> 24) & 0xFF] ^
           t[3][(x >> 32) & 0xFF] ^ t[2][(x >> 40) & 0xFF] ^ t[1][(x >> 48) & 0xFF] ^ t[0][x >> 56];
}

// CRC32_Continue for fewer than CRC32_kLibraryFrom bytes.
inline uint32_t CRC32_ContinueShort(uint32_t crc, const void* bytes, size_t length)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (; length > 8; p += 8, length -= 8)
        crc = CRC32_FoldWord(crc, CRC32_LoadWord(p, 8), 8);
    return length > 0 ? CRC32_FoldWord(crc, CRC32_LoadWord(p, length), length) : crc;
}
