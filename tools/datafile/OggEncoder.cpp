/*
 * Encodes interleaved 16-bit samples to a complete Ogg Vorbis byte stream in memory. Samples go
 * into the Vorbis analyser in small chunks; Drain turns finished blocks into packets, and
 * AppendPages moves completed Ogg pages to the output. The three header packets must precede all
 * audio, and a zero-length write ends the stream.
 */
#include "datafile/OggEncoder.h"

#include <vorbis/vorbisenc.h>

namespace datafile {
namespace {

constexpr int kSerialNumber = 0x5A5A;
constexpr size_t kChunkFrames = 1024;

void AppendPages(ogg_stream_state* stream, std::vector<uint8_t>& out, bool flush)
{
    ogg_page page;
    // Pageout yields a page only once enough data has gathered; flush also forces out a partly
    // filled one.
    while ((flush ? ogg_stream_flush(stream, &page) : ogg_stream_pageout(stream, &page)) != 0) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    }
}

// Hands every finished block to the stream.
void Drain(vorbis_dsp_state* dsp, vorbis_block* block, ogg_stream_state* stream, std::vector<uint8_t>& out)
{
    while (vorbis_analysis_blockout(dsp, block) == 1) {
        vorbis_analysis(block, nullptr);
        // Packets are taken from the bitrate manager, not from vorbis_analysis, hence the null
        // packet there.
        vorbis_bitrate_addblock(block);
        ogg_packet packet;
        while (vorbis_bitrate_flushpacket(dsp, &packet) != 0) {
            ogg_stream_packetin(stream, &packet);
            AppendPages(stream, out, false);
        }
    }
}

} // namespace

std::vector<uint8_t> Ogg_EncodeVorbis(const int16_t* interleaved, size_t frames, int channels, int sampleRate,
                                      float quality)
{
    std::vector<uint8_t> out;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, sampleRate, quality) != 0) {
        // Only info exists at this point, so it alone is cleared.
        vorbis_info_clear(&info);
        return out;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, kSerialNumber);

    ogg_packet header, commentHeader, codeHeader;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    // Vorbis requires audio to begin on a fresh page, so the headers are flushed out here.
    AppendPages(&stream, out, true);

    for (size_t done = 0; done < frames;) {
        size_t count = frames - done < kChunkFrames ? frames - done : kChunkFrames;
        float** buffer = vorbis_analysis_buffer(&dsp, int(count));
        for (size_t f = 0; f < count; ++f) {
            for (int c = 0; c < channels; ++c)
                buffer[c][f] = float(interleaved[(done + f) * size_t(channels) + size_t(c)]) / 32768.0f;
        }
        vorbis_analysis_wrote(&dsp, int(count));
        Drain(&dsp, &block, &stream, out);
        done += count;
    }
    // Zero frames marks the end of input; the last Drain then gets the remaining blocks and the
    // end-of-stream packet.
    vorbis_analysis_wrote(&dsp, 0);
    Drain(&dsp, &block, &stream, out);
    AppendPages(&stream, out, true);

    // The block and the analyser state are cleared before info, which the state points to.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

} // namespace datafile
