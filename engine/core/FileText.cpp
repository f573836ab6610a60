/*
 * Walks text one UTF-8 character at a time, with a shared decoder and control-character test
 * behind both public functions. What fails either test makes the check return false at once, while
 * the escaper writes it out as hex and goes on.
 */
#include "core/FileText.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The length of the well-formed UTF-8 character at p (0: none), with its code point.
size_t CharacterAt(const unsigned char* p, uint32_t* code)
{
    struct Form {
        unsigned char leadMask, leadBits;
        size_t length;
        uint32_t smallest; // below it the form is overlong
    };
    static constexpr Form kForms[] = {{0x80, 0x00, 1, 0}, {0xE0, 0xC0, 2, 0x80}, {0xF0, 0xE0, 3, 0x800},
                                      {0xF8, 0xF0, 4, 0x10000}};
    for (const Form& form : kForms) {
        if ((p[0] & form.leadMask) != form.leadBits)
            continue;
        uint32_t c = p[0] & uint32_t(~form.leadMask & 0xFF);
        for (size_t i = 1; i < form.length; ++i) {
            // The terminating zero fails this test too, so a character cut off by the end of the
            // text is never read past it.
            if ((p[i] & 0xC0) != 0x80)
                return 0;
            // Each further byte adds six bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
            c = c << 6 | (p[i] & 0x3F);
        }
        // C0 80 decodes to 0, below the 0x80 a two-byte form must reach, and is refused.
        if (c < form.smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return 0;
        *code = c;
        return form.length;
    }
    return 0;
}

bool IsControl(uint32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace

bool FileText_IsPrintable(const char* text, size_t maxBytes)
{
    if (!text || std::strlen(text) > maxBytes)
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        uint32_t c = 0;
        size_t length = CharacterAt(p, &c);
        if (length == 0 || IsControl(c))
            return false;
        p += length;
    }
    return true;
}

std::string FileText_Escaped(const char* text)
{
    std::string shown;
    const auto* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*p) {
        uint32_t c = 0;
        size_t length = CharacterAt(p, &c);
        if (length > 0 && !IsControl(c)) {
            shown.append(reinterpret_cast<const char*>(p), length);
            p += length;
            continue;
        }
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\x%02X", *p);
        shown += escape;
        // Only one byte is passed, so decoding starts afresh at the next: the control character C2
        // 85 comes out as "\xC2\x85".
        ++p;
    }
    return shown;
}
