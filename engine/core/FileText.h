// Text that came from a file (names in the data file, paths it spells): whether it is plain printable UTF-8, and the
// form in which messages show it, so that a hostile file can neither hide text in a message nor send control codes
// to the terminal.
#pragma once

#include <cstddef>
#include <string>

// Well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF) without control characters (C0,
// DEL, C1), of at most maxBytes bytes. Null is not; the empty text is.
bool FileText_IsPrintable(const char* text, size_t maxBytes);
// The text with every control character and every byte that is no part of well-formed UTF-8 written as "\xNN";
// "" for null.
std::string FileText_Escaped(const char* text);
