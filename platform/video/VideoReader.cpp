/*
 * Decodes a local video file through FFmpeg libraries that are bound at run time.
 * OS_VideoLoadLibraries must succeed once before OS_VideoOpen, because the FFmpeg functions are
 * called through the shared table it fills. An open reader then works as a pull:
 * OS_VideoReadSample drains frames waiting in the two decoders, and reads another packet when
 * neither has one. Video frames are kept undecorated until OS_VideoFramePixels converts the
 * current one, while sound is resampled as it is read. The video size fixed during the open is
 * checked before, during and after decoding, and a mismatch ends the reading for good.
 */
#include "platform/video/VideoReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// The values index both kLibraryNames and the handles in OS_VideoLoadLibraries, so the order here,
// the order of the names and the order of a caller's list must agree. Libraries that others depend
// on come first.
enum Library { kUtil, kResample, kScale, kCodec, kFormat, kLibraryCount };

// AV_STRINGIFY puts the major version from the headers into each soname, so the library loaded has
// the same major version as the types compiled in here.
const char* const kLibraryNames[kLibraryCount] = {
    "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
    "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
    "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
};

// Every function the reader calls, with the library that holds it; the types come from the headers the names
// were built with.
#define VIDEO_FUNCTIONS(X)                                                                                            \
    X(kUtil, av_frame_alloc)                                                                                          \
    X(kUtil, av_frame_free)                                                                                           \
    X(kUtil, av_frame_unref)                                                                                          \
    X(kUtil, av_frame_move_ref)                                                                                       \
    X(kUtil, av_dict_set)                                                                                             \
    X(kUtil, av_dict_free)                                                                                            \
    X(kUtil, av_rescale_q)                                                                                            \
    X(kUtil, av_log_set_level)                                                                                        \
    X(kUtil, av_channel_layout_default)                                                                               \
    X(kUtil, av_channel_layout_uninit)                                                                                \
    X(kResample, swr_alloc_set_opts2)                                                                                 \
    X(kResample, swr_init)                                                                                            \
    X(kResample, swr_convert)                                                                                         \
    X(kResample, swr_get_out_samples)                                                                                 \
    X(kResample, swr_free)                                                                                            \
    X(kScale, sws_getContext)                                                                                         \
    X(kScale, sws_scale)                                                                                              \
    X(kScale, sws_freeContext)                                                                                        \
    X(kCodec, avcodec_find_decoder)                                                                                   \
    X(kCodec, avcodec_alloc_context3)                                                                                 \
    X(kCodec, avcodec_parameters_to_context)                                                                          \
    X(kCodec, avcodec_open2)                                                                                          \
    X(kCodec, avcodec_send_packet)                                                                                    \
    X(kCodec, avcodec_receive_frame)                                                                                  \
    X(kCodec, avcodec_flush_buffers)                                                                                  \
    X(kCodec, avcodec_free_context)                                                                                   \
    X(kCodec, avcodec_default_get_buffer2)                                                                            \
    X(kCodec, av_packet_alloc)                                                                                        \
    X(kCodec, av_packet_free)                                                                                         \
    X(kCodec, av_packet_unref)                                                                                        \
    X(kFormat, avformat_open_input)                                                                                   \
    X(kFormat, avformat_find_stream_info)                                                                             \
    X(kFormat, avformat_close_input)                                                                                  \
    X(kFormat, avformat_seek_file)                                                                                    \
    X(kFormat, av_read_frame)

// One pointer per entry of VIDEO_FUNCTIONS, typed from the header's declaration. A new FFmpeg call
// needs an entry in that list, which then both declares the pointer here and binds it in
// OS_VideoLoadLibraries.
struct Api {
#define VIDEO_FIELD(library, name) decltype(&::name) name = nullptr;
    VIDEO_FUNCTIONS(VIDEO_FIELD)
#undef VIDEO_FIELD
};

// Filled by the first successful load and left alone by later ones, so open readers keep calling
// the same functions.
Api g_api;
bool g_loaded = false;

