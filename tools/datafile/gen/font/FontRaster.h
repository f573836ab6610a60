// The font rasteriser of the packer and the fixtures: a font file, a pixel size and ranges of code points give a
// glyph atlas and the FONT records of its glyphs.
//
// FreeType renders each code point of the ranges (those the font maps) at the size with normal anti-aliasing. The
// atlas is one image of white texels whose alpha is the coverage; every glyph keeps one clear texel of its own on
// each side, because the runner draws a glyph's quad with a one-texel border. A glyph's record has its place on
// the atlas (x, y), its bitmap size (w, h), its advance rounded to whole pixels (shift), its left bearing (offset)
// and the distance from the ascender to its top row (yoffset); pairs of code points inside the ranges whose
// kerning (FreeType's, from the font's kerning table) is not 0 give each right-hand glyph its pairs. The line
// height is FreeType's height metric, the ascender its ascender metric, both rounded up to whole pixels.
#pragma once

#include "datafile/Chunk_FONT.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace datafile::gen {

struct FontRasterSpec {
    std::string file;
    int32_t pixelSize = 16;
    std::vector<std::pair<uint32_t, uint32_t>> ranges; // inclusive, each below U+10000
    // Each glyph's image starts at the line top (yoffset 0): for records without a vertical offset, such as
    // those of the runner's built-in font. Rows above the line top are dropped.
    bool fromLineTop = false;
};

struct FontRaster {
    std::string error; // empty when the font was made
    std::string faceName;
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels; // rows top to bottom, red in the low byte
    std::vector<FontGlyphRecord> glyphs;
    int32_t lineHeight = 0, ascender = 0;
    uint32_t first = 0, last = 0; // the lowest and highest code point with a glyph
};

FontRaster RasteriseFont(const FontRasterSpec& spec);

// The font's record over an atlas whose texture page entry lies at `pageEntry`: the glyphs, the line height and
// ascender, the first code point in the range word (character set and anti-aliasing left as the runner has them)
// and the last in its own field.
FontRecord FontRecordOf(const FontRaster& raster, const std::string& name, float size, uint32_t pageEntry);

// An 8-bit RGBA PNG of the pixels.
std::vector<uint8_t> EncodePng(const std::vector<uint32_t>& pixels, int32_t width, int32_t height);

} // namespace datafile::gen
