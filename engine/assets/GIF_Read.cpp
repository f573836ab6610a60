#include "assets/GIF_Read.h"

#include "assets/Image_Formats.h"
#include "core/Console.h"
#include "core/MemoryManager.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

namespace {

const char kDecoder[] = "ReadGIF";
// LZW with 12-bit codes never yields more than 4096 pixels from one byte.
constexpr uint64_t kMostPixelsPerGifByte = 4096;
constexpr int kGraphicControl = 0xF9;

struct GifSource {
    const uint8_t* data;
    uint32_t length;
    uint32_t cursor;
};

// A read past the end gives what is left (0 bytes at the end): giflib reports the short file.
int ReadBytes(GifFileType* gif, GifByteType* out, int count)
{
    auto* source = static_cast<GifSource*>(gif->UserData);
    const uint32_t left = source->length - source->cursor;
    const uint32_t taken = std::min<uint32_t>(left, uint32_t(std::max(count, 0)));
    std::memcpy(out, source->data + source->cursor, taken);
    source->cursor += taken;
    return int(taken);
}

void ReportError(int code)
{
    const char* text = GifErrorString(code);
    g_DebugConsole.Output("ReadGIF :: %s\n", text ? text : "unknown giflib error");
    g_DebugConsole.Output("ReadGIF :: a GIF error occured\n");
}

GifFileType* Open(GifSource* source)
{
    int error = 0;
    GifFileType* gif = source->data ? DGifOpen(source, ReadBytes, &error) : nullptr;
    if (!gif && source->data)
        ReportError(error);
    return gif;
}

void Close(GifFileType* gif)
{
    int error = 0;
    DGifCloseFile(gif, &error);
}

// The extension record: a graphic control block of 4 bytes with its transparency flag names the transparent index
// of the image after it.
bool ReadExtension(GifFileType* gif, int* transparent)
{
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
        return false;
    if (code == kGraphicControl && block && block[0] == 4)
        *transparent = (block[1] & 1) ? block[4] : -1;
    while (block) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
            return false;
    }
    return true;
}

// The order of rows in the file: one pass, or the four passes of an interlaced image.
struct RowOrder {
    int32_t height;
    bool interlaced;
    int32_t pass = 0, row = 0;

    int32_t Next()
    {
        if (!interlaced)
            return row++;
        static const int32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        while (pass < 4 && row >= height) {
            ++pass;
            row = pass < 4 ? kStart[pass] : 0;
        }
        int32_t found = row;
        row += kStep[pass];
        return found;
    }
};

// One row of raster indexes onto the screen.
void PlaceRow(uint8_t* pixels, const GifFileType* gif, const GifImageDesc& image, const ColorMapObject* colours,
              int32_t y, const GifPixelType* indexes, int transparent)
{
    const int32_t screenY = image.Top + y;
    if (screenY < 0 || screenY >= gif->SHeight)
        return;
    for (int32_t x = 0; x < image.Width; ++x) {
        const int32_t screenX = image.Left + x;
        const int index = indexes[x];
        if (screenX < 0 || screenX >= gif->SWidth || index >= colours->ColorCount)
            continue;
        uint8_t* out = pixels + (size_t(screenY) * gif->SWidth + screenX) * 4;
        const GifColorType& colour = colours->Colors[index];
        out[0] = colour.Red;
        out[1] = colour.Green;
        out[2] = colour.Blue;
        out[3] = index == transparent ? 0 : 255;
    }
}

bool ReadRaster(GifFileType* gif, uint8_t* pixels, int transparent)
{
    const GifImageDesc& image = gif->Image;
    const ColorMapObject* colours = gif->SColorMap ? gif->SColorMap : image.ColorMap;
    if (!colours)
        return true;
    auto* indexes = static_cast<GifPixelType*>(MemoryManager::Alloc(uint64_t(image.Width), __FILE__, __LINE__, false));
    if (!indexes)
        return false;
    RowOrder order{image.Height, image.Interlace};
    bool read = true;
    for (int32_t line = 0; line < image.Height && read; ++line) {
        read = DGifGetLine(gif, indexes, image.Width) != GIF_ERROR;
        if (read)
            PlaceRow(pixels, gif, image, colours, order.Next(), indexes, transparent);
    }
    MemoryManager::Free(indexes);
    return read;
}

