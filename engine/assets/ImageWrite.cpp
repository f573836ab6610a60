/*
 * Turns 32-bit pixels into a PNG stream in memory with libpng, then hands the finished bytes to a
 * save file or a byte buffer. write_png_file calls PNG_Encode, which creates and destroys the
 * libpng structs around Encode; libpng pushes its output through AppendBytes into the caller's
 * vector. Nothing leaves that vector until the encoding has succeeded, so a failure midway has
 * only the vector to empty.
 */
#include "assets/ImageWrite.h"

#include "core/Console.h"
#include "data/Buffer_Manager.h"
#include "data/LoadSave.h"
#include "render/GR_Surface.h"

#include <png.h>

#include <climits>
#include <csetjmp>
#include <cstdlib>

namespace {

// The stages of a write, each with its failure line.
enum Stage : int { STAGE_INIT_IO, STAGE_HEADER, STAGE_BYTES, STAGE_END };
// Indexed by Stage, so the lines must keep the order of the enum.
const char* const kStageFailures[] = {
    "[write_png_file] Error during init_io\n",
    "[write_png_file] Error during writing header\n",
    "[write_png_file] Error during writing bytes",
    "[write_png_file] Error during end of write",
};

void AppendBytes(png_structp png, png_bytep data, size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// The vector needs no flushing, but a null flush function would make libpng use its default, which
// treats the io pointer as a FILE.
void Flush(png_structp) {}

// libpng's errors end the stage by its long jump: nothing in this function has a destructor.
bool Encode(png_structp png, png_infop info, const uint8_t* pixels, int32_t width, int32_t height,
            std::vector<uint8_t>* out)
{
    // Both locals change after setjmp and are read after the long jump; without volatile their
    // values would be indeterminate there.
    volatile int stage = STAGE_INIT_IO;
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        g_DebugConsole.Output("%s", kStageFailures[stage]);
        std::free(rows);
        return false;
    }
    png_set_write_fn(png, out, AppendBytes, Flush);
    stage = STAGE_HEADER;
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    stage = STAGE_BYTES;
    rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * size_t(height)));
    // png_error does not return: it lands in the setjmp branch above, which prints the line of
    // STAGE_BYTES.
    if (!rows)
        png_error(png, "no memory for the rows");
    // Rows are packed at width * 4 bytes: with a width of 100, row 2 starts at byte 800.
    for (int32_t y = 0; y < height; ++y)
        rows[y] = const_cast<uint8_t*>(pixels) + size_t(y) * size_t(width) * 4;
    png_write_image(png, rows);
    stage = STAGE_END;
    png_write_end(png, nullptr);
    std::free(rows);
    return true;
}

// An error handler must not return to libpng. The message is dropped because Encode prints the
// line of its stage instead.
void IgnoreError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

} // namespace

bool PNG_Encode(const void* pixels, int32_t width, int32_t height, std::vector<uint8_t>* out)
{
    out->clear();
    if (!pixels || width <= 0 || height <= 0) {
        g_DebugConsole.Output("%s", kStageFailures[STAGE_HEADER]);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, IgnoreError, IgnoreWarning);
    if (!png) {
        g_DebugConsole.Output("[write_png_file] png_create_write_struct failed\n");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        g_DebugConsole.Output("[write_png_file] png_create_info_struct failed\n");
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    const bool encoded = Encode(png, info, static_cast<const uint8_t*>(pixels), width, height, out);
    png_destroy_write_struct(&png, &info);
    // A failed encode may already have appended the signature and some chunks.
    if (!encoded)
        out->clear();
    return encoded;
}

bool write_png_file(const char* name, const void* pixels, int32_t width, int32_t height, int32_t buffer)
{
    std::vector<uint8_t> bytes;
    // The buffer call takes a signed 32-bit length, so a larger stream is refused before either
    // target is touched.
    if (!PNG_Encode(pixels, width, height, &bytes) || bytes.size() > size_t(INT32_MAX))
        return false;
    // A name takes precedence: the buffer id is then ignored.
    if (name)
        return LoadSave_WriteSaveFile(name, bytes.data(), uint32_t(bytes.size()));
    return Buffer_WriteBytesById(buffer, bytes.data(), int32_t(bytes.size())) == 0;
}

void ImageWrite_InstallHooks()
{
    GR_SetPngWriter(write_png_file);
}
