// A small encoder of the runner's own run-length and difference image ("fioq") and its bzip2-packed form
// ("2zoq"), for fixtures and for packing the game's textures. Pixels are 32-bit words with red in the low byte,
// rows top to bottom. The operations it writes are the decoder's: runs of the previous pixel (up to 8224 at a
// time), a pixel found in the 64-entry index, the small, medium and large differences, and else a colour
// operation naming the changed channels.
#pragma once

#include <cstdint>
#include <vector>

namespace datafile {

std::vector<uint8_t> EncodeFioq(const uint32_t* pixels, uint16_t width, uint16_t height);
// The "fioq" image packed with bzip2 behind a "2zoq" header (outer size, unpacked length).
std::vector<uint8_t> EncodeZoq(const uint32_t* pixels, uint16_t width, uint16_t height);
// A "2zoq" header in front of any stream: for fixtures that must not unpack as they claim.
std::vector<uint8_t> ZoqAround(const std::vector<uint8_t>& stream, uint16_t width, uint16_t height,
                               uint32_t unpackedLength);
// bzip2's packing of the bytes.
std::vector<uint8_t> Bzip2Pack(const std::vector<uint8_t>& bytes);

} // namespace datafile
