/*
 * Measures a wide text by scanning for its zero terminator, and narrows UTF-16 to bytes by
 * dropping each unit's high half, so 0x0141 becomes 0x41, the letter A.
 */
#include "core/WideText.h"

#include "core/MemoryManager.h"

int32_t Utf32_Length(const char32_t* text)
{
    int32_t n = 0;
    while (text[n])
        ++n;
    return n;
}

char* String_FromWideLossy(const char16_t* text)
{
    if (!text)
        return nullptr;
    size_t n = 0;
    while (text[n])
        ++n;
    char* bytes = static_cast<char*>(MemoryManager::Alloc(n + 1, __FILE__, __LINE__, false));
    if (!bytes)
        return nullptr;
    for (size_t i = 0; i < n; ++i)
        bytes[i] = char(text[i] & 0xFF);
    bytes[n] = '\0';
    return bytes;
}
