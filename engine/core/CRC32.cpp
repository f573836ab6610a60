#include "core/CRC32.h"

#include <zlib.h>

#include <cstring>

namespace {

// zlib braids texts of this many bytes and more; below it walks them a byte at a time, a table look-up waiting on
// the one before. Map keys and names are shorter, so they fold eight bytes at a time through eight tables instead.
constexpr size_t kLibraryFrom = 48;

// Table k: the register change of a byte followed by k zero bytes.
struct SliceTables {
    uint32_t t[8][256];
};

constexpr SliceTables MakeTables()
{
    SliceTables tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables.t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k) {
        for (uint32_t i = 0; i < 256; ++i)
            tables.t[k][i] = (tables.t[k - 1][i] >> 8) ^ tables.t[0][tables.t[k - 1][i] & 0xFF];
    }
    return tables;
}

constexpr SliceTables kTables = MakeTables();

// The last 1 to 4 bytes in one step: byte i goes through table n - 1 - i, and the register bits no byte met
// move down.
uint32_t FoldTail(uint32_t crc, const unsigned char* p, size_t n)
{
    const auto& t = kTables.t;
    switch (n) {
    case 1:
        return (crc >> 8) ^ t[0][(crc ^ p[0]) & 0xFF];
    case 2:
        return (crc >> 16) ^ t[1][(crc ^ p[0]) & 0xFF] ^ t[0][((crc >> 8) ^ p[1]) & 0xFF];
    case 3:
        return (crc >> 24) ^ t[2][(crc ^ p[0]) & 0xFF] ^ t[1][((crc >> 8) ^ p[1]) & 0xFF] ^
               t[0][((crc >> 16) ^ p[2]) & 0xFF];
    default: {
        uint32_t word;
        std::memcpy(&word, p, 4);
        word ^= crc;
        return t[3][word & 0xFF] ^ t[2][(word >> 8) & 0xFF] ^ t[1][(word >> 16) & 0xFF] ^ t[0][word >> 24];
    }
    }
}

uint32_t SlicedCrc(uint32_t crc, const unsigned char* p, size_t length)
{
    const auto& t = kTables.t;
    for (; length >= 8; p += 8, length -= 8) {
        uint32_t low;
        uint32_t high;
        std::memcpy(&low, p, 4);
        std::memcpy(&high, p + 4, 4);
        low ^= crc;
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
              t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    }
    if (length > 4) {
        crc = FoldTail(crc, p, 4);
        p += 4;
        length -= 4;
    }
    return length > 0 ? FoldTail(crc, p, length) : crc;
}

} // namespace

uint32_t CRC32_Update(const void* bytes, size_t length)
{
    return CRC32_Continue(0xFFFFFFFFu, bytes, length);
}

uint32_t CRC32_Continue(uint32_t crc, const void* bytes, size_t length)
{
    if (!bytes)
        return crc;
    const auto* p = static_cast<const unsigned char*>(bytes);
    if (length < kLibraryFrom)
        return SlicedCrc(crc, p, length);
    // zlib inverts the register on the way in and out.
    return ~uint32_t(crc32_z(~crc, p, length));
}

uint32_t CRC32_UpdateText(const char* text)
{
    if (!text)
        return 0xFFFFFFFFu;
    return CRC32_Update(text, std::strlen(text));
}
