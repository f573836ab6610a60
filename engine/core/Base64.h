// Base64 with the standard alphabet ("A-Z", "a-z", "0-9", "+", "/") and "=" padding. Callers own the buffers.
// Decoding never fails: it stops at the first character it does not take. Any thread (an encoding buffer that is
// too small is a script error, which belongs to the thread that raised it).
#pragma once

#include <cstdint>

// Writes the encoding of count bytes and a terminating zero into the buffer, which must hold
// 4 × ceil(count / 3) + 1 bytes. A smaller buffer raises "base64_encode:: error too small a buffer passed in to
// base64_encode, encoded size %d, buffer size %d\n" and leaves the buffer empty (its first byte 0, when it has
// one).
void Base64_Encode(const uint8_t* bytes, int32_t count, char* buffer, int32_t bufferSize);
// The number of bytes Base64_Decode yields for a well-formed text: 3 per whole group of four before the last
// group, plus the characters of the last group from its second one up to the end, "=" or a refused character.
// The empty text gives -3; callers take 0 or less as nothing to decode.
int32_t Base64_DecodedLength(const char* text);
// Decodes a zero-terminated text. Input ends at its terminator, at "=" and at any character that is neither an
// ASCII letter or digit nor "+" or "/" (white space and line breaks end it too). A last group of 2 or 3
// characters gives 1 or 2 bytes, a single leftover character nothing. Bytes past bufferSize are dropped; with
// terminate set a zero byte follows when fewer than bufferSize - 1 bytes were written. Returns the number of
// decoded bytes written, terminator excluded.
int32_t Base64_Decode(const char* text, int32_t bufferSize, uint8_t* buffer, bool terminate);