// Up to the first image: its pixels on the screen, or null (reported). The screen is only cleared memory; the
// raster is what the data must be able to fill.
uint8_t* ReadFirstImage(GifFileType* gif, const GifSource* source)
{
    if (!Image_SizeAllowed(kDecoder, gif->SWidth, gif->SHeight))
        return nullptr;
    int transparent = -1;
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    while (record != IMAGE_DESC_RECORD_TYPE) {
        if (DGifGetRecordType(gif, &record) == GIF_ERROR || record == TERMINATE_RECORD_TYPE ||
            (record == EXTENSION_RECORD_TYPE && !ReadExtension(gif, &transparent))) {
            ReportError(record == TERMINATE_RECORD_TYPE ? D_GIF_ERR_NO_IMAG_DSCR : gif->Error);
            return nullptr;
        }
    }
    if (DGifGetImageDesc(gif) == GIF_ERROR) {
        ReportError(gif->Error);
        return nullptr;
    }
    const GifImageDesc& image = gif->Image;
    if (!Image_SizeAllowed(kDecoder, image.Width, image.Height) ||
        !Image_DataCanHold(kDecoder, image.Width, image.Height, source->length - source->cursor,
                           uint64_t(image.Width) * uint64_t(image.Height), kMostPixelsPerGifByte))
        return nullptr;
    uint8_t* pixels = Image_AllocPixels(kDecoder, gif->SWidth, gif->SHeight, 4, true);
    if (pixels && !ReadRaster(gif, pixels, transparent)) {
        ReportError(gif->Error);
        MemoryManager::Free(pixels);
        return nullptr;
    }
    return pixels;
}

// The bleed over the pixels of the region from (left, top) up to (right, bottom), clipped to the image; neighbours
// are read anywhere on it. Only transparent pixels change and only opaque ones are read, so the order of the walk
// does not matter.
void BleedRegion(uint8_t* pixels, int32_t width, int32_t height, int32_t left, int32_t top, int32_t right,
                 int32_t bottom)
{
    for (int32_t y = std::max(top, 0); y < std::min(bottom, height); ++y) {
        for (int32_t x = std::max(left, 0); x < std::min(right, width); ++x) {
            uint8_t* pixel = pixels + (size_t(y) * width + x) * 4;
            if (pixel[3] != 0)
                continue;
            uint32_t sum[3] = {}, count = 0;
            for (int32_t ny = std::max(y - 1, 0); ny <= std::min(y + 1, height - 1); ++ny) {
                for (int32_t nx = std::max(x - 1, 0); nx <= std::min(x + 1, width - 1); ++nx) {
                    const uint8_t* neighbour = pixels + (size_t(ny) * width + nx) * 4;
                    if (neighbour[3] == 0)
                        continue;
                    for (int c = 0; c < 3; ++c)
                        sum[c] += neighbour[c];
                    ++count;
                }
            }
            for (int c = 0; count && c < 3; ++c)
                pixel[c] = uint8_t(sum[c] / count);
        }
    }
}

} // namespace

bool GIF_ReadHeader(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height)
{
    GifSource source{data, length, 0};
    GifFileType* gif = Open(&source);
    if (!gif)
        return false;
    *width = gif->SWidth;
    *height = gif->SHeight;
    Close(gif);
    return true;
}

uint8_t* ReadGIF(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height, bool colourBleed)
{
    GifSource source{data, length, 0};
    GifFileType* gif = Open(&source);
    if (!gif)
        return nullptr;
    uint8_t* pixels = ReadFirstImage(gif, &source);
    if (pixels) {
        *width = gif->SWidth;
        *height = gif->SHeight;
        // The screen beyond the image is transparent black, and stays so wherever no image pixel is beside it: the
        // bleed walks the image and the ring around it, not a screen that a few bytes can make a gigapixel.
        const GifImageDesc& image = gif->Image;
        if (colourBleed)
            BleedRegion(pixels, *width, *height, image.Left - 1, image.Top - 1, image.Left + image.Width + 1,
                        image.Top + image.Height + 1);
    }
    Close(gif);
    return pixels;
}

void GIF_FreeImage(uint8_t* pixels)
{
    MemoryManager::Free(pixels);
}

void GIF_BleedColours(uint8_t* pixels, int32_t width, int32_t height)
{
    BleedRegion(pixels, width, height, 0, 0, width, height);
}