// Protocols and demuxers a video may go through: local files and containers that name no other file.
constexpr const char* kProtocols = "file";
constexpr const char* kFormats =
    "matroska,webm,mov,mp4,m4a,3gp,3g2,mj2,avi,ogg,mpeg,mpegts,flv,ivf,asf,yuv4mpegpipe";

// Frames of at most 16384 x 16384 pixels: the converted frame's size stays within 32-bit signed sizes.
constexpr int32_t kLargestSide = 16384;
// The decoders pad each row to their alignment (at most 64 pixels) when they check a size against their limit.
constexpr int64_t kRowPadding = 64;
// The scaler writes pixels in groups of up to 16: a row's last group spills past a width that is no multiple of it,
// and the last row's past the frame. Converted rows start 64 bytes apart and the frame has 64 bytes after it.
constexpr int32_t kRowAlignment = 64;

constexpr AVRational kHundredNanoseconds = {1, 10000000};

// One stream's decoder and its place in the send and receive cycle. SendPacket and FlushDecoder
// set pending, Drain clears it once the decoder has nothing more to give, and a seek resets both
// flags.
struct Decoder {
    // Stays -1 for a file without such a stream; packet indexes start at 0, so no packet is then
    // matched to this decoder.
    int32_t stream = -1;
    AVCodecContext* context = nullptr;
    int64_t start = 0;  // the stream's first time, in its time base
    bool pending = false;  // a packet went in: frames may wait
    bool finished = false; // drained after the end of the file
};

// Declared ahead because OpenDecoder installs it, while its body needs the full OSVideoReader
// defined further down.
int FramePixelsOfTheTrack(AVCodecContext* context, AVFrame* frame, int flags);

// Also fits a decoder that was never opened or whose open failed halfway: the context is then null
// or allocated but not open, and avcodec_free_context takes the latter and sets the pointer to
// null.
void CloseDecoder(Decoder* decoder)
{
    if (decoder->context)
        g_api.avcodec_free_context(&decoder->context);
}

// Returns a negative code on failure and may leave a context behind; the caller releases it
// through OS_VideoClose. For video, the reader's width and height must be set before this call,
// since the frame callback compares against them.
int32_t OpenDecoder(AVFormatContext* format, int32_t stream, Decoder* decoder, void* owner)
{
    AVStream* s = format->streams[stream];
    const AVCodec* codec = g_api.avcodec_find_decoder(s->codecpar->codec_id);
    if (!codec)
        return AVERROR_DECODER_NOT_FOUND;
    decoder->stream = stream;
    // Subtracted from the frames' timestamps in TakeFrame, so a stream whose first stamp is 90000
    // still reports its first frame at time 0.
    decoder->start = s->start_time == AV_NOPTS_VALUE ? 0 : s->start_time;
    decoder->context = g_api.avcodec_alloc_context3(codec);
    if (!decoder->context)
        return AVERROR(ENOMEM);
    int32_t error = g_api.avcodec_parameters_to_context(decoder->context, s->codecpar);
    // FFmpeg hands the context to the frame callback, which finds its reader again through this
    // pointer.
    decoder->context->opaque = owner;
    // (16384 + 64) * 16384 = 269484032 pixels. Without the padding, a frame of the largest
    // permitted size could fail the decoder's own check.
    decoder->context->max_pixels = (kLargestSide + kRowPadding) * kLargestSide;
    // Has to be in place before avcodec_open2. Sound keeps FFmpeg's default allocation, as the
    // size check has no meaning for it.
    if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
        decoder->context->get_buffer2 = FramePixelsOfTheTrack;
    if (error >= 0)
        error = g_api.avcodec_open2(decoder->context, codec, nullptr);
    return error;
}

} // namespace

