// Test videos made at test time with FFmpeg's libraries: frames of one known colour each, encoded losslessly (FFV1,
// 32-bit RGB) in Matroska unless TestVideoSpec names another container and codec (codecs other than FFV1 get 4:2:0
// YUV at their finest quantiser), with an optional 1 kHz sine (half of full scale) as signed 16-bit PCM. Frame i
// lasts from i / fps to (i + 1) / fps seconds; the sound runs as long as the frames. Files of frames encoded by the
// test itself (TestVideo_WritePackets) declare whatever size the test gives the track. The program links the
// libraries itself.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct TestVideoSpec {
    int32_t width = 8, height = 8;
    int32_t fps = 10;
    std::vector<uint32_t> colours; // one frame each, ColourWord (bytes red, green, blue, alpha)
    bool sound = true;
    int32_t rate = 48000;
    int32_t channels = 2;
    const char* container = "matroska";
    AVCodecID codec = AV_CODEC_ID_FFV1;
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
    // A container that keeps the time base it is given (YUV4MPEG2 writes it as the frame rate) gets the codec's.
    s->stream->time_base = s->codec->time_base;
    if (out->oformat->flags & AVFMT_GLOBALHEADER)
        s->codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return avcodec_open2(s->codec, codec, nullptr) >= 0 &&
           avcodec_parameters_from_context(s->stream->codecpar, s->codec) >= 0;
}

// The frame's pixels: BGR0 words, or the colour as BT.601 studio-range Y, U and V planes.
inline void FillFrame(AVFrame* frame, uint32_t c)
{
    const double r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    if (frame->format == AV_PIX_FMT_YUV420P) {
        const uint8_t yuv[3] = {uint8_t(std::lround(16 + (65.738 * r + 129.057 * g + 25.064 * b) / 256)),
                                uint8_t(std::lround(128 + (-37.945 * r - 74.494 * g + 112.439 * b) / 256)),
                                uint8_t(std::lround(128 + (112.439 * r - 94.154 * g - 18.285 * b) / 256))};
        for (int plane = 0; plane < 3; ++plane) {
            const int32_t rows = plane == 0 ? frame->height : (frame->height + 1) / 2;
            for (int32_t y = 0; y < rows; ++y)
                std::memset(frame->data[plane] + y * frame->linesize[plane], yuv[plane],
                            size_t(frame->linesize[plane]));
        }
        return;
    }
    for (int32_t y = 0; y < frame->height; ++y) {
        uint8_t* row = frame->data[0] + y * frame->linesize[0];
        for (int32_t x = 0; x < frame->width; ++x) {
            row[x * 4 + 0] = uint8_t(c >> 16);
            row[x * 4 + 1] = uint8_t(c >> 8);
            row[x * 4 + 2] = uint8_t(c);
            row[x * 4 + 3] = 0;
        }
    }
}

} // namespace testvideo

// Writes the video; false when any step of the libraries failed.
inline bool TestVideo_Write(const std::string& path, const TestVideoSpec& spec)
{
    using namespace testvideo;
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, spec.container, path.c_str()) < 0)
        return false;
    Stream video, audio;
    bool ok = AddStream(out, spec.codec, &video, [](AVCodecContext* c, const TestVideoSpec& s) {
        c->width = s.width;
        c->height = s.height;
        c->pix_fmt = s.codec == AV_CODEC_ID_FFV1 ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_YUV420P;
        c->time_base = AVRational{1, s.fps};
        c->framerate = AVRational{s.fps, 1};
        if (s.codec != AV_CODEC_ID_FFV1) {
            c->flags |= AV_CODEC_FLAG_QSCALE;
            c->global_quality = FF_QP2LAMBDA;
        }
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
        frame->format = video.codec->pix_fmt;
        frame->pts = int64_t(i);
        ok = av_frame_get_buffer(frame, 0) >= 0;
        if (ok)
            FillFrame(frame, spec.colours[i]);
        frame->quality = video.codec->global_quality;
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

// Writes a Matroska file of one video track of the codec, its header saying width x height, whose frames are the
// packets given, one every 1 / fps seconds, as they are; false when any step of the libraries failed.
inline bool TestVideo_WritePackets(const std::string& path, AVCodecID codec, int32_t width, int32_t height, int32_t fps,
                                   const std::vector<std::vector<uint8_t>>& packets)
{
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "matroska", path.c_str()) < 0)
        return false;
    AVStream* stream = avformat_new_stream(out, nullptr);
    bool ok = stream != nullptr;
    if (ok) {
        stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        stream->codecpar->codec_id = codec;
        stream->codecpar->width = width;
        stream->codecpar->height = height;
        stream->time_base = AVRational{1, fps};
    }
    ok = ok && avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
    AVPacket* packet = av_packet_alloc();
    for (size_t i = 0; ok && i < packets.size(); ++i) {
        ok = av_new_packet(packet, int(packets[i].size())) >= 0;
        if (!ok)
            break;
        if (!packets[i].empty())
            std::memcpy(packet->data, packets[i].data(), packets[i].size());
        packet->stream_index = stream->index;
        packet->pts = packet->dts = av_rescale_q(int64_t(i), AVRational{1, fps}, stream->time_base);
        packet->duration = av_rescale_q(1, AVRational{1, fps}, stream->time_base);
        packet->flags |= AV_PKT_FLAG_KEY;
        ok = av_interleaved_write_frame(out, packet) >= 0;
    }
    av_packet_free(&packet);
    ok = ok && av_write_trailer(out) >= 0;
    if (out->pb)
        avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}
