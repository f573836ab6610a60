#include "core/CRC32.h"

#include <array>
#include <cstring>

namespace {

using Table = std::array<uint32_t, 256>;

Table BuildTable()
{
    Table table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

const Table& CrcTable()
{
    static const Table table = BuildTable();
    return table;
}

} // namespace

void CRC32_InitTable()
{
    CrcTable();
}

uint32_t CRC32_Update(const void* bytes, size_t length)
{
    return CRC32_Continue(0xFFFFFFFFu, bytes, length);
}

uint32_t CRC32_Continue(uint32_t crc, const void* bytes, size_t length)
{
    const Table& table = CrcTable();
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    if (!p)
        return crc;
    for (size_t i = 0; i < length; ++i)
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

uint32_t CRC32_UpdateText(const char* text)
{
    if (!text)
        return 0xFFFFFFFFu;
    return CRC32_Update(text, std::strlen(text));
}