// Everything one open file owns; OS_VideoClose releases it, also after an open that stopped
// partway, which is why the pointers start out null.
struct OSVideoReader {
    AVFormatContext* format = nullptr;
    // In pixels, capped at 16384 * 16384 by OS_VideoOpen.
    int64_t pixelBudget = 0;
    int32_t refusedWidth = 0, refusedHeight = 0; // the frame that ended the reading, 0 x 0 when its size is unknown
    // Nothing clears this once it is set, a seek included, so each later read returns the error at
    // once.
    bool refused = false;
    Decoder video, audio;
    AVPacket* packet = nullptr;
    // Scratch frame that both decoders deliver into. TakeFrame leaves it empty again on each of
    // its paths.
    AVFrame* frame = nullptr;
    AVFrame* kept = nullptr; // the current video frame
    bool hasKept = false;
    bool endOfFile = false;
    // The track's size, fixed in OpenSteps before the decoders open; frames are compared with it
    // and pixels are converted to it.
    int32_t width = 0, height = 0;
    SwsContext* scaler = nullptr;
    // What the scaler was built for; a frame that differs in any of the three makes
    // OS_VideoFramePixels build another.
    int32_t scalerWidth = 0, scalerHeight = 0, scalerFormat = -1;
    std::vector<uint8_t> pixels;
    // True while pixels holds the converted form of the kept frame, so repeated calls for the same
    // frame convert once.
    bool pixelsCurrent = false;
    SwrContext* resampler = nullptr;
    // Set by ReadInfo during the open, before the first sound frame creates the resampler from
    // them.
    int32_t outRate = 0, outChannels = 0;
    // Backs the data pointer of a sound sample; the next ResampleTo overwrites it.
    std::vector<uint8_t> sound;
};

