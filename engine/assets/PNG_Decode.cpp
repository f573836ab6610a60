#include "assets/PNG_Decode.h"

#include "assets/Image_Formats.h"
#include "core/Console.h"
#include "core/MemoryManager.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void PNG_HalveImage(uint8_t* pixels, int32_t* width, int32_t* height, int32_t factor);

constexpr uint32_t kSignatureBytes = 8;
// Deflate never expands a byte into more than 1032.
constexpr uint64_t kMostBytesPerDeflateByte = 1032;
const char kDecoder[] = "ReadPNG";

// The data libpng reads from, and the text of the last error it raised.
struct PngSource {
    const uint8_t* data;
    uint32_t length;
    uint32_t cursor;
    char message[160];
};

void ReadBytes(png_structp png, png_bytep out, size_t count)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > source->length - source->cursor)
        png_error(png, "the data ends inside the image");
    std::memcpy(out, source->data + source->cursor, count);
    source->cursor += uint32_t(count);
}

[[noreturn]] void OnError(png_structp png, png_const_charp text)
{
    auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
    std::snprintf(source->message, sizeof source->message, "%s", text);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// The transformations to 8-bit RGBA.
void AskForRGBA(png_structp png, png_infop info)
{
    const int colourType = png_get_color_type(png, info);
    const bool grey = colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA;
    const bool palette = colourType == PNG_COLOR_TYPE_PALETTE;
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (grey) {
        if (png_get_bit_depth(png, info) < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        png_set_gray_to_rgb(png);
    }
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_RGB || (palette && !transparency))
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    if (palette) {
        png_set_palette_to_rgb(png);
        if (transparency)
            png_set_tRNS_to_alpha(png);
    }
    if (png_get_bit_depth(png, info) == 16)
        png_set_strip_16(png);
    png_set_interlace_handling(png);
}

// What one read found.
struct PngResult {
    uint8_t* pixels;
    int32_t width, height;
};

// A refusal inside the read: the line is out, libpng's error path frees what was made.
[[noreturn]] void Refuse(png_structp png, PngSource* source)
{
    source->message[0] = 0;
    png_longjmp(png, 2);
}

void CheckSize(png_structp png, png_infop info, PngSource* source)
{
    const int64_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    if (!Image_SizeAllowed(kDecoder, width, height))
        Refuse(png, source);
    const uint64_t raw = uint64_t(height) * (uint64_t(png_get_rowbytes(png, info)) + 1);
    if (!Image_DataCanHold(kDecoder, width, height, source->length, raw, kMostBytesPerDeflateByte))
        Refuse(png, source);
}

// The whole read: the header only (no pixels), or the image. libpng returns here by its long jump, so nothing in
// this function has a destructor.
bool ReadPng(PngSource* source, bool wantPixels, PngResult* result)
{
    if (source->length < kSignatureBytes || png_sig_cmp(source->data, 0, kSignatureBytes) != 0) {
        g_DebugConsole.Output("Not a PNG\n");
        g_DebugConsole.Output("ReadPNG :: a PNG error occured\n");
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, source, OnError, OnWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    uint8_t* volatile pixels = nullptr;
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        MemoryManager::Free(pixels);
        std::free(rows);
        if (source->message[0])
            g_DebugConsole.Output("ReadPNG :: %s\n", source->message);
        g_DebugConsole.Output("ReadPNG :: a PNG error occured\n");
        return false;
    }
    if (!info)
        png_error(png, "no memory for the image information");
    png_set_read_fn(png, source, ReadBytes);
    source->cursor = kSignatureBytes;
    png_set_sig_bytes(png, int(kSignatureBytes));
    png_read_info(png, info);
    CheckSize(png, info, source);
    AskForRGBA(png, info);
    png_read_update_info(png, info);
    result->width = int32_t(png_get_image_width(png, info));
    result->height = int32_t(png_get_image_height(png, info));
    if (wantPixels) {
        const size_t rowBytes = png_get_rowbytes(png, info);
        if (rowBytes != size_t(result->width) * 4)
            png_error(png, "the image does not read as 8-bit RGBA");
        pixels = Image_AllocPixels(kDecoder, result->width, result->height, 4, false);
        rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * size_t(result->height)));
        if (!pixels || !rows)
            png_error(png, "no memory for the pixels");
        for (int32_t y = 0; y < result->height; ++y)
            rows[y] = pixels + size_t(y) * rowBytes;
        png_read_image(png, rows);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(rows);
    result->pixels = pixels;
    return true;
}

void HalveOnce(uint8_t* pixels, int32_t width, int32_t height)
{
    const int32_t outWidth = width / 2, outHeight = height / 2;
    const int64_t xStep = (int64_t(width) << 16) / outWidth, yStep = (int64_t(height) << 16) / outHeight;
    for (int32_t y = 0; y < outHeight; ++y) {
        const int64_t sy = (y * yStep) >> 16;
        const uint8_t* top = pixels + size_t(sy) * width * 4;
        const uint8_t* below = top + size_t(width) * 4;
        uint8_t* out = pixels + size_t(y) * outWidth * 4;
        for (int32_t x = 0; x < outWidth; ++x) {
            const int64_t sx = ((x * xStep) >> 16) * 4;
            for (int c = 0; c < 4; ++c)
                out[x * 4 + c] = uint8_t((top[sx + c] + top[sx + 4 + c] + below[sx + c] + below[sx + 4 + c]) / 4);
        }
    }
}

} // namespace

bool PNG_ReadHeader(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height)
{
    PngSource source{data, length, 0, {}};
    PngResult result{nullptr, -1, -1};
    bool read = data && ReadPng(&source, false, &result);
    *width = read ? result.width : -1;
    *height = read ? result.height : -1;
    return read;
}

uint8_t* PNG_Decode(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height, bool scale)
{
    PngSource source{data, length, 0, {}};
    PngResult result{nullptr, -1, -1};
    if (!data || !ReadPng(&source, true, &result)) {
        *width = *height = -1;
        return nullptr;
    }
    if (scale)
        PNG_HalveImage(result.pixels, &result.width, &result.height, Image_GlobalScale());
    *width = result.width;
    *height = result.height;
    return result.pixels;
}

void PNG_DecodeFree(uint8_t* pixels)
{
    MemoryManager::Free(pixels);
}

namespace {

// Halves the image in place while `factor` is at least 2 and both sides are at least 2, the factor halving each
// time: each pixel the average (rounded down) of a 2 x 2 square at the 16.16 step of the source.
void PNG_HalveImage(uint8_t* pixels, int32_t* width, int32_t* height, int32_t factor)
{
    while (factor >= 2 && *width >= 2 && *height >= 2) {
        HalveOnce(pixels, *width, *height);
        *width /= 2;
        *height /= 2;
        factor /= 2;
    }
}

} // namespace
