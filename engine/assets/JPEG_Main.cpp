#include "assets/JPEG_Main.h"

#include "assets/Image_Formats.h"
#include "core/Console.h"
#include "core/MemoryManager.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace {

const char kDecoder[] = "JPEG_Decode";
// Huffman coding spends at least one bit on the first DC value of every 8 x 8 block: a byte holds at most 512
// pixels, and data that ends sooner would be made up by the decoder.
constexpr uint64_t kMostPixelsPerJpegByte = 512;
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

// libjpeg's fatal errors jump back into the decoder instead of ending the process.
struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
    bool endedEarly; // the data ran out: the rest of the image would be made up
};

[[noreturn]] void OnFatalError(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    info->err->format_message(info, text);
    g_DebugConsole.Output("JPEG_Decode :: %s\n", text);
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void OnMessage(j_common_ptr, int) {}

// --- the memory source: the whole data as one buffer; past its end the stream reads as an end-of-image marker and
// the image counts as cut short

void InitSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr info)
{
    reinterpret_cast<ErrorManager*>(info->err)->endedEarly = true;
    info->src->next_input_byte = kEndOfImage;
    info->src->bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
}

void SkipInput(j_decompress_ptr info, long count)
{
    jpeg_source_mgr* source = info->src;
    if (count <= 0)
        return;
    const size_t skipped = size_t(count) < source->bytes_in_buffer ? size_t(count) : source->bytes_in_buffer;
    source->next_input_byte += skipped;
    source->bytes_in_buffer -= skipped;
}

void TermSource(j_decompress_ptr) {}

void SetSource(jpeg_decompress_struct* info, jpeg_source_mgr* source, const uint8_t* data, uint32_t length)
{
    source->next_input_byte = data;
    source->bytes_in_buffer = length;
    source->init_source = InitSource;
    source->fill_input_buffer = FillInput;
    source->skip_input_data = SkipInput;
    source->resync_to_restart = jpeg_resync_to_restart;
    source->term_source = TermSource;
    info->src = source;
}

bool ReadHeader(jpeg_decompress_struct* info)
{
    int read = jpeg_read_header(info, TRUE);
    while (read == JPEG_HEADER_TABLES_ONLY)
        read = jpeg_read_header(info, TRUE);
    return read == JPEG_HEADER_OK;
}

// One scanline of `components` bytes per pixel into RGBA.
void ConvertRow(const JSAMPLE* row, int components, uint32_t width, uint8_t* out)
{
    for (uint32_t x = 0; x < width; ++x, out += 4) {
        const JSAMPLE* in = row + size_t(x) * components;
        switch (components) {
        case 1:
            out[0] = out[1] = out[2] = in[0];
            out[3] = 255;
            break;
        case 3:
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = 255;
            break;
        case 4:
            std::memcpy(out, in, 4);
            break;
        default:
            break;
        }
    }
}

// The whole read: the header only (no out block), or the image. libjpeg returns here by its long jump, so nothing
// in this function has a destructor.
bool ReadJpeg(const uint8_t* data, uint32_t length, uint8_t** out, int32_t* width, int32_t* height)
{
    jpeg_decompress_struct info;
    ErrorManager errors;
    jpeg_source_mgr source;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnFatalError;
    errors.base.emit_message = OnMessage;
    errors.endedEarly = false;
    uint8_t* volatile pixels = nullptr;
    JSAMPLE* volatile row = nullptr;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        MemoryManager::Free(pixels);
        MemoryManager::Free(row);
        return false;
    }
    jpeg_create_decompress(&info);
    SetSource(&info, &source, data, length);
    if (!ReadHeader(&info) || !Image_SizeAllowed(kDecoder, info.image_width, info.image_height) ||
        !Image_DataCanHold(kDecoder, info.image_width, info.image_height, length,
                           uint64_t(info.image_width) * info.image_height, kMostPixelsPerJpegByte)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    *width = int32_t(info.image_width);
    *height = int32_t(info.image_height);
    if (!out) {
        jpeg_destroy_decompress(&info);
        return true;
    }
    jpeg_start_decompress(&info);
    const int components = info.output_components;
    row = static_cast<JSAMPLE*>(
        MemoryManager::Alloc(uint64_t(info.output_width) * components, __FILE__, __LINE__, false));
    pixels = Image_AllocPixels(kDecoder, info.output_width, info.output_height, 4, true);
    if (!row || !pixels) {
        jpeg_destroy_decompress(&info);
        MemoryManager::Free(pixels);
        MemoryManager::Free(row);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row};
        const JDIMENSION y = info.output_scanline;
        if (jpeg_read_scanlines(&info, rows, 1) != 1)
            break;
        ConvertRow(row, components, info.output_width, pixels + size_t(y) * info.output_width * 4);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    MemoryManager::Free(row);
    if (errors.endedEarly) {
        g_DebugConsole.Output("JPEG_Decode :: the data ends inside the image\n");
        MemoryManager::Free(pixels);
        return false;
    }
    *out = pixels;
    return true;
}

} // namespace

bool JPEG_ReadHeader(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height)
{
    return data && ReadJpeg(data, length, nullptr, width, height);
}

uint8_t* JPEG_Decode(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height)
{
    uint8_t* pixels = nullptr;
    return data && ReadJpeg(data, length, &pixels, width, height) ? pixels : nullptr;
}

void JPEG_FreeImage(uint8_t* pixels)
{
    MemoryManager::Free(pixels);
}