namespace {

// Ends the reading on a frame of another size than the track's; the size may be unknown (0 x 0) when the decoder
// gave it up itself.
int32_t Refuse(OSVideoReader* reader, int32_t width, int32_t height)
{
    reader->refused = true;
    reader->refusedWidth = width;
    reader->refusedHeight = height;
    return AVERROR_INVALIDDATA;
}

// A frame gets pixel memory only at the track's size, which the open held to the budget: a frame of another size is
// refused before any of it is decoded.
int FramePixelsOfTheTrack(AVCodecContext* context, AVFrame* frame, int flags)
{
    // Runs inside the decoder, which has already put the new frame's size into the context. The
    // negative result makes the decoder give up the frame, and the size recorded by Refuse
    // survives in the reader.
    auto* reader = static_cast<OSVideoReader*>(context->opaque);
    if (context->width != reader->width || context->height != reader->height)
        return Refuse(reader, context->width, context->height);
    return g_api.avcodec_default_get_buffer2(context, frame, flags);
}

// A failure of the video decoder after which its size is no longer the track's: it met a frame of another size.
int32_t VideoFailure(OSVideoReader* reader, const Decoder& decoder, int32_t error)
{
    // The refused test keeps a size already recorded by FramePixelsOfTheTrack from being replaced
    // by whatever the context holds after the failure.
    if (&decoder == &reader->video && !reader->refused &&
        (decoder.context->width != reader->width || decoder.context->height != reader->height))
        return Refuse(reader, decoder.context->width, decoder.context->height);
    return error;
}

// Converts from the stream's own time base to 100-nanosecond units. With a base of 1/90000, a
// value of 180000 is 2 seconds and gives 20000000. Callers must sort out AV_NOPTS_VALUE first.
int64_t Time100ns(const OSVideoReader* reader, const Decoder& decoder, int64_t value)
{
    const AVRational base = reader->format->streams[decoder.stream]->time_base;
    return g_api.av_rescale_q(value, base, kHundredNanoseconds);
}

// Converts one sound frame into reader->sound and points the sample at it. A null frame asks for
// what the resampler still holds back, which needs an existing resampler; OS_VideoReadSample
// checks that before it passes null.
int32_t ResampleTo(OSVideoReader* reader, const AVFrame* frame, OSVideoSample* sample)
{
    // Created on the first sound frame, because the input layout, format and rate are taken from a
    // decoded frame. After the end of the file has freed it, a seek and a new sound frame create
    // it again.
    if (!reader->resampler) {
        AVChannelLayout out{};
        g_api.av_channel_layout_default(&out, reader->outChannels);
        int32_t error = g_api.swr_alloc_set_opts2(&reader->resampler, &out, AV_SAMPLE_FMT_S16, reader->outRate,
                                                  const_cast<AVChannelLayout*>(&frame->ch_layout), AVSampleFormat(frame->format),
                                                  frame->sample_rate, 0, nullptr);
        // swr_alloc_set_opts2 works from its own copy of the layout, so this one can go whether or
        // not the call succeeded.
        g_api.av_channel_layout_uninit(&out);
        if (error >= 0)
            error = g_api.swr_init(reader->resampler);
        if (error < 0)
            return error;
    }
    // An upper bound that counts samples buffered from earlier frames as well, so the output
    // buffer has room for everything swr_convert may write.
    const int32_t bound = g_api.swr_get_out_samples(reader->resampler, frame ? frame->nb_samples : 0);
    if (bound < 0)
        return bound;
    // Two bytes per 16-bit sample: a bound of 1024 in stereo needs 1024 * 2 * 2 = 4096 bytes.
    reader->sound.resize(size_t(bound) * size_t(reader->outChannels) * 2);
    // Interleaved output uses a single plane, so the address of one pointer serves as the plane
    // array.
    uint8_t* out = reader->sound.data();
    const int32_t made = g_api.swr_convert(reader->resampler, &out, bound,
                                           frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                                           frame ? frame->nb_samples : 0);
    if (made < 0)
        return made;
    sample->data = reader->sound.data();
    // Counts what was really produced, which can be less than the bound and can be 0 while the
    // resampler is still filling.
    sample->size = made * reader->outChannels * 2;
    return 0;
}

// Turns the frame just received in reader->frame into a sample. Video moves into kept without
// conversion; sound is resampled right away. Returns 0 or a negative error.
int32_t TakeFrame(OSVideoReader* reader, Decoder& decoder, OSVideoSample* sample)
{
    AVFrame* frame = reader->frame;
    // The best-effort stamp covers files with missing or unusable presentation times; a frame with
    // neither stamp is given time 0.
    const int64_t stamp = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    sample->stream = decoder.stream;
    sample->time = stamp == AV_NOPTS_VALUE ? 0 : Time100ns(reader, decoder, stamp - decoder.start);
    sample->duration = Time100ns(reader, decoder, frame->pkt_duration);
    if (&decoder == &reader->video) {
        // Catches decoders that supply their own frame memory and so do not go through
        // FramePixelsOfTheTrack.
        if (frame->width != reader->width || frame->height != reader->height) {
            const int32_t refused = Refuse(reader, frame->width, frame->height);
            g_api.av_frame_unref(frame);
            return refused;
        }
        sample->video = true;
        // Falls back on the average frame rate when the frame carries no duration: 30000/1001
        // gives 10000000 * 1001 / 30000 = 333666. Without a rate the duration stays 0.
        if (sample->duration <= 0) {
            const AVRational rate = reader->format->streams[decoder.stream]->avg_frame_rate;
            sample->duration = rate.num > 0 ? int64_t(10000000) * rate.den / rate.num : 0;
        }
        // av_frame_move_ref overwrites its destination without releasing it, so the previous
        // frame's buffers would leak without this unref.
        g_api.av_frame_unref(reader->kept);
        g_api.av_frame_move_ref(reader->kept, frame);
        reader->hasKept = true;
        reader->pixelsCurrent = false;
        return 0;
    }
    // The sample count is more exact than the packet's duration: 1024 samples at 48000 Hz give
    // 213333 units. It uses the source rate, since nb_samples counts samples before resampling.
    if (frame->sample_rate > 0)
        sample->duration = int64_t(frame->nb_samples) * 10000000 / frame->sample_rate;
    const int32_t error = ResampleTo(reader, frame, sample);
    g_api.av_frame_unref(frame);
    return error;
}

// A decoded frame waiting in one of the decoders: 1 when the sample was filled, 0 when none waits, or an error.
int32_t Drain(OSVideoReader* reader, Decoder& decoder, OSVideoSample* sample)
{
    if (!decoder.context || !decoder.pending)
        return 0;
    // One packet can yield several frames, so pending stays set after a success and the next read
    // asks this decoder again.
    const int32_t got = g_api.avcodec_receive_frame(decoder.context, reader->frame);
    if (got == 0) {
        const int32_t error = TakeFrame(reader, decoder, sample);
        return error < 0 ? error : 1;
    }
    decoder.pending = false;
    if (got == AVERROR_EOF) {
        // EOF comes only after FlushDecoder and once the held-back frames are out; for sound it
        // tells OS_VideoReadSample that the resampler may be emptied.
        decoder.finished = true;
        return 0;
    }
    // EAGAIN means the decoder wants another packet, which is the normal end of a drain and no
    // error.
    return got == AVERROR(EAGAIN) ? 0 : VideoFailure(reader, decoder, got);
}

// A null packet switches the decoder to draining: it hands out the frames it held back for
// reordering or delay, then reports EOF. It takes no further packets until avcodec_flush_buffers,
// which OS_VideoSeek calls.
void FlushDecoder(Decoder& decoder)
{
    if (!decoder.context)
        return;
    g_api.avcodec_send_packet(decoder.context, nullptr);
    decoder.pending = true;
}

// Gives the packet in reader->packet to the decoder of its stream and drops packets of other
// streams. OS_VideoReadSample drains both decoders first, so the decoder has room for the packet.
int32_t SendPacket(OSVideoReader* reader)
{
    const int32_t stream = reader->packet->stream_index;
    Decoder* decoder = stream == reader->video.stream ? &reader->video
                       : stream == reader->audio.stream ? &reader->audio
                                                        : nullptr;
    int32_t error = 0;
    if (decoder) {
        error = g_api.avcodec_send_packet(decoder->context, reader->packet);
        decoder->pending = true;
        if (error < 0)
            error = VideoFailure(reader, *decoder, error);
    }
    // Needed on each path, failures included, because av_read_frame expects a packet that holds no
    // data.
    g_api.av_packet_unref(reader->packet);
    return error;
}

// Fills the caller's info and also sets the reader's output rate and channel count, so it must run
// before the first read.
void ReadInfo(OSVideoReader* reader, OSVideoInfo* info)
{
    const AVCodecParameters* video = reader->format->streams[reader->video.stream]->codecpar;
    info->width = video->width;
    info->height = video->height;
    const int64_t duration = reader->format->duration;
    // The container counts in microseconds, so times 10 gives 100-nanosecond units. An unknown or
    // negative duration becomes 0.
    info->duration = duration == AV_NOPTS_VALUE || duration < 0 ? 0 : duration * 10;
    info->canSeek = reader->format->pb && (reader->format->pb->seekable & AVIO_SEEKABLE_NORMAL);
    info->videoStream = reader->video.stream;
    info->audioStream = reader->audio.stream;
    if (reader->audio.stream >= 0) {
        const AVCodecParameters* audio = reader->format->streams[reader->audio.stream]->codecpar;
        reader->outChannels = audio->ch_layout.nb_channels == 1 ? 1 : 2;
        // A 96000 Hz track is read at 48000 Hz and a 44100 Hz one keeps its rate.
        reader->outRate = std::clamp(audio->sample_rate, 8000, 48000);
        info->audioRate = reader->outRate;
        info->audioChannels = reader->outChannels;
    }
}

// The lowest index of that type, or -1 when there is none.
int32_t FirstStream(AVFormatContext* format, AVMediaType type)
{
    for (uint32_t i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar->codec_type == type)
            return int32_t(i);
    }
    return -1;
}

