// The runner's own run-length and difference image, "fioq", and the same packed with bzip2, "2zoq".
//
// "fioq" (little-endian): "fioq", u16 width, u16 height, u32 length of the whole image (not read), then operations
// until width x height pixels are out. A current pixel (start 0, 0, 0, 255) and an index of 64 pixels (start 0):
//   00iiiiii            pixel := index[i]; out once
//   010nnnnn            the pixel out n + 1 times
//   011nnnnn m          the pixel out ((n << 8) | m) + 33 times
//   10rrggbb            red, green, blue += 2-bit two's-complement values; out once
//   110rrrrr ggggbbbb   red += 5 bits, green and blue += 4 bits; out once
//   1110rrrr rgggggbb bbbaaaaa   red, green, blue, alpha += 5 bits each; out once
//   1111rgba + bytes    each flagged channel replaced by the next byte; out once
// Channels wrap modulo 256; after a difference or colour the pixel goes into the index at (r ^ g ^ b ^ a) & 63.
//
// "2zoq": the same 12-byte header with "2zoq" and, at offset 8, the unpacked length; from offset 12 one bzip2
// stream whose content is a whole "fioq" image of the same size.
//
// Refused (null, one line naming the cause, no read outside the data): a wrong magic, under 12 bytes, a side of 0
// or above 16384, data too short to yield its pixels, an operation that needs bytes past the end, a stated unpacked
// length above what an image of the size can take (12 bytes and 5 a pixel), a bzip2 stream that fails, ends early
// or unpacks past its stated length, an inner image that is no "fioq" or not of the outer size. A run past the last
// pixel stops at it.
#pragma once

#include <cstdint>

// The u16 width and height at offsets 4 and 6; false for fewer than 8 bytes.
bool QOI_ReadHeader(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height);
uint8_t* QOI_Decode(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height);
