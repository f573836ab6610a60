// Test videos made at test time with FFmpeg's libraries: frames of one known colour each, encoded losslessly (FFV1,
// 32-bit RGB) in Matroska, with an optional 1 kHz sine (half of full scale) as signed 16-bit PCM. Frame i lasts from
// i / fps to (i + 1) / fps seconds; the sound runs as long as the frames. The program links the libraries itself.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

struct TestVideoSpec {
    int32_t width = 8, height = 8;
    int32_t fps = 10;
    std::vector<uint32_t> colours; // one frame each, ColourWord (bytes red, green, blue, alpha)
    bool sound = true;
    int32_t rate = 48000;
    int32_t channels = 2;
};

namespace testvideo {

struct Stream {
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
};

inline bool Encode(AVFormatContext* out, const Stream& s, AVFrame* frame)
{
    if (avcodec_send_frame(s.codec, frame) < 0)
        return false;
    AVPacket* packet = av_packet_alloc();
    int32_t got = 0;
    while ((got = avcodec_receive_packet(s.codec, packet)) == 0) {
        av_packet_rescale_ts(packet, s.codec->time_base, s.stream->time_base);
        packet->stream_index = s.stream->index;
        if (av_interleaved_write_frame(out, packet) < 0)
            got = AVERROR_INVALIDDATA;
    }
    av_packet_free(&packet);
    return got == AVERROR(EAGAIN) || got == AVERROR_EOF;
}

inline bool AddStream(AVFormatContext* out, AVCodecID id, Stream* s, void (*configure)(AVCodecContext*, const TestVideoSpec&),
                      const TestVideoSpec& spec)
{
    const AVCodec* codec = avcodec_find_encoder(id);
    s->stream = codec ? avformat_new_stream(out, nullptr) : nullptr;
    s->codec = s->stream ? avcodec_alloc_context3(codec) : nullptr;
    if (!s->codec)
        return false;
    configure(s->codec, spec);
    if (out->oformat->flags & AVFMT_GLOBALHEADER)
        s->codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return avcodec_open2(s->codec, codec, nullptr) >= 0 &&
           avcodec_parameters_from_context(s->stream->codecpar, s->codec) >= 0;
}

} // namespace testvideo

// Writes the video; false when any step of the libraries failed.
inline bool TestVideo_Write(const std::string& path, const TestVideoSpec& spec)
{
    using namespace testvideo;
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "matroska", path.c_str()) < 0)
        return false;
    Stream video, audio;
    bool ok = AddStream(out, AV_CODEC_ID_FFV1, &video, [](AVCodecContext* c, const TestVideoSpec& s) {
        c->width = s.width;
        c->height = s.height;
        c->pix_fmt = AV_PIX_FMT_BGR0;
        c->time_base = AVRational{1, s.fps};
        c->framerate = AVRational{s.fps, 1};
    }, spec);
    if (ok && spec.sound) {
        ok = AddStream(out, AV_CODEC_ID_PCM_S16LE, &audio, [](AVCodecContext* c, const TestVideoSpec& s) {
            c->sample_fmt = AV_SAMPLE_FMT_S16;
            c->sample_rate = s.rate;
            av_channel_layout_default(&c->ch_layout, s.channels);
            c->time_base = AVRational{1, s.rate};
        }, spec);
    }
    ok = ok && avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
    AVFrame* frame = av_frame_alloc();
    const int32_t samplesPerFrame = spec.rate / spec.fps;
    for (size_t i = 0; ok && i < spec.colours.size(); ++i) {
        av_frame_unref(frame);
        frame->width = spec.width;
        frame->height = spec.height;
        frame->format = AV_PIX_FMT_BGR0;
        frame->pts = int64_t(i);
        ok = av_frame_get_buffer(frame, 0) >= 0;
        const uint32_t c = spec.colours[i];
        for (int32_t y = 0; ok && y < spec.height; ++y) {
            uint8_t* row = frame->data[0] + y * frame->linesize[0];
            for (int32_t x = 0; x < spec.width; ++x) {
                row[x * 4 + 0] = uint8_t(c >> 16);
                row[x * 4 + 1] = uint8_t(c >> 8);
                row[x * 4 + 2] = uint8_t(c);
                row[x * 4 + 3] = 0;
            }
        }
        ok = ok && Encode(out, video, frame);
        if (!ok || !spec.sound)
            continue;
        av_frame_unref(frame);
        frame->nb_samples = samplesPerFrame;
        frame->format = AV_SAMPLE_FMT_S16;
        frame->sample_rate = spec.rate;
        av_channel_layout_default(&frame->ch_layout, spec.channels);
        frame->pts = int64_t(i) * samplesPerFrame;
        ok = av_frame_get_buffer(frame, 0) >= 0;
        auto* samples = reinterpret_cast<int16_t*>(frame->data[0]);
        for (int32_t n = 0; ok && n < samplesPerFrame; ++n) {
            const double t = double(frame->pts + n) / spec.rate;
            const auto v = int16_t(std::lround(0.5 * 32767.0 * std::sin(2.0 * M_PI * 1000.0 * t)));
            for (int32_t ch = 0; ch < spec.channels; ++ch)
                samples[n * spec.channels + ch] = v;
        }
        ok = ok && Encode(out, audio, frame);
    }
    av_frame_free(&frame);
    ok = ok && Encode(out, video, nullptr) && (!spec.sound || Encode(out, audio, nullptr)) && av_write_trailer(out) >= 0;
    avcodec_free_context(&video.codec);
    avcodec_free_context(&audio.codec);
    if (out->pb)
        avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}