// Reads the streams' parameters. The size a container says stands: the frames decoded to learn the parameters are held
// to it (to the budget where the container says none), so that a larger first frame is refused by the decoder once
// it has read the frame's size, before it decodes any of it, and is refused again when it is read. Where the
// container says no size, the first frame's (within the budget) is the track's.
int32_t FindStreamInfo(OSVideoReader* reader)
{
    // Taken before probing, which can add streams to some containers; both loops and the options
    // array cover just the streams known at this point.
    const uint32_t streams = reader->format->nb_streams;
    std::vector<AVDictionary*> options(streams, nullptr);
    std::vector<std::pair<int32_t, int32_t>> said(streams);
    for (uint32_t i = 0; i < streams; ++i) {
        const AVCodecParameters* parameters = reader->format->streams[i]->codecpar;
        said[i] = {parameters->width, parameters->height};
        const bool stated = parameters->width > 0 && parameters->height > 0;
        // The padding on both sides leaves room for the decoder's alignment: 1920 x 1080 gives
        // 1984 * 1144 = 2269696. The 64-bit cast keeps the product of large stated sizes from
        // overflowing.
        const int64_t limit = stated ? (int64_t(parameters->width) + kRowPadding) * (parameters->height + kRowPadding)
                                     : reader->pixelBudget + kRowPadding * kLargestSide;
        // max_pixels is a decoder option, set per stream for the temporary decoding that
        // avformat_find_stream_info does. The dictionary copies the string, so the temporary may
        // go away.
        g_api.av_dict_set(&options[i], "max_pixels",
                          std::to_string(std::min(limit, reader->pixelBudget + kRowPadding * kLargestSide)).c_str(), 0);
    }
    const int32_t error = g_api.avformat_find_stream_info(reader->format, options.data());
    for (uint32_t i = 0; i < streams; ++i) {
        g_api.av_dict_free(&options[i]);
        AVCodecParameters* parameters = reader->format->streams[i]->codecpar;
        // Probing may have replaced the stated size with the one it decoded; this puts the
        // container's back. A size stated as 0 x 0 keeps what probing found.
        if (said[i].first != 0 || said[i].second != 0)
            std::tie(parameters->width, parameters->height) = said[i];
    }
    return error;
}

