// MD5 (RFC 1321) in the form whose context also keeps the finished digest. Callers own the contexts. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct MD5Context {
    uint32_t count[2]; // message length in bits, low word first
    uint32_t state[4]; // A, B, C, D
    uint8_t buffer[64];
    uint8_t digest[16]; // filled by MD5_Final
};

void MD5_Init(MD5Context* context);
void MD5_Update(MD5Context* context, const uint8_t* bytes, size_t count);
// Pads, finishes and leaves the 16 digest bytes (A to D, each little-endian) in the context.
void MD5_Final(MD5Context* context);
// The digest as 32 lower-case hexadecimal digits and a terminator: the text form every caller shows.
void MD5_ToText(const MD5Context* context, char text[33]);
