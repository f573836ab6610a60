// Two small conversions of wide texts that the codecs' callers share. UTF-16 and UTF-32 texts use char16_t and
// char32_t (wchar_t is 32-bit here). Any thread.
#pragma once

#include <cstdint>

// The number of characters before the terminating zero character.
int32_t Utf32_Length(const char32_t* text);
// A new zero-terminated byte string of the same length holding the low byte of each 16-bit unit, allocated
// through the memory manager (the caller frees it with MemoryManager::Free). Null for a null text.
char* String_FromWideLossy(const char16_t* text);