// Both sides must be positive and within the limit, and the area within the budget: 1920 x 1080
// needs a budget of at least 2073600.
bool FrameSizeAllowed(const AVCodecParameters* video, int64_t pixelBudget)
{
    return video->width > 0 && video->height > 0 && video->width <= kLargestSide && video->height <= kLargestSide &&
           int64_t(video->width) * video->height <= pixelBudget;
}

// Opens the container and the decoders; the failing step, or -1.
int32_t OpenSteps(OSVideoReader* reader, const char* path, int32_t* error)
{
    AVDictionary* options = nullptr;
    g_api.av_dict_set(&options, "protocol_whitelist", kProtocols, 0);
    g_api.av_dict_set(&options, "format_whitelist", kFormats, 0);
    // The explicit prefix makes FFmpeg take the whole path as a file name, even when it contains a
    // colon that would otherwise look like a protocol.
    const std::string url = std::string("file:") + path;
    *error = g_api.avformat_open_input(&reader->format, url.c_str(), nullptr, &options);
    // avformat_open_input leaves the options it did not use in the dictionary, so it is freed on
    // success and failure alike.
    g_api.av_dict_free(&options);
    if (*error >= 0)
        *error = FindStreamInfo(reader);
    if (*error < 0)
        return kVideoStepSource;
    reader->video.stream = FirstStream(reader->format, AVMEDIA_TYPE_VIDEO);
    reader->audio.stream = FirstStream(reader->format, AVMEDIA_TYPE_AUDIO);
    if (reader->video.stream < 0) {
        *error = AVERROR_STREAM_NOT_FOUND;
        return kVideoStepVideoType;
    }
    const AVCodecParameters* video = reader->format->streams[reader->video.stream]->codecpar;
    if (!FrameSizeAllowed(video, reader->pixelBudget)) {
        *error = AVERROR_INVALIDDATA;
        return kVideoStepFrameSize;
    }
    // Set before the decoders open, since FramePixelsOfTheTrack and VideoFailure compare with
    // these.
    reader->width = video->width;
    reader->height = video->height;
    // The demuxer then drops packets of streams nobody decodes, instead of returning them from
    // av_read_frame.
    for (uint32_t i = 0; i < reader->format->nb_streams; ++i) {
        if (int32_t(i) != reader->video.stream && int32_t(i) != reader->audio.stream)
            reader->format->streams[i]->discard = AVDISCARD_ALL;
    }
    if ((*error = OpenDecoder(reader->format, reader->video.stream, &reader->video, reader)) < 0)
        return kVideoStepVideoOutput;
    if (reader->audio.stream >= 0 &&
        (*error = OpenDecoder(reader->format, reader->audio.stream, &reader->audio, reader)) < 0)
        return kVideoStepAudioOutput;
    reader->packet = g_api.av_packet_alloc();
    reader->frame = g_api.av_frame_alloc();
    reader->kept = g_api.av_frame_alloc();
    if (!reader->packet || !reader->frame || !reader->kept) {
        *error = AVERROR(ENOMEM);
        return kVideoStepVideoOutput;
    }
    return -1;
}

} // namespace

