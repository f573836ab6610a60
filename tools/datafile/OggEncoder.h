// Ogg Vorbis from 16-bit PCM through libvorbisenc, for test fixtures and benchmarks. The stream serial number is
// fixed, so the same samples always give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace datafile {

// Variable bit rate at the quality (-0.1 to 1); empty when the encoder refuses the channels or the rate.
std::vector<uint8_t> Ogg_EncodeVorbis(const int16_t* interleaved, size_t frames, int channels, int sampleRate,
                                      float quality = 0.4f);

} // namespace datafile
