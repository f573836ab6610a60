// The UTF-8 layer every part of the runner steps through texts with: the lead-byte rule, decoding, encoding,
// counting, comparing and white space. Texts are zero-terminated byte sequences and nothing here checks that
// they are valid UTF-8.
//
// Lead-byte rule: a byte b starts a character of 1 byte when b < 0x80, 4 when (b & 0xF8) = 0xF0, else 3 when
// (b & 0x20) != 0, else 2 (so a stray continuation byte 0x80..0x9F counts as a 2-byte start, 0xA0..0xBF and
// 0xF8..0xFF as 3-byte starts). A character whose bytes run into the terminator ends there: no step passes the
// terminator and no decoding reads beyond it (the missing bytes count as 0).
// No state; any thread. The case mappings read the process locale (LC_CTYPE "C.UTF-8" in the runner).
#pragma once

#include <cstdint>

// The length the lead-byte rule gives a character starting with byte b.
inline int32_t UTF8_LeadLength(uint8_t b)
{
    return b < 0x80 ? 1 : (b & 0xF8) == 0xF0 ? 4 : (b & 0x20) ? 3 : 2;
}

// The bytes of the character at text: its lead-byte length cut short at a zero byte; 0 at the terminator.
inline int32_t UTF8_CharLength(const char* text)
{
    uint8_t lead = uint8_t(text[0]);
    if (lead < 0x80)
        return lead ? 1 : 0;
    int32_t n = UTF8_LeadLength(lead);
    for (int32_t i = 1; i < n; ++i) {
        if (!text[i])
            return i;
    }
    return n;
}

// Moves up to count characters on, stopping at the terminator; *stepped (when given) receives how many it moved.
const char* UTF8_Skip(const char* text, int64_t count, int64_t* stepped = nullptr);

// Decodes the character at *text and moves the pointer past it; at the terminator gives 0 and stays.
uint32_t UTF8_ReadChar(const char** text);
// Decodes the character at text without moving.
uint32_t UTF8_DecodeAt(const char* text);
// Writes the encoding of c (taken unsigned; no range or surrogate check; above 0xFFFF the lead byte is
// 0xF0 | ((c >> 18) & 7)) into out, without a terminator, and returns its byte count, 1..4.
int32_t UTF8_EncodeChar(char* out, uint32_t c);
// A cursor into an output buffer whose room the caller provides.
struct UTF8Writer {
    char* cursor;
};
void UTF8_WriteChar(UTF8Writer* writer, uint32_t c);

// The number of characters: the bytes that are not continuation bytes (10xxxxxx), counted a word at a time.
int32_t UTF8_Length(const char* text);

// The white space of the trimming built-ins: 9..13, 32, 0x85, 0xA0, 0x1680, 0x180E, 0x2000..0x200D, 0x2028,
// 0x2029, 0x202F, 0x205F, 0x2060, 0x3000, 0xFEFF.
bool UTF8_IsWhitespace(uint32_t c);
bool UTF8_IsWhitespaceAt(const char* text);

// The case mappings of string_lower and string_upper: a code point up to 0xFFFF that the locale's wide-character
// classification calls upper (lower) case becomes its lower (upper) case form; any other stays.
uint32_t UTF8_ToLower(uint32_t c);
uint32_t UTF8_ToUpper(uint32_t c);

// Walks both texts a character at a time; at the first pair whose lower-case forms differ, or at the end of a,
// returns a's code point minus b's (the raw code points).
int32_t UTF8_CompareNoCase(const char* a, const char* b);
// Code point by code point: a's minus b's at the first difference, at the common end (0), or at the n-th
// character; n <= 1 compares one character.
int32_t UTF8_CompareN(const char* a, const char* b, int32_t n);
// Scanning backwards a whole character at a time from the terminator: the last character equal to c1 or c2
// (a 0 finds the terminator), or null.
const char* UTF8_FindLastOf(const char* text, char c1, char c2);
