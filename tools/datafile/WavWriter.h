// RIFF/WAVE images for test fixtures: the chunks in the order they are added, each odd-sized chunk followed by
// its pad byte, under the RIFF header. A format chunk may carry any values, so that tests can also build the
// files a reader must refuse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace datafile {

struct WavFormat {
    uint16_t tag = 1; // 1 integer PCM, 3 float
    uint16_t channels = 1;
    uint32_t sampleRate = 44100;
    uint16_t bitsPerSample = 16;
    uint32_t byteRate = 0;   // 0: rate x channels x bits / 8
    uint16_t blockAlign = 0; // 0: channels x bits / 8
    std::vector<uint8_t> extension; // bytes after the 16 of the format body
};

class WavWriter {
public:
    // A "fmt " chunk.
    WavWriter& Format(const WavFormat& format);
    // Any chunk; the tag is four characters.
    WavWriter& Chunk(std::string_view tag, const void* body, size_t size);
    WavWriter& Data(const void* samples, size_t size) { return Chunk("data", samples, size); }
    // The image: "RIFF", the size of what follows, "WAVE", the chunks.
    std::vector<uint8_t> Finish() const;

private:
    std::vector<uint8_t> m_chunks;
};

// The common case: a format chunk and a data chunk of 16-bit samples.
std::vector<uint8_t> Wav_Pcm16(const int16_t* interleaved, size_t frames, uint16_t channels, uint32_t sampleRate);

} // namespace datafile
