#include "core/CRC32.h"

#include <zlib.h>

#include <cstring>

uint32_t CRC32_Update(const void* bytes, size_t length)
{
    return CRC32_Continue(0xFFFFFFFFu, bytes, length);
}

uint32_t CRC32_Continue(uint32_t crc, const void* bytes, size_t length)
{
    // zlib inverts the register on the way in and out.
    return bytes ? ~uint32_t(crc32_z(~crc, static_cast<const Bytef*>(bytes), length)) : crc;
}

uint32_t CRC32_UpdateText(const char* text)
{
    if (!text)
        return 0xFFFFFFFFu;
    return CRC32_Update(text, std::strlen(text));
}