const char* const* OS_VideoLibraryNames(int32_t* count)
{
    *count = kLibraryCount;
    return kLibraryNames;
}

// Loads all libraries, binds all functions into a local table, and publishes that table last, so a
// failure at any point leaves g_api as it was.
bool OS_VideoLoadLibraries(const char* const* names, int32_t count, std::string* failed)
{
    std::vector<void*> handles;
    // Closes whatever this call has opened so far and names the culprit; a null name is reported
    // as an empty string.
    auto fail = [&](const char* name) {
        for (void* handle : handles)
            dlclose(handle);
        *failed = name ? name : "";
        return false;
    };
    for (int32_t i = 0; i < count; ++i) {
        void* handle = names[i] ? dlopen(names[i], RTLD_NOW | RTLD_LOCAL) : nullptr;
        if (!handle)
            return fail(names[i]);
        handles.push_back(handle);
    }
    // The bindings below index handles by Library, so a list of another length cannot be used.
    if (count != kLibraryCount)
        return fail(count > 0 ? names[0] : nullptr);
    Api api;
#define VIDEO_BIND(library, name)                                                                                     \
    api.name = reinterpret_cast<decltype(&::name)>(dlsym(handles[library], #name));                                   \
    if (!api.name)                                                                                                    \
        return fail(names[library]);
    VIDEO_FUNCTIONS(VIDEO_BIND)
#undef VIDEO_BIND
    if (g_loaded) {
        // A repeated load has now been checked, functions included. Closing drops just the
        // references this call took; those of the first load remain.
        for (void* handle : handles)
            dlclose(handle);
        return true;
    }
    // The handles are deliberately left open from here on, because the table points into the
    // libraries.
    g_api = api;
    g_loaded = true;
    // The reader reports its own failures; the libraries' log would only repeat them on stderr.
    g_api.av_log_set_level(AV_LOG_QUIET);
    return true;
}

OSVideoReader* OS_VideoOpen(const char* path, int64_t pixelBudget, OSVideoInfo* info, int32_t* failedStep,
                            int32_t* error)
{
    *failedStep = kVideoStepSource;
    *error = AVERROR(ENOSYS);
    if (!g_loaded || !path)
        return nullptr;
    auto* reader = new OSVideoReader;
    // The cap keeps the probing limits in FindStreamInfo no higher than the one OpenDecoder sets.
    reader->pixelBudget = std::min<int64_t>(pixelBudget, int64_t(kLargestSide) * kLargestSide);
    *failedStep = OpenSteps(reader, path, error);
    if (*failedStep >= 0) {
        // OpenSteps does not clean up after itself; closing here releases whatever it had managed
        // to create.
        OS_VideoClose(reader);
        return nullptr;
    }
    *info = OSVideoInfo{};
    ReadInfo(reader, info);
    return reader;
}

void OS_VideoClose(OSVideoReader* reader)
{
    if (!reader)
        return;
    CloseDecoder(&reader->video);
    CloseDecoder(&reader->audio);
    if (reader->format)
        g_api.avformat_close_input(&reader->format);
    if (reader->packet)
        g_api.av_packet_free(&reader->packet);
    if (reader->frame)
        g_api.av_frame_free(&reader->frame);
    if (reader->kept)
        g_api.av_frame_free(&reader->kept);
    if (reader->scaler)
        g_api.sws_freeContext(reader->scaler);
    if (reader->resampler)
        g_api.swr_free(&reader->resampler);
    delete reader;
}

int32_t OS_VideoReadSample(OSVideoReader* reader, OSVideoSample* sample)
{
    *sample = OSVideoSample{};
    if (reader->refused)
        return AVERROR_INVALIDDATA;
    for (;;) {
        // Video is asked before sound, and the sample is returned as soon as either has one, so no
        // more than one frame leaves the decoders per read.
        for (Decoder* decoder : {&reader->video, &reader->audio}) {
            const int32_t drained = Drain(reader, *decoder, sample);
            if (drained != 0)
                return drained < 0 ? drained : 0;
        }
        if (reader->endOfFile) {
            // The resampler's last samples, once, then the end.
            if (reader->resampler && reader->audio.finished) {
                sample->stream = reader->audio.stream;
                const int32_t error = ResampleTo(reader, nullptr, sample);
                // Freeing sets the pointer to null, so the next read skips this branch and reports
                // the end of the stream.
                g_api.swr_free(&reader->resampler);
                if (error < 0 || sample->size > 0)
                    return error;
            }
            *sample = OSVideoSample{};
            sample->flags = kVideoSampleEndOfStream;
            return 0;
        }
        const int32_t read = g_api.av_read_frame(reader->format, reader->packet);
        if (read == AVERROR_EOF) {
            // Both decoders still hold frames at this point; the loop goes round to drain them
            // before the end is reported.
            reader->endOfFile = true;
            FlushDecoder(reader->video);
            FlushDecoder(reader->audio);
            continue;
        }
        if (read < 0)
            return read;
        const int32_t sent = SendPacket(reader);
        if (sent < 0)
            return sent;
    }
}

// Stride is the row size rounded up to 64 bytes: a width of 1918 gives 7672, rounded to 7680. The
// largest frame takes 65536 * 16384 = 2^30 bytes, within int32_t. The pointer leads into the
// reader's own buffer, which the next conversion reuses.
const uint8_t* OS_VideoFramePixels(OSVideoReader* reader, int32_t* stride, int32_t* size)
{
    if (!reader->hasKept)
        return nullptr;
    const AVFrame* frame = reader->kept;
    *stride = (reader->width * 4 + kRowAlignment - 1) & -kRowAlignment;
    *size = *stride * reader->height;
    if (reader->pixelsCurrent)
        return reader->pixels.data();
    if (!reader->scaler || frame->width != reader->scalerWidth || frame->height != reader->scalerHeight ||
        frame->format != reader->scalerFormat) {
        if (reader->scaler)
            g_api.sws_freeContext(reader->scaler);
        reader->scaler = g_api.sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format),
                                              reader->width, reader->height, AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr,
                                              nullptr, nullptr);
        reader->scalerWidth = frame->width;
        reader->scalerHeight = frame->height;
        reader->scalerFormat = frame->format;
        // With the scaler null, the next call tries to build one again.
        if (!reader->scaler)
            return nullptr;
    }
    reader->pixels.resize(size_t(*size) + kRowAlignment);
    uint8_t* planes[1] = {reader->pixels.data()};
    const int strides[1] = {*stride};
    if (g_api.sws_scale(reader->scaler, frame->data, frame->linesize, 0, frame->height, planes, strides) < 0)
        return nullptr;
    reader->pixelsCurrent = true;
    return reader->pixels.data();
}

