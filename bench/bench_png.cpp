// Decoding a 2048 x 2048 RGBA texture page: PNG_Decode against libpng's simplified API (png_image_begin_read_from_
// memory, png_image_finish_read to RGBA), the floor, on the same bytes. Before any timing both sides' pixels are
// checked equal. The table shows MB/s of decoded pixels per side; the last line is "ratio R", the engine's time
// over libpng's (medians of 7 interleaved; below 1 means the engine decodes faster).
#include "BenchRatios.h"
#include "BenchStartup.h"
#include "assets/PNG_Decode.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int32_t kSide = 2048;
// Four bytes per pixel, so 2048 * 2048 * 4 = 16777216 bytes. The comparisons read this many bytes
// from each buffer, so both decoders have to deliver tightly packed RGBA.
constexpr size_t kPixelBytes = size_t(kSide) * kSide * 4;

// A page as a packer leaves it: sprites of flat colour, gradients and soft edges on transparent space.
std::vector<uint8_t> PageLikePixels()
{
    std::vector<uint8_t> pixels(kPixelBytes, 0);
    // The fixed seed gives the same page on every run, so timings of different runs compare.
    std::mt19937 random(7);
    for (int sprite = 0; sprite < 600; ++sprite) {
        // x0 is at most 1951 and w at most 95, so the last column is at most 1951 + 95 - 1 = 2045.
        // Every sprite fits in the page and the loops need no clipping.
        const int x0 = int(random() % (kSide - 96)), y0 = int(random() % (kSide - 96));
        const int w = 16 + int(random() % 80), h = 16 + int(random() % 80);
        const uint8_t r = uint8_t(random()), g = uint8_t(random()), b = uint8_t(random());
        for (int y = y0; y < y0 + h; ++y) {
            for (int x = x0; x < x0 + w; ++x) {
                uint8_t* p = &pixels[(size_t(y) * kSide + x) * 4];
                // Distance in pixels to the sprite's nearest side, 0 on its border.
                const int edge = std::min(std::min(x - x0, x0 + w - 1 - x), std::min(y - y0, y0 + h - 1 - y));
                // The gradient wraps modulo 256: r = 250 at the tenth column past x0 stores 4.
                p[0] = uint8_t(r + (x - x0));
                p[1] = uint8_t(g + (y - y0));
                p[2] = b;
                // Alpha climbs inwards from the border as 64, 112, 160, 208, then stays at 255
                // from the fourth pixel in.
                p[3] = uint8_t(std::min(255, 64 + edge * 48));
            }
        }
    }
    return pixels;
}

std::vector<uint8_t> EncodePng(const std::vector<uint8_t>& pixels)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kSide;
    image.height = kSide;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only reports the size needed; the second call does the writing. A
    // row stride of 0 means tightly packed rows.
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::vector<uint8_t> bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr))
        return {};
    bytes.resize(size);
    return bytes;
}

bool LibpngDecode(const std::vector<uint8_t>& png, std::vector<uint8_t>* out)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return false;
    // The format has to be set between the two read calls: the first fills it from the file's
    // header, and both PNG_IMAGE_SIZE and the final read go by it.
    image.format = PNG_FORMAT_RGBA;
    out->resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out->data(), 0, nullptr) != 0;
}

bool CheckSides(const std::vector<uint8_t>& png, const std::vector<uint8_t>& pixels)
{
    int32_t width = 0, height = 0;
    uint8_t* ours = PNG_Decode(png.data(), uint32_t(png.size()), &width, &height, false);
    std::vector<uint8_t> theirs;
    // The order matters: the pointer, the dimensions and the size are settled before memcmp reads
    // kPixelBytes. Comparing with the source pixels also catches an error both decoders share.
    const bool same = ours && width == kSide && height == kSide && LibpngDecode(png, &theirs) &&
                      theirs.size() == kPixelBytes && std::memcmp(ours, theirs.data(), kPixelBytes) == 0 &&
                      std::memcmp(ours, pixels.data(), kPixelBytes) == 0;
    PNG_DecodeFree(ours);
    if (!same)
        std::fprintf(stderr, "PNG_Decode and png_image_finish_read do not give the same pixels\n");
    return same;
}

} // namespace

int main(int argc, char** argv)
{
    Bench_StartProcess();
    if (!Bench_InitComparing(argc, argv))
        return 1;
    // Static storage lets the captureless lambdas below use the page and its encoding.
    static const std::vector<uint8_t> pixels = PageLikePixels();
    static const std::vector<uint8_t> png = EncodePng(pixels);
    if (png.empty() || !CheckSides(png, pixels))
        return 1;
    benchmark::RegisterBenchmark("decode/PNG_Decode", [](benchmark::State& s) {
        for (auto _ : s) {
            int32_t width = 0, height = 0;
            uint8_t* decoded = PNG_Decode(png.data(), uint32_t(png.size()), &width, &height, false);
            benchmark::DoNotOptimize(decoded);
            PNG_DecodeFree(decoded);
        }
        // Counts decoded pixels, not compressed input, so the rate does not depend on how well the
        // page compresses.
        s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(kPixelBytes));
    })->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("decode/png_image_finish_read", [](benchmark::State& s) {
        // Kept outside the loop, so only the first decode has to allocate the buffer.
        std::vector<uint8_t> out;
        for (auto _ : s) {
            LibpngDecode(png, &out);
            benchmark::DoNotOptimize(out.data());
        }
        s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(kPixelBytes));
    })->Unit(benchmark::kMillisecond)->UseRealTime();
    // UseRealTime appends "/real_time" to the registered names, so these strings must carry it to
    // match.
    Bench_RunAndCompare({{"PNG_Decode / png_image_finish_read", "decode/PNG_Decode/real_time",
                          "decode/png_image_finish_read/real_time"}});
    return 0;
}
