/*
 * Renders glyphs with FreeType, places them on the shelves of one atlas and gives each its record.
 * RasteriseFont builds a list in ascending code order that the helpers share: Kerning adds the
 * pairs, AtlasWidth picks the width, and Pack writes the positions into the records. The final
 * copy of coverage into the pixels reads those positions, so it has to follow Pack. A failure is
 * told by the raster's error text with the pixels left empty, or by an empty result from
 * EncodePng.
 */
#include "FontRaster.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <png.h>

#include <algorithm>
#include <map>

namespace datafile::gen {

namespace {

// Each glyph keeps a clear texel of its own on every side, so neighbours lie two texels apart.
constexpr int32_t kBorder = 1;

// FreeType measures in 64ths of a pixel. Adding 63 before the shift rounds up: 64 gives 1, 65
// gives 2.
int32_t RoundUp(FT_Pos v)
{
    return int32_t((v + 63) >> 6);
}

// Adding half a pixel (32) rounds to the nearest whole one, halves upwards: 95 gives 1, 96 gives
// 2, and -32 gives 0.
int32_t Nearest(FT_Pos v)
{
    return int32_t((v + 32) >> 6);
}

// Frees FreeType's objects on each way out of RasteriseFont, the early error returns included. The
// handles stay null until their calls succeed.
struct Library {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~Library()
    {
        // The face goes first, because closing the library also destroys the faces it still owns.
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

struct Bitmap {
    int32_t width = 0, rows = 0;
    std::vector<uint8_t> alpha;
};

// The glyph's bitmap as one byte of coverage per pixel (a 1-bit bitmap becomes 0 or 255).
Bitmap CoverageOf(const FT_Bitmap& bitmap)
{
    Bitmap out;
    out.width = int32_t(bitmap.width);
    out.rows = int32_t(bitmap.rows);
    out.alpha.resize(size_t(out.width) * size_t(out.rows));
    for (int32_t r = 0; r < out.rows; ++r) {
        // The pitch is the byte distance between rows and can exceed the width; the copy drops
        // such padding.
        const uint8_t* row = bitmap.buffer + ptrdiff_t(r) * bitmap.pitch;
        for (int32_t c = 0; c < out.width; ++c) {
            const bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
            // A 1-bit row has its leftmost pixel in the top bit: column 10 is byte 1, shifted
            // right by 5.
            out.alpha[size_t(r) * size_t(out.width) + size_t(c)] =
                mono ? ((row[c >> 3] >> (7 - (c & 7))) & 1 ? 255 : 0) : row[c];
        }
    }
    return out;
}

struct Rendered {
    uint32_t code;
    FT_UInt index;
    FontGlyphRecord record;
    Bitmap bitmap;
};

// The bitmap moved down by `rows` blank rows (a negative count drops rows from its top).
void Lower(Bitmap* bitmap, int32_t rows)
{
    // With rows = 3, a bitmap of 10 rows becomes 13, the first 3 clear. With rows = -2 it becomes
    // 8, and row 0 takes the old row 2. Dropping more rows than there are leaves a height of 0.
    const int32_t height = std::max(0, bitmap->rows + rows);
    std::vector<uint8_t> moved(size_t(bitmap->width) * size_t(height), 0);
    for (int32_t r = std::max(0, rows); r < height; ++r)
        std::copy_n(bitmap->alpha.begin() + ptrdiff_t(r - rows) * bitmap->width, bitmap->width,
                    moved.begin() + ptrdiff_t(r) * bitmap->width);
    bitmap->alpha = std::move(moved);
    bitmap->rows = height;
}

// Shelves left to right, top to bottom, in an atlas of the given width.
int32_t Pack(std::vector<Rendered>& glyphs, int32_t width)
{
    int32_t x = kBorder, y = kBorder, shelf = 0;
    for (Rendered& g : glyphs) {
        // A glyph without pixels, such as the space, takes no room and its position is not
        // written.
        if (g.bitmap.width == 0 || g.bitmap.rows == 0)
            continue;
        // The right border has to fit as well. At width 64, two glyphs 30 wide lie at x = 1 and x
        // = 33, where 33 + 30 + 1 just fits; a third starts a new shelf.
        if (x + g.bitmap.width + kBorder > width) {
            x = kBorder;
            y += shelf + 2 * kBorder;
            shelf = 0;
        }
        g.record.x = int16_t(x);
        g.record.y = int16_t(y);
        x += g.bitmap.width + 2 * kBorder;
        shelf = std::max(shelf, g.bitmap.rows);
    }
    return y + shelf + kBorder;
}

// Doubles from 64 until the square holds the bordered glyphs' total area: 5000 texels need 128, as
// 64 x 64 is 4096. The widest glyph counts too, since Pack does not check that a glyph fits an
// empty shelf. The height may still exceed the width, because shelves waste some space.
int32_t AtlasWidth(const std::vector<Rendered>& glyphs)
{
    int64_t area = 0;
    int32_t widest = 1;
    for (const Rendered& g : glyphs) {
        area += int64_t(g.bitmap.width + 2 * kBorder) * (g.bitmap.rows + 2 * kBorder);
        widest = std::max(widest, g.bitmap.width + 2 * kBorder);
    }
    int32_t width = 64;
    while (int64_t(width) * width < area || width < widest)
        width *= 2;
    return width;
}

// Asks for each ordered pair, a glyph with itself included, so the cost grows with the square of
// the glyph count.
void Kerning(FT_Face face, std::vector<Rendered>& glyphs)
{
    if (!FT_HAS_KERNING(face))
        return;
    for (Rendered& right : glyphs) {
        for (const Rendered& left : glyphs) {
            FT_Vector delta{};
            if (FT_Get_Kerning(face, left.index, right.index, FT_KERNING_DEFAULT, &delta) != 0)
                continue;
            const int32_t amount = Nearest(delta.x);
            if (amount != 0)
                right.record.kerning.emplace_back(int16_t(left.code), int16_t(amount));
        }
    }
}

} // namespace

FontRaster RasteriseFont(const FontRasterSpec& spec)
{
    FontRaster raster;
    Library ft;
    if (FT_Init_FreeType(&ft.library) != 0) {
        raster.error = "FreeType could not start";
        return raster;
    }
    if (FT_New_Face(ft.library, spec.file.c_str(), 0, &ft.face) != 0) {
        raster.error = "cannot open the font file " + spec.file;
        return raster;
    }
    // A width of 0 means the same as the height. The size has to be set before the metrics below
    // are read, as they are scaled to it.
    if (FT_Set_Pixel_Sizes(ft.face, 0, FT_UInt(spec.pixelSize)) != 0 ||
        FT_Select_Charmap(ft.face, FT_ENCODING_UNICODE) != 0) {
        raster.error = "no Unicode glyphs at that size in " + spec.file;
        return raster;
    }
    raster.faceName = ft.face->family_name ? ft.face->family_name : "";
    raster.ascender = RoundUp(ft.face->size->metrics.ascender);
    raster.lineHeight = RoundUp(ft.face->size->metrics.height);
    // Every code point once, ascending, as the FONT chunk lists them.
    std::map<uint32_t, FT_UInt> codes;
    for (const auto& [from, to] : spec.ranges) {
        // The second bound keeps codes within the record's 16-bit character. Overlapping ranges do
        // no harm, since emplace ignores a code already present. The space is kept even when the
        // font does not map it.
        for (uint32_t code = from; code <= to && code < 0x10000; ++code) {
            if (FT_UInt index = FT_Get_Char_Index(ft.face, code); index != 0 || code == 32)
                codes.emplace(code, index);
        }
    }
    std::vector<Rendered> glyphs;
    for (const auto& [code, index] : codes) {
        if (FT_Load_Glyph(ft.face, index, FT_LOAD_RENDER) != 0) {
            raster.error = "cannot render U+" + std::to_string(code);
            return raster;
        }
        // FreeType reuses this slot for the next glyph, so bitmap and metrics are copied out
        // before the loop goes on.
        const FT_GlyphSlot slot = ft.face->glyph;
        Rendered g{code, index, {}, CoverageOf(slot->bitmap)};
        g.record.character = uint16_t(code);
        g.record.w = int16_t(g.bitmap.width);
        g.record.h = int16_t(g.bitmap.rows);
        g.record.shift = int16_t(Nearest(slot->advance.x));
        g.record.offset = int16_t(slot->bitmap_left);
        // With an ascender of 12 and a bitmap top 9 above the baseline, the image starts 3 rows
        // below the line top. A glyph rising above the ascender gets a negative value.
        g.record.yoffset = int16_t(raster.ascender - slot->bitmap_top);
        if (spec.fromLineTop && g.bitmap.width > 0) {
            Lower(&g.bitmap, g.record.yoffset);
            g.record.h = int16_t(g.bitmap.rows);
            g.record.yoffset = 0;
        }
        glyphs.push_back(std::move(g));
    }
    Kerning(ft.face, glyphs);
    raster.width = AtlasWidth(glyphs);
    raster.height = Pack(glyphs, raster.width);
    // Clear texels are white too, so filtering at a glyph's edge fades its alpha without darkening
    // its colour.
    raster.pixels.assign(size_t(raster.width) * size_t(raster.height), 0x00FFFFFFu);
    for (const Rendered& g : glyphs) {
        for (int32_t r = 0; r < g.bitmap.rows; ++r) {
            for (int32_t c = 0; c < g.bitmap.width; ++c) {
                const uint8_t a = g.bitmap.alpha[size_t(r) * size_t(g.bitmap.width) + size_t(c)];
                raster.pixels[size_t(g.record.y + r) * size_t(raster.width) + size_t(g.record.x + c)] =
                    0x00FFFFFFu | uint32_t(a) << 24;
            }
        }
        raster.glyphs.push_back(g.record);
    }
    if (!raster.glyphs.empty()) {
        raster.first = raster.glyphs.front().character;
        raster.last = raster.glyphs.back().character;
    }
    return raster;
}

FontRecord FontRecordOf(const FontRaster& raster, const std::string& name, float size, uint32_t pageEntry)
{
    FontRecord font;
    font.name = name;
    font.faceName = raster.faceName;
    font.size = size;
    font.rangeWord = FontRangeWord(uint16_t(raster.first), 0, -1);
    font.last = raster.last;
    font.pageEntry = pageEntry;
    font.ascender = raster.ascender;
    font.lineHeight = raster.lineHeight;
    font.glyphs = raster.glyphs;
    return font;
}

std::vector<uint8_t> EncodePng(const std::vector<uint32_t>& pixels, int32_t width, int32_t height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // Without a buffer, libpng just works out the size; the second call writes the bytes. A row
    // stride of 0 means rows without padding.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr))
        return {};
    std::vector<uint8_t> bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr))
        return {};
    bytes.resize(size);
    return bytes;
}

} // namespace datafile::gen
