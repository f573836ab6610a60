/*
 * Collects every chunk in one byte buffer and puts the twelve header bytes in front only at the
 * end, so no size has to be patched later. Format builds its body in a temporary buffer and passes
 * it to Chunk, the one place where the tag, size and padding are laid down. The order of calls is
 * the order in the image.
 */
#include "datafile/WavWriter.h"

#include <stdexcept>

namespace datafile {
namespace {

void PutU16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(value >> shift));
}

void PutTag(std::vector<uint8_t>& out, std::string_view tag)
{
    if (tag.size() != 4)
        throw std::invalid_argument("a chunk tag has four characters");
    out.insert(out.end(), tag.begin(), tag.end());
}

} // namespace

WavWriter& WavWriter::Format(const WavFormat& format)
{
    std::vector<uint8_t> body;
    // Zero means derive: two 16-bit channels give 2 * 16 / 8 = 4, and at 44100 Hz a byte rate of
    // 176400. An explicit block align also feeds the derived rate.
    uint16_t blockAlign = format.blockAlign ? format.blockAlign : uint16_t(format.channels * format.bitsPerSample / 8);
    uint32_t byteRate = format.byteRate ? format.byteRate : format.sampleRate * blockAlign;
    PutU16(body, format.tag);
    PutU16(body, format.channels);
    PutU32(body, format.sampleRate);
    PutU32(body, byteRate);
    PutU16(body, blockAlign);
    PutU16(body, format.bitsPerSample);
    body.insert(body.end(), format.extension.begin(), format.extension.end());
    return Chunk("fmt ", body.data(), body.size());
}

WavWriter& WavWriter::Chunk(std::string_view tag, const void* body, size_t size)
{
    PutTag(m_chunks, tag);
    PutU32(m_chunks, uint32_t(size));
    const auto* bytes = static_cast<const uint8_t*>(body);
    if (size > 0)
        m_chunks.insert(m_chunks.end(), bytes, bytes + size);
    // The pad byte is not counted in the size: a 3-byte body records 3 but occupies 4.
    if (size % 2 != 0)
        m_chunks.push_back(0);
    return *this;
}

std::vector<uint8_t> WavWriter::Finish() const
{
    std::vector<uint8_t> image;
    PutTag(image, "RIFF");
    // The 4 counts the "WAVE" tag.
    PutU32(image, uint32_t(4 + m_chunks.size()));
    PutTag(image, "WAVE");
    image.insert(image.end(), m_chunks.begin(), m_chunks.end());
    return image;
}

std::vector<uint8_t> Wav_Pcm16(const int16_t* interleaved, size_t frames, uint16_t channels, uint32_t sampleRate)
{
    std::vector<uint8_t> samples;
    for (size_t i = 0; i < frames * channels; ++i)
        PutU16(samples, uint16_t(interleaved[i]));
    WavFormat format;
    format.channels = channels;
    format.sampleRate = sampleRate;
    return WavWriter().Format(format).Data(samples.data(), samples.size()).Finish();
}

} // namespace datafile
