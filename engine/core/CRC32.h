// CRC-32 with the reflected polynomial 0xEDB88320, the register preset to 0xFFFFFFFF and no final
// inversion: the complement of zlib's crc32 figure. zlib computes it for 48 bytes and more; shorter inputs (map
// keys, names) fold eight bytes at a time through tables of their own. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

// Null bytes count as none.
uint32_t CRC32_Update(const void* bytes, size_t length);
// Feeds more bytes into a register (one of CRC32_Update's results): data digested in pieces gives the same
// figure as in one.
uint32_t CRC32_Continue(uint32_t crc, const void* bytes, size_t length);
// Over a zero-terminated text, terminator excluded; a null text answers 0xFFFFFFFF.
uint32_t CRC32_UpdateText(const char* text);
