// Video frames past the container: each input is a Matroska file of one video track, written here around the
// input's frames, so that the fuzzing lands on the frame decoders and the conversion of what they give, not on the
// demuxer. Every frame the reader hands over is read whole, so that the sanitizers watch the conversion's bounds.
//
// Input: a codec byte (an index into kCodecs), the track's width and height (u16 each, brought into 1 .. 1024),
// then up to 8 frames, each a u16 length and its bytes (the last one cut to what is left).
//
// The seeds are small frames the libraries' own encoders make at start-up, two of the track's size and one larger,
// written into the first corpus folder the run names when that folder is empty.
#include "assets/Image_Formats.h"
#include "platform/video/VideoReader.h"
#include "support/TempFolder.h"
#include "support/TestVideo.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Codecs whose frames carry what a decoder needs without the container's codec data, and that Matroska holds so.
const AVCodecID kCodecs[] = {AV_CODEC_ID_MJPEG, AV_CODEC_ID_PNG, AV_CODEC_ID_GIF,        AV_CODEC_ID_VP8,
                             AV_CODEC_ID_VP9,   AV_CODEC_ID_MPEG4, AV_CODEC_ID_MPEG2VIDEO};
constexpr size_t kMostFrames = 8;
constexpr int32_t kMostSamples = 32;
constexpr int32_t kLargestTrackSide = 1024;

struct Input {
    AVCodecID codec;
    int32_t width, height;
    std::vector<std::vector<uint8_t>> frames;
};

uint16_t U16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

bool Parse(const uint8_t* bytes, size_t size, Input* input)
{
    if (size < 5)
        return false;
    input->codec = kCodecs[bytes[0] % std::size(kCodecs)];
    input->width = 1 + U16(bytes + 1) % kLargestTrackSide;
    input->height = 1 + U16(bytes + 3) % kLargestTrackSide;
    size_t at = 5;
    while (at + 2 <= size && input->frames.size() < kMostFrames) {
        const size_t length = std::min<size_t>(U16(bytes + at), size - at - 2);
        input->frames.emplace_back(bytes + at + 2, bytes + at + 2 + length);
        at += 2 + length;
    }
    return !input->frames.empty();
}

// --- the seeds

std::vector<uint8_t> EncodeFrame(AVCodecID id, int32_t width, int32_t height, uint8_t shade)
{
    const AVCodec* codec = avcodec_find_encoder(id);
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    std::vector<uint8_t> out;
    if (!context)
        return out;
    context->width = width;
    context->height = height;
    context->time_base = AVRational{1, 10};
    context->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
    context->gop_size = 0;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    frame->width = width;
    frame->height = height;
    frame->format = context->pix_fmt;
    if (avcodec_open2(context, codec, nullptr) >= 0 && av_frame_get_buffer(frame, 0) >= 0) {
        for (int plane = 0; plane < AV_NUM_DATA_POINTERS && frame->buf[plane]; ++plane)
            std::memset(frame->buf[plane]->data, shade + plane * 40, frame->buf[plane]->size);
        // Encoders that hold frames back give them at the drain.
        if (avcodec_send_frame(context, frame) >= 0 && avcodec_send_frame(context, nullptr) >= 0 &&
            avcodec_receive_packet(context, packet) >= 0)
            out.assign(packet->data, packet->data + packet->size);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return out;
}

void Put16(std::vector<uint8_t>* bytes, size_t value)
{
    bytes->push_back(uint8_t(value));
    bytes->push_back(uint8_t(value >> 8));
}

void WriteSeeds(const std::string& folder)
{
    for (size_t c = 0; c < std::size(kCodecs); ++c) {
        std::vector<uint8_t> seed = {uint8_t(c)};
        Put16(&seed, 15);
        Put16(&seed, 15);
        for (const auto& [side, shade] : {std::pair{16, 60}, std::pair{16, 160}, std::pair{32, 100}}) {
            const std::vector<uint8_t> frame = EncodeFrame(kCodecs[c], side, side, uint8_t(shade));
            Put16(&seed, frame.size());
            seed.insert(seed.end(), frame.begin(), frame.end());
        }
        std::ofstream(folder + "/seed_" + avcodec_get_name(kCodecs[c]), std::ios::binary)
            .write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));
    }
}

// The file each input is written to, in a folder of the run's own that goes with it.
TempFolder g_folder;
const std::string g_file = g_folder.File("frames.mkv");
// Where the frames' bytes are summed, so that every byte handed over is read.
volatile uint32_t g_sink = 0;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    int32_t count = 0;
    const char* const* names = OS_VideoLibraryNames(&count);
    std::string failed;
    if (!OS_VideoLoadLibraries(names, count, &failed)) {
        std::fprintf(stderr, "fuzz_video: %s does not load\n", failed.c_str());
        std::exit(1);
    }
    for (int i = 1; i < *argc; ++i) {
        const std::filesystem::path folder((*argv)[i]);
        if ((*argv)[i][0] == '-' || !std::filesystem::is_directory(folder))
            continue;
        if (std::filesystem::is_empty(folder))
            WriteSeeds(folder.string());
        break;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    Input input;
    if (!Parse(bytes, size, &input) ||
        !TestVideo_WritePackets(g_file, input.codec, input.width, input.height, 10, input.frames))
        return 0;
    OSVideoInfo info;
    int32_t step = 0, error = 0;
    OSVideoReader* reader = OS_VideoOpen(g_file.c_str(), kImagePixelBudget, &info, &step, &error);
    if (!reader)
        return 0;
    uint32_t seen = 0;
    for (int32_t n = 0; n < kMostSamples; ++n) {
        OSVideoSample sample;
        if (OS_VideoReadSample(reader, &sample) < 0 || (sample.flags & kVideoSampleEndOfStream))
            break;
        int32_t stride = 0, length = 0;
        const uint8_t* pixels = sample.video ? OS_VideoFramePixels(reader, &stride, &length) : nullptr;
        for (int32_t i = 0; pixels && i < length; ++i)
            seen += pixels[i];
    }
    OS_VideoClose(reader);
    g_sink = seen;
    return 0;
}
