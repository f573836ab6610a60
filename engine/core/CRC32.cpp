#include "core/CRC32.h"

#include <zlib.h>

#include <cstring>

namespace {

// zlib braids texts of CRC32_kLibraryFrom bytes and more; below it walks them a byte at a time, a table look-up
// waiting on the one before. Map keys and names are shorter, so they fold eight bytes at a time through eight
// tables instead.
constexpr CRC32SliceTables MakeTables()
{
    CRC32SliceTables tables{};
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

} // namespace

constexpr CRC32SliceTables g_CRC32Slices = MakeTables();

uint32_t CRC32_Update(const void* bytes, size_t length)
{
    return CRC32_Continue(0xFFFFFFFFu, bytes, length);
}

uint32_t CRC32_Continue(uint32_t crc, const void* bytes, size_t length)
{
    if (!bytes)
        return crc;
    const auto* p = static_cast<const unsigned char*>(bytes);
    if (length < CRC32_kLibraryFrom)
        return CRC32_ContinueShort(crc, p, length);
    // zlib inverts the register on the way in and out.
    return ~uint32_t(crc32_z(~crc, p, length));
}

uint32_t CRC32_UpdateText(const char* text)
{
    if (!text)
        return 0xFFFFFFFFu;
    return CRC32_Update(text, std::strlen(text));
}
