/*
 * Steps through, decodes, encodes, counts and compares zero-terminated UTF-8 text. UTF8_DecodeAt
 * does the decoding, and UTF8_ReadChar adds the step that the comparisons rely on. UTF8_Length and
 * UTF8_FindLastOf go by continuation bytes instead of the lead-byte rule, so on malformed text
 * their idea of a character can differ from that of UTF8_Skip.
 */
#include "core/UTF8.h"

#include <cstddef>
#include <cwctype>

namespace {

bool IsContinuation(uint8_t b)
{
    return (b & 0xC0) == 0x80;
}

// The payload bits the lead byte keeps, by character length.
const uint8_t kLeadMask[5] = {0, 0xFF, 0x1F, 0x0F, 0x07};

// A word read in place; the count below reads whole aligned words, which never cross a page.
typedef uint64_t __attribute__((may_alias)) Word;
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

} // namespace

const char* UTF8_Skip(const char* text, int64_t count, int64_t* stepped)
{
    int64_t n = 0;
    while (n < count && *text) {
        text += UTF8_CharLength(text);
        ++n;
    }
    if (stepped)
        *stepped = n;
    return text;
}

uint32_t UTF8_ReadChar(const char** text)
{
    uint32_t c = UTF8_DecodeAt(*text);
    *text += UTF8_CharLength(*text);
    return c;
}

uint32_t UTF8_DecodeAt(const char* text)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    int32_t length = UTF8_LeadLength(p[0]);
    int32_t present = UTF8_CharLength(text);
    uint32_t c = p[0] & kLeadMask[length];
    // Runs to the full lead-byte length even when the text ends early, so the bits keep their
    // places: E2 82 AC gives 0x20AC, while E2 82 before the terminator gives 0x2080.
    for (int32_t i = 1; i < length; ++i)
        c = (c << 6) | (i < present ? p[i] & 0x3Fu : 0u);
    return c;
}

int32_t UTF8_EncodeChar(char* out, uint32_t c)
{
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    int32_t n = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    static const uint8_t kLeadBits[5] = {0, 0, 0xC0, 0xE0, 0xF0};
    static const uint32_t kLeadPayload[5] = {0, 0, 0x1F, 0x0F, 0x07};
    // The lead byte takes the topmost payload bits and the loop takes six more per byte. For
    // 0x20AC, n is 3: 0xE0 | 2 = E2, then 82, then AC.
    out[0] = char(kLeadBits[n] | ((c >> (6 * (n - 1))) & kLeadPayload[n]));
    for (int32_t i = 1; i < n; ++i)
        out[i] = char(0x80 | ((c >> (6 * (n - 1 - i))) & 0x3F));
    return n;
}

void UTF8_WriteChar(UTF8Writer* writer, uint32_t c)
{
    writer->cursor += UTF8_EncodeChar(writer->cursor, c);
}

// Reading the aligned word that holds the terminator may touch bytes past the text's allocation within that
// word: the address checker is told not to look at these reads.
__attribute__((no_sanitize_address)) int32_t UTF8_Length(const char* text)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    int64_t starts = 0;
    // Goes byte by byte up to an 8-byte boundary, so that the word reads below are aligned.
    for (; reinterpret_cast<uintptr_t>(p) & 7; ++p) {
        if (!*p)
            return int32_t(starts);
        starts += !IsContinuation(*p);
    }
    for (;; p += 8) {
        uint64_t v = *reinterpret_cast<const Word*>(p);
        // Nonzero exactly when some byte of the word is 0: subtracting 1 sets bit 7 of a zero
        // byte, and ~v drops bytes that had it set already. The byte loop after the break counts
        // what precedes the terminator.
        if ((v - kOnes) & ~v & kHighBits)
            break;
        // A continuation byte has bit 7 set and bit 6 clear; the shift brings each byte's bit 6 to its bit 7.
        uint64_t continuations = (v & ~(v << 1) & kHighBits) >> 7;
        // Multiplying by kOnes sums the eight 0-or-1 bytes into the top byte; the sum is at most
        // 8, so nothing carries. A word with three continuation bytes adds 8 - 3 = 5.
        starts += 8 - int64_t((continuations * kOnes) >> 56);
    }
    for (; *p; ++p)
        starts += !IsContinuation(*p);
    return int32_t(starts);
}

bool UTF8_IsWhitespace(uint32_t c)
{
    if (c <= 0xFF)
        return (c >= 9 && c <= 13) || c == 32 || c == 0x85 || c == 0xA0;
    return c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200D) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x2060 || c == 0x3000 || c == 0xFEFF;
}

bool UTF8_IsWhitespaceAt(const char* text)
{
    return UTF8_IsWhitespace(UTF8_DecodeAt(text));
}

uint32_t UTF8_ToLower(uint32_t c)
{
    return c <= 0xFFFF && std::iswupper(wint_t(c)) ? uint32_t(std::towlower(wint_t(c))) : c;
}

uint32_t UTF8_ToUpper(uint32_t c)
{
    return c <= 0xFFFF && std::iswlower(wint_t(c)) ? uint32_t(std::towupper(wint_t(c))) : c;
}

int32_t UTF8_CompareNoCase(const char* a, const char* b)
{
    for (;;) {
        uint32_t ca = UTF8_ReadChar(&a);
        uint32_t cb = UTF8_ReadChar(&b);
        // Testing a for its end is enough: if b ends first, its 0 differs from a's character. "Ab"
        // against "aC" passes the first pair and returns 98 - 67 = 31.
        if (ca == 0 || UTF8_ToLower(ca) != UTF8_ToLower(cb))
            return int32_t(ca - cb);
    }
}

int32_t UTF8_CompareN(const char* a, const char* b, int32_t n)
{
    for (int32_t i = 1;; ++i) {
        uint32_t ca = UTF8_ReadChar(&a);
        uint32_t cb = UTF8_ReadChar(&b);
        // Tested after the pair is read, hence one comparison even for n = 0. Stopping at the
        // common end also keeps the loop from running on over terminators, where UTF8_ReadChar no
        // longer moves.
        if (ca != cb || ca == 0 || i >= n)
            return int32_t(ca - cb);
    }
}

const char* UTF8_FindLastOf(const char* text, char c1, char c2)
{
    const char* p = text;
    while (*p)
        ++p;
    for (;;) {
        if (*p == c1 || *p == c2)
            return p;
        // Checked after the comparison, so the first byte of the text is examined too.
        if (p == text)
            return nullptr;
        // Steps back at least one byte, then over continuation bytes to the lead byte. c1 and c2
        // are therefore compared with lead bytes and suit ASCII characters such as path
        // separators.
        do
            --p;
        while (p > text && IsContinuation(uint8_t(*p)));
    }
}
