// The digest and base64 built-ins over the core codecs: MD5 and SHA-1 of texts (as UTF-8 bytes, or as 16-bit units)
// and of files (the save area's first, then the bundle's), base64 of texts. Main thread only.
#pragma once

#include "script/Code_Function.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The text's code points as 16-bit units, little-endian: a code point below 0x10000 is one unit, a larger one two
// (its low 16 bits, then the rest); the text ends at its first zero code point.
std::vector<uint8_t> Digest_UnicodeBytes(const char* text);

// base64_encode, base64_decode, md5_string_unicode, md5_string_utf8, md5_file, sha1_string_unicode,
// sha1_string_utf8, sha1_file, for the platform group.
const BuiltinFunction* Digest_BuiltinRows(size_t* count);