bool OS_VideoFrameRefused(const OSVideoReader* reader, int32_t* width, int32_t* height)
{
    *width = reader->refusedWidth;
    *height = reader->refusedHeight;
    return reader->refused;
}

// Time is in 100-nanosecond units: 50000000 becomes 5000000 microseconds plus the container's
// start. A failed seek returns before the decoder flags and the end-of-file mark are touched.
int32_t OS_VideoSeek(OSVideoReader* reader, int64_t time)
{
    // The container's time base: microseconds from its own start.
    const int64_t start = reader->format->start_time == AV_NOPTS_VALUE ? 0 : reader->format->start_time;
    const int64_t target = time / 10 + start;
    // Stream -1 selects the container's microsecond base, and using the target as the upper limit
    // keeps the seek from landing after it.
    const int32_t error = g_api.avformat_seek_file(reader->format, -1, INT64_MIN, target, target, 0);
    if (error < 0)
        return error;
    for (Decoder* decoder : {&reader->video, &reader->audio}) {
        // Discards frames from the old position and lets a decoder that was drained at the end of
        // the file take packets again.
        if (decoder->context)
            g_api.avcodec_flush_buffers(decoder->context);
        decoder->pending = false;
        decoder->finished = false;
    }
    reader->endOfFile = false;
    return 0;
}
