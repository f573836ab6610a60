/*
 * Checks the writers that make the sound fixtures, byte by byte for WAV and by repeatability for
 * Ogg Vorbis.
 */
#include "datafile/OggEncoder.h"
#include "datafile/WavWriter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(WavWriter, LaysOutTheRiffHeaderTheFormatAndPaddedChunks)
{
    const int16_t samples[2] = {1, -2};
    std::vector<uint8_t> image = datafile::Wav_Pcm16(samples, 2, 1, 8000);
    // Numbers are little-endian: 8000 is 0x1F40, written 0x40, 0x1F, and the sample -2 is 0xFE,
    // 0xFF. The size of 40 leaves out the first 8 of the 48 bytes.
    const std::vector<uint8_t> expected = {
        'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E',                // 4 + 24 + 12 bytes follow
        'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0, 0x40, 0x1F, 0, 0,     // PCM, mono, 8000 Hz
        0x80, 0x3E, 0, 0, 2, 0, 16, 0,                                      // 16000 bytes a second, 2 a frame
        'd', 'a', 't', 'a', 4, 0, 0, 0, 1, 0, 0xFE, 0xFF,
    };
    EXPECT_EQ(image, expected);
    const uint8_t odd[1] = {9};
    std::vector<uint8_t> padded = datafile::WavWriter().Chunk("LIST", odd, 1).Finish();
    // The chunk's own length stays 1, but a zero byte pads it to an even size and counts in the
    // outer one: 4 + 8 + 1 + 1 = 14.
    EXPECT_EQ(padded, (std::vector<uint8_t>{'R', 'I', 'F', 'F', 14, 0, 0, 0, 'W', 'A', 'V', 'E', 'L', 'I', 'S', 'T', 1, 0,
                                            0, 0, 9, 0}));
}

TEST(OggEncoder, TheSameSamplesGiveTheSameOggVorbisBytes)
{
    std::vector<int16_t> samples(8000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(10000.0 * std::sin(double(i) * 0.1));
    std::vector<uint8_t> first = datafile::Ogg_EncodeVorbis(samples.data(), samples.size(), 1, 16000);
    ASSERT_GT(first.size(), 4u);
    EXPECT_EQ(std::string(first.begin(), first.begin() + 4), "OggS");
    // A second encoding must match to the last byte, so nothing that varies between runs may enter
    // the stream.
    EXPECT_EQ(first, datafile::Ogg_EncodeVorbis(samples.data(), samples.size(), 1, 16000));
    // Zero channels give an empty result, not a stream without sound.
    EXPECT_TRUE(datafile::Ogg_EncodeVorbis(samples.data(), samples.size(), 0, 16000).empty());
}

} // namespace
