// Image fixtures made in code: PNG through libpng's writer (any colour type and depth), GIF through giflib's
// encoder, JPEG through libjpeg's compressor, DDS headers laid out by hand; pixels as 32-bit words with red in the
// low byte.
#pragma once

#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

constexpr uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
{
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

inline std::vector<uint32_t> AsWords(const uint8_t* pixels, size_t count)
{
    std::vector<uint32_t> words(count);
    if (pixels)
        std::memcpy(words.data(), pixels, count * 4);
    return words;
}

// A test pattern with every channel changing, alpha included.
inline std::vector<uint32_t> Pattern(int width, int height)
{
    std::vector<uint32_t> pixels(size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            pixels[size_t(y) * width + x] = Rgba(uint8_t(x * 7), uint8_t(y * 5), uint8_t((x / 4) * 40),
                                                 uint8_t(255 - (x + y) % 3 * 60));
    }
    return pixels;
}

// --- PNG

struct PngSpec {
    int width = 1, height = 1;
    int colourType = PNG_COLOR_TYPE_RGBA;
    int bitDepth = 8;
    std::vector<uint8_t> samples;      // rows packed as the colour type and depth lay them out
    std::vector<png_color> palette;
    std::vector<uint8_t> transparency; // tRNS alphas of a palette
};

inline void AppendBytes(png_structp png, png_bytep data, size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

inline std::vector<uint8_t> MakePng(const PngSpec& spec)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, AppendBytes, nullptr);
    png_set_IHDR(png, info, uint32_t(spec.width), uint32_t(spec.height), spec.bitDepth, spec.colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty())
        png_set_PLTE(png, info, spec.palette.data(), int(spec.palette.size()));
    if (!spec.transparency.empty())
        png_set_tRNS(png, info, spec.transparency.data(), int(spec.transparency.size()), nullptr);
    png_write_info(png, info);
    const size_t rowBytes = spec.samples.size() / size_t(spec.height);
    for (int y = 0; y < spec.height; ++y)
        png_write_row(png, const_cast<uint8_t*>(spec.samples.data()) + size_t(y) * rowBytes);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

inline std::vector<uint8_t> MakePngRGBA(int width, int height, const std::vector<uint32_t>& pixels)
{
    PngSpec spec{width, height, PNG_COLOR_TYPE_RGBA, 8, {}, {}, {}};
    spec.samples.resize(pixels.size() * 4);
    std::memcpy(spec.samples.data(), pixels.data(), spec.samples.size());
    return MakePng(spec);
}

// A PNG header (signature and IHDR) of any size, without image data: enough for the header readers.
inline std::vector<uint8_t> PngHeaderOnly(uint32_t width, uint32_t height)
{
    PngSpec spec{1, 1, PNG_COLOR_TYPE_RGBA, 8, {0, 0, 0, 0}, {}, {}};
    std::vector<uint8_t> bytes = MakePng(spec);
    const uint8_t size[8] = {uint8_t(width >> 24),  uint8_t(width >> 16),  uint8_t(width >> 8),  uint8_t(width),
                             uint8_t(height >> 24), uint8_t(height >> 16), uint8_t(height >> 8), uint8_t(height)};
    std::memcpy(&bytes[16], size, 8);
    const uint32_t crc = uint32_t(crc32(0, &bytes[12], 17));
    const uint8_t crcBytes[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
    std::memcpy(&bytes[29], crcBytes, 4);
    return bytes;
}

// A PNG of width x height RGBA pixels, all zero, made without compressing its raster: zeros that follow zeros
// deflate into a run of blocks that only look one byte back, so one block of `rows` rows, flushed to a byte
// boundary, stands for any `rows` rows after the first. A 16384 x 16384 image takes about 1 MB.
inline std::vector<uint8_t> ZeroPng(uint32_t width, uint32_t height)
{
    const size_t rowBytes = 1 + size_t(width) * 4; // the filter byte (0, none) and the pixels
    const uint32_t rows = std::max<uint32_t>(1, uint32_t((1u << 20) / rowBytes));
    std::vector<uint8_t> zeros(rowBytes * rows, 0), deflated;
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    auto deflateRows = [&](uint32_t count, int flush) {
        std::vector<uint8_t> out(deflateBound(&z, uLong(rowBytes * count)) + 64);
        z.next_in = zeros.data();
        z.avail_in = uInt(rowBytes * count);
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        deflate(&z, flush);
        out.resize(out.size() - z.avail_out);
        return out;
    };
    const uint32_t first = std::min(rows, height);
    deflated = deflateRows(first, first == height ? Z_FINISH : Z_SYNC_FLUSH);
    uint32_t done = first;
    if (done < height) {
        const uint32_t repeats = (height - done) / rows;
        const std::vector<uint8_t> block = repeats ? deflateRows(rows, Z_SYNC_FLUSH) : std::vector<uint8_t>();
        for (uint32_t i = 0; i < repeats; ++i)
            deflated.insert(deflated.end(), block.begin(), block.end());
        done += repeats * rows;
        const std::vector<uint8_t> last = deflateRows(height - done, Z_FINISH);
        deflated.insert(deflated.end(), last.begin(), last.end());
    }
    deflateEnd(&z);
    // The zlib frame: its header, then the Adler-32 of the zeros (sum 1, running sum their count).
    const uint32_t adler = uint32_t((uint64_t(rowBytes) * height) % 65521) << 16 | 1;
    std::vector<uint8_t> idat = {'I', 'D', 'A', 'T', 0x78, 0xDA};
    idat.insert(idat.end(), deflated.begin(), deflated.end());
    for (int shift = 24; shift >= 0; shift -= 8)
        idat.push_back(uint8_t(adler >> shift));
    std::vector<uint8_t> png = PngHeaderOnly(width, height);
    png.resize(33); // the signature and the image header
    const auto be32 = [&png](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            png.push_back(uint8_t(v >> shift));
    };
    be32(uint32_t(idat.size() - 4));
    png.insert(png.end(), idat.begin(), idat.end());
    be32(uint32_t(crc32(0, idat.data(), uInt(idat.size()))));
    const uint8_t end[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    png.insert(png.end(), end, end + sizeof end);
    return png;
}

// --- GIF

struct GifSpec {
    int width = 1, height = 1;
    std::vector<uint8_t> indexes;
    std::vector<GifColorType> colours; // a power of two entries
    int transparent = -1;
    bool interlaced = false;
};

inline int AppendGif(GifFileType* gif, const GifByteType* data, int length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

inline std::vector<uint8_t> MakeGif(const GifSpec& spec)
{
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, AppendGif, &error);
    ColorMapObject* map = GifMakeMapObject(int(spec.colours.size()), spec.colours.data());
    EGifPutScreenDesc(gif, spec.width, spec.height, 8, 0, map);
    if (spec.transparent >= 0) {
        GifByteType control[4] = {1, 0, 0, GifByteType(spec.transparent)};
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
    }
    EGifPutImageDesc(gif, 0, 0, spec.width, spec.height, spec.interlaced, nullptr);
    // Interlaced rows go out in the order of the four passes.
    std::vector<int> rows;
    if (spec.interlaced) {
        for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
            for (int y = start; y < spec.height; y += step)
                rows.push_back(y);
        }
    } else {
        for (int y = 0; y < spec.height; ++y)
            rows.push_back(y);
    }
    for (int y : rows)
        EGifPutLine(gif, const_cast<uint8_t*>(spec.indexes.data()) + size_t(y) * spec.width, spec.width);
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

// --- JPEG

inline std::vector<uint8_t> MakeJpeg(int width, int height, int components, const std::vector<uint8_t>& samples,
                                     bool progressive = false)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(samples.data()) + size_t(info.next_scanline) * width * components;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// A baseline grey JPEG whose frame header says width x height and whose scan is `filler` zero bytes: with one
// Huffman code of one bit for a DC difference of 0 and one for the end of a block, each byte is four whole 8 x 8
// blocks, so that a megabyte of filler decodes as some 256 million pixels. Progressive: the frame is a progressive
// one and the scan its first DC scan; a decoder keeps every block of the frame whatever the filler covers, and turns
// all of them into pixels at the end.
inline std::vector<uint8_t> FillerJpeg(uint16_t width, uint16_t height, size_t filler, bool progressive = false)
{
    std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
    jpeg.insert(jpeg.end(), 64, 1); // quantisation table 0
    const uint8_t frame[] = {0xFF, uint8_t(progressive ? 0xC2 : 0xC0), 0x00, 0x0B, 8, uint8_t(height >> 8),
                             uint8_t(height), uint8_t(width >> 8), uint8_t(width), 1, 1, 0x11, 0};
    jpeg.insert(jpeg.end(), frame, frame + sizeof frame);
    for (uint8_t tableClass : {0x00, 0x10}) { // DC table 0, then AC table 0: one code of one bit for symbol 0
        const uint8_t table[] = {0xFF, 0xC4, 0x00, 0x14, tableClass, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        jpeg.insert(jpeg.end(), table, table + sizeof table);
    }
    const uint8_t scan[] = {0xFF, 0xDA, 0x00, 0x08, 1, 1, 0x00, 0, uint8_t(progressive ? 0 : 63), 0};
    jpeg.insert(jpeg.end(), scan, scan + sizeof scan);
    jpeg.insert(jpeg.end(), filler, 0);
    jpeg.push_back(0xFF);
    jpeg.push_back(0xD9);
    return jpeg;
}

// --- DDS: "DDS " and the 124-byte header; `extra` bytes of block data follow

inline std::vector<uint8_t> MakeDds(uint32_t code, uint32_t formatFlags, uint32_t width, uint32_t height,
                                    uint32_t mips, uint32_t dxgi, size_t extra)
{
    const bool dx10 = code == 0x30315844; // "DX10"
    std::vector<uint32_t> words(dx10 ? 37 : 32, 0);
    words[0] = 0x20534444; // "DDS "
    words[1] = 124;
    words[3] = height;
    words[4] = width;
    words[7] = mips;
    words[8] = 0x11111111;
    words[9] = 0x22222222;
    words[19] = 32;
    words[20] = formatFlags;
    words[21] = code;
    if (dx10)
        words[32] = dxgi;
    std::vector<uint8_t> bytes(words.size() * 4 + extra, 0xAB);
    std::memcpy(bytes.data(), words.data(), words.size() * 4);
    return bytes;
}
