// The font chunk ("FONT"): u32 count, count u32 positions (absolute; 0 for an empty slot), then the records.
//
// A record from format version 17 on:
//   0 name, 4 face name (0: none), 8 f32 size, 12 u32 bold, 16 u32 italic,
//   20 u32 range word (bits 0-15 first character, 16-23 character set, 24-31 anti-aliasing level + 1),
//   24 u32 last character, 28 u32 position of the font's texture page entry (0: none), 32 f32 x scale,
//   36 f32 y scale, 40 i32 ascender offset, 44 i32 ascender, 48 i32 distance-field spread (above 0: an SDF font),
//   52 i32 line height (0: the tallest glyph), 56 u32 glyph count g, 60 g u32 glyph positions.
// Below version 17 the size at 8 is an i32, and the glyph count and positions follow at 40 and 44.
// A glyph: u16 character, i16 x, y, width, height, advance (shift), offset, yoffset, kerning count, then that many
// pairs {i16 preceding character, i16 amount}, ascending by preceding character. Glyphs start on an even position,
// ascending by character; each record's glyphs follow it.
#pragma once

#include "Writer.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace datafile {

struct FontGlyphRecord {
    uint16_t character = 0;
    int16_t x = 0, y = 0, w = 0, h = 0;
    int16_t shift = 0, offset = 0, yoffset = 0;
    std::vector<std::pair<int16_t, int16_t>> kerning; // preceding character, amount
};

struct FontRecord {
    std::string name;
    std::optional<std::string> faceName;
    float size = 12.0f;
    bool bold = false, italic = false;
    uint32_t rangeWord = 32;
    uint32_t last = 127;
    uint32_t pageEntry = 0; // the entry's position, as WriteTPAG returns it
    float scaleX = 1.0f, scaleY = 1.0f;
    int32_t ascenderOffset = 0, ascender = 0;
    int32_t sdfSpread = 0;
    int32_t lineHeight = 0;
    std::vector<FontGlyphRecord> glyphs;
};

// The range word of a first character, a character set (0: keep) and an anti-aliasing level (-1: keep).
uint32_t FontRangeWord(uint16_t first, uint8_t charset, int32_t antialiasLevel);

// Where a record and its glyphs were put, for tests that spoil them.
struct FontPositions {
    uint32_t record = 0;
    std::vector<uint32_t> glyphs;
};

// formatVersion picks the record layout (the header's version byte).
std::vector<FontPositions> WriteFONT(Writer& writer, const std::vector<std::optional<FontRecord>>& slots,
                                     uint8_t formatVersion = 17);

} // namespace datafile
